/*
 * Tests an inetd from its line parser up to running services. The parser and the invocation
 * counter are called directly, while the daemon runs in a child process and is judged from
 * outside: by what clients get back, by its exit status, by its sockets and by /proc. One group of
 * tests drives the built-in TFTP service with raw datagrams. Another writes a configuration file,
 * which the daemon reads at the start and on SIGHUP, and has a small greeting function serve the
 * connections. The daemon works in its own time, so the tests poll for a state before they rely on
 * it.
 */
#include "devices/Inetd.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <sys/mount.h>
#include <sys/un.h>

#include <fstream>
#include <sstream>

#include "base/cpFile.h"
#include "tests/base/PrivateNet.h"
#include "tests/base/TempDir.h"
#include "tests/devices/DeviceBench.h"
#include "tests/records/NotifyPeers.h"
#include "tests/devices/TFTPTestUtil.h"

using namespace tftptest;

namespace {

TEST(InetdConfig, TheBuiltInLineDefinesTheTftpService) {
  InetdService service;
  Result parsed = ParseInetdLine(kInetdServiceLine, 256, service);
  ASSERT_TRUE(parsed.IsOk()) << parsed.Message();
  EXPECT_EQ(service.warning, "");
  EXPECT_EQ(service.host, "*");
  EXPECT_EQ(service.service, "tftp");
  EXPECT_EQ(service.socketType, SOCK_DGRAM);
  EXPECT_EQ(service.protocol, "udp");
  EXPECT_TRUE(service.wait);
  EXPECT_EQ(service.maximum, 256u);
  EXPECT_EQ(service.user, "root");
  EXPECT_EQ(service.server, "/usr/local/vtr/bin/vtrtftpd");
  EXPECT_EQ(service.arguments, (std::vector<std::string>{"vtrtftpd", "-cs", "/usr/local/acl/tftp/"}));
}

// A prefix sets the base: 0x10 is 16, and 010 is octal and so 8. Zero, a negative number, trailing
// letters, empty text and a number too large for unsigned are refused, and the caller's 256 then
// stays.
TEST(InetdConfig, InvocationRatesAreReadInCNotation) {
  struct Case {
    const char* text;
    bool accepted;
    unsigned value;
  } cases[] = {{"10", true, 10}, {"0x10", true, 16}, {"010", true, 8},   {"0", false, 0},
               {"-5", false, 0}, {"10x", false, 0},  {"", false, 0},    {"99999999999", false, 0}};
  for (const Case& c : cases) {
    unsigned value = 256;
    EXPECT_EQ(ParseInvocationRate(c.text, value), c.accepted) << c.text;
    EXPECT_EQ(value, c.accepted ? c.value : 256u) << c.text;
  }
}

// The call that reaches the maximum already returns false, so a maximum of 10 lets nine through.
// The calls come at 1006, 1012 and so on to 1054, and the tenth at 1060 is 54 seconds after the
// first, inside the window.
TEST(InetdConfig, TheMaximumWithinSixtySecondsClosesTheService) {
  InetdService service;
  service.maximum = 10;
  const time_t start = 1000;
  for (int i = 1; i <= 9; ++i) EXPECT_TRUE(CountInvocation(service, start + i * 6)) << i;
  EXPECT_FALSE(CountInvocation(service, start + 60));
  // A window older than sixty seconds starts again.
  InetdService slow;
  slow.maximum = 10;
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(CountInvocation(slow, start + i));
  // This would be the tenth call, but it comes 61 seconds after the first one at 1000: a new
  // window opens and the count starts again at 1.
  EXPECT_TRUE(CountInvocation(slow, start + 61));
  EXPECT_EQ(slow.count, 1u);
}

TEST(InetdDaemon, AnUnknownOptionEndsTheDaemon) {
  InetdChild inetd({"-x"});
  EXPECT_EQ(inetd.Wait(5000), 1);
}

// An allocation that cannot be had ends the daemon as a failure of its own,
// with its status, not by an abort.
TEST(InetdDaemon, RunningOutOfMemoryEndsTheDaemonWithStatusOne) {
  // 2 to the power of 50 strings are more than the address space can hold, so building the vector
  // throws bad_alloc. The replacement is set before the child starts and taken back right after,
  // so that later tests in this process do not get it.
  InetdSetConfiguration([] { return std::vector<std::string>(size_t{1} << 50); });
  InetdChild inetd({});
  InetdSetConfiguration(nullptr);
  EXPECT_EQ(inetd.Wait(5000), 1);
}

class InetdDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DeviceBench::Get().Unavailable().empty()) GTEST_SKIP() << DeviceBench::Get().Unavailable();
    gConfig.SetConfigValue("tftpAccess", "timed");
  }
  // An answer to a request for a file nobody staged: ERROR 2 when served.
  static bool Answered() {
    RawPeer peer;
    peer.Send(Packet(kTFTPRead, {"0123456789abcdef0123456789abcdef", "octet"}));
    return Opcode(peer.Receive(2000)) == kTFTPError;
  }
  // Reads the links of descriptors 3 to 63 in /proc; a socket's link carries its inode number, as
  // in socket:[1234], so equal strings mean the same sockets. The buffer is zeroed and one byte
  // held back because readlink writes no terminator.
  static std::string SocketOf(pid_t pid) {
    std::string found;
    for (int fd = 3; fd < 64; ++fd) {
      char target[256] = {};
      std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
      if (readlink(link.c_str(), target, sizeof target - 1) > 0 && strncmp(target, "socket:", 7) == 0) found += target;
    }
    return found;
  }
  TFTPRoot mRoot;
};

TEST_F(InetdDaemonTest, DebugModeServesOneRequestAndEnds) {
  InetdChild inetd({"-d"});
  ASSERT_TRUE(PortBound(true));
  EXPECT_TRUE(Answered());
  EXPECT_EQ(inetd.Wait(5000), 0);
}

// A daemon that closed its socket on SIGHUP and opened a new one would show another inode number
// here, even though clients would still be answered.
TEST_F(InetdDaemonTest, HangupKeepsTheSocket) {
  InetdChild inetd({});
  ASSERT_TRUE(PortBound(true));
  std::string before = SocketOf(inetd.Pid());
  ASSERT_FALSE(before.empty());
  kill(inetd.Pid(), SIGHUP);
  EXPECT_TRUE(Answered());
  EXPECT_EQ(SocketOf(inetd.Pid()), before);
  EXPECT_EQ(inetd.Wait(0), -1);
}

TEST_F(InetdDaemonTest, TheTenthRequestWithinAMinuteClosesTheService) {
  InetdChild inetd({"-R", "10"});
  ASSERT_TRUE(PortBound(true));
  for (int i = 1; i <= 9; ++i) EXPECT_TRUE(Answered()) << i;
  EXPECT_FALSE(Answered());
  EXPECT_TRUE(PortBound(false));
  EXPECT_EQ(inetd.Wait(0), -1) << "the daemon itself goes on";
}

TEST_F(InetdDaemonTest, AMalformedDatagramEndsOnlyItsOwnProcess) {
  InetdChild inetd({});
  ASSERT_TRUE(PortBound(true));
  // The lengths are given because the packets contain zero bytes, at which a plain literal would
  // end. In order: a lone zero byte, a data packet with no transfer open, a read request whose
  // file name has no closing zero, and 600 bytes of 1.
  for (const std::string& junk : {std::string("\x00", 1), std::string("\x00\x03\x00\x01zz", 6),
                                  std::string("\x00\x01no-nul-anywhere", 17), std::string(600, '\x01')}) {
    RawPeer peer;
    peer.Send(junk);
    peer.Receive(300);
  }
  EXPECT_TRUE(Answered());
  EXPECT_EQ(inetd.Wait(0), -1);
}

}  // namespace

namespace {

using notifypeers::WaitFor;

// Each entry of the lines as the debug trace shows it, then the messages.
std::string ReadLines(std::initializer_list<const char*> lines) {
  InetdConfigReader reader(256);
  std::string shown;
  std::vector<std::string> messages;
  for (const char* line : lines) {
    for (const InetdService& entry : reader.Read(line, messages)) {
      char* text = nullptr;
      size_t size = 0;
      FILE* out = open_memstream(&text, &size);
      print_service(out, "ADD", entry);
      // The stream's text and size are valid only after a flush or close, so it is closed before
      // shown takes the text. The buffer comes from malloc and is freed here.
      fclose(out);
      shown += text;
      free(text);
    }
  }
  for (const std::string& message : messages) shown += "! " + message + "\n";
  return shown;
}

// In the shown text wait.max holds the wait flag and the maximum, so nowait.5 reads 0.5 and a
// plain wait reads 1.256. A user without a group is shown with wheel. A bad maximum costs a
// message and falls back to 256, while a bad version drops the line.
TEST(InetdConfig, LinesOfEveryKindBecomeEntries) {
  const struct {
    std::initializer_list<const char*> lines;
    const char* shown;
  } cases[] = {
      {{"echo stream tcp nowait root /srv/greet greet -x"},
       "ADD: echo proto=tcp, wait.max=0.256 user:group=root:wheel builtin=0 server=/srv/greet\n"},
      {{"127.0.0.1,127.0.0.2:7001 stream tcp nowait.5 nobody:nogroup /srv/greet"},
       "ADD: 127.0.0.1:7001 proto=tcp, wait.max=0.5 user:group=nobody:nogroup builtin=0 server=/srv/greet\n"
       "ADD: 127.0.0.2:7001 proto=tcp, wait.max=0.5 user:group=nobody:nogroup builtin=0 server=/srv/greet\n"},
      {{"[::1]:7002 stream tcp6 wait root.daemon /srv/greet"},
       "ADD: ::1:7002 proto=tcp6, wait.max=1.256 user:group=root:daemon builtin=0 server=/srv/greet\n"},
      {{"127.0.0.9:", "# the default host from here on", "", "7003 dgram udp wait root /srv/greet"},
       "ADD: 127.0.0.9:7003 proto=udp, wait.max=1.256 user:group=root:wheel builtin=0 server=/srv/greet\n"},
      {{"/run/x.sock stream unix nowait root /srv/greet"},
       "ADD: /run/x.sock proto=unix, wait.max=0.256 user:group=root:wheel builtin=0 server=/srv/greet\n"},
      {{"100999/1-3 dgram rpc/udp wait root /srv/greet"},
       "ADD: 100999 rpcprog=0, rpcvers=1/3, proto=rpc/udp, wait.max=1.256 user:group=root:wheel builtin=0 "
       "server=/srv/greet\n"},
      {{"mountd dgram rpc/udp wait root /srv/greet"}, "! mountd: no rpc version\n"},
      {{"mountd/2-1 dgram rpc/udp wait root /srv/greet"}, "! mountd/rpc/udp: bad rpc version\n"},
      {{"echo stream tcp nowait.0 root /srv/greet"},
       "ADD: echo proto=tcp, wait.max=0.256 user:group=root:wheel builtin=0 server=/srv/greet\n"
       "! echo: illegal max field \"0\", setting to 256\n"},
      {{"echo stream tcp nowait.5x root /srv/greet"},
       "ADD: echo proto=tcp, wait.max=0.256 user:group=root:wheel builtin=0 server=/srv/greet\n"
       "! echo: illegal max field \"5x\", setting to 256\n"},
      {{"echo stream tcp nowait root"}, "! syntax error in inetd config file\n"},
      {{"echo stream tcp sometimes root /srv/greet"}, "! syntax error in inetd config file\n"},
      {{"echo stream tcp nowait root internal"}, "! internal service echo unknown\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadLines(c.lines), c.shown) << *c.lines.begin();
  std::string unresolved = ReadLines({"no-such-host.invalid:echo stream tcp nowait root /srv/greet"});
  EXPECT_EQ(unresolved.rfind("! echo/tcp: no-such-host.invalid: ", 0), 0u) << unresolved;
}

// The line carries a0 to a21, 22 words after the server path; the first 20 are kept, so the last
// is a19. With no words after the path, its last part, greet, becomes argument zero. Parsing into
// the same entry again shows that old arguments are replaced.
TEST(InetdConfig, ArgumentsAreKeptUpToTwenty) {
  std::string line = "echo stream tcp nowait root /srv/greet";
  for (int i = 0; i < 22; ++i) line += " a" + std::to_string(i);
  InetdService entry;
  Result parsed = ParseInetdLine(line, 256, entry);
  ASSERT_TRUE(parsed.IsOk()) << parsed.Message();
  ASSERT_EQ(entry.arguments.size(), 20u);
  EXPECT_EQ(entry.arguments.back(), "a19");
  ASSERT_TRUE(ParseInetdLine("echo stream tcp nowait root /srv/greet", 256, entry).IsOk());
  EXPECT_EQ(entry.arguments, std::vector<std::string>{"greet"});
}

// The tests' server: greets with its first argument what the client sent in
// its first line. Given a listening socket (a wait stream service) it takes
// one connection from it first.
[[noreturn]] void Greet(char** argv) {
  int fd = 0;
  int listening = 0;
  socklen_t length = sizeof listening;
  // A nowait service gets the accepted connection as descriptor 0; a wait service gets the
  // listening socket there and has to accept for itself. SO_ACCEPTCONN tells the two apart.
  if (getsockopt(0, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening) fd = accept(0, nullptr, nullptr);
  char buffer[256];
  ssize_t got = read(fd, buffer, sizeof buffer - 1);
  std::string reply = std::string(argv[1] ? argv[1] : "") + " " + std::string(buffer, got > 0 ? got : 0);
  (void)!write(fd, reply.data(), reply.size());
  _exit(0);
}

// The inetd in a child process of its own, reading its configuration from a
// file of the test at the start and on SIGHUP, with the greeting server.
class ConfiguredInetd {
 public:
  // The parent returns at once with the child's pid, while the child goes on to become the daemon.
  // A fileLimit of 0 leaves the limit as it is.
  ConfiguredInetd(const std::string& config, std::vector<std::string> args, rlim_t fileLimit = 0) {
    pid_t parent = getpid();
    mPid = fork();
    if (mPid != 0) return;
    // The kernel kills the child when its parent goes. Had the parent gone before prctl took
    // effect, no signal would come, so the parent's pid is then compared with the one noted before
    // the fork.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    closefrom(3);  // the test program's descriptors would count against the file limit
    // Opens the file anew at each call, so a reload after SIGHUP sees what the test has written
    // since.
    InetdSetConfiguration([config] {
      std::vector<std::string> lines;
      std::ifstream in(config);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      return lines;
    });
    InetdSetServerEntry("/srv/greet", Greet);
    if (fileLimit != 0) {
      rlimit limit;
      getrlimit(RLIMIT_NOFILE, &limit);
      // Lowers the soft limit alone. The hard limit stays, which leaves the daemon room to raise
      // the soft one again.
      limit.rlim_cur = fileLimit;
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    args.insert(args.begin(), "vantrel");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    inetdmain(static_cast<int>(args.size()), argv.data());
  }
  ~ConfiguredInetd() {
    // A failed fork leaves mPid at -1, and kill with -1 would reach every process the test may
    // signal, hence the check for a positive pid. SIGTERM comes first so that the daemon can
    // remove its socket files; SIGKILL follows if it is still there after five seconds.
    if (mPid > 0 && Wait(0) == -1) {
      kill(mPid, SIGTERM);
      if (Wait(5000) == -1) kill(mPid, SIGKILL), Wait(5000);
    }
  }
  pid_t Pid() const { return mPid; }
  // The exit status; -1 while it runs after the wait, -2 after a signal.
  int Wait(int milliseconds) {
    // With 0 the loop looks once and does not sleep; otherwise it looks about every 20
    // milliseconds. A child can be collected only once, so mEnded and mStatus keep the result for
    // later calls.
    for (int waited = 0; !mEnded && waited <= milliseconds; waited += 20) {
      int status = 0;
      if (waitpid(mPid, &status, WNOHANG) == mPid) {
        mEnded = true;
        mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      } else if (milliseconds > 0) {
        usleep(20000);
      }
    }
    return mEnded ? mStatus : -1;
  }

 private:
  pid_t mPid = -1;
  bool mEnded = false;
  int mStatus = -1;
};

// A connection to a TCP port of 127.0.0.1 ("port"), of ::1 ("[::1]:port") or
// to a Unix-domain path.
int Connect(const std::string& where) {
  sockaddr_storage address = {};
  socklen_t length;
  if (where[0] == '/') {
    auto* un = reinterpret_cast<sockaddr_un*>(&address);
    un->sun_family = AF_UNIX;
    strncpy(un->sun_path, where.c_str(), sizeof un->sun_path - 1);
    length = sizeof *un;
  } else if (where.rfind("[::1]:", 0) == 0) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    in6->sin6_port = htons(static_cast<uint16_t>(std::stoi(where.substr(6))));
    length = sizeof *in6;
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in->sin_port = htons(static_cast<uint16_t>(std::stoi(where)));
    length = sizeof *in;
  }
  int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) return fd;
  close(fd);
  return -1;
}

// What the service at where answers to the text; "refused" when nothing
// listens, "" when the connection ends without an answer.
std::string Ask(const std::string& where, const std::string& text = "alice") {
  int fd = Connect(where);
  if (fd < 0) return "refused";
  // A service that already closed the connection must not end the test by SIGPIPE.
  (void)!send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[256];
  for (;;) {
    // Reads until the service closes the connection, as one answer may come in several pieces.
    // Five seconds without data, or an error, also end the loop, with what has come so far.
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, 5000) != 1) break;
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    answer.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return answer;
}

// Whether the process has a handler for the signal, from its status in /proc.
bool CatchesSignal(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line holds a hexadecimal mask in which signal n is bit n - 1. SIGALRM is 14, so its
    // handler shows as bit 13, 0x2000.
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  }
  return false;
}

std::string Me() {
  passwd* account = getpwuid(getuid());
  return account ? account->pw_name : "root";
}

// Fixture for daemons configured from a file in the test's own directory. The greeting is the
// server's first argument, so an answer tells which line served it: the line with hello answers
// hello alice.
class InetdServicesTest : public TempDirTest {
 protected:
  std::string TcpLine(int port, const char* mode, const char* greeting) const {
    return "127.0.0.1:" + std::to_string(port) + " stream tcp " + mode + " " + Me() + " /srv/greet greet " +
           greeting + "\n";
  }
  std::string UnixLine(const std::string& path, const char* mode, const char* greeting) const {
    return path + " stream unix " + mode + " " + Me() + " /srv/greet greet " + greeting + "\n";
  }
  void Configure(const std::string& text) { cpWriteTextFile(Path("inetd.conf").c_str(), text, false); }
  static int Port() { return notifypeers::FreePort(SOCK_STREAM); }
};

TEST_F(InetdServicesTest, TcpAndUnixDomainLinesServeClients) {
  int nowait = Port(), wait = Port(), six = Port();
  std::string path = Path("greet.sock");
  Configure(TcpLine(nowait, "nowait", "hello") + TcpLine(wait, "wait", "waited") + UnixLine(path, "nowait", "local") +
            "[::1]:" + std::to_string(six) + " stream tcp6 nowait " + Me() + " /srv/greet greet six\n");
  ConfiguredInetd inetd(Path("inetd.conf"), {});
  ASSERT_TRUE(WaitFor([&] { return Ask(path) != "refused"; }));
  // The second round matters most for the wait service: its server takes the connection from the
  // listening socket itself, and the daemon must watch that socket again once the server has
  // ended.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Ask(std::to_string(nowait)), "hello alice") << round;
    EXPECT_EQ(Ask(std::to_string(wait), "bob"), "waited bob") << round << ": the wait service listens again";
    EXPECT_EQ(Ask(path, "carol"), "local carol") << round;
    EXPECT_EQ(Ask("[::1]:" + std::to_string(six), "dave"), "six dave") << round;
  }
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666u) << "bound under the mask 0111";
  EXPECT_EQ(inetd.Wait(0), -1);
  kill(inetd.Pid(), SIGTERM);
  EXPECT_EQ(inetd.Wait(5000), 0);
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "the socket file goes with the daemon";
}

TEST_F(InetdServicesTest, HangupReadsTheConfigurationAgain) {
  int kept = Port(), dropped = Port(), added = Port();
  std::string path = Path("greet.sock");
  Configure(TcpLine(kept, "nowait", "one") + TcpLine(dropped, "nowait", "two") + UnixLine(path, "nowait", "local"));
  ConfiguredInetd inetd(Path("inetd.conf"), {});
  ASSERT_TRUE(WaitFor([&] { return Ask(path) != "refused"; }));
  EXPECT_EQ(Ask(std::to_string(dropped)), "two alice");
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  Configure(TcpLine(kept, "nowait", "uno") + TcpLine(added, "nowait", "tres") + UnixLine(path, "nowait", "local"));
  kill(inetd.Pid(), SIGHUP);
  // The signal is handled in the daemon's own time, so the test waits for an answer from the added
  // port before it looks at the other services.
  ASSERT_TRUE(WaitFor([&] { return Ask(std::to_string(added)) == "tres alice"; }));
  EXPECT_EQ(Ask(std::to_string(kept)), "uno alice") << "a kept service takes its new arguments";
  EXPECT_EQ(Ask(std::to_string(dropped)), "refused");
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the kept Unix-domain socket is not made again";
  Configure(TcpLine(kept, "nowait", "uno"));
  kill(inetd.Pid(), SIGHUP);
  EXPECT_TRUE(WaitFor([&] { return access(path.c_str(), F_OK) != 0; })) << "a dropped Unix-domain line removes its file";
  EXPECT_EQ(Ask(path), "refused");
  EXPECT_EQ(Ask(std::to_string(kept)), "uno alice");
}

// With nowait.3 two requests in a minute are served and the third is not. The Unix-domain service
// is then closed and its path refuses connections; the TCP service on an unprivileged port goes on
// listening but drops the connection without an answer.
TEST_F(InetdServicesTest, TheMaximumDropsRequestsOnUnprivilegedPortsAndClosesOthers) {
  int port = Port();
  std::string path = Path("greet.sock");
  Configure(TcpLine(port, "nowait.3", "hello") + UnixLine(path, "nowait.3", "local"));
  ConfiguredInetd inetd(Path("inetd.conf"), {});
  // The successful probe is the first of the three counted requests; attempts refused before the
  // socket exists do not count.
  ASSERT_TRUE(WaitFor([&] { return Ask(path) == "local alice"; }));
  EXPECT_EQ(Ask(path), "local alice");
  EXPECT_EQ(Ask(path), "") << "the third within a minute closes the service";
  EXPECT_TRUE(WaitFor([&] { return Ask(path) == "refused"; }));
  EXPECT_EQ(Ask(std::to_string(port)), "hello alice");
  EXPECT_EQ(Ask(std::to_string(port)), "hello alice");
  EXPECT_EQ(Ask(std::to_string(port)), "") << "dropped";
  EXPECT_EQ(Ask(std::to_string(port)), "") << "still listening, still dropped";
  EXPECT_EQ(inetd.Wait(0), -1);
}

TEST_F(InetdServicesTest, TheRetryAlarmSetsUpServicesWhoseBindFailed) {
  int port = Port();
  int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // Bound but not listening: the daemon's own bind fails because the address is taken, and clients
  // are refused as well.
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Configure(TcpLine(port, "nowait", "hello"));
  ConfiguredInetd inetd(Path("inetd.conf"), {});
  // An alarm that came before the inetd catches it would end the inetd.
  ASSERT_TRUE(WaitFor([&] { return CatchesSignal(inetd.Pid(), SIGALRM); }));
  // Gives the daemon time to try the bind and fail. If the port were released earlier, the first
  // attempt could succeed and the retry would go untested.
  usleep(300000);
  EXPECT_EQ(Ask(std::to_string(port)), "refused") << "the port is the test's";
  close(taken);
  kill(inetd.Pid(), SIGALRM);  // what the alarm armed by the failed bind sends after 600 seconds
  EXPECT_TRUE(WaitFor([&] { return Ask(std::to_string(port)) == "hello alice"; }));
}

TEST_F(InetdServicesTest, AConnectionFromPort20GetsNoService) {
  if (geteuid() != 0) GTEST_SKIP() << "port 20 needs root";
  int port = Port();
  Configure(TcpLine(port, "nowait", "hello"));
  ConfiguredInetd inetd(Path("inetd.conf"), {});
  ASSERT_TRUE(WaitFor([&] { return Ask(std::to_string(port)) == "hello alice"; }));
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(20);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) GTEST_SKIP() << "port 20 is taken";
  address.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  (void)!send(fd, "x", 1, MSG_NOSIGNAL);
  char buffer[64];
  pollfd ready = {fd, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 5000), 1);
  // The close may show as an end of file, 0, or as a reset, -1, since the byte sent may still be
  // unread.
  EXPECT_LE(read(fd, buffer, sizeof buffer), 0) << "closed without a greeting";
  close(fd);
  EXPECT_EQ(Ask(std::to_string(port)), "hello alice");
}

// The ports the portmapper of this namespace gives the program's versions,
// blank-separated.
std::string RegisteredPorts(unsigned program, std::initializer_list<unsigned> versions, unsigned protocol) {
  sockaddr_in portmapper = {};
  portmapper.sin_family = AF_INET;
  portmapper.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string ports;
  for (unsigned version : versions)
    ports += (ports.empty() ? "" : " ") + std::to_string(pmap_getport(&portmapper, program, version, protocol));
  return ports;
}

TEST_F(InetdServicesTest, RpcLinesAreRegisteredWithThePortmapper) {
  if (access("/usr/sbin/rpcbind", X_OK) != 0) GTEST_SKIP() << "no rpcbind";
  std::string line = "100999/1-2 stream rpc/tcp nowait " + Me() + " /srv/greet greet rpc\n";
  Configure(line);
  // Entering the namespaces changes the process for good, so this happens in a child, and the
  // outcome comes back as one string to compare.
  ChildResult result = RunInChild([&] {
    // The portmapper of a namespace of its own, with a /run of its own for its socket.
    std::string why = EnterPrivateLoopback();
    if (!why.empty()) return "skip: " + why;
    // The mounts are made private before /run is covered, so that the new tmpfs does not spread to
    // the mount namespace the child came from.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/run", "tmpfs", 0, nullptr) != 0)
      return std::string("skip: no /run of its own");
    pid_t rpcbind = fork();
    if (rpcbind == 0) {
      execl("/usr/sbin/rpcbind", "rpcbind", "-f", nullptr);
      _exit(127);
    }
    WaitFor([] { return access("/run/rpcbind.sock", F_OK) == 0; });
    std::string report;
    {
      // The inner block ends the daemon before the last query, which expects its registrations to
      // be gone: pmap_getport gives 0 for a version that is not registered.
      ConfiguredInetd inetd(Path("inetd.conf"), {});
      WaitFor([] { return RegisteredPorts(100999, {2}, IPPROTO_TCP) != "0"; });
      std::string ports = RegisteredPorts(100999, {1, 2}, IPPROTO_TCP);
      // Both versions must share one port: from 713 713 the part before the blank is 713, and
      // twice that gives the whole string again.
      std::string port = ports.substr(0, ports.find(' '));
      report = (ports == port + " " + port ? "both versions" : "versions at " + ports) + ", " + Ask(port);
      if (getuid() == 0 && std::stoi(port) >= IPPORT_RESERVED) report += ", not a reserved port";
      kill(inetd.Pid(), SIGTERM);
      inetd.Wait(5000);
    }
    report += ", after the end: " + RegisteredPorts(100999, {1, 2}, IPPROTO_TCP);
    kill(rpcbind, SIGTERM);
    waitpid(rpcbind, nullptr, 0);
    return report;
  });
  if (result.report.rfind("skip: ", 0) == 0) GTEST_SKIP() << result.report;
  EXPECT_EQ(result.report, "both versions, rpc alice, after the end: 0 0") << result.errors;
}

TEST_F(InetdServicesTest, DebugModeServesOneConnectionInItsOwnProcess) {
  int port = Port();
  Configure(TcpLine(port, "nowait", "hello"));
  ConfiguredInetd inetd(Path("inetd.conf"), {"-d"});
  // In debug mode the first connection is also the last, so there is no separate probe: the
  // connection that finds the service up sends its byte and must get the greeting. Attempts
  // refused before that leave the daemon waiting.
  ASSERT_TRUE(WaitFor([&] {
    int fd = Connect(std::to_string(port));
    if (fd < 0) return false;
    (void)!send(fd, "x", 1, MSG_NOSIGNAL);
    char buffer[64];
    pollfd ready = {fd, POLLIN, 0};
    bool answered = poll(&ready, 1, 5000) == 1 && read(fd, buffer, sizeof buffer) > 0;
    close(fd);
    return answered;
  }));
  EXPECT_EQ(inetd.Wait(5000), 0);
}

// With 14 listening sockets and its other descriptors the daemon gets too near the limit of 20 and
// raises it by 32, to 52. The services of the first and the last line must both answer.
TEST_F(InetdServicesTest, ManySocketsRaiseTheOpenFileLimit) {
  std::string text;
  const int services = 14;
  for (int i = 0; i < services; ++i) text += UnixLine(Path("s" + std::to_string(i) + ".sock"), "nowait", "n");
  Configure(text);
  ConfiguredInetd inetd(Path("inetd.conf"), {}, /*fileLimit=*/20);
  std::string last = Path("s0.sock");  // the table is newest first: the first line is set up first
  ASSERT_TRUE(WaitFor([&] { return Ask(Path("s" + std::to_string(services - 1) + ".sock")) == "n alice"; }));
  EXPECT_EQ(Ask(last), "n alice");
  std::ifstream limits("/proc/" + std::to_string(inetd.Pid()) + "/limits");
  unsigned long soft = 0;
  // The first number after the label is the soft limit; the hard limit follows it and is left
  // unread.
  for (std::string line; std::getline(limits, line);)
    if (line.rfind("Max open files", 0) == 0) std::istringstream(line.substr(strlen("Max open files"))) >> soft;
  EXPECT_EQ(soft, 52u) << "raised once by 32";
}

}  // namespace
