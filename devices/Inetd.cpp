/*
 * Turns inetd configuration lines into service entries, one for each address a service is to
 * listen on. ParseInetdLine works on the text of a single line alone; InetdConfigReader::Read
 * calls it, then asks the kernel and the resolver which addresses the entry stands for. The reader
 * carries a default host from one line to the next, so lines must be read in file order. Refusals
 * and warnings go to the caller's messages, and a refused line yields no entries. The entries also
 * hold the counters with which CountInvocation limits how often a service is started.
 */
#include "devices/Inetd.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

// Has the fields in the order ParseInetdLine takes them; the second vtrtftpd is the program's own
// name as first argument, ahead of its options.
const char kInetdServiceLine[] =
    "tftp  dgram   udp     wait    root    /usr/local/vtr/bin/vtrtftpd  vtrtftpd -cs /usr/local/acl/tftp/";

namespace {

// Counts the program name too; words beyond this number are dropped without a message.
const unsigned kMaxArguments = 20;
const time_t kRateWindow = 60;
const char kSyntaxError[] = "syntax error in inetd config file";

struct SocketTypeName {
  const char* name;
  int type;
};
const SocketTypeName kSocketTypes[] = {{"stream", SOCK_STREAM},
                                       {"dgram", SOCK_DGRAM},
                                       {"rdm", SOCK_RDM},
                                       {"seqpacket", SOCK_SEQPACKET},
                                       {"raw", SOCK_RAW}};

// The type a word names; an unknown word names none, and the entry keeps
// its socketType unset, which the socket call then refuses.
std::optional<int> SocketType(const std::string& word) {
  for (const SocketTypeName& row : kSocketTypes)
    if (word == row.name) return row.type;
  return std::nullopt;
}

// The next field of rest, separated by blanks or tabs; empty at the end.
std::string skip(std::string& rest) {
  size_t start = rest.find_first_not_of(" \t");
  if (start == std::string::npos) {
    rest.clear();
    return "";
  }
  size_t end = rest.find_first_of(" \t", start);
  std::string field = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // The separator after the field stays in rest, and the next call skips it.
  rest.erase(0, end == std::string::npos ? rest.size() : end);
  return field;
}

// Splits "host:service" (the host may be an IPv6 address in brackets); no
// host part leaves host as it is.
void SplitHost(const std::string& field, std::string& host, std::string& service) {
  size_t colon = std::string::npos;
  // An IPv6 address has colons of its own, so only the one right after the bracket separates:
  // "[::1]:tftp" gives host "::1" and service "tftp".
  if (field[0] == '[') {
    size_t close = field.find(']');
    if (close != std::string::npos && close + 1 < field.size() && field[close + 1] == ':') {
      host = field.substr(1, close - 1);
      service = field.substr(close + 2);
      return;
    }
  } else {
    colon = field.find(':');
  }
  if (colon == std::string::npos) {
    service = field;
    return;
  }
  host = field.substr(0, colon);
  service = field.substr(colon + 1);
}

// A bad max field keeps the line with the default maximum and a warning.
Result ParseWait(const std::string& word, unsigned defaultMaximum, InetdService& out) {
  // "nowait.40" gives mode "nowait" and maximum 40; without a dot the whole word is the mode.
  size_t dot = word.find('.');
  std::string mode = word.substr(0, dot);
  if (mode != "wait" && mode != "nowait") return Result::Refused(kSyntaxError);
  out.wait = mode == "wait";
  out.maximum = defaultMaximum;
  if (dot == std::string::npos) return Result::Ok();
  std::string max = word.substr(dot + 1);
  char* end = nullptr;
  long value = strtol(max.c_str(), &end, 10);
  if (max.empty() || *end || value < 1)
    out.warning = out.service + ": illegal max field \"" + max + "\", setting to " + std::to_string(defaultMaximum);
  else
    out.maximum = static_cast<unsigned>(value);
  return Result::Ok();
}

// "name/low[-high]" of an RPC service: the name stays the service.
Result ParseRpcVersions(InetdService& out) {
  size_t slash = out.service.find('/');
  if (slash == std::string::npos) return Result::Refused(out.service + ": no rpc version");
  std::string versions = out.service.substr(slash + 1);
  out.service.erase(slash);
  char* end = nullptr;
  unsigned long low = strtoul(versions.c_str(), &end, 10), high = low;
  // The second strtoul moves end on, so the check below covers both numbers. "1-3" gives 1 to 3,
  // "2" gives 2 to 2, and "1-" reads a high of 0, which is refused as below the low.
  if (*end == '-') high = strtoul(end + 1, &end, 10);
  if (versions.empty() || *end || low == 0 || high < low)
    return Result::Refused(out.service + "/" + out.protocol + ": bad rpc version");
  out.rpcLowVersion = static_cast<unsigned>(low);
  out.rpcHighVersion = static_cast<unsigned>(high);
  return Result::Ok();
}

// The family and RPC versions that the protocol names.
Result ParseProtocol(InetdService& out) {
  std::string transport = out.protocol;
  // Only the local copy loses the prefix; out.protocol keeps "rpc/udp" as written.
  bool rpc = transport.compare(0, 4, "rpc/") == 0;
  if (rpc) transport.erase(0, 4);
  if (transport == "unix") out.family = AF_UNIX;
  else out.family = !transport.empty() && transport.back() == '6' ? AF_INET6 : AF_INET;
  return rpc ? ParseRpcVersions(out) : Result::Ok();
}

}  // namespace

Result ParseInetdLine(const std::string& line, unsigned defaultMaximum, InetdService& out) {
  std::string rest = line;
  std::string first = skip(rest), type = skip(rest);
  // Clears whatever the caller's entry held, so fields the line doesn't set keep their defaults.
  out = InetdService();
  // The empty message lets Read pass over blank and comment lines silently.
  if (first.empty() || first[0] == '#') return Result::NotFound("");
  SplitHost(first, out.host, out.service);
  out.protocol = skip(rest);
  std::string wait = skip(rest), user = skip(rest);
  out.server = skip(rest);
  // Fields are taken in order, so a server that is present means all the fields before it are too.
  if (out.service.empty() || out.server.empty()) return Result::Refused(kSyntaxError);
  if (std::optional<int> named = SocketType(type)) out.socketType = *named;
  Result parsed = ParseProtocol(out);
  // Runs after ParseProtocol, which cuts the RPC versions off the service name that a warning here
  // quotes.
  if (parsed.IsOk()) parsed = ParseWait(wait, defaultMaximum, out);
  if (!parsed.IsOk()) return parsed;
  size_t split = user.find_first_of(".:");
  out.user = user.substr(0, split);
  if (split != std::string::npos) out.group = user.substr(split + 1);
  if (out.server == "internal") return Result::Refused("internal service " + out.service + " unknown");
  for (std::string argument; out.arguments.size() < kMaxArguments && !(argument = skip(rest)).empty();)
    out.arguments.push_back(argument);
  // "/usr/local/bin/x" gives "x"; without a slash, rfind's npos plus one wraps to 0 and the whole
  // name is used.
  if (out.arguments.empty()) out.arguments.push_back(out.server.substr(out.server.rfind('/') + 1));
  return Result::Ok();
}

std::vector<InetdService> InetdConfigReader::Read(const std::string& line, std::vector<std::string>& messages) {
  std::vector<InetdService> out;
  std::string rest = line, first = skip(rest);
  if (first.empty() || first[0] == '#') return out;
  if (skip(rest).empty() && first.back() == ':') {  // only a host part
    mDefaultHost = first.substr(0, first.size() - 1);
    if (mDefaultHost.size() > 2 && mDefaultHost.front() == '[' && mDefaultHost.back() == ']')
      mDefaultHost = mDefaultHost.substr(1, mDefaultHost.size() - 2);
    return out;
  }
  InetdService entry;
  Result parsed = ParseInetdLine(line, mDefaultMaximum, entry);
  if (!parsed.IsOk()) {
    if (!parsed.Message().empty()) messages.push_back(parsed.Message());
    return out;
  }
  if (!entry.warning.empty()) messages.push_back(entry.warning);
  // A host written on the line wins over the default; either may be a comma-separated list.
  std::string hosts = first.find(':') != std::string::npos || first[0] == '[' ? entry.host : mDefaultHost;
  if (entry.family == AF_UNIX) {
    entry.host = "*";
    out.push_back(entry);
    return out;
  }
  // The socket is opened only to learn whether the kernel has the family. Other failures, such as
  // too many open files, don't drop the entry.
  int probe = socket(entry.family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0 && (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT)) {
    messages.push_back(entry.service + "/" + entry.protocol + ": " + hosts +
                       ": the address family is not supported by the kernel");
    return out;
  }
  if (probe >= 0) close(probe);
  // With "a,b" the passes start at 0 and 2. The <= lets an empty list still reach Resolve once, so
  // it isn't lost silently.
  for (size_t start = 0; start <= hosts.size();) {
    size_t comma = hosts.find(',', start);
    std::string host = hosts.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    Resolve(entry, host, out, messages);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// An entry for every passive address of the host in the entry's family.
void InetdConfigReader::Resolve(const InetdService& entry, const std::string& host, std::vector<InetdService>& out,
                                std::vector<std::string>& messages) const {
  addrinfo hints = {};
  hints.ai_flags = AI_PASSIVE;
  hints.ai_family = entry.family;
  // A type of 0 would make getaddrinfo return each address once per socket type, and so duplicate
  // entries.
  hints.ai_socktype = entry.socketType > 0 ? entry.socketType : SOCK_STREAM;
  addrinfo* found = nullptr;
  // A null host with AI_PASSIVE yields the wildcard address. Port "0" leaves the port in the
  // copied address at zero.
  int result = getaddrinfo(host == "*" ? nullptr : host.c_str(), "0", &hints, &found);
  // A host that fails to resolve costs only its own entries; Read goes on with the next one.
  if (result != 0) {
    messages.push_back(entry.service + "/" + entry.protocol + ": " + host + ": " + gai_strerror(result));
    return;
  }
  for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
    InetdService copy = entry;
    copy.host = host;
    memcpy(&copy.address, at->ai_addr, at->ai_addrlen);
    copy.addressLength = at->ai_addrlen;
    out.push_back(copy);
  }
  freeaddrinfo(found);
}

bool ParseInvocationRate(const char* text, unsigned& out) {
  // strtoul accepts a minus sign and wraps the value round, so a leading sign is refused first.
  if (!text || !*text || *text == '-' || *text == '+') return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 also takes hexadecimal and octal: "0x10" is 16 and "010" is 8.
  unsigned long value = strtoul(text, &end, 0);
  if (errno || *end || value == 0 || value > 0xffffffffUL) return false;
  out = static_cast<unsigned>(value);
  return true;
}

// The call that reaches the maximum within the window is refused. With a maximum of 3, calls at 0
// and 10 seconds pass and one at 20 returns false; at 61 it would pass and open a new window with
// a count of 1.
bool CountInvocation(InetdService& service, time_t now) {
  if (service.count++ == 0) service.windowStart = now;
  if (service.count < service.maximum) return true;
  if (now - service.windowStart > kRateWindow) {
    service.count = 1;
    service.windowStart = now;
    return true;
  }
  // The next call finds zero and starts a fresh window.
  service.count = 0;
  return false;
}

void print_service(FILE* out, const char* label, const InetdService& service) {
  if (service.host == "*") fprintf(out, "%s: %s ", label, service.service.c_str());
  else fprintf(out, "%s: %s:%s ", label, service.host.c_str(), service.service.c_str());
  if (service.IsRpc())
    fprintf(out, "rpcprog=%d, rpcvers=%d/%d, proto=%s,", static_cast<int>(service.rpcProgram),
            static_cast<int>(service.rpcLowVersion), static_cast<int>(service.rpcHighVersion),
            service.protocol.c_str());
  else
    fprintf(out, "proto=%s,", service.protocol.c_str());
  // Shows 0 for nowait, 1 for an idle wait service, otherwise the running value cut to a short.
  short wait = static_cast<short>(service.wait ? (service.running != 0 ? service.running : 1) : 0);
  // An empty group is shown as "wheel" here only; the entry itself stays empty.
  fprintf(out, " wait.max=%hd.%d user:group=%s:%s builtin=%lx server=%s\n", wait, static_cast<int>(service.maximum),
          service.user.c_str(), service.group.empty() ? "wheel" : service.group.c_str(), 0UL,
          service.server.c_str());
}
