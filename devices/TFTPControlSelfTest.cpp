/*
 * Walks the permission code from address parsing to one permission set up, found and finished in
 * the control file, and stops at the first check that fails. It works on the configured folders,
 * so the control folder must be writable. The steps share the object's entry list, so their order
 * matters.
 */
#include <cstdio>
#include <string>

#include "base/cpString.h"
#include "devices/TFTPControl.h"

// The self test of "daemon test-tftp". It stays on this host: the sample
// address is numeric and the name lookup is "localhost".
namespace {

// The line is the caller's __LINE__, so the message points at the check that failed.
Result CheckFailed(int line, const char* name) {
  return Result::Failed(cpString::Create("failed @%s:%d; %s", "tftpcontrol", line, name));
}

const char kSample[] = "192.0.2.10";

}  // namespace

Result TFTPControl::UnitTests() {
  printf("Running unit tests\ninit\naddress conversion\n");
  sockaddr_in6 address;
  if (!TFTPResolveAddress(address, "127.0.0.1")) return CheckFailed(__LINE__, "numeric address");
  if (!TFTPResolveAddress(address, "::192.168.1.1")) return CheckFailed(__LINE__, "numeric address");
  TFTPControlEntry entry;
  if (!TFTPResolveAddress(entry.mAddress, kSample)) return CheckFailed(__LINE__, "numeric address");
  if (!entry.AddressMatches(kSample)) return CheckFailed(__LINE__, "address matches");
  if (entry.AddressMatches("::1")) return CheckFailed(__LINE__, "address should not match");
  if (!TFTPResolveAddress(entry.mAddress, "::1") || !entry.AddressMatches("::1"))
    return CheckFailed(__LINE__, "address matches");
  if (!TFTPResolveAddress(address, "localhost")) return CheckFailed(__LINE__, "localhost lookup");
  printf("parsing\n");
  // These two entries stay in memory: SetupAccess below reads the file anew, which clears them
  // before anything is written.
  if (!AddEntry("put,parseputtest,192.168.1.1,999\n")) return CheckFailed(__LINE__, "parse put");
  if (!AddEntry("get,parsegettest ,::FFFF:192.168.1.1,109")) return CheckFailed(__LINE__, "parse get");
  printf("setup access\n");
  std::string path = "testpath";
  if (!SetupAccess(path, true, kSample, 60)) return CheckFailed(__LINE__, "setup put");
  printf("get control\n");
  if (!Read()) return CheckFailed(__LINE__, "get control file");
  printf("find entry\n");
  if (Find("testpath") == nullptr) return CheckFailed(__LINE__, "found entry");
  if (Find("no such path") != nullptr) return CheckFailed(__LINE__, "dont find entry");
  // Takes the test's entry out of the control file again; after a failure in between it stays
  // until a cleanup finds its 60 seconds over.
  FinishAccess("testpath");
  printf("All unit tests passed\n");
  return Result::Ok();
}
