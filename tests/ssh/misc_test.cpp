#include "ssh/misc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/opensslv.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>
#include <string>

#include "SshTestSupport.h"
#include "ssh/atomicio.h"
#include "ssh/canohost.h"
#include "ssh/entropy.h"
#include "ssh/options.h"
#include "ssh/uuencode.h"
#include "ssh/xmalloc.h"

namespace {

using ssh_test::FatalOf;
using ssh_test::TestBuffer;

std::string TakeString(char* text) {
  std::string copy = text ? text : "(null)";
  if (text) ssh::xfree(text);
  return copy;
}

TEST(SshMisc, PercentExpansion) {
  EXPECT_EQ("host:%", TakeString(ssh::percent_expand("%h:%%", "h", "host", (char*)nullptr)));
  EXPECT_EQ("/home/u/.ssh/fw-22", TakeString(ssh::percent_expand("%d/.ssh/%h-%p", "d", "/home/u", "h", "fw", "p", "22",
                                                           (char*)nullptr)));
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[] { ssh::percent_expand("50%", "h", "host", (char*)nullptr); }, "percent_expand: trailing % without a key"},
      {[] { ssh::percent_expand("%x", "h", "host", (char*)nullptr); }, "percent_expand: unknown key %x"},
      {[] { ssh::percent_expand("%h", "h", (char*)nullptr, (char*)nullptr); }, "percent_expand: NULL replacement"},
      {[] {
         std::string big(5000, 'a');
         ssh::percent_expand("%h", "h", big.c_str(), (char*)nullptr);
       },
       "percent_expand: string too long"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.message, FatalOf(c.call));
}

TEST(SshMisc, HostsAndPorts) {
  EXPECT_EQ("example", TakeString(ssh::put_host_port("example", 22)));
  EXPECT_EQ("example", TakeString(ssh::put_host_port("example", 0)));
  EXPECT_EQ("[example]:2222", TakeString(ssh::put_host_port("example", 2222)));

  char text[] = "[2001:db8::1]:22";
  char* cursor = text;
  char* host = ssh::hpdelim(&cursor);
  EXPECT_STREQ("[2001:db8::1]", host);
  EXPECT_STREQ("22", cursor);
  EXPECT_STREQ("2001:db8::1", ssh::cleanhostname(host));
  char plain[] = "fw1/830";
  cursor = plain;
  EXPECT_STREQ("fw1", ssh::hpdelim(&cursor));
  EXPECT_STREQ("830", cursor);
  char unclosed[] = "[2001:db8::1";
  cursor = unclosed;
  EXPECT_EQ(nullptr, ssh::hpdelim(&cursor));

  struct PortCase {
    const char* text;
    int port;
  } ports[] = {{"22", 22}, {"0x16", 22}, {"026", 22}, {"65535", 65535}, {"0", 0}, {"65536", 0}, {"22x", 0}, {"", 0}};
  for (const PortCase& p : ports) EXPECT_EQ(p.port, ssh::a2port(p.text)) << p.text;
}

TEST(SshMisc, ScpTargets) {
  struct Case {
    const char* target;
    int colonAt;  // -1: a local path
  } cases[] = {
      {"admin@[2001:db8::1]:cfg.txt", 19}, {"[2001:db8::1]:cfg", 13}, {"fw:cfg", 2},
      {"dir/file:x", -1},                   {":file", -1},              {"plain", -1},
  };
  for (const Case& c : cases) {
    std::string copy = c.target;
    char* at = ssh::colon(&copy[0]);
    EXPECT_EQ(c.colonAt, at ? static_cast<int>(at - &copy[0]) : -1) << c.target;
  }
}

TEST(SshMisc, ConfigurationTokens) {
  struct Case {
    const char* line;
    const char* first;
    const char* second;
  } cases[] = {
      {"key value", "key", "value"},
      {"key=value", "key", "value"},
      {"key = value", "key", "value"},
      {"key \"two words\"", "key", "two words"},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    char* cursor = &line[0];
    EXPECT_STREQ(c.first, ssh::strdelim(&cursor)) << c.line;
    EXPECT_STREQ(c.second, ssh::strdelim(&cursor)) << c.line;
  }
  std::string unclosed = "\"open";
  char* cursor = &unclosed[0];
  EXPECT_EQ(nullptr, ssh::strdelim(&cursor));
  char nothing[] = "x";
  cursor = nothing;
  ssh::strdelim(&cursor);
  EXPECT_EQ(nullptr, cursor);
}

TEST(SshMisc, TimesAndTunnels) {
  struct Case {
    const char* text;
    long seconds;
  } cases[] = {{"1w2d", 777600}, {"10", 10}, {"1h30m", 5400}, {"5x", -1}, {"", -1}, {"m", -1}, {"90S", 90}};
  for (const Case& c : cases) EXPECT_EQ(c.seconds, ssh::convtime(c.text)) << c.text;
  int remote = 0;
  EXPECT_EQ(3, ssh::a2tun("3:any", &remote));
  EXPECT_EQ(ssh::SSH_TUNID_ANY, remote);
  EXPECT_EQ(1, ssh::a2tun("1:2", &remote));
  EXPECT_EQ(2, remote);
  EXPECT_EQ(ssh::SSH_TUNID_ERR, ssh::a2tun("x", nullptr));
  EXPECT_EQ(ssh::SSH_TUNID_ERR, ssh::a2tun("1:x", &remote));
}

TEST(SshMisc, TildeExpansion) {
  struct passwd* me = getpwuid(getuid());
  ASSERT_NE(nullptr, me);
  std::string home = me->pw_dir;
  std::string slash = home.back() == '/' ? "" : "/";
  EXPECT_EQ(home + slash + ".ssh", TakeString(ssh::tilde_expand_filename("~/.ssh", getuid())));
  EXPECT_EQ(home + slash, TakeString(ssh::tilde_expand_filename("~", getuid())));
  EXPECT_EQ(home + slash + "x", TakeString(ssh::tilde_expand_filename(("~" + std::string(me->pw_name) + "/x").c_str(), 0)));
  EXPECT_EQ("/etc/hosts", TakeString(ssh::tilde_expand_filename("/etc/hosts", getuid())));
  EXPECT_EQ("tilde_expand_filename: No such user nosuchuser-vt",
            FatalOf([] { ssh::tilde_expand_filename("~nosuchuser-vt/x", 0); }));
  EXPECT_EQ("tilde_expand_filename: Path too long",
            FatalOf([] { ssh::tilde_expand_filename(("~/" + std::string(1100, 'p')).c_str(), getuid()); }));
}

TEST(SshMisc, HexChopAndArguments) {
  const unsigned char bytes[] = {0x00, 0xab, 0x10};
  EXPECT_EQ("00ab10", TakeString(ssh::tohex(bytes, 3)));
  char line[] = "text\r\nmore";
  EXPECT_STREQ("text", ssh::chop(line));

  ssh::ArgList args = {};
  for (int i = 0; i < 40; i++) ssh::addargs(&args, "arg%d", i);
  EXPECT_EQ(40u, args.num);
  EXPECT_EQ(nullptr, args.list[40]);
  ssh::replacearg(&args, 1, "%s", "-v");
  EXPECT_STREQ("-v", args.list[1]);
  EXPECT_EQ("replacearg: tried to replace invalid arg 40 >= 40", FatalOf([&] { ssh::replacearg(&args, 40, "x"); }));
  ssh::freeargs(&args);
  EXPECT_EQ(0u, args.num);
}

TEST(SshMisc, Base64ForKeyTexts) {
  const unsigned char bytes[] = {'h', 'i'};
  char text[8];
  EXPECT_EQ(4, ssh::uuencode(bytes, 2, text, sizeof text));
  EXPECT_STREQ("aGk=", text);
  unsigned char back[8];
  EXPECT_EQ(2, ssh::uudecode(" \taGk= comment", back, sizeof back));
  EXPECT_EQ(0, memcmp(back, "hi", 2));
  EXPECT_EQ(-1, ssh::uudecode("a*k=", back, sizeof back));

  char* dumped = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&dumped, &size);
  ssh::dump_base64(stream, bytes, 1);
  std::vector<unsigned char> long_(60, 0xff);
  ssh::dump_base64(stream, long_.data(), long_.size());
  fclose(stream);
  EXPECT_EQ("aA==\n" + std::string(70, '/') + "\n" + std::string(10, '/') + "\n", std::string(dumped, size));
  free(dumped);
}

TEST(SshMisc, FramedHelperMessagesAndDescriptorPassing) {
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  TestBuffer out, in;
  ssh::buffer_put_cstring(out.get(), "payload");
  EXPECT_EQ(0, ssh::ssh_msg_send(pair[0], 7, out.get()));
  EXPECT_EQ(0, ssh::ssh_msg_recv(pair[1], in.get()));
  EXPECT_EQ(7, ssh::buffer_get_char(in.get()));
  EXPECT_EQ(out.UnreadHex(), in.UnreadHex());

  unsigned char tooLong[4] = {0x00, 0x04, 0x00, 0x01};
  ASSERT_EQ(4, write(pair[0], tooLong, 4));
  EXPECT_EQ(-1, ssh::ssh_msg_recv(pair[1], in.get()));

  int devnull = open("/dev/null", O_RDONLY);
  ssh::mm_send_fd(pair[0], devnull);
  int received = ssh::mm_receive_fd(pair[1]);
  EXPECT_GE(received, 0);
  EXPECT_NE(devnull, received);
  close(received);
  close(devnull);
  close(pair[0]);
  EXPECT_EQ(-1, ssh::ssh_msg_recv(pair[1], in.get()));  // the peer went away
  close(pair[1]);
}

TEST(SshMisc, NonblockingModeRoundTrip) {
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  EXPECT_EQ(0, ssh::set_nonblock(pair[0]));
  EXPECT_TRUE(fcntl(pair[0], F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(0, ssh::set_nonblock(pair[0]));
  EXPECT_EQ(0, ssh::unset_nonblock(pair[0]));
  EXPECT_FALSE(fcntl(pair[0], F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(-1, ssh::set_nonblock(-1));
  close(pair[0]);
  close(pair[1]);
}

TEST(SshMisc, KeyFileLinesSkipOverlongOnes) {
  char* text = nullptr;
  size_t size = 0;
  FILE* writer = open_memstream(&text, &size);
  fprintf(writer, "short\n%s\nnext\nlast", std::string(100, 'y').c_str());
  fclose(writer);
  FILE* stream = fmemopen(text, size, "r");
  char line[32];
  unsigned long lineno = 0;
  std::vector<std::string> lines;
  while (ssh::read_keyfile_line(stream, "known_hosts", line, sizeof line, &lineno) == 0) lines.push_back(line);
  fclose(stream);
  free(text);
  EXPECT_EQ((std::vector<std::string>{"short\n", "next\n", "last"}), lines);
  EXPECT_EQ(4u, lineno);
}

TEST(SshMisc, CompleteReadsAndWrites) {
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  char out[] = "0123456789";
  struct iovec vectors[3] = {{out, 3}, {out + 3, 0}, {out + 3, 7}};
  EXPECT_EQ(10u, ssh::atomiciov(writev, pair[0], vectors, 3));
  close(pair[0]);
  char in[16] = {};
  EXPECT_EQ(10u, ssh::atomicio(read, pair[1], in, 16));  // the peer ended after ten bytes
  EXPECT_EQ(EPIPE, errno);
  EXPECT_STREQ("0123456789", in);
  EXPECT_EQ(0u, ssh::atomiciov(writev, pair[1], vectors, 17));
  EXPECT_EQ(EINVAL, errno);
  close(pair[1]);
}

// Closes standard input and error, sanitises, and exits 0 when both are /dev/null.
[[noreturn]] void SanitiseAndReport() {
  close(0);
  close(2);
  ssh::sanitise_stdfd();
  struct stat null, in, err;
  stat("/dev/null", &null);
  bool both = fstat(0, &in) == 0 && fstat(2, &err) == 0;
  exit(both && in.st_rdev == null.st_rdev && err.st_rdev == null.st_rdev ? 0 : 1);
}

TEST(SshMiscDeathTest, ClosedStandardDescriptorsPointAtDevNull) {
  EXPECT_EXIT(SanitiseAndReport(), ::testing::ExitedWithCode(0), "");
}

TEST(SshCanohost, LoopbackAddressesAndMappedIpv4) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, listen(listener, 1));
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(0, connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address));
  EXPECT_EQ("127.0.0.1", TakeString(ssh::get_peer_ipaddr(client)));
  EXPECT_EQ("127.0.0.1", TakeString(ssh::get_local_ipaddr(client)));
  EXPECT_EQ(ntohs(address.sin_port), ssh::get_peer_port(client));
  ssh::set_nodelay(client);
  close(client);
  close(listener);

  sockaddr_storage mapped = {};
  sockaddr_in6* v6 = reinterpret_cast<sockaddr_in6*>(&mapped);
  v6->sin6_family = AF_INET6;
  v6->sin6_port = htons(2222);
  inet_pton(AF_INET6, "::ffff:192.0.2.1", &v6->sin6_addr);
  socklen_t mappedLength = sizeof *v6;
  ssh::ipv64_normalise_mapped(&mapped, &mappedLength);
  ASSERT_EQ(AF_INET, mapped.ss_family);
  EXPECT_EQ(sizeof(sockaddr_in), mappedLength);
  char text[INET_ADDRSTRLEN];
  sockaddr_in* v4 = reinterpret_cast<sockaddr_in*>(&mapped);
  EXPECT_STREQ("192.0.2.1", inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text));
  EXPECT_EQ(2222, ntohs(v4->sin_port));
}

TEST(SshEntropy, LibraryVersionCheck) {
  struct Case {
    unsigned long built;
    unsigned long running;
    bool compatible;
  } cases[] = {
      {0x30000130UL, 0x30000130UL, true},   // same release
      {0x30000020UL, 0x30000130UL, true},   // another patch release
      {0x30000130UL, 0x30100010UL, false},  // another minor release
      {0x0090704fUL, 0x30000130UL, false},  // the old fixed number
  };
  for (const Case& c : cases) EXPECT_EQ(c.compatible, ssh::rng_versions_compatible(c.built, c.running));
  EXPECT_EQ("", FatalOf([] {
              ssh::init_rng();
              ssh::seed_rng();
            }));
}

}  // namespace
