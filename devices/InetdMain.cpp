/*
 * Opens a listening socket for each configured service, waits on those that are not paused and
 * runs a service's registered entry point with the request's socket as descriptors 0 to 2.
 * inetdmain prepares the process, lets doconfig build the service list and then repeats ServeOnce
 * without end. Signal handlers only set flags, which ServeOnce acts on between waits, so a
 * re-read, a retry or a reaping does not cut into the serving of a request. The functions share
 * gInetd, where the descriptor set and its count must follow each socket as it opens, pauses and
 * closes. The configuration source and server entries have to be set before inetdmain, which does
 * not return.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <rpc/netdb.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <list>
#include <map>
#include <new>

#include "base/cpLog.h"
#include "base/cpProcess.h"
#include "devices/Inetd.h"
#include "devices/TFTPServer.h"

namespace {

const unsigned kDefaultMaximum = 256;
const unsigned kRetrySeconds = 600;
const int kListenBacklog = 10;
// Stands in for an unlimited soft limit, so that setup has a finite number to compare descriptors
// with.
const rlim_t kUnlimitedCounts = 256;
const rlim_t kNofileStep = 32, kNofileSoftCap = 1024;
// Descriptors kept free above the highest listening socket, for example for accepted connections.
const int kNofileMargin = 8;
// sun_path holds 108 bytes on Linux, one of them for the terminating null.
const size_t kMaxUnixPath = 107;
const char kTftpServer[] = "/usr/local/vtr/bin/vtrtftpd";

// A handler may write this type while the main flow reads it, without the reader seeing half a
// value.
volatile sig_atomic_t gWantRetry, gWantConfig, gWantReap, gWantDie;

// The growing descriptor set of the listening sockets; select reads it as
// an fd_set of its size.
struct DescriptorSet {
  // Descriptor n is bit n % 8 of byte n / 8: descriptor 19 is bit 3 of byte 2. This agrees with
  // the words of an fd_set on a little-endian machine.
  std::vector<unsigned char> bytes;
  void Set(int fd, bool on) {
    size_t byte = static_cast<size_t>(fd) / 8;
    // Grows to double the need, also when the bit is only being cleared. Descriptor 64 lies in
    // byte 8, so an empty set becomes 18 bytes long.
    if (byte >= bytes.size()) bytes.resize(2 * (byte + 1), 0);
    unsigned char bit = static_cast<unsigned char>(1u << (fd % 8));
    bytes[byte] = on ? (bytes[byte] | bit) : (bytes[byte] & ~bit);
  }
  bool Has(int fd) const {
    size_t byte = static_cast<size_t>(fd) / 8;
    // A descriptor beyond the stored bytes counts as absent.
    return byte < bytes.size() && (bytes[byte] & (1u << (fd % 8))) != 0;
  }
};

// The process-wide state of the daemon.
struct InetdState {
  // A list, so that adding or erasing one entry leaves references to the others valid.
  std::list<InetdService> services;  // newest first
  DescriptorSet allset;
  // The number of bits set in allset. Listen changes both together; at 0 the loop waits for
  // signals alone.
  int nsock = 0;
  // Only ever raised: closing a socket does not lower it.
  int maxsock = -1;
  rlim_t rlimOfileCur = 0;
  bool debug = false;
  // True from the arming of the retry alarm until doretry runs.
  bool timingOut = false;
  unsigned defaultMaximum = kDefaultMaximum;
  uid_t uid = 0;
  sigset_t blocked;
  // The SIGPIPE action from before the daemon ignored it, given back to each server.
  struct sigaction savedPipe;
  InetdConfigSource source;
  std::map<std::string, InetdServerEntry> entries;
};
InetdState gInetd;

struct BlockedSignals {
  BlockedSignals() { sigprocmask(SIG_BLOCK, &gInetd.blocked, nullptr); }
  ~BlockedSignals() { sigprocmask(SIG_UNBLOCK, &gInetd.blocked, nullptr); }
};

const char* Name(const InetdService& sep) { return sep.service.c_str(); }
const char* Proto(const InetdService& sep) { return sep.protocol.c_str(); }

// One alarm serves all failed services. A later failure joins the pending alarm instead of
// restarting it, so it cannot push back the retry of an earlier one.
void ArmRetry() {
  if (gInetd.timingOut) return;
  gInetd.timingOut = true;
  alarm(kRetrySeconds);
}

void fd_grow(int fd) { gInetd.allset.Set(fd, false); }

// Does nothing when the bit already has the wanted state, so nsock is not counted twice: closing a
// paused wait service leaves it unchanged.
void Listen(InetdService& sep, bool on) {
  if (sep.fd < 0 || gInetd.allset.Has(sep.fd) == on) return;
  gInetd.allset.Set(sep.fd, on);
  gInetd.nsock += on ? 1 : -1;
}

// The descriptor leaves the set before it is closed, because the system may give the same number
// to the next file opened. The -1 marks the entry as one that setup may open again.
void CloseSocket(InetdService& sep) {
  if (sep.fd < 0) return;
  Listen(sep, false);
  close(sep.fd);
  sep.fd = -1;
}

// Raises the open-file limit by a step, within the hard limit and at most to
// the cap; false when it cannot grow.
bool bump_nofile() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) < 0) {
    cpLogError("getrlimit: %s", strerror(errno));
    return false;
  }
  rlim_t wanted = limit.rlim_cur + kNofileStep;
  if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max) wanted = limit.rlim_max;
  if (wanted > kNofileSoftCap) wanted = kNofileSoftCap;
  // Covers a reached hard limit, a reached cap and a sum that wrapped round from an unlimited soft
  // limit. With a soft limit of 1010 and a hard one of 4096, 1042 is cut to 1024 and accepted; the
  // next call finds no room and fails.
  if (wanted <= limit.rlim_cur) {
    cpLogError("bump_nofile: cannot extend file limit, max = %d", static_cast<int>(limit.rlim_cur));
    return false;
  }
  limit.rlim_cur = wanted;
  if (setrlimit(RLIMIT_NOFILE, &limit) < 0) {
    cpLogError("setrlimit: %s", strerror(errno));
    return false;
  }
  gInetd.rlimOfileCur = wanted;
  return true;
}

void RememberFileLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) < 0) {
    cpLogError("getrlimit: %s", strerror(errno));
    return;
  }
  gInetd.rlimOfileCur = limit.rlim_cur == RLIM_INFINITY ? kUnlimitedCounts : limit.rlim_cur;
}

// Tests for a substring, so udp4 and udp6 count as UDP too; any other text means TCP.
int TransportProtocol(const InetdService& sep) {
  return sep.protocol.find("udp") != std::string::npos ? IPPROTO_UDP : IPPROTO_TCP;
}

// Asks the system for the port, since the bind may have chosen it, and maps each version of the
// range to it. Needs an open, bound socket.
void register_rpc(InetdService& sep) {
  sockaddr_storage bound;
  socklen_t length = sizeof bound;
  if (getsockname(sep.fd, reinterpret_cast<sockaddr*>(&bound), &length) < 0) {
    cpLogError("%s/%s: getsockname: %s", Name(sep), Proto(sep), strerror(errno));
    return;
  }
  // The port lies at the same offset in sockaddr_in and sockaddr_in6, so this read serves both
  // families.
  unsigned port = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  unsigned proto = static_cast<unsigned>(TransportProtocol(sep));
  for (unsigned version = sep.rpcLowVersion; version <= sep.rpcHighVersion; ++version) {
    // pmap_set does not replace a mapping to another port, so an old one has to go first.
    pmap_unset(sep.rpcProgram, version);
    if (gInetd.debug) fprintf(stderr, "pmap_set: %u %u %u %u\n", sep.rpcProgram, version, proto, port);
    if (!pmap_set(sep.rpcProgram, version, static_cast<int>(proto), static_cast<unsigned short>(port)))
      cpLogError("%s %s: pmap_set: %u %u %u %u: %s", Name(sep), Proto(sep), sep.rpcProgram, version, proto, port,
                 strerror(errno));
  }
}

void unregister_rpc(const InetdService& sep) {
  // The IsRpc test makes this a no-op for other services, whose version range of 0 to 0 would
  // otherwise give one turn.
  for (unsigned version = sep.rpcLowVersion; sep.IsRpc() && version <= sep.rpcHighVersion; ++version) {
    if (gInetd.debug) fprintf(stderr, "pmap_unset(%u, %u)\n", sep.rpcProgram, version);
    if (!pmap_unset(sep.rpcProgram, version)) cpLogError("pmap_unset(%u, %u)", sep.rpcProgram, version);
  }
}

int BindSocket(InetdService& sep) {
  sockaddr* address = reinterpret_cast<sockaddr*>(&sep.address);
  if (sep.family == AF_UNIX) {
    // Gives the socket file mode 0666 (0777 without 0111), as clients need write permission to
    // connect. The mask belongs to the whole process, so it is put back right after the bind.
    mode_t saved = umask(0111);
    int result = bind(sep.fd, address, sep.addressLength);
    umask(saved);
    return result;
  }
  // bindresvport picks a free port from the reserved range, which takes root.
  if (sep.IsRpc() && gInetd.uid == 0 && sep.user == "root" && sep.family == AF_INET)
    return bindresvport(sep.fd, reinterpret_cast<sockaddr_in*>(address));
  int result = bind(sep.fd, address, sep.addressLength);
  // Stores the port the system chose, so a later setup of this entry asks for the same one.
  if (result == 0 && sep.IsRpc()) getsockname(sep.fd, address, &sep.addressLength);
  return result;
}

// Opens, binds and (for a stream) listens the service's socket and lets it
// join the listening set.
void setup(InetdService& sep) {
  sep.fd = socket(sep.family, sep.socketType | SOCK_CLOEXEC, 0);
  if (sep.fd < 0) {
    cpLogError("%s/%s: socket: %s", Name(sep), Proto(sep), strerror(errno));
    return;
  }
  int on = 1;
  if (gInetd.debug && sep.socketType == SOCK_STREAM && sep.family != AF_UNIX &&
      setsockopt(sep.fd, SOL_SOCKET, SO_DEBUG, &on, sizeof on) < 0)
    cpLogError("setsockopt (SO_DEBUG): %s", strerror(errno));
  // Allows the bind while connections from an earlier run still linger on the port. A failure is
  // only logged, since the bind may succeed anyway.
  if (setsockopt(sep.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0)
    cpLogError("setsockopt (SO_REUSEADDR): %s", strerror(errno));
  // A port in use is the usual cause. The entry stays in the table without a socket, and doretry
  // tries it again when the alarm goes off.
  if (BindSocket(sep) < 0) {
    cpLogError("%s/%s: bind: %s", Name(sep), Proto(sep), strerror(errno));
    close(sep.fd);
    sep.fd = -1;
    ArmRetry();
    return;
  }
  if (sep.socketType == SOCK_STREAM) listen(sep.fd, kListenBacklog);
  fd_grow(sep.fd);
  Listen(sep, true);
  if (sep.fd > gInetd.maxsock) gInetd.maxsock = sep.fd;
  // With a limit of 256 the threshold is 248: a socket numbered 249 raises the limit to 288. If it
  // cannot be raised, the new socket is given up and the services already open keep theirs.
  if (gInetd.maxsock > static_cast<int>(gInetd.rlimOfileCur) - kNofileMargin && !bump_nofile()) {
    cpLogError("%s/%s: too many open files for the service", Name(sep), Proto(sep));
    CloseSocket(sep);
  }
}

// The pass's entries, read from the configuration source at its start.
std::vector<InetdService> ReadConfig() {
  std::vector<InetdService> entries;
  // One reader for the whole pass, because it carries the default host from line to line.
  InetdConfigReader reader(gInetd.defaultMaximum);
  std::vector<std::string> lines = gInetd.source ? gInetd.source() : std::vector<std::string>{kInetdServiceLine};
  for (const std::string& line : lines) {
    std::vector<std::string> messages;
    for (InetdService& entry : reader.Read(line, messages)) entries.push_back(entry);
    for (const std::string& message : messages) cpLogError("%s", message.c_str());
  }
  return entries;
}

// Ports are left out, since SetupInet fills them in after the match and handles a change itself.
// The scope counts for IPv6 because the same link-local address can exist on several interfaces.
bool SameAddress(const InetdService& a, const InetdService& b) {
  if (a.family == AF_INET)
    return reinterpret_cast<const sockaddr_in*>(&a.address)->sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in*>(&b.address)->sin_addr.s_addr;
  const auto* x = reinterpret_cast<const sockaddr_in6*>(&a.address);
  const auto* y = reinterpret_cast<const sockaddr_in6*>(&b.address);
  return memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0 && x->sin6_scope_id == y->sin6_scope_id;
}

// Decides whether a configured entry is one already in the table. User, server, arguments and
// limits may differ, and dupconfig then copies them. For a Unix domain service the path in service
// is the address.
bool matchconf(const InetdService& old, const InetdService& fresh) {
  if (old.service != fresh.service || old.host != fresh.host || old.protocol != fresh.protocol) return false;
  return old.family == AF_UNIX || SameAddress(old, fresh);
}

// Running out of memory ends the daemon with its log line, whatever was
// being allocated: operator new calls this instead of throwing.
[[noreturn]] void OutOfMemory() {
  cpLogError("strdup: %s", strerror(ENOMEM));
  _exit(1);
}

// Copies what a new pass may change into a kept entry.
void dupconfig(InetdService& kept, const InetdService& fresh) {
  // Turning wait off takes effect at once; turning it on has to wait for a pass in which no server
  // process is recorded.
  if (!kept.running || !fresh.wait) kept.wait = fresh.wait;
  // The socket, its address, the running process and the invocation count are not copied, so they
  // survive a re-read.
  kept.maximum = fresh.maximum;
  kept.user = fresh.user;
  kept.group = fresh.group;
  kept.server = fresh.server;
  kept.arguments = fresh.arguments;
  kept.rpcLowVersion = fresh.rpcLowVersion;
  kept.rpcHighVersion = fresh.rpcHighVersion;
}

InetdService& enter(const InetdService& fresh) {
  gInetd.services.push_front(fresh);
  return gInetd.services.front();
}

// The open socket is the sign that there is a path or a port mapping to remove, so closing it
// comes last. The caller still has to erase the entry.
void freeconfig(InetdService& sep) {
  if (sep.fd >= 0 && sep.family == AF_UNIX) unlink(sep.service.c_str());
  if (sep.fd >= 0) unregister_rpc(sep);
  CloseSocket(sep);
}

// The entry's port: its number, or its name looked up for its protocol.
Result InetPort(const InetdService& sep, uint16_t& port) {
  char* end = nullptr;
  long number = strtol(sep.service.c_str(), &end, 10);
  // Only a text that is a number throughout is used directly: 69 gives port 69, while 69x and
  // 70000 go on to the lookup by name.
  if (!sep.service.empty() && !*end && number >= 0 && number <= 65535) {
    port = static_cast<uint16_t>(number);
    return Result::Ok();
  }
  std::string proto = sep.protocol;
  // The services database knows udp and tcp without a family digit, so udp6 is looked up as udp.
  if (!proto.empty() && isdigit(static_cast<unsigned char>(proto.back()))) proto.pop_back();
  servent* entry = getservbyname(sep.service.c_str(), proto.c_str());
  if (!entry) return Result::NotFound(std::string(Name(sep)) + "/" + Proto(sep) + ": unknown service");
  port = ntohs(static_cast<uint16_t>(entry->s_port));
  return Result::Ok();
}

// Points into the entry's own address, so callers can both read and set the port, in network byte
// order.
uint16_t* PortOf(InetdService& sep) {
  return sep.family == AF_INET ? &reinterpret_cast<sockaddr_in*>(&sep.address)->sin_port
                               : &reinterpret_cast<sockaddr_in6*>(&sep.address)->sin6_port;
}

void SetupInet(InetdService& sep) {
  uint16_t port = 0;
  Result found = InetPort(sep, port);
  if (!found.IsOk()) {
    cpLogError("%s", found.Message().c_str());
    return;
  }
  // An unchanged port keeps its socket, so a re-read does not interrupt the service. A changed one
  // closes the old socket, and setup then opens a new one.
  if (*PortOf(sep) != htons(port)) {
    CloseSocket(sep);
    *PortOf(sep) = htons(port);
  }
  if (sep.fd < 0) setup(sep);
}

void SetupUnix(InetdService& sep) {
  // The strcpy below relies on this check.
  if (sep.service.size() > kMaxUnixPath) {
    cpWarning("%s/%s: UNIX domain socket path too long", Name(sep), Proto(sep));
    return;
  }
  // A socket already open is kept; unlinking its path would cut it off from new clients.
  if (sep.fd >= 0) return;
  sockaddr_un* address = reinterpret_cast<sockaddr_un*>(&sep.address);
  address->sun_family = AF_UNIX;
  strcpy(address->sun_path, sep.service.c_str());
  sep.addressLength = sizeof(sockaddr_un);
  // bind fails on a path that exists, such as a socket file left by an earlier run.
  unlink(sep.service.c_str());
  setup(sep);
}

void SetupRpc(InetdService& sep) {
  char* end = nullptr;
  unsigned long number = strtoul(sep.service.c_str(), &end, 10);
  // Anything but a whole number is looked up by name in the RPC database.
  if (sep.service.empty() || *end) {
    rpcent* entry = getrpcbyname(sep.service.c_str());
    if (entry == nullptr) {
      cpLogError("%s: unknown rpc service", Name(sep));
      return;
    }
    number = static_cast<unsigned long>(entry->r_number);
  }
  sep.rpcProgram = static_cast<unsigned>(number);
  if (sep.fd < 0) setup(sep);
  // Registers on every pass, also for a socket kept open, because dupconfig may have changed the
  // version range.
  if (sep.fd >= 0) register_rpc(sep);
}

// Takes one entry of the pass into the table.
void TakeEntry(const InetdService& fresh) {
  InetdService* sep = nullptr;
  for (InetdService& old : gInetd.services)
    if (matchconf(old, fresh)) sep = &old;
  {
    BlockedSignals hold;
    if (sep != nullptr) {
      dupconfig(*sep, fresh);
      if (gInetd.debug) print_service(stderr, "REDO", *sep);
    } else {
      sep = &enter(fresh);
      if (gInetd.debug) print_service(stderr, "ADD ", *sep);
    }
  }
  // Set even if the socket cannot be opened below: the entry then survives the sweep in doconfig
  // and can be retried.
  sep->checked = true;
  if (sep->IsRpc()) SetupRpc(*sep);
  else if (sep->family == AF_UNIX) SetupUnix(*sep);
  else SetupInet(*sep);
}

// Works by mark and sweep: every entry is unmarked, TakeEntry marks those that the new
// configuration names, and the rest are closed and erased. The configuration is read in full
// before a mark is touched.
void doconfig() {
  std::vector<InetdService> entries = ReadConfig();
  for (InetdService& sep : gInetd.services) sep.checked = false;
  for (const InetdService& fresh : entries) TakeEntry(fresh);
  BlockedSignals hold;
  for (auto it = gInetd.services.begin(); it != gInetd.services.end();) {
    if (it->checked) {
      ++it;
      continue;
    }
    if (gInetd.debug) print_service(stderr, "FREE", *it);
    freeconfig(*it);
    it = gInetd.services.erase(it);
  }
}

void doretry() {
  // Cleared first, so that a bind failing again below can arm the next alarm.
  gInetd.timingOut = false;
  for (InetdService& sep : gInetd.services) {
    if (sep.fd >= 0) continue;
    if (sep.family == AF_UNIX) unlink(sep.service.c_str());
    setup(sep);
    if (sep.fd >= 0 && sep.IsRpc()) register_rpc(sep);
  }
}

void doreap() {
  if (gInetd.debug) fprintf(stderr, "reaping asked for\n");
  int status = 0;
  pid_t pid;
  // Several children ending close together may raise a single SIGCHLD, so this collects until none
  // is left, without blocking.
  while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
    if (gInetd.debug) fprintf(stderr, "%ld reaped, status %x\n", static_cast<long>(pid), status);
    for (InetdService& sep : gInetd.services) {
      // Only wait services record their process, so the end of a nowait server matches no entry
      // and is simply collected.
      if (sep.running != pid) continue;
      if (WIFEXITED(status) && WEXITSTATUS(status))
        cpWarning("%s: _exit status %d", sep.server.c_str(), WEXITSTATUS(status));
      else if (WIFSIGNALED(status))
        cpWarning("%s: _exit signal %d", sep.server.c_str(), WTERMSIG(status));
      // Undoes the pause made by spawn. If the socket was closed in the meantime, Listen does
      // nothing.
      sep.running = 0;
      Listen(sep, true);
      if (gInetd.debug && sep.fd >= 0) fprintf(stderr, "restored %s, fd %d\n", Name(sep), sep.fd);
    }
  }
}

// Removes socket files and port mappings so that clients do not find a dead service. A mapping
// stays while its wait server runs, since that process still holds the socket.
[[noreturn]] void dodie() {
  for (InetdService& sep : gInetd.services) {
    if (sep.fd < 0) continue;
    if (sep.family == AF_UNIX) unlink(sep.service.c_str());
    else if (!sep.running) unregister_rpc(sep);
    CloseSocket(sep);
  }
  _exit(0);
}

// The server's side of a request: the request socket becomes standard input,
// output and error, and the server's entry point takes it from there.
[[noreturn]] void RunServer(InetdService& sep, int ctrl) {
  passwd* account = getpwnam(sep.user.c_str());
  if (!account) {
    cpLogError("getpwnam: %s: No such user", sep.user.c_str());
    _exit(1);
  }
  // setsid fails for the leader of a process group, which a daemon run from a shell in debug mode
  // usually is, so the failure counts only outside debug mode.
  if (setsid() < 0 && !gInetd.debug) {
    cpLogError("%s: setsid: %s", Name(sep), strerror(errno));
    _exit(1);
  }
  if (!sep.group.empty() && !getgrnam(sep.group.c_str())) {
    cpLogError("getgrnam: %s: No such group", sep.group.c_str());
    _exit(1);
  }
  // Without root the process cannot change its user, so it serves only entries of its own account.
  if (gInetd.uid != 0 && account->pw_uid != gInetd.uid) _exit(1);
  auto entry = gInetd.entries.find(sep.server);
  if (entry == gInetd.entries.end()) {
    cpLogError("%s: no server built in for %s", Name(sep), sep.server.c_str());
    _exit(1);
  }
  if (gInetd.debug) fprintf(stderr, "%ld execv %s\n", static_cast<long>(getpid()), sep.server.c_str());
  // If ctrl is itself one of these numbers, dup2 onto itself leaves it open.
  for (int target = 0; target <= 2; ++target) dup2(ctrl, target);
  cpLogCloseDescriptors();
  // Drops the inherited listening sockets and the original ctrl, whose copies remain at 0 to 2.
  // Close-on-exec would not do it, because the server is called as a function and no exec takes
  // place.
  closefrom(3);
  sigaction(SIGPIPE, &gInetd.savedPipe, nullptr);
  // The pointers lead into the entry's own strings, which stay alive because this function does
  // not return.
  std::vector<char*> argv;
  for (std::string& argument : sep.arguments) argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  entry->second(argv.data());
  _exit(0);
}

// The one case in which the daemon accepts the connection and ctrl is a descriptor of its own to
// close. Otherwise ctrl is the listening socket itself and has to stay open.
bool StreamNowait(const InetdService& sep) { return sep.socketType == SOCK_STREAM && !sep.wait; }

bool UnprivilegedInet(InetdService& sep) {
  return sep.family == AF_INET && ntohs(*PortOf(sep)) >= IPPORT_RESERVED;
}

// Counts the invocation; false when the request is not served.
bool WithinRate(InetdService& sep, int ctrl) {
  // In debug mode the invocation is not even counted.
  if (gInetd.debug || CountInvocation(sep, time(nullptr))) return true;
  if (StreamNowait(sep)) close(ctrl);
  if (UnprivilegedInet(sep)) {
    sep.count = sep.maximum - 1;  // taken back: the service stays, this request is dropped
    return false;
  }
  cpLogError("%s/%s server failing (looping), service terminated", Name(sep), Proto(sep));
  // Taking the socket away stops the loop of failing starts; the alarm armed below brings the
  // service back after 600 seconds.
  CloseSocket(sep);
  sep.count = 0;
  ArmRetry();
  return false;
}

// Starts the server for one request; runs with the signals blocked.
void spawn(InetdService& sep, int ctrl) {
  if (!WithinRate(sep, ctrl)) return;
  // Does not return, so debug mode ends with its first request.
  if (gInetd.debug) RunServer(sep, ctrl);
  pid_t pid = fork();
  if (pid < 0) {
    cpLogError("fork: %s", strerror(errno));
    if (StreamNowait(sep)) close(ctrl);
    // The pause keeps the loop from spinning on a request that is still waiting. Unblocking first
    // lets a signal cut the sleep short.
    sigprocmask(SIG_UNBLOCK, &gInetd.blocked, nullptr);
    sleep(1);
    return;
  }
  if (pid == 0) RunServer(sep, ctrl);
  // The child now reads from the listening socket itself. Watching it here as well would start a
  // second server for the same traffic, so it is paused until doreap sees the child end.
  if (sep.wait) {
    sep.running = pid;
    Listen(sep, false);
  }
  // The child has its own copy. Left open here, the connection would not end when the server
  // closes it.
  if (StreamNowait(sep)) close(ctrl);
}

// Accepts a connection of a stream nowait service into ctrl. Failed when no
// connection came (the message, when there is one, is the warning to log);
// refused for a connection from an FTP data port, a bounce, which is closed.
Result gettcp(InetdService& sep, int& ctrl) {
  ctrl = accept4(sep.fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (ctrl < 0)
    return Result::Failed(errno == EINTR ? "" : "accept (for " + sep.service + "): " + strerror(errno));
  if (gInetd.debug) fprintf(stderr, "accept, ctrl %d\n", ctrl);
  if (sep.family == AF_UNIX) return Result::Ok();
  sockaddr_storage peer;
  socklen_t length = sizeof peer;
  // Fails when, for instance, the client has already disconnected.
  if (getpeername(ctrl, reinterpret_cast<sockaddr*>(&peer), &length) < 0) {
    close(ctrl);
    return Result::Failed("could not getpeername");
  }
  uint16_t port = peer.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&peer)->sin_port;
  if (ntohs(port) == 20) {
    close(ctrl);
    return Result::Refused("");
  }
  return Result::Ok();
}

// Each flag is cleared before its work, so a signal arriving meanwhile sets it again for the next
// turn. dodie comes last because it does not return.
void HandleFlags() {
  if (gWantRetry) gWantRetry = 0, doretry();
  if (gWantConfig) gWantConfig = 0, doconfig();
  if (gWantReap) gWantReap = 0, doreap();
  if (gWantDie) gWantDie = 0, dodie();
}

void retry(int) { gWantRetry = 1; }
void config(int) { gWantConfig = 1; }
void reap(int) { gWantReap = 1; }
void die(int) { gWantDie = 1; }

void InstallHandler(int signal, void (*handler)(int)) {
  // The flags stay zero, without SA_RESTART, so a signal makes a blocked accept return with EINTR,
  // which gettcp reports without a message.
  struct sigaction action{};
  action.sa_handler = handler;
  action.sa_mask = gInetd.blocked;
  sigaction(signal, &action, nullptr);
}

void ServeReady(const DescriptorSet& ready) {
  for (InetdService& sep : gInetd.services) {
    // An entry may have lost its socket since the wait, and a paused one is not in the set.
    if (sep.fd < 0 || !ready.Has(sep.fd)) continue;
    if (gInetd.debug) fprintf(stderr, "someone wants %s\n", Name(sep));
    int ctrl = sep.fd;
    Result accepted = StreamNowait(sep) ? gettcp(sep, ctrl) : Result::Ok();
    if (!accepted.Message().empty()) cpWarning("%s", accepted.Message().c_str());
    if (accepted.IsOk()) spawn(sep, ctrl);
  }
}

// One turn of the loop: flags first, then a wait that a signal interrupts.
// The wait unblocks the signals only inside pselect, so no flag is missed.
void ServeOnce() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_BLOCK, &gInetd.blocked, nullptr);
  HandleFlags();
  // A copy, because pselect overwrites the set with the descriptors that are ready.
  DescriptorSet ready = gInetd.allset;
  // pselect works on whole words, so a short set is padded to at least the size of an fd_set.
  if (ready.bytes.size() < sizeof(fd_set)) ready.bytes.resize(sizeof(fd_set), 0);
  fd_set* readable = gInetd.nsock > 0 ? reinterpret_cast<fd_set*>(ready.bytes.data()) : nullptr;
  // The set has grown to cover the highest descriptor ever set up; bits of
  // sockets closed since are clear.
  int count = pselect(readable ? gInetd.maxsock + 1 : 0, readable, nullptr, nullptr, nullptr, &none);
  // After EINTR the set means nothing and is not looked at; the next turn handles the flag that
  // the signal left.
  if (count < 0 && errno != EINTR) {
    cpWarning("select: %s", strerror(errno));
    sigprocmask(SIG_UNBLOCK, &gInetd.blocked, nullptr);
    sleep(1);
    return;
  }
  if (count > 0) ServeReady(ready);
  sigprocmask(SIG_UNBLOCK, &gInetd.blocked, nullptr);
}

void ParseOptions(int argc, char** argv) {
  opterr = 0;
  // getopt keeps its position in a global, so the scan is set back to the first argument.
  optind = 1;
  int option;
  while ((option = getopt(argc, argv, "dR:")) != -1) {
    if (option == 'd') {
      gInetd.debug = true;
    } else if (option == 'R') {
      if (!ParseInvocationRate(optarg, gInetd.defaultMaximum))
        cpLogError("-R %s: bad value for service invocation rate", optarg);
    } else {
      _exit(1);
    }
  }
}

}  // namespace

void InetdSetConfiguration(InetdConfigSource source) { gInetd.source = std::move(source); }

void InetdSetServerEntry(const std::string& serverPath, InetdServerEntry entry) {
  gInetd.entries[serverPath] = entry;
}

void inetdmain(int argc, char** argv) {
  PortProcTitle("vantrel daemon tftp");
  std::set_new_handler(OutOfMemory);
  ParseOptions(argc, argv);
  // An entry already set for this path is kept.
  if (gInetd.entries.find(kTftpServer) == gInetd.entries.end()) gInetd.entries[kTftpServer] = vtrtftpdmain;
  gInetd.uid = getuid();
  if (gInetd.uid == 0) {
    gid_t group = getgid();
    // Drops the supplementary groups inherited from whoever started the daemon, which only root
    // may do.
    setgroups(1, &group);
  }
  // Has to precede doconfig, because setup compares each new descriptor with this limit.
  RememberFileLimit();
  // Filled before the first InstallHandler, which copies the set into the handler's mask.
  sigemptyset(&gInetd.blocked);
  sigaddset(&gInetd.blocked, SIGCHLD);
  sigaddset(&gInetd.blocked, SIGHUP);
  sigaddset(&gInetd.blocked, SIGALRM);
  // Installed before doconfig, where a failed bind can arm the alarm; an unhandled SIGALRM ends
  // the process.
  InstallHandler(SIGALRM, retry);
  // A hangup that arrives while the services are first opened asks for a
  // re-read; without its handler it would end the daemon.
  InstallHandler(SIGHUP, config);
  doconfig();
  InstallHandler(SIGCHLD, reap);
  InstallHandler(SIGTERM, die);
  InstallHandler(SIGINT, die);
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  // Without this, writing to a closed connection would end the daemon.
  sigaction(SIGPIPE, &ignore, &gInetd.savedPipe);
  for (;;) ServeOnce();
}
