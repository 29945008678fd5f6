/*
 * Reads a RADIUS server list line by line and adds each server of the handle's own service to that
 * handle. Each line is split into fields, checked for a service word, then parsed and passed to
 * rad_add_server_ex. The first bad line ends the reading with its path and line number in the
 * handle's error text, and servers added by earlier lines stay. Lines and fields hold shared
 * secrets, so they are wiped after use.
 */
#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "auth/AuthPeer.h"
#include "auth/RadClient.h"
#include "auth/RadInternal.h"
#include "auth/TacFields.h"

// The server file of rad_config: one server a line,
// [auth|acct] host[:port] secret [timeout [maxtries [dead_time [bindto]]]].

namespace {

constexpr const char* kDefaultPath = "/etc/radius.conf";
constexpr size_t kMaxFields = 7;
constexpr int kDefaultTimeout = 3, kDefaultTries = 3;

struct Where {
  const char* path;
  int line;
};

// Taking what as a std::string copies it before RadFail runs, so the handle's own rad_strerror
// text can be passed in. The "%s" keeps percent signs in a path or message from being read as
// formats.
int LineError(RadHandle* h, const Where& where, const std::string& what) {
  std::string text = std::string(where.path) + ":" + std::to_string(where.line) + ": " + what;
  return RadFail(h, "%s", text.c_str());
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A decimal number from low to high.
bool ReadNumber(const std::string& text, long low, long high, int& out) {
  // Nine digits at most keep the value within a 32-bit long and int, and AllDigits refuses the
  // signs and spaces strtol would accept.
  if (!AllDigits(text) || text.size() > 9) return false;
  long value = strtol(text.c_str(), nullptr, 10);
  if (value < low || value > high) return false;
  out = static_cast<int>(value);
  return true;
}

// The service word is optional: a first field that names none stands for
// "auth" unless the third field cannot be a time-out, so that
// a misspelt service word is reported instead of read as a host.
int TakeService(RadHandle* h, const Where& where, const std::vector<std::string>& fields, size_t& at, bool& acct) {
  at = 0;
  acct = false;
  bool named = fields[0] == "auth" || fields[0] == "acct";
  // "host secret 5" passes as a host line because 5 is a number, while "auht host secret" is
  // refused. With two fields there is no third to judge by, so the first is taken as the host.
  if (!named && !(fields.size() >= 3 && !AllDigits(fields[2]))) return 0;
  if (!named) return LineError(h, where, "invalid service type");
  acct = fields[0] == "acct";
  at = 1;
  return 0;
}

struct ServerFields {
  std::string host;
  int port = 0;
  int timeout = kDefaultTimeout, tries = kDefaultTries, deadTime = 0;
  in_addr bindTo = {INADDR_ANY};
};

int ReadServer(RadHandle* h, const Where& where, const std::vector<std::string>& f, size_t at, ServerFields& out) {
  out.host = f[at];
  size_t colon = out.host.find(':');
  if (colon != std::string::npos) {
    // "host:" fails here, since an empty port is not a number.
    if (!ReadNumber(out.host.substr(colon + 1), 0, 65535, out.port)) return LineError(h, where, "invalid port");
    out.host.erase(colon);
  }
  // Counts from the host on: "acct host secret 5" has four fields and at = 1, so count is 3 and
  // the time-out is f[3].
  size_t count = f.size() - at;
  if (count > 2 && !ReadNumber(f[at + 2], 1, 1000000, out.timeout)) return LineError(h, where, "invalid timeout");
  if (count > 3 && !ReadNumber(f[at + 3], 1, 1000000, out.tries)) return LineError(h, where, "invalid maxtries");
  if (count > 4 && !ReadNumber(f[at + 4], 0, 100000000, out.deadTime)) return LineError(h, where, "invalid dead_time");
  if (count > 5 && inet_pton(AF_INET, f[at + 5].c_str(), &out.bindTo) != 1) return LineError(h, where, "invalid bindto");
  return 0;
}

int ConfigLine(RadHandle* h, const Where& where, const std::string& line) {
  std::vector<std::string> f;
  int result = 0;
  Result split = TacSplitFields(line, kMaxFields, f);
  if (!split.IsOk()) return LineError(h, where, split.Message());
  for (const std::string& field : f)
    if (field.empty()) result = LineError(h, where, "empty quoted string not permitted");
  size_t at = 0;
  bool acct = false;
  if (result == 0 && !f.empty()) result = TakeService(h, where, f, at, acct);
  // The limit of seven includes the service word; without it a seventh field would go unread.
  if (result == 0 && !f.empty() && at == 0 && f.size() == kMaxFields)
    result = LineError(h, where, "line has too many fields");
  if (result == 0 && !f.empty() && f.size() - at < 2) result = LineError(h, where, "missing shared secret");
  ServerFields server;
  // Lines for the other service pass the checks above, but their numbers and addresses are not
  // parsed.
  if (result == 0 && !f.empty() && acct == RadIsAccounting(h)) {
    result = ReadServer(h, where, f, at, server);
    if (result == 0 && rad_add_server_ex(h, server.host.c_str(), server.port, f[at + 1].c_str(), server.timeout,
                                         server.tries, server.deadTime, &server.bindTo) != 0)
      result = LineError(h, where, rad_strerror(h));
  }
  for (std::string& field : f) WipeText(field);
  return result;
}

}  // namespace

int rad_config(RadHandle* h, const char* path) {
  if (path == nullptr) path = kDefaultPath;
  FILE* file = fopen(path, "re");
  if (file == nullptr) {
    std::string text = std::string("Cannot open \"") + path + "\": " + strerror(errno);
    return RadFail(h, "%s", text.c_str());
  }
  char buffer[1024];  // 1022 characters, the line feed and the end
  Where where = {path, 0};
  int result = 0;
  while (result == 0 && fgets(buffer, sizeof buffer, file) != nullptr) {
    ++where.line;
    size_t length = strlen(buffer);
    // A full buffer of 1023 characters without a line feed means the line is too long; a shorter
    // one usually means the file ends without one.
    if (length == 0 || buffer[length - 1] != '\n') {
      result = LineError(h, where, length == sizeof buffer - 1 ? "line too long" : "missing newline");
      break;
    }
    std::string line(buffer, length - 1);
    result = ConfigLine(h, where, line);
    WipeText(line);
  }
  explicit_bzero(buffer, sizeof buffer);
  fclose(file);
  return result;
}
