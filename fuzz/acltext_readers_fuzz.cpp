#include <cstddef>
#include <cstdint>
#include <string>

#include "acl/ACLEntry.h"
#include "acl/ProtocolNames.h"
#include "acl/ServiceName.h"
#include "acl/acltext.h"
#include "base/cpStringArray.h"

// Rule field texts arrive from device configurations, CSV files and forms.
// Every reader must stay inside its input, and what it accepts must be a
// valid field: masked addresses, prefixes up to 128, ordered port ranges.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* t = text.c_str();

  cpAddr_t address;
  int prefix = -1;
  if (ACLTextToAddressAndMask(t, address, prefix, true)) {
    if (prefix < 0 || prefix > 128) __builtin_trap();
    cpAddr_t masked = address;
    ACLEntry::MaskAddress(&masked, prefix);
    if (!EqualAddr(masked, address)) __builtin_trap();
    std::string written;
    ACLAddressAndMaskToText(written, address, static_cast<unsigned int>(prefix));
  }
  int mask;
  ACLTextToMask(t, mask, true);

  unsigned int low = 0, high = 0;
  if (ACLTextToPorts(t, low, high)) {
    if (low > high || high > CP_MAX_PORT) __builtin_trap();
    std::string written;
    ACLPortToText(written, kProtoTCP, low, high);
    unsigned int low2, high2;
    if (!ACLTextToPorts(written.c_str(), low2, high2) || low2 != low || high2 != high) __builtin_trap();
  }

  unsigned short type, code;
  ACLTextToICMPTypeCode(false, t, &type, &code);
  ACLTextToICMPTypeCode(true, t, &type, &code);
  unsigned char protocol;
  ACLTextToDeployProtocol(t, protocol);
  unsigned short port;
  GetPortServiceNumber(t, &port);

  // The same bytes as a tab-separated CSV row.
  cpStringArray row;
  if (row.AddSplit(t, "\t")) {
    ACLEntry entry;
    std::string error;
    if (entry.Import(row, error)) {
      cpStringArray again;
      entry.Export(again);
    }
  }
  return 0;
}
