/*
 * Checks X11 forwarding as the client and the listening side do it, by playing the peers: one end
 * of a socket pair reads the packets sent to the server, another pair or a loopback connection
 * takes the part of the display or of an X client. The fixture makes one forwarding request and
 * keeps the fake cookie taken from it, which the later tests wrap in X11 set-up packets and offer
 * back. The channel code is driven by hand through its prepare and after-select steps, so each
 * test decides when data moves. The last test needs no connection and looks only at how the cookie
 * to forward is obtained.
 */
#include "ssh/x11fwd.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "SshSessionSupport.h"
#include "SshTestSupport.h"
#include "ssh/compat.h"
#include "ssh/log.h"
#include "ssh/packet.h"
#include "ssh/xmalloc.h"

namespace {

const char kProto[] = "MIT-MAGIC-COOKIE-1";
const char kRealHex[] = "00112233445566778899aabbccddeeff";

// The next plaintext packet's payload from the server's end, "" when none came.
std::string ReadPayload(int fd) {
  pollfd p = {fd, POLLIN, 0};
  // The poll does not wait, so a packet has to be written out before this is called; code that
  // only queues one needs packet_write_wait first.
  if (poll(&p, 1, 0) <= 0) return "";
  unsigned char header[5];
  if (read(fd, header, sizeof header) != 5) return "";
  uint32_t length = static_cast<uint32_t>(header[0] << 24 | header[1] << 16 | header[2] << 8 | header[3]);
  // The length counts the padding-length byte already read with the header, hence one less to
  // read. With length 12 and padding 6, 11 bytes are read here and the first 5 of them are the
  // payload.
  std::string rest(length - 1, '\0');
  size_t got = 0;
  while (got < rest.size()) {
    ssize_t n = read(fd, &rest[got], rest.size() - got);
    if (n <= 0) return "";
    got += static_cast<size_t>(n);
  }
  return rest.substr(0, rest.size() - header[4]);
}

std::string Be16(uint16_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value & 0xff)}; }
std::string Le16(uint16_t value) { return {static_cast<char>(value & 0xff), static_cast<char>(value >> 8)}; }

// An X11 connection set-up packet in either byte order.
std::string SetupPacket(char order, const std::string& proto, const std::string& cookie) {
  // Any order other than 'B' gives little-endian numbers; the receiver learns the order from the
  // packet's first byte.
  auto put16 = order == 'B' ? &Be16 : &Le16;
  // The fixed header is 12 bytes: order, a filler, version 11.0, the two lengths and two more
  // fillers. The lengths are those before padding.
  std::string packet = std::string(1, order) + '\0' + put16(11) + put16(0) +
                       put16(static_cast<uint16_t>(proto.size())) + put16(static_cast<uint16_t>(cookie.size())) +
                       std::string(2, '\0');
  // Both fields are padded to a multiple of 4, and the outer % 4 keeps a field that already fits
  // from gaining 4 bytes. The 18-byte protocol name gets 2, a 16-byte cookie none, so the usual
  // packet is 12 + 20 + 16 = 48 bytes.
  packet += proto + std::string((4 - proto.size() % 4) % 4, '\0');
  packet += cookie + std::string((4 - cookie.size() % 4) % 4, '\0');
  return packet;
}

// Gives the verdict on one packet: 1 for accepted, 0 for more bytes needed, -1 for refused. What
// the buffer holds afterwards is copied out before the buffer is freed.
int Check(const std::string& packet, std::string* after = nullptr) {
  ssh::Buffer buffer;
  ssh::buffer_init(&buffer);
  ssh::buffer_append(&buffer, packet.data(), static_cast<uint32_t>(packet.size()));
  int result = ssh::x11_check_cookie(&buffer);
  if (after != nullptr) *after = std::string(static_cast<char*>(ssh::buffer_ptr(&buffer)), ssh::buffer_len(&buffer));
  ssh::buffer_free(&buffer);
  return result;
}

// Sends a forwarding request on an open channel and gives the fake cookie
// (hex) the server was handed, "" when nothing was sent.
std::string RequestForwarding(int server, int id, const char* display) {
  ssh::x11_request_forwarding_with_spoofing(id, display, kProto, kRealHex);
  std::string payload = ReadPayload(server);
  if (payload.empty()) return "";
  ssh_test::TestBuffer m;
  ssh::buffer_append(m.get(), payload.data(), static_cast<uint32_t>(payload.size()));
  // Each read consumes a field from the buffer, so the expectations below must stay in the order
  // of the fields on the wire.
  auto text = [&] {
    char* bytes = static_cast<char*>(ssh::buffer_get_string(m.get(), nullptr));
    std::string value(bytes);
    ssh::xfree(bytes);
    return value;
  };
  EXPECT_EQ(ssh::SSH2_MSG_CHANNEL_REQUEST, ssh::buffer_get_char(m.get()));
  EXPECT_EQ(7u, ssh::buffer_get_int(m.get()));
  EXPECT_EQ("x11-req", text());
  EXPECT_EQ(0, ssh::buffer_get_char(m.get())) << "no reply wanted";
  EXPECT_EQ(0, ssh::buffer_get_char(m.get())) << "not a single connection";
  EXPECT_EQ(kProto, text());
  std::string fake = text();
  EXPECT_EQ(5u, ssh::buffer_get_int(m.get())) << "the screen number";
  return fake;
}

std::string FromHex(const std::string& hex) {
  std::vector<unsigned char> bytes = ssh_test::Bytes(hex);
  return std::string(bytes.begin(), bytes.end());
}

// A session channel (peer 7) on a connection whose server end the test
// reads, with X11 forwarding requested for display 5, screen 5.
class X11ForwardingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, mFds));
    ssh::compat20 = 1;
    ssh::datafellows = 0;
    // The code under test writes to mFds[0], so what it sends is read from mFds[1].
    ssh::packet_set_connection(mFds[0], mFds[0]);
    mSession = ssh::channel_new("session", ssh::SSH_CHANNEL_OPEN, -1, -1, -1, 1024, 1024, 0, "session", 0);
    // The request is addressed by the peer's channel number, so this must be set before the
    // request goes out.
    mSession->peer_id = 7;
    mFakeHex = RequestForwarding(mFds[1], mSession->id, "127.0.0.1:5.5");
    ASSERT_EQ(32u, mFakeHex.size());
    mFake = FromHex(mFakeHex);
  }
  void TearDown() override {
    ssh::channel_free_all();
    ssh::packet_close();
    close(mFds[1]);
  }
  int mFds[2];
  ssh::Channel* mSession = nullptr;
  std::string mFakeHex, mFake;
  const std::string mReal = FromHex(kRealHex);
};

TEST_F(X11ForwardingTest, TheServerGetsOneFakeCookieForOneDisplayOnly) {
  EXPECT_NE(kRealHex, mFakeHex);
  EXPECT_EQ(mFakeHex, RequestForwarding(mFds[1], mSession->id, "127.0.0.1:5.5")) << "a second request keeps the fake";
  int level = ssh::log_level();
  ssh::log_init("ssh", ssh::SYSLOG_LEVEL_INFO);
  ssh_test::StderrCapture log;
  ssh::x11_request_forwarding_with_spoofing(mSession->id, "127.0.0.1:6.0", kProto, kRealHex);
  EXPECT_NE(std::string::npos, log.Text().find("different $DISPLAY already forwarded"));
  ssh::log_init("ssh", level);
  // The packet of the second request was already read by RequestForwarding, so anything found here
  // would come from the refused one.
  EXPECT_EQ("", ReadPayload(mFds[1])) << "another display is not forwarded";
}

TEST_F(X11ForwardingTest, TheFirstPacketMustCarryTheFakeCookieWhichTheRealOneReplaces) {
  std::string wrongByte = mFake;
  // Changes the last of the 16 bytes, so a comparison that stops early would miss it; the
  // connection test below changes the first.
  wrongByte[15] ^= 1;
  std::string big = SetupPacket('B', kProto, mFake);
  struct Case {
    const char* what;
    std::string packet;
    int result;
  } cases[] = {
      {"big-endian client", big, 1},
      {"little-endian client", SetupPacket('l', kProto, mFake), 1},
      {"short of the header", big.substr(0, 11), 0},
      {"short of the padded cookie", big.substr(0, big.size() - 1), 0},
      {"bad byte order", "X" + big.substr(1), -1},
      {"other protocol", SetupPacket('B', "XDM-AUTHORIZATION-1", mFake), -1},
      {"one wrong byte", SetupPacket('B', kProto, wrongByte), -1},
      {"shorter cookie", SetupPacket('B', kProto, mFake.substr(0, 12)), -1},
  };
  for (const Case& t : cases) EXPECT_EQ(t.result, Check(t.packet)) << t.what;
  std::string after;
  // The bytes after the set-up packet stand for data the client sent right behind it, which must
  // survive the replacement.
  ASSERT_EQ(1, Check(big + "more", &after));
  EXPECT_EQ(SetupPacket('B', kProto, mReal) + "more", after) << "only the cookie changes";
}

// On a forwarded connection: the right cookie reaches the display as the
// real one; a wrong one is never written, and both halves end.
TEST_F(X11ForwardingTest, AConnectionOpensOnlyWithTheFakeCookie) {
  std::string wrongByte = mFake;
  wrongByte[0] ^= 1;
  for (bool right : {true, false}) {
    SCOPED_TRACE(right);
    int display[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, display));
    ssh::Channel* x11 =
        ssh::channel_new("x11", ssh::SSH_CHANNEL_X11_OPEN, display[0], display[0], -1, 1 << 20, 16384, 0, "x11", 1);
    x11->peer_id = 9;
    x11->peer_window = 1 << 20;
    std::string sent = SetupPacket('B', kProto, right ? mFake : wrongByte);
    // Placed straight in the output buffer, as if the server had sent it for the display.
    ssh::buffer_append(&x11->output, sent.data(), static_cast<uint32_t>(sent.size()));
    fd_set* readset = nullptr;
    fd_set* writeset = nullptr;
    int maxfd = 0;
    unsigned nalloc = 0;
    ssh::channel_prepare_select(&readset, &writeset, &maxfd, &nalloc, 0);
    // No select() is run; the bit is set by hand so that the display counts as writable. With the
    // wrong cookie this shows that nothing is written even when it could be.
    FD_SET(display[0], writeset);
    ssh::channel_after_select(readset, writeset);
    if (right) {
      EXPECT_EQ(ssh::SSH_CHANNEL_OPEN, x11->type);
      EXPECT_EQ(SetupPacket('B', kProto, mReal), ssh_test::ReadSome(display[1], sent.size()));
    } else {
      EXPECT_EQ("", ssh_test::ReadSome(display[1], 1)) << "the display sees only the end";
      // The packet may still be queued, and ReadPayload does not wait for it.
      ssh::packet_write_wait();
      // 0x60 is 96, the channel end-of-data message, followed by the peer's channel number 9. The
      // explicit length keeps the zero bytes in the string.
      EXPECT_EQ(std::string("\x60\0\0\0\x09", 5), ReadPayload(mFds[1])) << "end of data to the server";
    }
    ssh::xfree(readset);
    ssh::xfree(writeset);
    ssh::channel_free(x11);
    close(display[1]);
  }
}

// The server side of X11 forwarding: a listener per display, whose single
// connection is announced as an "x11" channel with its originator.
TEST_F(X11ForwardingTest, ADisplayListenerAnnouncesItsSingleConnection) {
  unsigned display = 0;
  int* ids = nullptr;
  // Display numbers far from any real X server's.
  ASSERT_EQ(0, ssh::x11_create_display_inet(600 + getpid() % 300, 1, 1, &display, &ids));
  ASSERT_NE(-1, ids[0]);
  int client = ssh_test::ConnectLoopback(6000 + static_cast<int>(display));
  ASSERT_GE(client, 0);
  fd_set* readset = nullptr;
  fd_set* writeset = nullptr;
  int maxfd = 0;
  unsigned nalloc = 0;
  // Accepting the connection and queuing its announcement may take several passes, so this goes on
  // until a packet is waiting, for at most 100 rounds of a tenth of a second.
  for (int round = 0; round < 100 && !ssh::packet_have_data_to_write(); round++) {
    ssh::channel_prepare_select(&readset, &writeset, &maxfd, &nalloc, 0);
    // Set anew each round, since select() may change the timeout it is given.
    timeval tv = {0, 100 * 1000};
    select(maxfd + 1, readset, writeset, nullptr, &tv);
    ssh::channel_after_select(readset, writeset);
  }
  ssh::packet_write_wait();
  ssh_test::TestBuffer m;
  std::string payload = ReadPayload(mFds[1]);
  ssh::buffer_append(m.get(), payload.data(), static_cast<uint32_t>(payload.size()));
  ASSERT_EQ(ssh::SSH2_MSG_CHANNEL_OPEN, ssh::buffer_get_char(m.get()));
  char* type = static_cast<char*>(ssh::buffer_get_string(m.get(), nullptr));
  EXPECT_STREQ("x11", type);
  ssh::xfree(type);
  // The sender's own channel number, read only to get to the window and packet sizes.
  ssh::buffer_get_int(m.get());
  EXPECT_EQ(ssh::CHAN_X11_WINDOW_DEFAULT, ssh::buffer_get_int(m.get()));
  EXPECT_EQ(ssh::CHAN_X11_PACKET_DEFAULT, ssh::buffer_get_int(m.get()));
  char* originator = static_cast<char*>(ssh::buffer_get_string(m.get(), nullptr));
  EXPECT_STREQ("127.0.0.1", originator);
  ssh::xfree(originator);
  sockaddr_in local = {};
  socklen_t length = sizeof(local);
  // The client's own port, picked by the system when it connected, is what the listener's side
  // must report as the originator's.
  getsockname(client, reinterpret_cast<sockaddr*>(&local), &length);
  EXPECT_EQ(ntohs(local.sin_port), ssh::buffer_get_int(m.get())) << "the originator port";
  EXPECT_EQ(-1, ssh_test::ConnectLoopbackOnce(6000 + static_cast<int>(display))) << "the listener is gone";
  ssh::xfree(readset);
  ssh::xfree(writeset);
  ssh::xfree(ids);
  close(client);
}

// The cookie handed on: the display's own from xauth when trusted, else a
// random fake; nothing at all without a display.
TEST(X11AuthenticationData, ComesFromXauthOrIsFaked) {
  // A writable array, because mkdtemp puts the name it made in place of the X's.
  char dir[] = "/tmp/vantrel-xauth-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  std::string file = std::string(dir) + "/cookies";
  ASSERT_EQ(0, ssh_test::RunCommand({"xauth", "-f", file, "add", "127.0.0.1:4242", kProto, kRealHex}).status);
  // Makes the xauth started by the code under test read this file and not the cookies of the user
  // running the tests.
  setenv("XAUTHORITY", file.c_str(), 1);
  struct Case {
    const char* display;
    const char* xauth;
    int trusted;
    const char* proto;
    const char* data;  // "fake": 32 hex digits other than the real cookie
    const char* logged;
  } cases[] = {
      {"127.0.0.1:4242", "/usr/bin/xauth", 1, kProto, kRealHex, ""},
      {"127.0.0.1:4242", "/nonexistent/xauth", 1, kProto, "fake", "No xauth data"},
      // No X server answers, so no untrusted cookie can be made.
      {"127.0.0.1:4242", "/usr/bin/xauth", 0, kProto, "fake", "untrusted X11 forwarding setup failed"},
      {"127.0.0.1:4243", "/usr/bin/xauth", 1, kProto, "fake", "No xauth data"},
      {nullptr, "/usr/bin/xauth", 1, "", "", ""},
  };
  int level = ssh::log_level();
  ssh::log_init("ssh", ssh::SYSLOG_LEVEL_INFO);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.display ? c.display : "no display") + " " + c.xauth);
    char* proto;
    char* data;
    // A new capture for each case, so a message from an earlier one cannot satisfy a later one.
    ssh_test::StderrCapture log;
    ssh::client_x11_get_proto(c.display, c.xauth, c.trusted, &proto, &data);
    std::string logged = log.Text();
    EXPECT_STREQ(c.proto, proto);
    if (std::string(c.data) == "fake") {
      EXPECT_EQ(32u, strlen(data));
      EXPECT_STRNE(kRealHex, data);
      // The two lengths agree only if every character is a lower-case hex digit.
      EXPECT_EQ(strlen(data), strspn(data, "0123456789abcdef"));
    } else {
      EXPECT_STREQ(c.data, data);
    }
    EXPECT_NE(std::string::npos, logged.find(c.logged)) << logged;
  }
  ssh::log_init("ssh", level);
  unsetenv("XAUTHORITY");
  ssh_test::RunCommand({"rm", "-rf", dir});
}

}  // namespace
