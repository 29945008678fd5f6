#include "ssh/forwarding.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>

#include "SshSessionSupport.h"
#include "SshdServer.h"

namespace {

using ssh_test::SshdServer;
using ssh_test::SshdSuite;

// What the client child sets up once logged in.
int gLocalPort = 0;
int gDynamicPort = 0;
int gRemotePort = 0;
int gEchoPort = 0;

void SetUpForwards() {
  if (gLocalPort) ssh::channel_setup_local_fwd_listener(nullptr, gLocalPort, "127.0.0.1", gEchoPort, 0);
  if (gDynamicPort) ssh::channel_setup_local_fwd_listener(nullptr, gDynamicPort, "socks", 0, 0);
  if (gRemotePort) ssh::channel_request_remote_forwarding(nullptr, gRemotePort, "127.0.0.1", gEchoPort);
}

class ForwardingTest : public SshdSuite {
 protected:
  void SetUp() override {
    SshdSuite::SetUp();
    if (IsSkipped()) return;
    gEchoPort = mEcho.Port();
    gLocalPort = gDynamicPort = gRemotePort = 0;
  }
  void TearDown() override {
    if (mClient > 0) {
      kill(mClient, SIGKILL);
      waitpid(mClient, nullptr, 0);
    }
  }
  // A client whose session sleeps while the forwards are used.
  void StartClient() {
    ssh::sshmain_set_session_hook(&SetUpForwards);
    mClient = fork();
    if (mClient == 0) {
      int devnull = open("/dev/null", O_RDWR);
      for (int fd : {0, 1, 2}) dup2(devnull, fd);
      int connected, loggedIn;
      _exit(ssh::sshmain("127.0.0.1", SshdServer::kUser, SshdServer::kPassword, "sleep 20", &connected, &loggedIn));
    }
    ssh::sshmain_set_session_hook(nullptr);
  }
  static void ExpectEcho(int sock, const std::string& text) {
    ssh_test::WriteAll(sock, text);
    EXPECT_EQ(text, ssh_test::ReadSome(sock, text.size()));
  }
  ssh_test::EchoServer mEcho;
  pid_t mClient = -1;
};

std::string PortBytes(int port) {
  return std::string{static_cast<char>(port >> 8), static_cast<char>(port & 0xff)};
}

TEST_F(ForwardingTest, ALocalForwardReachesTheEchoServerThroughTheServer) {
  gLocalPort = ssh_test::FreePort();
  StartClient();
  int sock = ssh_test::ConnectLoopback(gLocalPort);
  ASSERT_GE(sock, 0);
  ExpectEcho(sock, "through the tunnel\n");
  ExpectEcho(sock, std::string(100000, 'x'));
  close(sock);
}

TEST_F(ForwardingTest, ARemoteForwardComesBackToTheEchoServer) {
  gRemotePort = ssh_test::FreePort();
  StartClient();
  int sock = ssh_test::ConnectLoopback(gRemotePort);
  ASSERT_GE(sock, 0);
  ExpectEcho(sock, "back from the server\n");
  close(sock);
}

TEST_F(ForwardingTest, ADynamicForwardAnswersSocks4AndSocks5AndDropsOnlyABadRequest) {
  gDynamicPort = ssh_test::FreePort();
  StartClient();
  std::string loopback("\x7f\x00\x00\x01", 4);
  struct Case {
    std::string greeting;  // SOCKS5 method negotiation, empty for SOCKS4
    std::string greetingReply;
    std::string request;
    std::string reply;  // empty: the connection is closed
  } cases[] = {
      {"", "", std::string("\x04\x01", 2) + PortBytes(gEchoPort) + loopback + "user" + std::string(1, '\0'),
       std::string("\x00\x5a\x00\x00\x00\x00\x00\x00", 8)},
      {std::string("\x05\x01\x00", 3), std::string("\x05\x00", 2),
       std::string("\x05\x01\x00\x01", 4) + loopback + PortBytes(gEchoPort),
       std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10)},
      {std::string("\x05\x01\x00", 3), std::string("\x05\x00", 2),
       std::string("\x05\x01\x00\x03\x09", 5) + "127.0.0.1" + PortBytes(gEchoPort),
       std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10)},
      // A version nobody speaks, a SOCKS4 user name without its end, a
      // SOCKS5 greeting without the no-authentication method.
      {"", "", std::string("\x09\x01\x00", 3), ""},
      {"", "", std::string("\x04\x01", 2) + PortBytes(gEchoPort) + loopback + std::string(1100, 'u'), ""},
      {std::string("\x05\x01\x02", 3), "", "", ""},
  };
  int keep = ssh_test::ConnectLoopback(gDynamicPort);  // stays open across the bad requests
  ASSERT_GE(keep, 0);
  ssh_test::WriteAll(keep, cases[0].request);
  EXPECT_EQ(cases[0].reply, ssh_test::ReadSome(keep, 8));
  for (const Case& c : cases) {
    int sock = ssh_test::ConnectLoopback(gDynamicPort);
    ASSERT_GE(sock, 0);
    if (!c.greeting.empty()) {
      ssh_test::WriteAll(sock, c.greeting);
      EXPECT_EQ(c.greetingReply, ssh_test::ReadSome(sock, c.greetingReply.size() + (c.greetingReply.empty() ? 1 : 0)));
    }
    ssh_test::WriteAll(sock, c.request);
    if (c.reply.empty()) {
      EXPECT_EQ("", ssh_test::ReadSome(sock, 1)) << "a bad request is closed";
    } else {
      EXPECT_EQ(c.reply, ssh_test::ReadSome(sock, c.reply.size()));
      ExpectEcho(sock, "socks\n");
    }
    close(sock);
  }
  ExpectEcho(keep, "still here\n");
  close(keep);
}

}  // namespace
