#ifndef VANTREL_DEVICES_TFTPCONTROL_H
#define VANTREL_DEVICES_TFTPCONTROL_H

#include <netinet/in.h>

#include <ctime>
#include <string>
#include <vector>

#include "base/Result.h"

// Where the transfer permissions and the staged files live. The configuration
// key "tftpRootDir" (default "/usr/local/acl") moves both folders at once.
std::string TFTPControlDir();
std::string TFTPStageDir();

// One transfer permission: a device may read (get) or write (put) one file
// until its expiry second has passed.
class TFTPControlEntry {
 public:
  TFTPControlEntry();
  TFTPControlEntry(int put, const std::string& path, const char* address, unsigned timeout);
  virtual ~TFTPControlEntry() {}

  bool Expired() const { return Expired(time(nullptr)); }
  bool Expired(time_t now) const { return mExpiry < now; }
  bool AddressMatches(const char* address) const;

  bool mPut = false;
  std::string mPath;
  sockaddr_in6 mAddress;
  long long mExpiry = 0;
};

// Resolves an address text as the control file holds it: a dotted IPv4 text
// becomes ::a.b.c.d, a host name may give ::ffff:a.b.c.d. False when it does
// not resolve.
bool TFTPResolveAddress(sockaddr_in6& out, const char* text);
// The same for a numeric text only, as the control file holds it and the
// server names its peer: no name is looked up, so neither a line of the file
// (which the web account writes) nor a request waits on a name server.
bool TFTPNumericAddress(sockaddr_in6& out, const char* text);
// The numeric host form of an address, as the control file stores it.
bool TFTPAddressText(std::string& out, const sockaddr_in6& address);

// The shared control file of permissions. Every read-modify-write runs under
// the exclusive lock on the control folder's "tftpcontrol.lock".
class TFTPControl {
 public:
  TFTPControl() {}
  virtual ~TFTPControl();
  TFTPControl(const TFTPControl&) = delete;
  TFTPControl& operator=(const TFTPControl&) = delete;

  bool AddEntry(const char* line);
  bool Read();
  bool Write();
  const TFTPControlEntry* Find(const std::string& path) const;
  const std::vector<TFTPControlEntry>& Entries() const { return mEntries; }
  // The control file's text for the entries; false when an address has no
  // numeric form.
  bool Render(std::string& text) const;

  // 32 lower-case hexadecimal characters from the kernel's random source;
  // empty when no random bytes could be had.
  static std::string RandomFilename();
  static void ParseAccessMode(bool& restricted, bool& timed);

  // Whether the control file lets address fetch (put 0) or upload path:
  // refused, saying why, when it does not.
  Result Allow(int put, const char* path, const char* address);
  Result Allow(int put, const char* path, const char* address, time_t now);
  bool SetupAccess(std::string& path, bool put, const char* address, unsigned timeout);
  void FinishAccess(const std::string& path);
  void CleanupTimeouts();
  // The self test of "daemon test-tftp": failed with the check that failed.
  Result UnitTests();

 private:
  Result Decide(int put, const char* path, const char* address, bool restricted, time_t now);

  std::vector<TFTPControlEntry> mEntries;
};

// One staged file that a device fetches or uploads over TFTP; destruction
// removes the permission and the file.
class TFTPFile : private TFTPControl {
 public:
  TFTPFile() {}
  ~TFTPFile() override;

  bool SetupGet(const char* address, unsigned timeout) { return SetupAccess(mFilename, false, address, timeout); }
  bool SetupPut(const char* address, unsigned timeout) { return SetupAccess(mFilename, true, address, timeout); }
  const std::string& Filename() const { return mFilename; }
  std::string RequestName() const;

 private:
  std::string mFilename;
};

// The file name alone: the text after the last "/", ":" or backslash.
std::string TFTPRequestName(const std::string& path);

#endif
