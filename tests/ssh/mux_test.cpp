#include "ssh/mux.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fstream>
#include <memory>
#include <thread>
#include <string>

#include "SshSessionSupport.h"
#include "SshdServer.h"
#include "ssh/atomicio.h"
#include "ssh/misc.h"

namespace {

using ssh_test::SshdServer;
using ssh_test::SshdSuite;

std::string gControlPath;

sockaddr_un ControlAddress() {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, gControlPath.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

// The run's control socket, open to every local user so that the peer
// check, not the file mode, decides.
void ListenOnControlSocket() {
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = ControlAddress();
  unlink(gControlPath.c_str());
  if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(sock, 8) == 0) {
    chmod(gControlPath.c_str(), 0777);
    ssh::control_fd = sock;
  }
}

int ConnectControl() {
  for (int i = 0; i < 100; i++) {
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = ControlAddress();
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return sock;
    close(sock);
    usleep(100 * 1000);
  }
  return -1;
}

bool SendRequest(int sock, uint32_t command, uint32_t flags) {
  ssh::Buffer m;
  ssh::buffer_init(&m);
  ssh::buffer_put_int(&m, command);
  ssh::buffer_put_int(&m, flags);
  bool sent = ssh::ssh_msg_send(sock, ssh::SSHMUX_VER, &m) == 0;
  ssh::buffer_free(&m);
  return sent;
}

// The run's answer: allowed, or -1 when the connection closed without one.
int ReceiveAllowed(int sock) {
  ssh::Buffer m;
  ssh::buffer_init(&m);
  int allowed = -1;
  if (ssh::ssh_msg_recv(sock, &m) == 0 && ssh::buffer_get_char(&m) == ssh::SSHMUX_VER)
    allowed = static_cast<int>(ssh::buffer_get_int(&m));
  ssh::buffer_free(&m);
  return allowed;
}

// What the run switches on besides its control socket, set before it starts.
bool gForwardAgent = false;
bool gForwardX11 = false;

void ShareConnection() {
  ListenOnControlSocket();
  ssh::options.agent_forwarding = gForwardAgent;
  if (gForwardX11) {
    ssh::options.x11_forwarding = 1;
    ssh::options.x11_trusted = 1;
    ssh::options.xauth_path = ssh::xstrdup("/usr/bin/xauth");
    // The shared session's cookie file goes to the server's xauth.
    ssh::options.send_env[ssh::options.send_env_count++] = ssh::xstrdup("XAUTHORITY");
  }
}

struct SharedResult {
  std::string output;
  int status = -1;
};

class ConnectionSharingTest : public SshdSuite {
 protected:
  void SetUp() override {
    SshdSuite::SetUp();
    gControlPath = "/tmp/vantrel-mux-" + std::to_string(getpid());
    gForwardAgent = gForwardX11 = false;
  }
  void TearDown() override {
    if (mClient > 0) {
      kill(mClient, SIGKILL);
      waitpid(mClient, nullptr, 0);
    }
    unlink(gControlPath.c_str());
  }
  // The run that shares its connection; its own session sleeps meanwhile.
  void StartClient() {
    ssh::sshmain_set_session_hook(&ShareConnection);
    mClient = fork();
    if (mClient == 0) {
      int devnull = open("/dev/null", O_RDWR);
      for (int fd : {0, 1, 2}) dup2(devnull, fd);
      int connected, loggedIn;
      _exit(ssh::sshmain("127.0.0.1", SshdServer::kUser, SshdServer::kPassword, "sleep 20", &connected, &loggedIn));
    }
    ssh::sshmain_set_session_hook(nullptr);
  }
  // Runs command in a session of its own over the control socket; its
  // standard output and the exit status the run passes on.
  static SharedResult RunShared(unsigned flags, const std::string& command, const std::vector<std::string>& env = {}) {
    SharedResult result;
    int sock = ConnectControl();
    EXPECT_GE(sock, 0);
    if (sock < 0 || !SendRequest(sock, ssh::SSHMUX_COMMAND_OPEN, flags) || ReceiveAllowed(sock) != 1) return result;
    ssh::Buffer m;
    ssh::buffer_init(&m);
    ssh::buffer_put_cstring(&m, "");
    ssh::buffer_put_cstring(&m, command.c_str());
    ssh::buffer_put_int(&m, static_cast<uint32_t>(env.size()));
    for (const std::string& entry : env) ssh::buffer_put_cstring(&m, entry.c_str());
    EXPECT_EQ(0, ssh::ssh_msg_send(sock, ssh::SSHMUX_VER, &m));
    int out[2];
    EXPECT_EQ(0, pipe(out));
    int devnull = open("/dev/null", O_RDWR);
    ssh::mm_send_fd(sock, devnull);
    ssh::mm_send_fd(sock, out[1]);
    ssh::mm_send_fd(sock, devnull);
    close(out[1]);
    close(devnull);
    ssh::buffer_clear(&m);
    EXPECT_EQ(0, ssh::ssh_msg_recv(sock, &m));  // the modes were taken
    ssh::buffer_free(&m);
    result.output = ssh_test::ReadSome(out[0], 4096);
    EXPECT_EQ(sizeof(result.status), ssh::atomicio(read, sock, &result.status, sizeof(result.status)));
    close(out[0]);
    close(sock);
    return result;
  }
  pid_t mClient = -1;
};

TEST_F(ConnectionSharingTest, ASecondClientRunsACommandOverTheSharedConnection) {
  StartClient();
  SharedResult shared = RunShared(0, "echo shared over $((20 + 1)); exit 4");
  EXPECT_EQ("shared over 21\n", shared.output);
  EXPECT_EQ(4, shared.status);
  // The run goes on serving: an alive check is answered.
  int sock = ConnectControl();
  ASSERT_TRUE(SendRequest(sock, ssh::SSHMUX_COMMAND_ALIVE_CHECK, 0));
  EXPECT_EQ(1, ReceiveAllowed(sock));
  close(sock);
}

TEST_F(ConnectionSharingTest, APeerOfAnotherUserIsRefusedAndRootIsServed) {
  StartClient();
  int refused = ssh_test::RunInChild([] {
    signal(SIGPIPE, SIG_IGN);  // the run may close before the request is written
    if (setuid(65534) != 0) return 10;
    int sock = ConnectControl();
    if (sock < 0) return 11;
    SendRequest(sock, ssh::SSHMUX_COMMAND_ALIVE_CHECK, 0);
    return ReceiveAllowed(sock) == -1 ? 0 : 12;
  });
  EXPECT_EQ(0, refused);
  int sock = ConnectControl();
  ASSERT_TRUE(SendRequest(sock, ssh::SSHMUX_COMMAND_ALIVE_CHECK, 0));
  EXPECT_EQ(1, ReceiveAllowed(sock));
  close(sock);
}

// A temporary folder every account may write (the server's xauth runs as
// the test account), removed with its holder.
class SharedTempDir {
 public:
  SharedTempDir() {
    char path[] = "/tmp/vantrel-fwd-XXXXXX";
    if (mkdtemp(path) != nullptr) mPath = path;
    chmod(mPath.c_str(), 0777);
  }
  ~SharedTempDir() { ssh_test::RunCommand({"rm", "-rf", mPath}); }
  const std::string& Path() const { return mPath; }

 private:
  std::string mPath;
};

TEST_F(ConnectionSharingTest, AForwardedAgentListsTheLocalAgentsKeyOnTheServer) {
  SharedTempDir dir;
  std::string key = dir.Path() + "/agent_key";
  ASSERT_EQ(0, ssh_test::RunCommand({"ssh-keygen", "-q", "-t", "rsa", "-N", "", "-C", "vantrel-forwarded-key", "-f",
                                     key}).status);
  std::string socket = dir.Path() + "/agent.sock";
  pid_t agent = ssh_test::StartAgent(socket, key);
  ASSERT_GT(agent, 0);
  setenv("SSH_AUTH_SOCK", socket.c_str(), 1);
  gForwardAgent = true;
  StartClient();
  unsetenv("SSH_AUTH_SOCK");
  // Until a session asks for it, the server has no agent to offer.
  SharedResult plain = RunShared(0, "ssh-add -l");
  EXPECT_EQ(std::string::npos, plain.output.find("vantrel-forwarded-key")) << plain.output;
  EXPECT_EQ(2, plain.status) << "ssh-add finds no agent";
  SharedResult forwarded = RunShared(ssh::SSHMUX_FLAG_AGENT_FWD, "ssh-add -l");
  EXPECT_NE(std::string::npos, forwarded.output.find("vantrel-forwarded-key")) << forwarded.output;
  EXPECT_EQ(0, forwarded.status);
  kill(agent, SIGTERM);
  waitpid(agent, nullptr, 0);
}

// A local X server stand-in: takes one connection and keeps its set-up packet.
class FakeXServer {
 public:
  FakeXServer() {
    int port;
    mSock = ssh_test::ListenOnLoopback(&port);
    mDisplay = port - 6000;
    mThread = std::thread([this] {
      pollfd p = {mSock, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) return;
      int peer = accept(mSock, nullptr, nullptr);
      mSetup = ssh_test::ReadSome(peer, 48);
      ssh_test::WriteAll(peer, "X server here");
      close(peer);
    });
  }
  ~FakeXServer() {
    shutdown(mSock, SHUT_RDWR);
    mThread.join();
    close(mSock);
  }
  int Display() const { return mDisplay; }
  // The set-up packet as it arrived; valid once the connection was served.
  std::string Setup() {
    mThread.join();
    mThread = std::thread([] {});
    return mSetup;
  }

 private:
  int mSock = -1;
  int mDisplay = 0;
  std::string mSetup;
  std::thread mThread;
};

TEST_F(ConnectionSharingTest, AnX11ClientOnTheServerReachesTheLocalDisplayWithTheRealCookie) {
  ASSERT_EQ("", Server().Launch("X11Forwarding=yes", {"AcceptEnv=XAUTHORITY"}));
  SharedTempDir dir;
  FakeXServer xserver;
  const std::string realCookie = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
  std::string display = "127.0.0.1:" + std::to_string(xserver.Display());
  std::string localAuth = dir.Path() + "/local.xauth";
  ASSERT_EQ(0, ssh_test::RunCommand({"xauth", "-f", localAuth, "add", display, "MIT-MAGIC-COOKIE-1", realCookie}).status);
  // On the server: connect to $DISPLAY and open with the cookie the server's
  // xauth was given, as any X client does.
  std::string script = dir.Path() + "/xclient.sh";
  std::ofstream(script) << "n=${DISPLAY#*:}; n=${n%%.*}\n"
                           "cookie=$(xauth list | head -1 | awk '{print $3}')\n"
                           "exec 3<>/dev/tcp/127.0.0.1/$((6000 + n))\n"
                           "printf \"B\\0\\0\\13\\0\\0\\0\\22\\0\\20\\0\\0MIT-MAGIC-COOKIE-1\\0\\0$(echo $cookie | "
                           "sed 's/../\\\\x&/g')\" >&3\n"
                           "head -c 13 <&3\n";
  setenv("DISPLAY", display.c_str(), 1);
  setenv("XAUTHORITY", localAuth.c_str(), 1);
  gForwardX11 = true;
  StartClient();
  unsetenv("DISPLAY");
  unsetenv("XAUTHORITY");
  SharedResult x11 = RunShared(ssh::SSHMUX_FLAG_X11_FWD, "bash " + script, {"XAUTHORITY=" + dir.Path() + "/remote.xauth"});
  EXPECT_EQ("X server here", x11.output);
  std::string setup = xserver.Setup();
  ASSERT_EQ(48u, setup.size());
  EXPECT_EQ(std::string("B\0\0\13\0\0\0\22\0\20\0\0MIT-MAGIC-COOKIE-1\0\0", 32), setup.substr(0, 32));
  EXPECT_EQ(realCookie, ssh_test::Hex(reinterpret_cast<const unsigned char*>(setup.data()) + 32, 16));
  ASSERT_EQ("", Server().Launch(""));
}

}  // namespace
