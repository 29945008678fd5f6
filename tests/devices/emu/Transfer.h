#ifndef VANTREL_TESTS_DEVICES_EMU_TRANSFER_H
#define VANTREL_TESTS_DEVICES_EMU_TRANSFER_H

#include <string>

// The file copies a device makes itself: from or to a TFTP server with curl,
// from or to an scp server with the host's scp, leaving from the device's own
// address (the address sshd was reached on). A fetched file lands in
// "fetched" of the device's folder; an upload sends the given file.
struct Transfer {
  std::string protocol;  // "tftp" or "scp"
  bool toDevice = true;  // a fetch; false: an upload
  std::string host;
  std::string user;
  std::string password;
  std::string file;      // the name on the server

  // True when the copy succeeded; message says why not.
  bool Run(const std::string& deviceFolder, const std::string& upload, std::string& message) const;
};

// Parses "tftp://HOST/NAME" or "scp://USER@HOST/NAME".
bool ParseTransferURL(const std::string& url, Transfer& transfer);

// When the emulator runs as ssh's password helper: the password to print.
const char* AskPassText();

#endif
