/*
 * Runs the client's protocol-1 login code against scripted servers at the other end of a
 * PacketPair, and judges the result by the client's outcome, the server's exit status and, under
 * Run, the client's log. A case calls PrepareOptions, switches on its methods in the global
 * ssh::options, then hands over a lambda holding the server's half of the talk. Script and client
 * must read and write in the same order, message by message and field by field. Run skips the key
 * exchange and relies on a fixed cipher key, session id and method mask, whereas the last test
 * goes through ssh_login and ServeKeyExchange1.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <netinet/in.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "SshPacketSupport.h"
#include "SshTestSupport.h"
#include "ssh/authfile.h"
#include "ssh/cipher.h"
#include "ssh/compat.h"
#include "ssh/kex.h"
#include "ssh/key.h"
#include "ssh/log.h"
#include "ssh/options.h"
#include "ssh/packet.h"
#include "ssh/runexit.h"
#include "ssh/sshconnect.h"
#include "ssh/xmalloc.h"

namespace {

using ssh_test::PacketPair;

// Protocol-1 message numbers the scripted server speaks.
enum {
  kUser = 4,
  kAuthRsa = 6,
  kRsaChallenge = 7,
  kRsaResponse = 8,
  kPassword = 9,
  kSuccess = 14,
  kFailure = 15,
  kRhostsRsa = 35,
  kTis = 39,
  kTisChallenge = 40,
  kTisResponse = 41,
};

// Serves as login password, as passphrase for the identity file and as challenge response, so Run
// can search the log for this one string whichever method a case uses.
const char kRunPassword[] = "Corr3ct-horse";

// Ends the scripted server's run (and so fails the case) when what it read is not what it wanted.
void RequireSeen(bool ok, const char* what) {
  if (!ok) ssh::fatal("server saw a wrong %s", what);
}

// For messages that consist of nothing but their type. Waiting for the write to finish puts the
// reply on the wire before the script blocks in its next read.
void Send(int type) {
  ssh::packet_start(static_cast<unsigned char>(type));
  ssh::packet_send();
  ssh::packet_write_wait();
}

// Builds the string from the packet's own length and not from a terminator, so the zeros that pad
// a password survive for the comparison with Padded.
std::string ReadPacketString() {
  uint32_t length = 0;
  char* data = static_cast<char*>(ssh::packet_get_string(&length));
  std::string text(data, length);
  ssh::xfree(data);
  return text;
}

// The password as the client pads it: zeros up to the next multiple of 32 bytes past its end.
std::string Padded(const std::string& secret) {
  std::string padded = secret;
  // For the 13-byte run password, 13 + 32 = 45 is masked down to 32. A 32-byte secret would grow
  // to 64, so at least one zero always follows the text.
  padded.resize((secret.size() + 32) & ~31u, '\0');
  return padded;
}

// The server's side of an RSA challenge for key: true when the client's answer was right.
bool Challenge(const ssh::KeyRecord* key, bool accept) {
  unsigned char secret[32];
  RAND_bytes(secret, sizeof secret);
  // A nonzero top byte also keeps the number from losing leading bytes when it is turned back into
  // a byte string.
  secret[0] |= 1;  // a full 32 bytes
  BIGNUM* plain = BN_bin2bn(secret, sizeof secret, nullptr);
  BIGNUM* encrypted = BN_new();
  ssh::rsa_public_encrypt(encrypted, plain, key->rsa);
  ssh::packet_start(kRsaChallenge);
  ssh::packet_put_bignum(encrypted);
  ssh::packet_send();
  ssh::packet_write_wait();
  BN_free(plain);
  BN_free(encrypted);
  ssh::packet_read_expect(kRsaResponse);
  unsigned char response[16], expected[16], both[48];
  for (unsigned char& byte : response) byte = static_cast<unsigned char>(ssh::packet_get_char());
  // The expected answer is the MD5 of the 32 secret bytes followed by the 16-byte session id.
  // Client and server must therefore hold the same ssh1_session_id before a challenge is sent.
  memcpy(both, secret, 32);
  memcpy(both + 32, ssh::ssh1_session_id, 16);
  EVP_Digest(both, sizeof both, expected, nullptr, EVP_md5(), nullptr);
  bool right = memcmp(response, expected, 16) == 0;
  // The accept flag changes only the reply, not the return value. A script can thus refuse a
  // correct answer and still verify that it was correct; a wrong answer is refused whatever accept
  // says.
  Send(right && accept ? kSuccess : kFailure);
  return right;
}

// Takes the next number out of the packet being read, so it has to be called exactly where the
// modulus stands among the fields.
bool ModulusIs(const ssh::KeyRecord* key) {
  BIGNUM* n = BN_new();
  ssh::packet_get_bignum(n);
  bool same = BN_cmp(n, RSA_get0_n(key->rsa)) == 0;
  BN_free(n);
  return same;
}

void ExpectPassword(bool accept) {
  ssh::packet_read_expect(kPassword);
  RequireSeen(ReadPacketString() == Padded(kRunPassword), "password");
  Send(accept ? kSuccess : kFailure);
}

class Userauth1Test : public ::testing::Test {
 protected:
  // The two keys are made once and shared by the tests of the suite, so a test may read them but
  // must not free or alter them. The 1024 bits are checked again as the bit count in the rhosts
  // test.
  static void SetUpTestSuite() {
    sHostKey = ssh::key_generate(ssh::KEY_RSA1, 1024);
    sUserKey = ssh::key_generate(ssh::KEY_RSA1, 1024);
  }
  static void TearDownTestSuite() {
    ssh::key_free(sHostKey);
    ssh::key_free(sUserKey);
  }
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array.
    char dir[] = "/tmp/vantrel-userauth1-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    mDir = dir;
    // Keeps the tests away from an agent that the person running them may have; StubAgent sets the
    // variable again for the test that wants one.
    unsetenv("SSH_AUTH_SOCK");
    // With no key exchange under Run, the session id is set here to 0xa0 through 0xaf, before the
    // two sides start, so that both hash the same bytes into a challenge answer.
    for (int i = 0; i < 16; i++) ssh::ssh1_session_id[i] = static_cast<unsigned char>(0xa0 + i);
  }
  void TearDown() override { ssh_test::RunCommand({"rm", "-rf", mDir}); }

  // The client's options: every protocol-1 method off until a case switches it on.
  static void PrepareOptions() {
    // The defaults are filled in first and the methods switched off afterwards, or a default could
    // leave one on. Cases in a loop share the global options, so this runs again for each, and
    // before UseIdentity, whose rsa_auth = 1 it would otherwise reset.
    ssh::initialize_options(&ssh::options);
    ssh::fill_default_options(&ssh::options);
    ssh::options.rhosts_rsa_auth = ssh::options.rsa_auth = ssh::options.challenge_auth = 0;
    ssh::options.password_auth = 0;
    ssh::gPassPhrase = ssh::xstrdup(kRunPassword);
  }

  // A protocol-1 identity file holding the user key under passphrase, offered by its public half.
  void UseIdentity(const char* passphrase) {
    std::string file = mDir + "/identity";
    ASSERT_EQ(1, ssh::key_save_private(sUserKey, file.c_str(), passphrase, "user key"));
    ssh::options.rsa_auth = 1;
    ssh::options.identity_count = 1;
    ssh::options.identity_files[0] = ssh::xstrdup(file.c_str());
    // Only the public half is loaded, which needs no passphrase. The client has to open the file
    // itself once it is challenged, and that is the step the passphrase cases exercise.
    ssh::options.identity_keys[0] = ssh::key_load_public(file.c_str(), nullptr);
  }

  // Runs the client against server over a socket pair with 3DES (or no cipher);
  // the client's outcome and log, the server's exit status.
  ssh::RunOutcome Run(int methods, int cipher, ssh::Sensitive* sensitive, const std::function<void()>& server,
                      std::string* log, int* serverStatus) {
    // Both sides install this same fixed key, which takes the place of one agreed in a key
    // exchange. Its bytes run 3, 10, 17 and so on up to 31 * 7 + 3 = 220, so none overflows.
    unsigned char key[32];
    for (int i = 0; i < 32; i++) key[i] = static_cast<unsigned char>(i * 7 + 3);
    PacketPair pair;
    pair.StartPeer(0, [&] {
      ssh::packet_set_encryption_key(key, sizeof key, cipher);
      ssh::packet_read_expect(kUser);
      RequireSeen(ReadPacketString() == "remote", "user");
      // Refusing the bare user name tells the client that it must authenticate; a success here
      // would end the login before a method was tried.
      Send(kFailure);
      server();
    });
    // In a full login the server announces this mask along with its public keys. Here it is set
    // directly, and a method needs both its bit in the mask and its switch in ssh::options.
    ssh::supported_authentications = methods;
    ssh_test::StderrCapture capture;
    // The cases look for debug lines, so the level goes up for the client's run and back to quiet
    // afterwards. The detailed log also gives the password check below more text to search.
    ssh::log_init("ssh", ssh::SYSLOG_LEVEL_DEBUG3);
    ssh::RunOutcome outcome = pair.Run(0, [&] {
      ssh::packet_set_encryption_key(key, sizeof key, cipher);
      char host[] = "web1";
      ssh::ssh_userauth1("localuser", "remote", host, sensitive);
    });
    ssh::log_init("ssh", ssh::SYSLOG_LEVEL_QUIET);
    *log = capture.Text();
    EXPECT_EQ(std::string::npos, log->find(kRunPassword)) << "the password reached the log";
    *serverStatus = pair.PeerStatus();
    return outcome;
  }

  static ssh::KeyRecord* sHostKey;
  static ssh::KeyRecord* sUserKey;
  std::string mDir;
};

ssh::KeyRecord* Userauth1Test::sHostKey = nullptr;
ssh::KeyRecord* Userauth1Test::sUserKey = nullptr;

// A method's bit is 1 shifted by the method's number, as in the mask ServeKeyExchange1 sends.
// kRsaBit | kPasswordBit, for example, is 4 + 8 = 12.
const int kRhostsRsaBit = 1 << 4, kRsaBit = 1 << 2, kPasswordBit = 1 << 3, kTisBit = 1 << 5;

TEST_F(Userauth1Test, RhostsWithAnRsaHostKey) {
  struct Case {
    const char* name;
    bool accept;
    const char* logged;
  };
  const Case cases[] = {
      {"accepted", true, "Rhosts or /etc/hosts.equiv with RSA host authentication accepted by server."},
      {"refused, then the password", false, "Rhosts or /etc/hosts.equiv with RSA host authentication refused."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrepareOptions();
    ssh::options.rhosts_rsa_auth = 1;
    ssh::options.password_auth = 1;
    ssh::KeyRecord* keys[] = {sHostKey};
    ssh::Sensitive sensitive = {keys, 1, 0};
    std::string log;
    int serverStatus = -1;
    // Password login is on offer in both cases, but only the refused one may reach it. If the
    // client sent a password after being accepted, or none after the refusal, the two sides would
    // fall out of step.
    ssh::RunOutcome outcome = Run(kRhostsRsaBit | kPasswordBit, ssh::SSH_CIPHER_3DES, &sensitive, [&] {
      ssh::packet_read_expect(kRhostsRsa);
      RequireSeen(ReadPacketString() == "localuser", "local user");
      // The fields are consumed in the order they were sent: user name, bit count, exponent,
      // modulus.
      RequireSeen(ssh::packet_get_int() == 1024, "bit count");
      BIGNUM* e = BN_new();
      ssh::packet_get_bignum(e);
      RequireSeen(BN_cmp(e, RSA_get0_e(sHostKey->rsa)) == 0, "exponent");
      BN_free(e);
      RequireSeen(ModulusIs(sHostKey), "modulus");
      // The answer must be right in both cases. In the second the server turns it down all the
      // same, which forces the client on to the password.
      RequireSeen(Challenge(sHostKey, c.accept), "challenge response");
      if (!c.accept) ExpectPassword(true);
    }, &log, &serverStatus);
    EXPECT_TRUE(outcome.finished) << outcome.message << log;
    EXPECT_EQ(0, serverStatus) << log;
    EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
  }
}

TEST_F(Userauth1Test, RsaIdentityFromAProtocol1KeyFile) {
  struct Case {
    const char* name;
    const char* filePassphrase;
    bool finished;
    const char* logged;
  };
  const Case cases[] = {
      {"unencrypted file", "", true, "RSA authentication accepted by server."},
      {"the run's password opens the file", kRunPassword, true, "RSA authentication accepted by server."},
      {"a file the password does not open", "another passphrase", false, "Bad passphrase."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrepareOptions();
    UseIdentity(c.filePassphrase);
    std::string log;
    int serverStatus = -1;
    ssh::RunOutcome outcome = Run(kRsaBit, ssh::SSH_CIPHER_3DES, nullptr, [&] {
      ssh::packet_read_expect(kAuthRsa);
      RequireSeen(ModulusIs(sUserKey), "modulus");
      // The client answers even when it could not open the key file, so the script always has a
      // response to read. A wrong one makes Challenge send the failure by itself.
      bool right = Challenge(sUserKey, true);
      // Without the private key the client answers with zeros and expects the refusal.
      RequireSeen(right == c.finished, "challenge response");
    }, &log, &serverStatus);
    EXPECT_EQ(c.finished, outcome.finished) << outcome.message << log;
    // RSA is the only method in the mask, so a failed key leaves nothing to fall back on and the
    // client gives up with this message.
    if (!c.finished) {
      EXPECT_EQ("Permission denied.", outcome.message);
    }
    EXPECT_EQ(0, serverStatus) << log;
    EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
  }
}

TEST_F(Userauth1Test, ARefusedKeyMovesOnToTheNextMethod) {
  PrepareOptions();
  UseIdentity("");
  ssh::options.password_auth = 1;
  std::string log;
  int serverStatus = -1;
  ssh::RunOutcome outcome = Run(kRsaBit | kPasswordBit, ssh::SSH_CIPHER_3DES, nullptr, [&] {
    ssh::packet_read_expect(kAuthRsa);
    // The key is turned down as soon as its modulus is offered, without a challenge, so the
    // client's next message has to be a password. The first password is refused as well, which
    // produces the retry line looked for in the log.
    Send(kFailure);
    ExpectPassword(false);
    ExpectPassword(true);
  }, &log, &serverStatus);
  EXPECT_TRUE(outcome.finished) << outcome.message;
  EXPECT_EQ(0, serverStatus) << log;
  for (const char* line : {"Server refused our key.", "RSA authentication using agent refused.",
                           "Permission denied, please try again."})
    EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
}

TEST_F(Userauth1Test, ChallengeResponseAnswersWithTheRunsPassword) {
  struct Case {
    const char* name;
    int cipher;
    const char* challenge;  // null: the server has none
    bool finished;
    const char* logged;
  };
  const Case cases[] = {
      {"second round accepted", ssh::SSH_CIPHER_3DES, "Token for web1:", true,
       "Permission denied, please try again."},
      {"in clear text", ssh::SSH_CIPHER_NONE, "Line one\nLine two: ", true,
       "WARNING: Encryption is disabled! Response will be transmitted in clear text."},
      {"no challenge", ssh::SSH_CIPHER_3DES, nullptr, false, "No challenge."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrepareOptions();
    ssh::options.challenge_auth = 1;
    std::string log;
    int serverStatus = -1;
    // The server offers passwords too, but PrepareOptions left password_auth at 0. The client must
    // not fall back on them, which is why the case without a challenge ends unfinished.
    ssh::RunOutcome outcome = Run(kTisBit | kPasswordBit, c.cipher, nullptr, [&] {
      ssh::packet_read_expect(kTis);
      if (c.challenge == nullptr) {
        Send(kFailure);
        return;
      }
      for (int round = 0; round < 2; round++) {
        // The request for round 0 was read before the loop. After the refusal the client has to
        // ask for a new challenge, and round 1 reads that second request here.
        if (round > 0) ssh::packet_read_expect(kTis);
        ssh::packet_start(kTisChallenge);
        ssh::packet_put_cstring(c.challenge);
        ssh::packet_send();
        ssh::packet_write_wait();
        ssh::packet_read_expect(kTisResponse);
        RequireSeen(ReadPacketString() == Padded(kRunPassword), "response");
        Send(round == 1 ? kSuccess : kFailure);
      }
    }, &log, &serverStatus);
    EXPECT_EQ(c.finished, outcome.finished) << outcome.message << log;
    EXPECT_EQ(0, serverStatus) << log;
    EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
  }
}

// A protocol-1 agent holding one key, on a socket of its own: it lists the
// key and answers challenges for it, or admits failure when told to.
class StubAgent {
 public:
  StubAgent(const std::string& path, const ssh::KeyRecord* key, bool fail) : mKey(key), mFail(fail) {
    // Each pass of the test's loop uses the same path, and the destructor leaves the socket file
    // behind. Without the unlink, the second bind would fail because the address exists.
    unlink(path.c_str());
    mListen = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Copying at most one byte less than the array holds leaves the last zero of the cleared
    // struct as terminator.
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(mListen, 1);
    // The socket is already listening when its path is published and the thread starts, so a
    // client that connects early waits in the queue and is not refused.
    setenv("SSH_AUTH_SOCK", path.c_str(), 1);
    mThread = std::thread([this] { Serve(); });
  }
  ~StubAgent() {
    unsetenv("SSH_AUTH_SOCK");
    // Wakes Serve if no client ever connected and it still sits in accept, since join would
    // otherwise wait forever. The descriptor is closed only after the thread has ended and can no
    // longer use it.
    shutdown(mListen, SHUT_RDWR);
    mThread.join();
    close(mListen);
  }
  // Remains -1 until a challenge has been answered, so it is worth asking only after Run has
  // returned, and only for an agent that was not told to fail.
  int ChallengeType() const { return mResponseType; }

 private:
  // Handles a single connection and then ends. Requests and replies are framed alike, as a
  // four-byte length with the high byte first and then the body; the loop stops when the client
  // closes its end or a read or write falls short.
  void Serve() {
    int fd = accept(mListen, nullptr, nullptr);
    if (fd < 0) return;
    unsigned char header[4];
    while (read(fd, header, 4) == 4) {
      uint32_t length = (header[0] << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
      std::string request(length, '\0');
      if (length == 0 || read(fd, &request[0], length) != static_cast<ssize_t>(length)) break;
      ssh_test::TestBuffer in, out;
      ssh::buffer_append(in.get(), request.data(), length);
      // The first byte of the body is the request type. It is taken off here, so Answer finds the
      // buffer at the first field.
      Answer(ssh::buffer_get_char(in.get()), in.get(), out.get());
      uint32_t size = ssh::buffer_len(out.get());
      // A challenge reply is one type byte and 16 hash bytes, so size is 17 and the prefix is 00
      // 00 00 11 in hex.
      unsigned char lengthBytes[4] = {static_cast<unsigned char>(size >> 24), static_cast<unsigned char>(size >> 16),
                                      static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size)};
      if (write(fd, lengthBytes, 4) != 4 || write(fd, ssh::buffer_ptr(out.get()), size) != size) break;
    }
    close(fd);
  }
  void Answer(int type, ssh::Buffer* in, ssh::Buffer* out) {
    if (type == 1) {
      ssh::buffer_put_char(out, 2);
      ssh::buffer_put_int(out, 1);
      ssh::buffer_put_int(out, BN_num_bits(RSA_get0_n(mKey->rsa)));
      ssh::buffer_put_bignum(out, RSA_get0_e(mKey->rsa));
      ssh::buffer_put_bignum(out, RSA_get0_n(mKey->rsa));
      ssh::buffer_put_cstring(out, "agent key");
    } else if (type == 3 && !mFail) {
      BIGNUM* value = BN_new();
      // The leading integer and the two key numbers are read only to get past them. Each read
      // overwrites value, so the challenge is what remains in it.
      ssh::buffer_get_int(in);
      ssh::buffer_get_bignum(in, value);  // e
      ssh::buffer_get_bignum(in, value);  // n
      ssh::buffer_get_bignum(in, value);  // the challenge
      unsigned char both[48] = {};
      ssh::rsa_private_decrypt(value, value, mKey->rsa);
      // BN_bn2bin drops leading zero bytes, so the number is placed to end at byte 32. One of 31
      // bytes would start at both + 1, with the zero from the initializer in front. The session id
      // then follows at byte 32, as in Challenge.
      BN_bn2bin(value, both + 32 - BN_num_bytes(value));
      ssh::buffer_get(in, both + 32, 16);
      mResponseType = static_cast<int>(ssh::buffer_get_int(in));
      BN_free(value);
      unsigned char response[16];
      EVP_Digest(both, sizeof both, response, nullptr, EVP_md5(), nullptr);
      ssh::buffer_put_char(out, 4);
      ssh::buffer_append(out, response, 16);
    } else {
      // Also the answer to unknown request types. With mFail set the key is still listed, so the
      // client offers it and meets the failure only at the challenge.
      ssh::buffer_put_char(out, 5);
    }
  }

  const ssh::KeyRecord* mKey;
  bool mFail;
  int mListen;
  int mResponseType = -1;
  std::thread mThread;
};

TEST_F(Userauth1Test, RsaThroughTheAgent) {
  for (bool agentFails : {false, true}) {
    SCOPED_TRACE(agentFails ? "the agent cannot answer" : "the agent answers");
    PrepareOptions();
    ssh::options.rsa_auth = 1;
    // Has to exist before Run, because its constructor sets the variable through which the client
    // finds the agent. Being local to the loop body, it is stopped before the next pass starts its
    // successor.
    StubAgent agent(mDir + "/agent.sock", sUserKey, agentFails);
    std::string log;
    int serverStatus = -1;
    ssh::RunOutcome outcome = Run(kRsaBit, ssh::SSH_CIPHER_3DES, nullptr, [&] {
      ssh::packet_read_expect(kAuthRsa);
      RequireSeen(ModulusIs(sUserKey), "modulus");
      // The answer must be right exactly when the agent works. With a failing agent Challenge
      // returns false, and false != true lets the script end normally.
      RequireSeen(Challenge(sUserKey, true) != agentFails, "challenge response");
    }, &log, &serverStatus);
    EXPECT_EQ(!agentFails, outcome.finished) << outcome.message << log;
    EXPECT_EQ(0, serverStatus) << log;
    EXPECT_NE(std::string::npos, log.find("Trying RSA authentication via agent with 'agent key'")) << log;
    // Answer computes an MD5 whatever type is asked for, so a wrong response type would not spoil
    // the login and has to be checked separately.
    if (agentFails)
      EXPECT_NE(std::string::npos, log.find("Authentication agent failed to decrypt challenge.")) << log;
    else
      EXPECT_EQ(1, agent.ChallengeType()) << "the response type asked of the agent";
  }
}

void PutPublicKey1(const ssh::KeyRecord* key) {
  ssh::packet_put_int(BN_num_bits(RSA_get0_n(key->rsa)));
  ssh::packet_put_bignum(RSA_get0_e(key->rsa));
  ssh::packet_put_bignum(RSA_get0_n(key->rsa));
}

// The server's side of a protocol-1 connection up to the encrypted
// confirmation: identification lines, the public keys, and the session key
// the client sends, decrypted and taken into use.
void ServeKeyExchange1(const ssh::KeyRecord* serverKey, const ssh::KeyRecord* hostKey) {
  const char banner[] = "SSH-1.5-ScriptedServer_1.0\n";
  RequireSeen(write(ssh::packet_get_connection_out(), banner, strlen(banner)) == static_cast<ssize_t>(strlen(banner)),
          "banner write");
  std::string line;
  // Reading one byte at a time stops exactly after the newline. A larger read could swallow the
  // start of the client's first packet, which the packet code would then miss.
  char c;
  while (read(ssh::packet_get_connection_in(), &c, 1) == 1 && c != '\n') line += c;
  RequireSeen(line == "SSH-1.5-vantrel_1.0", "client identification");
  unsigned char cookie[8];
  RAND_bytes(cookie, sizeof cookie);
  ssh::packet_start(2);
  for (unsigned char byte : cookie) ssh::packet_put_char(byte);
  PutPublicKey1(serverKey);
  PutPublicKey1(hostKey);
  ssh::packet_put_int(0);
  // 3DES is the only cipher on offer, so the client's choice, checked below, has to be that one.
  ssh::packet_put_int(1 << ssh::SSH_CIPHER_3DES);
  ssh::packet_put_int(1 << 3);  // password authentication only
  ssh::packet_send();
  ssh::packet_write_wait();
  ssh::packet_read_expect(3);
  RequireSeen(ssh::packet_get_char() == ssh::SSH_CIPHER_3DES, "cipher");
  for (unsigned char byte : cookie) RequireSeen(ssh::packet_get_char() == byte, "cookie");
  BIGNUM* number = BN_new();
  ssh::packet_get_bignum(number);
  RequireSeen(ssh::packet_get_int() == 3, "protocol flags");
  // The larger key was applied last, so it comes off first.
  bool serverSmaller = BN_cmp(RSA_get0_n(serverKey->rsa), RSA_get0_n(hostKey->rsa)) < 0;
  // With a 768-bit server key and a 1024-bit host key, the host key removes the outer layer and
  // the server key the inner one; at 1280 against 1024 the roles swap. The wrong order would not
  // recover the session key.
  RequireSeen(ssh::rsa_private_decrypt(number, number, (serverSmaller ? hostKey : serverKey)->rsa) > 0, "outer layer");
  RequireSeen(ssh::rsa_private_decrypt(number, number, (serverSmaller ? serverKey : hostKey)->rsa) > 0, "inner layer");
  unsigned char sessionKey[32] = {}, sessionId[16];
  BN_bn2bin(number, sessionKey + 32 - BN_num_bytes(number));
  BN_free(number);
  ssh::derive_ssh1_session_id(RSA_get0_n(hostKey->rsa), RSA_get0_n(serverKey->rsa), cookie, sessionId);
  // The client mixed the session id into the first 16 bytes of the key, and the same XOR takes it
  // out again. The other 16 bytes are used as they came.
  for (int i = 0; i < 16; i++) sessionKey[i] ^= sessionId[i];
  // The session key message arrived unencrypted, and everything after it is encrypted. The switch
  // must come before the success message, which is the first one the client reads with the new
  // key.
  ssh::packet_set_encryption_key(sessionKey, sizeof sessionKey, ssh::SSH_CIPHER_3DES);
  Send(kSuccess);
}

// Our client against a scripted protocol-1 server: version exchange, key
// exchange, host-key check and a password login.
TEST_F(Userauth1Test, AWholeProtocol1Login) {
  struct Case {
    const char* name;
    unsigned serverBits, hostBits;
    const char* fatal;  // "" for a login
  };
  // The larger key must exceed the smaller by at least 128 bits. 1024 against 768 + 128 = 896
  // passes, as does 1280 against 1024 + 128 = 1152, but 1024 is less than 960 + 128 = 1088 and the
  // client stops.
  const Case cases[] = {
      {"server key 256 bits below the host key", 768, 1024, ""},
      {"server key above the host key", 1280, 1024, ""},
      {"only 64 bits apart", 960, 1024, "respond_to_rsa_challenge: host_key 1024 < server_key 960 + "
                                         "SSH_KEY_BITS_RESERVED 128"},
  };
  // One host key and one known_hosts file serve the whole loop, while the server key is new in
  // each case. The first login records the host key and later ones must find it already known.
  ssh::KeyRecord* hostKey = ssh::key_generate(ssh::KEY_RSA1, 1024);
  const std::string knownHosts = mDir + "/known_hosts";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ssh::KeyRecord* serverKey = ssh::key_generate(ssh::KEY_RSA1, c.serverBits);
    PrepareOptions();
    ssh::options.password_auth = 1;
    // Strictness 0 lets an unknown host key be recorded without a question, and leaving out the
    // address check keeps the file to the one line by name that is compared at the end.
    ssh::options.host_key_strictness = 0;
    ssh::options.check_host_ip = 0;
    ssh::options.user_known_hosts = ssh::xstrdup(knownHosts.c_str());
    ssh::options.system_known_hosts = ssh::xstrdup("/nonexistent/ssh_known_hosts");
    ssh::compat20 = ssh::compat13 = ssh::datafellows = 0;
    PacketPair pair;
    pair.StartPeer(0, [&] {
      ServeKeyExchange1(serverKey, hostKey);
      ssh::packet_read_expect(kUser);
      RequireSeen(ReadPacketString() == getpwuid(getuid())->pw_name, "user");
      Send(kFailure);
      ExpectPassword(true);
    });
    // Only describes the host to ssh_login; the traffic itself runs over the PacketPair, so
    // nothing needs to listen on this port.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(22);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ssh::RunOutcome outcome = pair.Run(0, [&] {
      ssh::ssh_login(nullptr, "Web1", reinterpret_cast<sockaddr*>(&address), getpwuid(getuid()));
    });
    int serverStatus = pair.PeerStatus();
    EXPECT_EQ(c.fatal, outcome.message);
    // When the client stops with a fatal error the script is cut off in the middle, so its exit
    // status says something only after a full login.
    if (*c.fatal == '\0') {
      EXPECT_EQ(0, serverStatus);
    }
    ssh::key_free(serverKey);
  }
  std::string recorded = ssh_test::RunCommand({"cat", knownHosts}).output;
  EXPECT_EQ("web1 " + ssh_test::KeyText(hostKey) + "\n", recorded) << "the host key is learned once, under the lower-case name";
  ssh::key_free(hostKey);
}

}  // namespace
