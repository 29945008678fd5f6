#include "ssh/mux.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <memory>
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

class ConnectionSharingTest : public SshdSuite {
 protected:
  void SetUp() override {
    SshdSuite::SetUp();
    if (IsSkipped()) return;
    gControlPath = "/tmp/vantrel-mux-" + std::to_string(getpid());
    ssh::sshmain_set_session_hook(&ListenOnControlSocket);
    mClient = fork();
    if (mClient == 0) {
      int devnull = open("/dev/null", O_RDWR);
      for (int fd : {0, 1, 2}) dup2(devnull, fd);
      int connected, loggedIn;
      _exit(ssh::sshmain("127.0.0.1", SshdServer::kUser, SshdServer::kPassword, "sleep 20", &connected, &loggedIn));
    }
    ssh::sshmain_set_session_hook(nullptr);
  }
  void TearDown() override {
    if (mClient > 0) {
      kill(mClient, SIGKILL);
      waitpid(mClient, nullptr, 0);
    }
    unlink(gControlPath.c_str());
  }
  pid_t mClient = -1;
};

TEST_F(ConnectionSharingTest, ASecondClientRunsACommandOverTheSharedConnection) {
  int sock = ConnectControl();
  ASSERT_GE(sock, 0);
  ASSERT_TRUE(SendRequest(sock, ssh::SSHMUX_COMMAND_OPEN, 0));
  ASSERT_EQ(1, ReceiveAllowed(sock));
  ssh::Buffer m;
  ssh::buffer_init(&m);
  ssh::buffer_put_cstring(&m, "");
  ssh::buffer_put_cstring(&m, "echo shared over $((20 + 1)); exit 4");
  ssh::buffer_put_int(&m, 0);
  ASSERT_EQ(0, ssh::ssh_msg_send(sock, ssh::SSHMUX_VER, &m));
  int out[2];
  ASSERT_EQ(0, pipe(out));
  int devnull = open("/dev/null", O_RDWR);
  ssh::mm_send_fd(sock, devnull);
  ssh::mm_send_fd(sock, out[1]);
  ssh::mm_send_fd(sock, devnull);
  close(out[1]);
  close(devnull);
  ssh::buffer_clear(&m);
  ASSERT_EQ(0, ssh::ssh_msg_recv(sock, &m));  // the modes were taken
  ssh::buffer_free(&m);
  EXPECT_EQ("shared over 21\n", ssh_test::ReadSome(out[0], 100));
  int status = -1;
  EXPECT_EQ(sizeof(status), ssh::atomicio(read, sock, &status, sizeof(status)));
  EXPECT_EQ(4, status);
  close(out[0]);
  close(sock);
  // The run goes on serving: an alive check is answered.
  sock = ConnectControl();
  ASSERT_TRUE(SendRequest(sock, ssh::SSHMUX_COMMAND_ALIVE_CHECK, 0));
  EXPECT_EQ(1, ReceiveAllowed(sock));
  close(sock);
}

TEST_F(ConnectionSharingTest, APeerOfAnotherUserIsRefusedAndRootIsServed) {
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

}  // namespace
