/*
 * Drives a RADIUS library through its handle calls and compares what comes back with values worked
 * out here. A test opens a handle, gives it servers from a configuration file or by call, creates
 * a request, puts attributes in and sends it; the answer's attributes are then read from the same
 * handle. The other end is a FreeRADIUS process, the library's own server side in a thread, or a
 * fake peer, and some tests need no peer because the call fails or is judged locally. Hidden
 * values and signed packets are also built here from OpenSSL's MD5, so that a mistake in the
 * library's own hashing cannot cancel itself out.
 */
#include "auth/RadClient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <poll.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/cpFile.h"
#include "tests/base/PrivateNet.h"
#include "tests/auth/RadiusPeer.h"
#include "tests/base/ChildProcess.h"
#include "tests/base/TempDir.h"

namespace {

const std::string kRecvKey = "0123456789abcdef0123456789ABCDEF";  // 32 bytes, the longest MPPE key
// 24 bytes fill one and a half blocks of 16, so the value travels as 32 bytes and is expected back
// with eight zero bytes behind it.
const std::string kChapKeys = "MPPE-keys-of-24-bytes...";

// The loop variable is unsigned so that a byte above 0x7f gives an index of 0 to 15 and not a
// negative one. 'k' (0x6b) becomes "6b", high half first.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : bytes) (out += kDigits[byte >> 4]) += kDigits[byte & 15];
  return out;
}

// An entry for the FreeRADIUS users file: the first line holds the password to check, and the
// lines that begin with a tab are reply items, joined by commas with none after the last. The keys
// are given in hex and in the clear; the server hides them when it sends the accept.
std::string KeyedUsers() {
  return "mppe Cleartext-Password := \"keys\"\n"
         "\tMS-MPPE-Recv-Key = 0x" + Hex(kRecvKey) + ",\n"
         "\tMS-CHAP-MPPE-Keys = 0x" + Hex(kChapKeys) + ",\n"
         "\tFramed-IP-Address = 192.0.2.44,\n"
         "\tFramed-IPv6-Address = 2001:db8::44,\n"
         "\tSession-Timeout = 3600\n";
}

// Digests the parts as one run of bytes with nothing between them, so Md5({a, b}) equals the
// digest of a + b.
std::string Md5(const std::vector<std::string>& parts) {
  unsigned char digest[16];
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_md5(), nullptr);
  for (const std::string& part : parts) EVP_DigestUpdate(context, part.data(), part.size());
  EVP_DigestFinal_ex(context, digest, nullptr);
  EVP_MD_CTX_free(context);
  return std::string(reinterpret_cast<char*>(digest), 16);
}

// Hides plain as RFC 2548 hides an MPPE key (salt given, plain already padded)
// or, without a salt, as RFC 2865 hides a password: with OpenSSL's MD5, apart
// from the client's.
std::string Hide(const std::string& plain, const std::string& secret, const std::string& authenticator,
                 const std::string& salt = "") {
  // The salt goes out unhidden in front of the hidden blocks and is also part of the first pad,
  // which is MD5(secret + authenticator + salt).
  std::string out = salt, chain = authenticator + salt;
  for (size_t block = 0; block < plain.size(); block += 16) {
    std::string pad = Md5({secret, chain});
    // The last piece may be shorter than 16 bytes; the inner loop runs over the piece, so it stays
    // within the 16 bytes of pad.
    std::string hidden = plain.substr(block, 16);
    for (size_t i = 0; i < hidden.size(); ++i) hidden[i] = static_cast<char>(hidden[i] ^ pad[i]);
    out += hidden;
    // The next pad depends on the hidden block, not the plain one. That is what lets the receiver,
    // who sees only hidden blocks, compute the same pads.
    chain = hidden;
  }
  return out;
}

// Gives an empty string when the handle has no authenticator to give, so a caller can check for a
// size of 16.
std::string Authenticator(RadHandle* h) {
  unsigned char bytes[16];
  return rad_request_authenticator(h, bytes, sizeof bytes) == 16 ? std::string(reinterpret_cast<char*>(bytes), 16)
                                                                  : "";
}

// Every attribute of the response as (type, value); vendor attributes as
// vendor * 1000 + vendor type.
std::vector<std::pair<int, std::string>> Attributes(RadHandle* h) {
  std::vector<std::pair<int, std::string>> out;
  const void* value;
  size_t length;
  // Zero and negative answers both end the loop, so a response that cannot be read further looks
  // here like one that has ended.
  for (int type; (type = rad_get_attr(h, &value, &length)) > 0;) {
    if (type == kRadVendorSpecific) {
      uint32_t vendor;
      // Replaces value and length, which so far describe the whole vendor attribute, with those of
      // the attribute inside it.
      type = rad_get_vendor_attr(&vendor, &value, &length);
      // A vendor attribute that cannot be read is skipped; the negative type does not end the
      // loop, because the loop condition assigns type afresh.
      if (type < 0) continue;
      // Vendor 311 with type 17 becomes 311017, and vendor 99 with type 1 becomes 99001. Plain
      // types fit in one byte, so they stay clear of these numbers.
      type += static_cast<int>(vendor) * 1000;
    }
    out.emplace_back(type, std::string(static_cast<const char*>(value), length));
  }
  return out;
}

// The first match wins. An attribute that is absent gives the same empty string as one with an
// empty value.
std::string Find(const std::vector<std::pair<int, std::string>>& attributes, int type) {
  for (const auto& attribute : attributes)
    if (attribute.first == type) return attribute.second;
  return "";
}

std::string Address(in_addr address) {
  char text[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &address, text, sizeof text);
}
std::string Address(in6_addr address) {
  char text[INET6_ADDRSTRLEN];
  return inet_ntop(AF_INET6, &address, text, sizeof text);
}

class RadConfigTest : public TempDirTest {
 protected:
  // rad_config over a file of the text: its answer and error text, and
  // whether a request could then be created (a server was added).
  std::string Read(const std::string& text, bool accounting = false) {
    // Each call overwrites the same file, so the path in the error texts is the same for all
    // cases.
    cpWriteTextFile(Path("radius.conf").c_str(), text, false);
    RadHandle* h = accounting ? rad_acct_open() : rad_open();
    std::string result = rad_config(h, Path("radius.conf").c_str()) == 0 ? "ok" : rad_strerror(h);
    // Creating a request serves as the probe for whether a server was added. The accounting code
    // is used for both kinds of handle, since here only the presence of a server matters.
    if (result == "ok") result += rad_create_request(h, kRadAccountingRequest) == 0 ? " with a server" : " without";
    rad_close(h);
    return result;
  }
};

// The cases show which lines a handle takes: one without a service word counts as "auth", and a
// line for the other service is passed over without an error. They also fix the length limit: 1022
// characters and a newline are read, 1023 and a newline are too long. A timeout of 0 is refused,
// while a dead time of 0 is accepted.
TEST_F(RadConfigTest, LinesBecomeServersOrNameTheirFault) {
  const std::string where = Path("radius.conf") + ":";
  const struct {
    std::string text;
    bool accounting;
    std::string result;  // where the file's path is the start
  } cases[] = {
      {"127.0.0.1 s\n", false, "ok with a server"},
      {"# only a comment\n\n", false, "ok without"},
      {"auth 127.0.0.1:1645 \"two \\\"quoted\\\" words\" 5 2 30 127.0.0.1 # note\n", false, "ok with a server"},
      {"acct 127.0.0.1 s\n", false, "ok without"},
      {"acct 127.0.0.1 s\n", true, "ok with a server"},
      {"127.0.0.1 s\n", true, "ok without"},
      {"auth 127.0.0.1 s 3 3 0 127.0.0.1 x\n", false, "1: line has too many fields"},
      {"127.0.0.1 s 3 3 0 127.0.0.1 x\n", false, "1: line has too many fields"},
      {"127.0.0.1 \"s\\x\"\n", false, "1: invalid `\\' escape"},
      {"127.0.0.1 \"s\n", false, "1: unterminated quoted string"},
      {"127.0.0.1 \"\"\n", false, "1: empty quoted string not permitted"},
      {"127.0.0.1 \"s\"x\n", false, "1: quoted string not followed by white space"},
      {"127.0.0.1 s\n" + std::string(1023, 'x') + "\n", false, "2: line too long"},
      {std::string(1022, ' ') + "\n127.0.0.1 s\n", false, "ok with a server"},
      {"127.0.0.1 s", false, "1: missing newline"},
      {"\n\nauht 127.0.0.1 s\n", false, "3: invalid service type"},
      {"auth 127.0.0.1\n", false, "1: missing shared secret"},
      {"127.0.0.1:70000 s\n", false, "1: invalid port"},
      {"127.0.0.1:x s\n", false, "1: invalid port"},
      {"127.0.0.1 s 0\n", false, "1: invalid timeout"},
      {"127.0.0.1 s 3 -1\n", false, "1: invalid maxtries"},
      {"127.0.0.1 s 3 3 soon\n", false, "1: invalid dead_time"},
      {"127.0.0.1 s 3 3 0 localhost\n", false, "1: invalid bindto"},
      {"no-such-host.invalid s\n", false, "1: no-such-host.invalid: host not found"},
  };
  for (const auto& c : cases) {
    // Results that begin with "ok" are compared whole. The others get the path in front, so "1:
    // missing newline" is expected as the path, a colon and then that text.
    std::string expected = c.result.rfind("ok", 0) == 0 ? c.result : where + c.result;
    // The text is cut to 80 characters so that the cases with very long lines keep a failure
    // message readable.
    EXPECT_EQ(Read(c.text, c.accounting), expected) << c.text.substr(0, 80);
  }
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += "127.0.0.1 s\n";
  EXPECT_EQ(Read(eleven), where + "11: Too many RADIUS servers specified");
  // A file that cannot be opened has no line to name, so its error has a form of its own, ending
  // in the system's error text.
  RadHandle* h = rad_open();
  EXPECT_EQ(rad_config(h, Path("absent.conf").c_str()), -1);
  EXPECT_EQ(rad_strerror(h), "Cannot open \"" + Path("absent.conf") + "\": No such file or directory");
  rad_close(h);
}

// Starts a FreeRADIUS process for each test and writes a client configuration that points at its
// two ports.
class FreeRadiusClientTest : public TempDirTest {
 protected:
  void SetUp() override {
    // Comes first because the peer is given mDir and the configuration file is written under
    // Path().
    TempDirTest::SetUp();
    mPeer = std::make_unique<FreeRadiusPeer>(mDir, kRadiusSecret, KeyedUsers());
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
    // running server.
    ASSERT_TRUE(mPeer->Running()) << mPeer->Output();
    // Both services in one file, the way an administrator writes it.
    std::string file = "# servers\nauth 127.0.0.1:" + std::to_string(mPeer->Port()) + " \"" + kRadiusSecret +
                       "\" 2 2 0 127.0.0.1\nacct 127.0.0.1:" + std::to_string(mPeer->AcctPort()) + " \"" + kRadiusSecret +
                       "\" 2 2\n";
    // A handle keeps only the lines of its own service, so rad_open and rad_acct_open can both
    // read this one file. The auth line spells out timeout, tries, dead time and bind address,
    // while the acct line stops after the tries.
    cpWriteTextFile(Path("radius.conf").c_str(), file, false);
  }
  std::unique_ptr<FreeRadiusPeer> mPeer;
};

TEST_F(FreeRadiusClientTest, AcceptsCarryHiddenKeysAndTypedValues) {
  RadHandle* h = rad_open();
  ASSERT_EQ(rad_config(h, Path("radius.conf").c_str()), 0) << rad_strerror(h);
  ASSERT_EQ(rad_create_request(h, kRadAccessRequest), 0);
  ASSERT_EQ(rad_put_string(h, kRadUserName, "mppe"), 0);
  ASSERT_EQ(rad_put_string(h, kRadUserPassword, "keys"), 0);
  ASSERT_EQ(rad_put_message_authentic(h), 0);
  ASSERT_EQ(rad_send_request(h), kRadAccessAccept) << rad_strerror(h) << mPeer->Output();
  auto attributes = Attributes(h);
  // Vendor 311 is Microsoft: type 17 is MS-MPPE-Recv-Key and type 12 is MS-CHAP-MPPE-Keys. They
  // are hidden in different ways, so each needs its own call to reveal it.
  std::string recv = Find(attributes, 311017), chap = Find(attributes, 311012);
  // One length byte and 32 key bytes make 33, which takes three blocks of 16, or 48 bytes, behind
  // the 2 bytes of salt.
  ASSERT_EQ(recv.size(), 2 + 48u) << "salt, then the length byte and key padded to 16";
  size_t length = 0;
  // The pads come from the authenticator of the request this answers, so the keys must be revealed
  // before another request is created on h. The caller owns the buffer and frees it.
  void* key = rad_demangle_mppe_key(h, recv.data(), recv.size(), &length);
  ASSERT_NE(key, nullptr) << rad_strerror(h);
  EXPECT_EQ(std::string(static_cast<char*>(key), length), kRecvKey);
  free(key);
  ASSERT_EQ(chap.size(), 32u);
  // These keys are hidden the way a password is, without salt or length byte, so the result has
  // the full 32 bytes and the padding is still there.
  void* keys = rad_demangle(h, chap.data(), chap.size());
  ASSERT_NE(keys, nullptr) << rad_strerror(h);
  EXPECT_EQ(std::string(static_cast<char*>(keys), 32), kChapKeys + std::string(8, '\0'));
  free(keys);
  // The string that Find returns lives until the whole expression is done, so the pointer from
  // data() stays valid during the conversion.
  EXPECT_EQ(Address(rad_cvt_addr(Find(attributes, 8).data())), "192.0.2.44");
  EXPECT_EQ(Address(rad_cvt_addr6(Find(attributes, 168).data())), "2001:db8::44");
  EXPECT_EQ(rad_cvt_int(Find(attributes, 27).data()), 3600u);
  EXPECT_STREQ(rad_server_secret(h), kRadiusSecret);
  rad_close(h);
}

TEST_F(FreeRadiusClientTest, AccountingRequestsAreSignedAndAnswered) {
  RadHandle* h = rad_acct_open();
  ASSERT_EQ(rad_config(h, Path("radius.conf").c_str()), 0) << rad_strerror(h);
  // Two rounds on one handle show that a second request can be created and signed after the first
  // was answered; the log is then searched for the second session's name.
  for (const char* session : {"sess-1", "sess-2"}) {
    ASSERT_EQ(rad_create_request(h, kRadAccountingRequest), 0);
    ASSERT_EQ(rad_put_int(h, 40, 1), 0);  // Acct-Status-Type Start
    ASSERT_EQ(rad_put_string(h, 44, session), 0);
    ASSERT_EQ(rad_put_string(h, kRadUserName, "alice"), 0);
    in_addr nas;
    inet_pton(AF_INET, "192.0.2.1", &nas);
    in6_addr nas6;
    inet_pton(AF_INET6, "2001:db8::1", &nas6);
    ASSERT_EQ(rad_put_addr(h, 4, nas), 0);
    ASSERT_EQ(rad_put_addr6(h, 95, nas6), 0);
    // Vendor 9, type 1 is what the server's log shows as Cisco-AVPair.
    ASSERT_EQ(rad_put_vendor_string(h, 9, 1, "shell:priv-lvl=7"), 0);
    EXPECT_EQ(rad_send_request(h), kRadAccountingResponse) << rad_strerror(h) << mPeer->Output();
  }
  std::string log = mPeer->Output();
  for (const char* seen : {"Acct-Session-Id = \"sess-2\"", "NAS-IP-Address = 192.0.2.1",
                           "NAS-IPv6-Address = 2001:db8::1", "Cisco-AVPair = \"shell:priv-lvl=7\""})
    EXPECT_NE(log.find(seen), std::string::npos) << seen;
  // The server logs this when the signature over an accounting request does not match the shared
  // secret.
  EXPECT_EQ(log.find("invalid Request Authenticator"), std::string::npos);
  rad_close(h);
}

TEST(RadClient, AccountingRequestsRefuseWhatOnlyAccessRequestsHold) {
  RadHandle* h = rad_acct_open();
  // Nothing has to listen at this address: the calls expected to fail are refused before an answer
  // could matter, as their error texts show.
  ASSERT_EQ(rad_add_server(h, "127.0.0.1", 0, "s", 1, 1), 0);
  ASSERT_EQ(rad_create_request(h, kRadAccountingRequest), 0);
  const struct {
    int (*put)(RadHandle*);
    const char* error;
  } cases[] = {
      {rad_put_message_authentic, "Message-Authenticator is not valid in accounting requests"},
      {[](RadHandle* x) { return rad_put_attr(x, kRadEapMessage, "e", 1); },
       "EAP-Message attribute is not valid in accounting requests"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.put(h), -1);
    EXPECT_STREQ(rad_strerror(h), c.error);
  }
  // Unlike the two attributes above, a password can be put into an accounting request; the refusal
  // comes only when it is sent.
  ASSERT_EQ(rad_put_string(h, kRadUserPassword, "pw"), 0);
  EXPECT_EQ(rad_send_request(h), -1);
  EXPECT_STREQ(rad_strerror(h), "User or Chap Password in accounting request");
  // An MS-CHAP response counts as the password of an Access-Request.
  ASSERT_EQ(rad_create_request(h, kRadAccessRequest), 0);
  ASSERT_EQ(rad_put_vendor_attr(h, 311, 25, std::string(50, 'r').data(), 50), 0);
  ASSERT_EQ(rad_put_string(h, kRadUserPassword, "pw"), 0);
  EXPECT_EQ(rad_send_request(h), -1);
  EXPECT_STREQ(rad_strerror(h), "Both User and Chap Password attributes given");
  // An attribute's length is a single byte, so at most 255. Two bytes of header, four of vendor
  // number and two of vendor header leave 247 for the value, and 248 is the first size that does
  // not fit.
  EXPECT_EQ(rad_put_vendor_attr(h, 9, 1, std::string(248, 'v').data(), 248), -1);
  EXPECT_STREQ(rad_strerror(h), "Attribute too long");
  rad_close(h);
}

// Hides known values with Hide under the handle's own authenticator and checks that the library
// brings them back, then feeds it lengths and contents it must refuse. No packet is sent.
TEST(RadClient, HiddenValuesAreRevealedOrRefused) {
  RadHandle* h = rad_open();
  ASSERT_EQ(rad_add_server(h, "127.0.0.1", 1812, "s3", 1, 1), 0);
  unsigned char none[16];
  EXPECT_EQ(rad_request_authenticator(h, none, sizeof none), -1) << "no request yet";
  EXPECT_EQ(rad_demangle(h, std::string(16, 'x').data(), 16), nullptr);
  EXPECT_STREQ(rad_strerror(h), "Cannot obtain the RADIUS request authenticator");
  ASSERT_EQ(rad_create_request(h, kRadAccessRequest), 0);
  EXPECT_EQ(rad_request_authenticator(h, none, 15), -1) << "a buffer too small";
  std::string authenticator = Authenticator(h);
  ASSERT_EQ(authenticator.size(), 16u);
  // RFC 2548 wants the top bit of the salt's first byte set, as it is in 0x81.
  const std::string salt = "\x81\x02";
  // An empty error means the key must be revealed. A length byte of 0 is a valid, empty key; 33
  // fits its 48 bytes but is above the largest key; 40 claims more than the 31 bytes that follow
  // it.
  const struct {
    std::string plain;  // the length byte and key, padded
    const char* error;
  } keys[] = {
      {std::string(1, 16) + std::string(16, 'k') + std::string(15, '\0'), ""},
      {std::string(1, 32) + kRecvKey + std::string(15, '\0'), ""},
      {std::string(1, 0) + std::string(15, '\0'), ""},
      {std::string(1, 33) + std::string(33, 'k') + std::string(14, '\0'), "Key to long (33) for me max. 32"},
      {std::string(1, 40) + std::string(31, 'k'), "Mangled data seems to be garbage 40 31"},
  };
  for (const auto& c : keys) {
    std::string hidden = Hide(c.plain, "s3", authenticator, salt);
    // Starts at a value that no case expects, so a call that succeeds without setting the length
    // is noticed, above all for the empty key.
    size_t length = 99;
    void* key = rad_demangle_mppe_key(h, hidden.data(), hidden.size(), &length);
    EXPECT_EQ(key == nullptr, *c.error != '\0') << c.error;
    if (key != nullptr) EXPECT_EQ(std::string(static_cast<char*>(key), length), c.plain.substr(1, c.plain[0]));
    else EXPECT_STREQ(rad_strerror(h), c.error);
    // Freeing a null pointer does nothing, so the refused cases need no branch of their own.
    free(key);
  }
  // 128 bytes are eight blocks, the longest value revealed; the nine blocks of 144 below are
  // refused.
  const std::string plain(128, 'p');
  std::string hidden = Hide(plain, "s3", authenticator);
  void* revealed = rad_demangle(h, hidden.data(), hidden.size());
  ASSERT_NE(revealed, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(revealed), 128), plain);
  free(revealed);
  // Nothing at all, less than a block, and one block too many.
  for (size_t bad : {0u, 15u, 144u}) {
    EXPECT_EQ(rad_demangle(h, std::string(bad, 'x').data(), bad), nullptr);
    EXPECT_EQ(rad_strerror(h), "Cannot interpret mangled data of length " + std::to_string(bad));
  }
  // The salt takes 2 bytes, so these leave 0, 15, 17 and 144 bytes of hidden data: no block, an
  // incomplete one, one with a byte over, and nine blocks.
  for (size_t bad : {2u, 17u, 19u, 146u}) {
    size_t length;
    EXPECT_EQ(rad_demangle_mppe_key(h, std::string(bad, 'x').data(), bad, &length), nullptr);
    EXPECT_EQ(rad_strerror(h), "Cannot interpret mangled data of length " + std::to_string(bad));
  }
  rad_close(h);
}

// A UDP socket on the loopback address given, any port.
int BoundSocket(const char* address, int& port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local = {};
  // The port stays 0, which lets the system pick a free one; getsockname then reads back which it
  // was.
  local.sin_family = AF_INET;
  inet_pton(AF_INET, address, &local.sin_addr);
  socklen_t length = sizeof local;
  bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  port = ntohs(local.sin_port);
  return fd;
}

// The library's server side on a loopback port, answering in a thread of its
// own: an Access-Request with the password "pw" is accepted with one of each
// kind of value, any other rejected; an Accounting-Request answered. Keeps
// what rad_receive_request answered and the passwords it revealed.
class OwnServer {
 public:
  explicit OwnServer(std::initializer_list<const char*> clients) {
    mFd = BoundSocket("127.0.0.1", mPort);
    mHandle = rad_server_open(mFd);
    // Done before the thread starts, because from then until the join only the thread uses the
    // handle.
    for (const char* client : clients) rad_add_server(mHandle, client, 0, "s3", 0, 0);
    mThread = std::thread([this] { Serve(); });
  }
  ~OwnServer() {
    // The thread looks at the flag at least after each 50 ms wait. It must be joined before the
    // handle and then the socket are closed, as it uses both.
    mStop = true;
    mThread.join();
    rad_close(mHandle);
    close(mFd);
  }
  int Port() const { return mPort; }
  // Returns a copy taken under the lock, since the thread may append while the caller is still
  // looking at it.
  std::vector<int> Codes() const {
    std::lock_guard<std::mutex> hold(mLock);
    return mCodes;
  }
  std::string Passwords() const {
    std::lock_guard<std::mutex> hold(mLock);
    return mPasswords;
  }

 private:
  void Answer(int code) {
    // Reads the request before rad_create_response starts the answer on the same handle.
    auto attributes = Attributes(mHandle);
    std::string hidden = Find(attributes, kRadUserPassword);
    std::string password;
    // An accounting request carries no password, so the length is 0, the call gives null and the
    // password stays empty.
    if (void* plain = rad_demangle(mHandle, hidden.data(), hidden.size())) {
      password = static_cast<char*>(plain);  // padded with zero bytes
      free(plain);
    }
    {
      // Recorded before the answer is sent, so a client that has its answer finds the password
      // already in Passwords().
      std::lock_guard<std::mutex> hold(mLock);
      mPasswords += password + ";";
    }
    in_addr v4;
    inet_pton(AF_INET, "198.51.100.7", &v4);
    in6_addr v6;
    inet_pton(AF_INET6, "2001:db8::7", &v6);
    if (code == kRadAccountingRequest) {
      rad_create_response(mHandle, kRadAccountingResponse);
    } else if (password == "pw") {
      rad_create_response(mHandle, kRadAccessAccept);
      rad_put_string(mHandle, 18, "welcome");
      rad_put_vendor_addr(mHandle, 99, 1, v4);
      rad_put_vendor_addr6(mHandle, 99, 2, v6);
      // Four different bytes, so a value sent or read in the wrong byte order cannot pass for the
      // right one.
      rad_put_vendor_int(mHandle, 99, 3, 0x01020304);
      rad_put_vendor_string(mHandle, 99, 4, "text");
      rad_put_message_authentic(mHandle);
    } else {
      rad_create_response(mHandle, kRadAccessReject);
    }
    rad_send_response(mHandle);
  }
  void Serve() {
    while (!mStop) {
      // The short wait keeps the thread from blocking in rad_receive_request when no packet comes,
      // so that it can see mStop.
      pollfd ready = {mFd, POLLIN, 0};
      if (poll(&ready, 1, 50) != 1) continue;
      int code = rad_receive_request(mHandle);
      {
        // The code is recorded even when it is negative, which is how a test learns why a request
        // was refused.
        std::lock_guard<std::mutex> hold(mLock);
        mCodes.push_back(code);
      }
      // A refused request gets no answer, so its client runs into its timeout.
      if (code > 0) Answer(code);
    }
  }

  int mFd = -1;
  int mPort = 0;
  RadHandle* mHandle = nullptr;
  // Atomic because the destructor sets it in one thread while Serve reads it in another.
  std::atomic<bool> mStop{false};
  // Mutable so that the const getters can lock it.
  mutable std::mutex mLock;
  std::vector<int> mCodes;
  std::string mPasswords;
  std::thread mThread;
};

// A client handle for the server: kind "auth" or "acct", sending from the
// address given.
RadHandle* ClientFor(const OwnServer& server, bool accounting, const char* secret = "s3") {
  RadHandle* h = accounting ? rad_acct_open() : rad_open();
  // One second and one try: a request that is refused fails soon and reaches the server only once.
  // The caller closes the handle.
  rad_add_server(h, "127.0.0.1", server.Port(), secret, 1, 1);
  return h;
}

// Builds a fresh request each time, so a handle can be used again. The answer is the response's
// code, or -1 when no valid response came.
int SendAccess(RadHandle* h, const char* password) {
  rad_create_request(h, kRadAccessRequest);
  rad_put_string(h, kRadUserName, "alice");
  rad_put_string(h, kRadUserPassword, password);
  rad_put_message_authentic(h);
  return rad_send_request(h);
}

int SendAccounting(RadHandle* h) {
  rad_create_request(h, kRadAccountingRequest);
  // Acct-Status-Type Stop.
  rad_put_int(h, 40, 2);
  return rad_send_request(h);
}

TEST(RadServer, AnswersTheClientsRequests) {
  OwnServer server({"127.0.0.1"});
  RadHandle* h = ClientFor(server, false);
  ASSERT_EQ(SendAccess(h, "pw"), kRadAccessAccept) << rad_strerror(h);
  auto attributes = Attributes(h);
  EXPECT_EQ(Find(attributes, 18), "welcome");
  EXPECT_EQ(Address(rad_cvt_addr(Find(attributes, 99001).data())), "198.51.100.7");
  EXPECT_EQ(Address(rad_cvt_addr6(Find(attributes, 99002).data())), "2001:db8::7");
  EXPECT_EQ(rad_cvt_int(Find(attributes, 99003).data()), 0x01020304u);
  EXPECT_EQ(Find(attributes, 99004), "text");
  EXPECT_EQ(Find(attributes, kRadMessageAuthenticator).size(), 16u) << "and the client verified it";
  EXPECT_EQ(SendAccess(h, "wrong"), kRadAccessReject);
  RadHandle* acct = ClientFor(server, true);
  EXPECT_EQ(SendAccounting(acct), kRadAccountingResponse) << rad_strerror(acct);
  EXPECT_EQ(server.Codes(), (std::vector<int>{kRadAccessRequest, kRadAccessRequest, kRadAccountingRequest}));
  // Each answered request adds its password and a semicolon, so the last semicolon stands alone
  // for the accounting request.
  EXPECT_EQ(server.Passwords(), "pw;wrong;;");
  rad_close(h);
  rad_close(acct);
}

// The server reports -2 for a sender that is not among its clients and -3 for a request that does
// not fit the shared secret. The source address is set in both ways the library offers, on the
// handle and on the single server.
TEST(RadServer, RefusesStrangersAndWrongSecrets) {
  OwnServer server({"127.0.0.1", "127.0.0.3"});
  const struct {
    const char* from;  // bind address: the handle's, else the server line's
    bool perServer;
    bool accounting;
    const char* secret;
    int received;
  } cases[] = {
      {"127.0.0.2", false, false, "s3", -2},
      {"127.0.0.2", true, true, "s3", -2},
      {"127.0.0.3", true, false, "s3", kRadAccessRequest},
      {"127.0.0.1", false, false, "other", -3},
      {"127.0.0.1", false, true, "other", -3},
  };
  size_t seen = 0;
  for (const auto& c : cases) {
    in_addr from;
    inet_pton(AF_INET, c.from, &from);
    RadHandle* h = c.accounting ? rad_acct_open() : rad_open();
    if (c.perServer) rad_add_server_ex(h, "127.0.0.1", server.Port(), c.secret, 1, 1, 0, &from);
    else rad_add_server(h, "127.0.0.1", server.Port(), c.secret, 1, 1), rad_bind_to(h, from.s_addr);
    // An Access-Request's own authenticator is random and proves nothing, so a wrong secret shows
    // only through the Message-Authenticator that SendAccess adds. An accounting request is signed
    // by its authenticator.
    int answer = c.accounting ? SendAccounting(h) : SendAccess(h, "pw");
    EXPECT_EQ(answer, c.received > 0 ? kRadAccessAccept : -1) << c.from << " " << c.secret;
    std::vector<int> codes = server.Codes();
    // One try per case means exactly one more code each time. For a refused request the client has
    // waited out its second by now, which gives the server time to record it.
    ASSERT_EQ(codes.size(), ++seen);
    EXPECT_EQ(codes.back(), c.received) << c.from << " " << c.secret;
    rad_close(h);
  }
}

// A handle is either client or server from the moment it is opened, and calls meant for the other
// side fail with the same error text.
TEST(RadServer, EachSideRefusesTheOthersCalls) {
  int port = 0;
  int fd = BoundSocket("127.0.0.1", port);
  RadHandle* server = rad_server_open(fd);
  RadHandle* client = rad_open();
  const struct {
    RadHandle* h;
    int (*call)(RadHandle*);
  } cases[] = {
      {server, [](RadHandle* h) { return rad_create_request(h, kRadAccessRequest); }},
      {server, rad_send_request},
      {client, rad_receive_request},
      {client, [](RadHandle* h) { return rad_create_response(h, kRadAccessAccept); }},
      {client, rad_send_response},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(c.h), -1);
    EXPECT_STREQ(rad_strerror(c.h), "denied function call");
  }
  rad_close(server);
  rad_close(client);
  // The socket is closed by whoever made it, after the handle that used it.
  close(fd);
}

TEST(RadClient, ServersWithinTheirDeadTimeArePassedOver) {
  // With a dead time of 60 the first request tries the silent server, times out and moves on, and
  // the second skips it: one request seen. With 0 it is tried both times. When it is the only
  // server, its dead time does not keep it from being asked again.
  const struct {
    int deadTime;
    bool alone;  // the silent server is the only one
    int silentRequests;
  } cases[] = {{60, false, 1}, {0, false, 2}, {60, true, 2}};
  for (const auto& c : cases) {
    FakeRadiusPeer silent(FakeRadiusPeer::kSilent, "s");
    FakeRadiusPeer answering(FakeRadiusPeer::kAccept, "s");
    RadHandle* h = rad_open();
    // Added first so that it is tried first; otherwise the answering server would hide the effect.
    rad_add_server_ex(h, "127.0.0.1", silent.Port(), "s", 1, 1, c.deadTime, nullptr);
    if (!c.alone) rad_add_server(h, "127.0.0.1", answering.Port(), "s", 1, 1);
    int expected = c.alone ? -1 : kRadAccessAccept;
    EXPECT_EQ(SendAccess(h, "pw"), expected);
    EXPECT_EQ(SendAccess(h, "pw"), expected);
    EXPECT_EQ(silent.Requests(), c.silentRequests) << c.deadTime << c.alone;
    rad_close(h);
  }
}

TEST(RadClient, PortZeroIsTheServicesPortOfTheHandlesKind) {
  // The peers need the fixed ports 1812 and 1813, which may be taken on the machine, so this runs
  // in a child process with a loopback network of its own.
  ChildResult result = RunInChild([] {
    std::string why = EnterPrivateLoopback();
    // The child can only hand back text, so the prefix tells the parent to skip the test rather
    // than fail it.
    if (!why.empty()) return "skip: " + why;
    FakeRadiusPeer auth(FakeRadiusPeer::kAccept, "s", 1812);
    FakeRadiusPeer acct(FakeRadiusPeer::kAccept, "s", 1813);
    RadHandle* a = rad_auth_open();
    RadHandle* b = rad_acct_open();
    rad_add_server(a, "127.0.0.1", 0, "s", 1, 1);
    rad_add_server(b, "127.0.0.1", 0, "s", 1, 1);
    SendAccess(a, "pw");
    SendAccounting(b);
    rad_close(a);
    rad_close(b);
    return std::to_string(auth.Requests()) + " " + std::to_string(acct.Requests());
  });
  if (result.report.rfind("skip: ", 0) == 0) GTEST_SKIP() << result.report;
  EXPECT_EQ(result.report, "1 1") << result.errors;
}

TEST(RadClient, AnAccountingResponseIsJudgedByItsAuthenticatorAlone) {
  RadHandle* h = rad_acct_open();
  ASSERT_EQ(rad_add_server(h, "127.0.0.1", 1813, "s", 1, 1), 0);
  ASSERT_EQ(rad_create_request(h, kRadAccountingRequest), 0);
  std::string requestAuthenticator = Authenticator(h);
  // The packets are presented as coming from the address and port of the server added above.
  sockaddr_in from = {};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  from.sin_port = htons(1813);
  // RFC 2869 gives accounting no Message-Authenticator: one there is not
  // checked. Of the 256 identifiers only the request's own is taken.
  const struct {
    int code;
    int taken;
  } cases[] = {{kRadAccountingResponse, 1}, {kRadAccessAccept, 0}};
  for (const auto& c : cases) {
    int taken = 0;
    // The request's identifier is not read from the handle; trying all 256 values finds it, and
    // the count shows that no other one is taken.
    for (int identifier = 0; identifier < 256; ++identifier) {
      // Type 0x50 (80) is Message-Authenticator and 0x12 (18) its length: 2 bytes of header and 16
      // of value. The value is deliberately not a real one.
      std::string attributes = std::string("\x50\x12", 2) + std::string(16, 'M');
      // Code, identifier and a two-byte length, high byte first: 20 bytes of packet header and 18
      // of attributes make 38.
      std::string header = {static_cast<char>(c.code), static_cast<char>(identifier), 0,
                            static_cast<char>(20 + attributes.size())};
      // The response authenticator is the MD5 of the header, the request's authenticator, the
      // attributes and the secret, and sits between header and attributes. It is right for both
      // codes, so an accept is turned down for its code and not for its signature.
      std::string packet = header + Md5({header, requestAuthenticator, attributes, "s"}) + attributes;
      taken += RadTakeResponse(h, reinterpret_cast<const unsigned char*>(packet.data()), packet.size(), from);
    }
    EXPECT_EQ(taken, c.taken) << c.code;
  }
  rad_close(h);
}

}  // namespace
