/*
 * Checks the key code by exchanging keys, fingerprints, signatures and certificates with
 * ssh-keygen, ssh-add and an agent, in both directions where the tools allow it. Further tests
 * feed it damaged or unusual input and compare the exact return values. The tests on SshKeyTest
 * share one RSA and one DSA key made once for the suite, and write their files into a temporary
 * directory of their own. The helpers build or take apart the signature and certificate formats
 * byte by byte, so the order of their buffer calls is the format itself.
 */
#include "ssh/key.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SshTestSupport.h"
#include "ssh/atomicio.h"
#include "ssh/authfile.h"
#include "ssh/buffer.h"
#include "ssh/compat.h"
#include "ssh/uuencode.h"
#include "ssh/xmalloc.h"
#include "tests/base/TempDir.h"

namespace {

using ssh_test::FatalOf;
using ssh_test::RunCommand;
using ssh_test::TestBuffer;

// A unique_ptr does not call its deleter for null. That matters here, because key_free ends the
// program when given a null key, and the tests hold null in a Key when a load fails.
struct KeyDeleter {
  void operator()(ssh::KeyRecord* key) const { ssh::key_free(key); }
};
typedef std::unique_ptr<ssh::KeyRecord, KeyDeleter> Key;

// Copies a string allocated by the ssh code and frees the original. Null becomes "(null)", so a
// missing value shows up as a readable mismatch in the test output.
std::string Take(char* text) {
  std::string copy = text ? text : "(null)";
  if (text) ssh::xfree(text);
  return copy;
}

// Lets key_write print into memory. The stream has to be closed before text and size are read,
// because open_memstream brings them up to date only on a flush or close. The buffer comes from
// the C library, so it goes back with free and not with xfree.
std::string PublicText(const ssh::KeyRecord* key) {
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  EXPECT_EQ(1, ssh::key_write(key, stream));
  fclose(stream);
  std::string copy(text, size);
  free(text);
  return copy;
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Generated keys are shared by the tests: DSA parameters take a while.
class SshKeyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sRsa = ssh::key_generate(ssh::KEY_RSA, 1024);
    sDsa = ssh::key_generate(ssh::KEY_DSA, 1024);
  }
  static void TearDownTestSuite() {
    ssh::key_free(sRsa);
    ssh::key_free(sDsa);
  }
  // The pointers are borrowed from the suite and must not be freed by a test. They are const
  // because a change would carry over into the tests that follow.
  static std::vector<const ssh::KeyRecord*> Keys() { return {sRsa, sDsa}; }

  TempDir mDir{"vantrel-ssh-key"};
  static ssh::KeyRecord* sRsa;
  static ssh::KeyRecord* sDsa;
};

ssh::KeyRecord* SshKeyTest::sRsa = nullptr;
ssh::KeyRecord* SshKeyTest::sDsa = nullptr;

// The second word of ssh-keygen's fingerprint line.
std::string KeygenFingerprint(const std::vector<std::string>& args) {
  ssh_test::CommandResult result = RunCommand(args);
  EXPECT_EQ(0, result.status);
  // The line starts with the key size, then a blank, then the fingerprint, so the first word is
  // read just to get past it.
  std::istringstream words(result.output);
  std::string bits, fingerprint;
  words >> bits >> fingerprint;
  return fingerprint;
}

TEST_F(SshKeyTest, FingerprintsMatchSshKeygen) {
  for (const ssh::KeyRecord* key : Keys()) {
    std::string pub = mDir.Path(std::string(ssh::key_type(key)) + ".pub");
    WriteFile(pub, PublicText(key) + " test@vantrel\n");
    std::string md5 = Take(ssh::key_fingerprint(key, ssh::SSH_FP_MD5, ssh::SSH_FP_HEX));
    // MD5 has 16 bytes: 32 hex digits and 15 colons make 47 characters.
    EXPECT_EQ(47u, md5.size());
    // ssh-keygen puts the digest's name in front of the value, which key_fingerprint does not.
    EXPECT_EQ("MD5:" + md5, KeygenFingerprint({"ssh-keygen", "-l", "-E", "md5", "-f", pub})) << ssh::key_type(key);
    std::string babble = Take(ssh::key_fingerprint(key, ssh::SSH_FP_SHA1, ssh::SSH_FP_BUBBLEBABBLE));
    // The 20 bytes of SHA-1 become 11 groups of five letters joined by 10 dashes: 55 + 10 = 65.
    EXPECT_EQ(65u, babble.size());
    EXPECT_EQ(babble, KeygenFingerprint({"ssh-keygen", "-B", "-f", pub})) << ssh::key_type(key);
  }
}

// Both passphrases use the same path, so the second save also has to replace an existing file.
// Deriving the public key with ssh-keygen -y proves that the private part was written and
// encrypted in a form it can read.
TEST_F(SshKeyTest, PemWrittenHereIsReadBySshKeygen) {
  for (const ssh::KeyRecord* key : Keys()) {
    for (const char* passphrase : {"", "correct horse"}) {
      std::string path = mDir.Path(std::string("id_") + ssh::key_type(key));
      ASSERT_EQ(1, ssh::key_save_private(key, path.c_str(), passphrase, "comment"));
      struct stat st;
      ASSERT_EQ(0, stat(path.c_str(), &st));
      EXPECT_EQ(0600u, st.st_mode & 0777);
      ssh_test::CommandResult result = RunCommand({"ssh-keygen", "-y", "-P", passphrase, "-f", path});
      EXPECT_EQ(0, result.status) << ssh::key_type(key) << " '" << passphrase << "'";
      // The expected line ends right after the key: the comment given to key_save_private does not
      // come back from the file.
      EXPECT_EQ(PublicText(key) + "\n", result.output);
    }
  }
}

TEST_F(SshKeyTest, SavingRefusesShortPassphrasesAndLinks) {
  std::string path = mDir.Path("id_rsa");
  // Four characters are refused and five are enough. An empty passphrase is a case of its own,
  // accepted further down, and stores the key unencrypted.
  EXPECT_EQ(0, ssh::key_save_private(sRsa, path.c_str(), "four", ""));
  EXPECT_EQ(1, ssh::key_save_private(sRsa, path.c_str(), "fives", ""));
  // An existing file keeps no wider mode, and a link is not followed.
  chmod(path.c_str(), 0644);
  EXPECT_EQ(1, ssh::key_save_private(sRsa, path.c_str(), "", ""));
  struct stat st;
  stat(path.c_str(), &st);
  EXPECT_EQ(0600u, st.st_mode & 0777);
  std::string target = mDir.Path("target"), link = mDir.Path("link");
  WriteFile(target, "keep\n");
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  // The save must fail and also leave the target alone, so the text behind the link is compared as
  // well.
  EXPECT_EQ(0, ssh::key_save_private(sRsa, link.c_str(), "", ""));
  EXPECT_EQ("keep\n", ReadFile(target));
}

TEST_F(SshKeyTest, PemWrittenBySshKeygenIsReadHere) {
  struct Case {
    const char* type;
    int keyType;
  } cases[] = {{"rsa", ssh::KEY_RSA}, {"dsa", ssh::KEY_DSA}};
  for (const Case& c : cases) {
    std::string path = mDir.Path(std::string("their_") + c.type);
    ASSERT_EQ(0, RunCommand({"ssh-keygen", "-q", "-t", c.type, "-b", "1024", "-m", "PEM", "-N", "pass phrase", "-f",
                             path}).status);
    char* comment = nullptr;
    // Starts at -1, so the 1 expected below can only have been stored by the loader.
    int permOk = -1;
    Key loaded(ssh::key_load_private_type(ssh::KEY_UNSPEC, path.c_str(), "pass phrase", &comment, &permOk));
    ASSERT_TRUE(loaded) << c.type;
    EXPECT_EQ(1, permOk);
    EXPECT_EQ(c.keyType, loaded->type);
    // The PEM file yields no comment, so the loader supplies a substitute made from the type, such
    // as "rsa w/o comment".
    EXPECT_EQ(std::string(c.type) + " w/o comment", Take(comment));
    Key pub(ssh::key_new(ssh::KEY_UNSPEC));
    std::string line = ReadFile(path + ".pub");
    // key_read moves the pointer it is given, so it gets a separate cursor into a writable copy of
    // the line.
    char* cursor = &line[0];
    ASSERT_EQ(1, ssh::key_read(pub.get(), &cursor));
    EXPECT_EQ(1, ssh::key_equal(loaded.get(), pub.get()));
    EXPECT_EQ(nullptr, ssh::key_load_private_type(ssh::KEY_UNSPEC, path.c_str(), "wrong", nullptr, nullptr));
    int wrongType = c.keyType == ssh::KEY_RSA ? ssh::KEY_DSA : ssh::KEY_RSA;
    EXPECT_EQ(nullptr, ssh::key_load_private_type(wrongType, path.c_str(), "pass phrase", nullptr, nullptr));
    // Read access for the group is already too much: the right passphrase no longer helps, and
    // permOk tells this refusal from a wrong passphrase. The step comes last because the file
    // cannot be loaded after it.
    chmod(path.c_str(), 0640);
    EXPECT_EQ(nullptr, ssh::key_load_private_type(ssh::KEY_UNSPEC, path.c_str(), "pass phrase", nullptr, &permOk));
    EXPECT_EQ(0, permOk);
  }
}

// ssh-keygen's signature files (PROTOCOL.sshsig): the signed data wrap a
// SHA-512 digest of the message with a namespace.
std::string SignedData(const std::string& message, const char* space) {
  unsigned char digest[64];
  unsigned int length = 0;
  EVP_Digest(message.data(), message.size(), digest, &length, EVP_sha512(), nullptr);
  TestBuffer b;
  // The marker goes in as six bare bytes, whereas the fields after it are strings with a length in
  // front. A length before the marker would change the signed bytes and no signature would match.
  ssh::buffer_append(b.get(), "SSHSIG", 6);
  ssh::buffer_put_cstring(b.get(), space);
  ssh::buffer_put_cstring(b.get(), "");
  ssh::buffer_put_cstring(b.get(), "sha512");
  ssh::buffer_put_string(b.get(), digest, length);
  return std::string(static_cast<char*>(ssh::buffer_ptr(b.get())), ssh::buffer_len(b.get()));
}

// Packs a signature into the file form that ssh-keygen reads: marker, version, public key,
// namespace, hash name and signature, then base64 between two marker lines. The namespace must
// equal the one given to SignedData, since the verifier rebuilds the signed data from this file
// and the message.
std::string Armor(const ssh::KeyRecord* key, const char* space, const unsigned char* signature, uint32_t length) {
  TestBuffer b;
  unsigned char* blob = nullptr;
  uint32_t blobLength = 0;
  ssh::key_to_blob(key, &blob, &blobLength);
  ssh::buffer_append(b.get(), "SSHSIG", 6);
  ssh::buffer_put_int(b.get(), 1);
  ssh::buffer_put_string(b.get(), blob, blobLength);
  ssh::buffer_put_cstring(b.get(), space);
  ssh::buffer_put_cstring(b.get(), "");
  ssh::buffer_put_cstring(b.get(), "sha512");
  ssh::buffer_put_string(b.get(), signature, length);
  ssh::xfree(blob);
  // Base64 needs four characters for every three bytes plus a closing NUL. For 300 bytes that is
  // 401, well within the 608 reserved here.
  std::vector<char> text(ssh::buffer_len(b.get()) * 2 + 8);
  ssh::uuencode(static_cast<unsigned char*>(ssh::buffer_ptr(b.get())), ssh::buffer_len(b.get()), text.data(), text.size());
  std::string body(text.data()), armored = "-----BEGIN SSH SIGNATURE-----\n";
  // Cuts the text into lines of 70 characters; 150 characters would give lines of 70, 70 and 10.
  for (size_t at = 0; at < body.size(); at += 70) armored += body.substr(at, 70) + "\n";
  return armored + "-----END SSH SIGNATURE-----\n";
}

// The signature blob inside an armored signature file.
std::vector<unsigned char> Unarmor(const std::string& armored) {
  std::string body;
  std::istringstream lines(armored);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("-----", 0) != 0) body += line;
  // Decoded data are shorter than their base64 text, so the text's size is enough room.
  std::vector<unsigned char> raw(body.size());
  int length = ssh::uudecode(body.c_str(), raw.data(), raw.size());
  TestBuffer b;
  ssh::buffer_append(b.get(), raw.data(), static_cast<uint32_t>(length));
  // Drops the six marker bytes and the four-byte version. The four strings skipped next are the
  // ones Armor writes between the version and the signature, so the two functions must change
  // together.
  ssh::buffer_consume(b.get(), 6 + 4);
  for (int skip = 0; skip < 4; skip++) ssh::xfree(ssh::buffer_get_string(b.get(), nullptr));
  uint32_t sigLength = 0;
  unsigned char* sig = static_cast<unsigned char*>(ssh::buffer_get_string(b.get(), &sigLength));
  std::vector<unsigned char> signature(sig, sig + sigLength);
  ssh::xfree(sig);
  return signature;
}

TEST_F(SshKeyTest, SignaturesMadeHereVerifyInSshKeygen) {
  const std::string message = "deploy acl 42\n";
  std::string data = SignedData(message, "file");
  // Signature files take no SHA-1 RSA signatures; RSA is checked through a certificate below.
  for (const ssh::KeyRecord* key : {sDsa}) {
    unsigned char* signature = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(0, ssh::key_sign(key, &signature, &length, reinterpret_cast<const unsigned char*>(data.data()),
                               static_cast<uint32_t>(data.size())));
    std::string sigPath = mDir.Path(std::string(ssh::key_type(key)) + ".sig");
    WriteFile(sigPath, Armor(key, "file", signature, length));
    // This mode checks the signature against the key inside the file and needs no list of allowed
    // signers. The message arrives on standard input, so the same signature file can be tried with
    // a second text, which must fail.
    EXPECT_EQ(0, RunCommand({"ssh-keygen", "-Y", "check-novalidate", "-n", "file", "-s", sigPath}, message).status)
        << ssh::key_type(key);
    EXPECT_NE(0, RunCommand({"ssh-keygen", "-Y", "check-novalidate", "-n", "file", "-s", sigPath}, "tampered\n").status)
        << ssh::key_type(key);
    ssh::xfree(signature);
  }
}

TEST_F(SshKeyTest, SshKeygenSignaturesVerifyHere) {
  std::string path = mDir.Path("their_dsa");
  ASSERT_EQ(0, RunCommand({"ssh-keygen", "-q", "-t", "dsa", "-m", "PEM", "-N", "", "-f", path}).status);
  Key key(ssh::key_load_private_type(ssh::KEY_DSA, path.c_str(), "", nullptr, nullptr));
  ASSERT_TRUE(key);
  const std::string message = "rollback to 41\n";
  std::string signedFile = mDir.Path("message");
  WriteFile(signedFile, message);
  // ssh-keygen leaves its signature beside the message, under the same name with .sig added.
  ASSERT_EQ(0, RunCommand({"ssh-keygen", "-Y", "sign", "-f", path, "-n", "file", signedFile}).status);
  std::vector<unsigned char> signature = Unarmor(ReadFile(signedFile + ".sig"));
  std::string data = SignedData(message, "file");
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.data());
  EXPECT_EQ(1, ssh::key_verify(key.get(), signature.data(), static_cast<uint32_t>(signature.size()), bytes,
                               static_cast<uint32_t>(data.size())));
  // The signature is intact and only the message differs by one digit, so the answer has to be 0,
  // a mismatch, and not -1.
  std::string other = SignedData("rollback to 40\n", "file");
  EXPECT_EQ(0, ssh::key_verify(key.get(), signature.data(), static_cast<uint32_t>(signature.size()),
                               reinterpret_cast<const unsigned char*>(other.data()), static_cast<uint32_t>(other.size())));
}

// A user certificate (PROTOCOL.certkeys) for key, signed here with key
// itself as the authority; ssh-keygen checks that signature when it loads one.
std::string CertificateText(const ssh::KeyRecord* key, bool spoil) {
  // All fields up to the authority's key are collected in one buffer, because the signature covers
  // exactly those bytes from the type name onward. A field added after key_sign would not be
  // covered.
  TestBuffer b;
  bool rsa = key->type == ssh::KEY_RSA;
  ssh::buffer_put_cstring(b.get(), rsa ? "ssh-rsa-cert-v01@openssh.com" : "ssh-dss-cert-v01@openssh.com");
  ssh::buffer_put_cstring(b.get(), "0123456789abcdef0123456789abcdef");
  if (rsa) {
    const BIGNUM *n, *e;
    // The numbers still belong to the key and must not be freed. OpenSSL hands out n before e,
    // while the certificate wants e first.
    RSA_get0_key(key->rsa, &n, &e, nullptr);
    ssh::buffer_put_bignum2(b.get(), e);
    ssh::buffer_put_bignum2(b.get(), n);
  } else {
    const BIGNUM *p, *q, *g, *y;
    DSA_get0_pqg(key->dsa, &p, &q, &g);
    DSA_get0_key(key->dsa, &y, nullptr);
    for (const BIGNUM* number : {p, q, g, y}) ssh::buffer_put_bignum2(b.get(), number);
  }
  ssh::buffer_put_int64(b.get(), 42);
  ssh::buffer_put_int(b.get(), 1);
  ssh::buffer_put_cstring(b.get(), "vantrel-test");
  // The names form a list inside a single string, so they are packed in a buffer of their own
  // first and then added with one outer length.
  TestBuffer principals;
  ssh::buffer_put_cstring(principals.get(), "admin");
  ssh::buffer_put_string(b.get(), ssh::buffer_ptr(principals.get()), ssh::buffer_len(principals.get()));
  // The validity runs from 0 to the largest 64-bit value, so the certificate does not depend on
  // the clock of the machine running the test.
  ssh::buffer_put_int64(b.get(), 0);
  ssh::buffer_put_int64(b.get(), ~0ULL);
  for (int empty = 0; empty < 3; empty++) ssh::buffer_put_cstring(b.get(), "");
  unsigned char* blob = nullptr;
  uint32_t blobLength = 0;
  ssh::key_to_blob(key, &blob, &blobLength);
  ssh::buffer_put_string(b.get(), blob, blobLength);
  ssh::xfree(blob);
  unsigned char* signature = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(0, ssh::key_sign(key, &signature, &length, static_cast<unsigned char*>(ssh::buffer_ptr(b.get())),
                             ssh::buffer_len(b.get())));
  // Flips one bit three bytes before the end. The length fields in front stay correct, so the
  // certificate still parses and only the check of the signature can reject it.
  if (spoil) signature[length - 3] ^= 0x10;
  ssh::buffer_put_string(b.get(), signature, length);
  ssh::xfree(signature);
  std::vector<char> text(ssh::buffer_len(b.get()) * 2 + 8);
  ssh::uuencode(static_cast<unsigned char*>(ssh::buffer_ptr(b.get())), ssh::buffer_len(b.get()), text.data(), text.size());
  return std::string(rsa ? "ssh-rsa-cert-v01@openssh.com " : "ssh-dss-cert-v01@openssh.com ") + text.data() + "\n";
}

// The intact copy must load and the spoiled one must not. Without the second case, a tool that
// skipped the signature check would pass unnoticed. This is also how RSA signatures get checked,
// which the signature file test leaves out.
TEST_F(SshKeyTest, CertificatesSignedHereLoadInSshKeygen) {
  for (const ssh::KeyRecord* key : Keys()) {
    for (bool spoil : {false, true}) {
      std::string path = mDir.Path(std::string(ssh::key_type(key)) + "-cert.pub");
      WriteFile(path, CertificateText(key, spoil));
      ssh_test::CommandResult result = RunCommand({"ssh-keygen", "-L", "-f", path});
      if (spoil) {
        EXPECT_NE(0, result.status) << ssh::key_type(key);
      } else {
        EXPECT_EQ(0, result.status) << ssh::key_type(key);
        EXPECT_NE(std::string::npos, result.output.find("Key ID: \"vantrel-test\""));
      }
    }
  }
}

// An ssh-agent of our own on a socket in the test's directory, ended when the test ends.
class Agent {
 public:
  explicit Agent(const std::string& socketPath) : mSocket(socketPath), mPid(ssh_test::LaunchAgent(socketPath)) {}
  ~Agent() {
    // kill treats 0 and -1 as whole groups of processes, so a failed launch must not reach it.
    if (mPid <= 0) return;
    kill(mPid, SIGTERM);
    // Collects the ended agent so that it does not linger as a zombie.
    waitpid(mPid, nullptr, 0);
  }
  // A copy would hold the same process id and end the agent a second time.
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // The agent's signature over data with the key of blob (request flags 0).
  std::vector<unsigned char> Sign(const unsigned char* blob, uint32_t blobLength, const std::string& data) {
    // Opens a new connection for each request. If connecting, sending, receiving or the reply's
    // type goes wrong, the returned vector is empty, and the caller has to test for that.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is held back, so the path stays terminated whatever its
    // length.
    strncpy(address.sun_path, mSocket.c_str(), sizeof address.sun_path - 1);
    std::vector<unsigned char> signature;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      TestBuffer request, reply;
      ssh::buffer_put_string(request.get(), blob, blobLength);
      ssh::buffer_put_string(request.get(), data.data(), static_cast<uint32_t>(data.size()));
      ssh::buffer_put_int(request.get(), 0);
      // The order matters: the reply holds nothing to read until ssh_msg_recv has succeeded.
      // Reading its first byte also moves the buffer on to the signature string.
      if (ssh::ssh_msg_send(fd, 13, request.get()) == 0 && ssh::ssh_msg_recv(fd, reply.get()) == 0 &&
          ssh::buffer_get_char(reply.get()) == 14) {
        uint32_t length = 0;
        unsigned char* sig = static_cast<unsigned char*>(ssh::buffer_get_string(reply.get(), &length));
        signature.assign(sig, sig + length);
        ssh::xfree(sig);
      }
    }
    close(fd);
    return signature;
  }

 private:
  std::string mSocket;
  pid_t mPid;
};

TEST_F(SshKeyTest, AgentSignaturesVerifyHere) {
  Agent agent(mDir.Path("agent.sock"));
  // ssh-add finds the agent through this variable, so it has to be set before the first RunCommand
  // below.
  setenv("SSH_AUTH_SOCK", mDir.Path("agent.sock").c_str(), 1);
  const std::string data = "exchange hash from the agent";
  for (const ssh::KeyRecord* key : Keys()) {
    std::string path = mDir.Path(std::string("agent_") + ssh::key_type(key));
    // Saved without a passphrase, so ssh-add has nothing to ask for.
    ASSERT_EQ(1, ssh::key_save_private(key, path.c_str(), "", ""));
    ASSERT_EQ(0, RunCommand({"ssh-add", path}).status) << ssh::key_type(key);
    unsigned char* blob = nullptr;
    uint32_t blobLength = 0;
    ssh::key_to_blob(key, &blob, &blobLength);
    std::vector<unsigned char> signature = agent.Sign(blob, blobLength, data);
    ssh::xfree(blob);
    ASSERT_FALSE(signature.empty()) << ssh::key_type(key);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.data());
    EXPECT_EQ(1, ssh::key_verify(key, signature.data(), static_cast<uint32_t>(signature.size()), bytes,
                                 static_cast<uint32_t>(data.size())))
        << ssh::key_type(key);
    // One changed bit at the end leaves the layout intact, so the answer is 0 and not the -1 given
    // for input that cannot be judged.
    signature[signature.size() - 1] ^= 0x01;
    EXPECT_EQ(0, ssh::key_verify(key, signature.data(), static_cast<uint32_t>(signature.size()), bytes,
                                 static_cast<uint32_t>(data.size())));
  }
  unsetenv("SSH_AUTH_SOCK");
}

// Pins down the three answers of key_verify: 1 for a match, 0 for a signature that does not fit,
// and -1 for one that cannot be examined, such as an empty one. A caller that tested just for
// nonzero would take -1 for success.
TEST_F(SshKeyTest, FlippedBytesFailVerification) {
  const unsigned char data[] = "exchange hash";
  for (const ssh::KeyRecord* key : Keys()) {
    unsigned char* signature = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(0, ssh::key_sign(key, &signature, &length, data, sizeof data));
    EXPECT_EQ(1, ssh::key_verify(key, signature, length, data, sizeof data));
    signature[length - 5] ^= 0x01;
    EXPECT_EQ(0, ssh::key_verify(key, signature, length, data, sizeof data)) << ssh::key_type(key);
    // The same XOR restores the byte, so the next failure is due to the changed data alone.
    signature[length - 5] ^= 0x01;
    unsigned char changed[sizeof data];
    memcpy(changed, data, sizeof data);
    changed[0] ^= 0x80;
    EXPECT_EQ(0, ssh::key_verify(key, signature, length, changed, sizeof changed)) << ssh::key_type(key);
    EXPECT_EQ(-1, ssh::key_verify(key, signature, 0, data, sizeof data));
    ssh::xfree(signature);
  }
}

TEST_F(SshKeyTest, CompatibilityForms) {
  const unsigned char data[] = "hash";
  // datafellows is a global that signing and verifying both consult, so the old value is kept and
  // put back for later tests.
  int saved = ssh::datafellows;
  ssh::datafellows = ssh::COMPAT_DSS_SIGNATURE | ssh::COMPAT_RSA_SIGNATURE;
  for (const ssh::KeyRecord* key : Keys()) {
    unsigned char* signature = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(0, ssh::key_sign(key, &signature, &length, data, sizeof data));
    if (key->type == ssh::KEY_DSA) {
      // The two DSA numbers take 20 bytes each, with no type name or lengths around them.
      EXPECT_EQ(40u, length);  // the bare blob
    }
    EXPECT_EQ(1, ssh::key_verify(key, signature, length, data, sizeof data));
    ssh::datafellows = 0;
    // With the flags cleared, the old form must not be accepted. Whether it fails as a mismatch or
    // as malformed is left open. The flags are set again afterwards because the next key signs
    // under them.
    EXPECT_NE(1, ssh::key_verify(key, signature, length, data, sizeof data));
    ssh::datafellows = ssh::COMPAT_DSS_SIGNATURE | ssh::COMPAT_RSA_SIGNATURE;
    ssh::xfree(signature);
  }
  ssh::datafellows = saved;
}

TEST_F(SshKeyTest, MalformedSignatures) {
  const unsigned char data[] = "hash";
  TestBuffer b;
  ssh::buffer_put_cstring(b.get(), "ssh-dss");
  // One byte more than the 40 of a DSA signature. This length ends the program with a message,
  // which FatalOf catches, while the wrong type name further down just returns -1.
  std::vector<unsigned char> part(41, 1);
  ssh::buffer_put_string(b.get(), part.data(), 41);
  EXPECT_EQ("bad sigbloblen 41 != SIGBLOB_LEN", FatalOf([&] {
              ssh::key_verify(sDsa, static_cast<unsigned char*>(ssh::buffer_ptr(b.get())), ssh::buffer_len(b.get()),
                              data, sizeof data);
            }));
  ssh::buffer_clear(b.get());
  ssh::buffer_put_cstring(b.get(), "ssh-dss");
  EXPECT_EQ(-1, ssh::key_verify(sRsa, static_cast<unsigned char*>(ssh::buffer_ptr(b.get())), ssh::buffer_len(b.get()),
                                data, sizeof data));
  // The 512-bit key signs without complaint, yet its own untouched signature gets -1 and not 1, so
  // the refusal happens on the verifying side.
  Key small(ssh::key_generate(ssh::KEY_RSA, 512));
  unsigned char* signature = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(0, ssh::key_sign(small.get(), &signature, &length, data, sizeof data));
  EXPECT_EQ(-1, ssh::key_verify(small.get(), signature, length, data, sizeof data));
  ssh::xfree(signature);
}

TEST_F(SshKeyTest, BlobsAndTextForms) {
  unsigned char* blob = nullptr;
  uint32_t length = 0;
  ASSERT_GT(ssh::key_to_blob(sRsa, &blob, &length), 0);
  std::vector<unsigned char> extended(blob, blob + length);
  // Bytes after the last number must not stop the key from being decoded.
  extended.insert(extended.end(), {1, 2, 3, 4});
  Key decoded(ssh::key_from_blob(extended.data(), static_cast<uint32_t>(extended.size())));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(1, ssh::key_equal(sRsa, decoded.get()));
  // The cuts fall at nothing at all, inside the first four-byte length, right after the type name
  // (4 + 7 = 11) and one byte before the end. Each must give null, not a partly filled key.
  for (uint32_t cut : {0u, 3u, 11u, length - 1}) EXPECT_EQ(nullptr, ssh::key_from_blob(blob, cut)) << cut;
  ssh::xfree(blob);

  TestBuffer unknown;
  ssh::buffer_put_cstring(unknown.get(), "ssh-ed25519");
  Key other(ssh::key_from_blob(static_cast<unsigned char*>(ssh::buffer_ptr(unknown.get())), ssh::buffer_len(unknown.get())));
  ASSERT_TRUE(other);
  // An unknown type name is not an error like a cut blob: it yields a key of type KEY_UNSPEC, so
  // callers have to look at the type and not just for null.
  EXPECT_EQ(ssh::KEY_UNSPEC, other->type);

  std::string line = PublicText(sDsa) + " admin@fw1";
  char* cursor = &line[0];
  Key read(ssh::key_new(ssh::KEY_UNSPEC));
  ASSERT_EQ(1, ssh::key_read(read.get(), &cursor));
  // On success the cursor stops right behind the key, with the blank and the comment left for the
  // caller.
  EXPECT_STREQ(" admin@fw1", cursor);
  EXPECT_EQ(1, ssh::key_equal(sDsa, read.get()));
  std::string mismatch = PublicText(sDsa);
  cursor = &mismatch[0];
  // A target created with a definite type accepts that type alone, whereas KEY_UNSPEC takes the
  // type from the text.
  Key rsaOnly(ssh::key_new(ssh::KEY_RSA));
  EXPECT_EQ(-1, ssh::key_read(rsaOnly.get(), &cursor));
  // Four ways to fail: no blank after the type, nothing after the blank, an unknown type, and text
  // that is not base64. The strings are copied because key_read wants a writable buffer.
  for (std::string bad : {"ssh-rsa", "ssh-rsa ", "ssh-foo AAAA", "ssh-rsa !!!!"}) {
    cursor = &bad[0];
    Key target(ssh::key_new(ssh::KEY_UNSPEC));
    EXPECT_EQ(-1, ssh::key_read(target.get(), &cursor)) << bad;
  }
}

TEST_F(SshKeyTest, ProtocolOneKeysAndSessionKeyEncryption) {
  Key rsa1(ssh::key_generate(ssh::KEY_RSA1, 1024));
  std::string text = PublicText(rsa1.get());
  // Protocol-1 text starts with the size in bits and the exponent, both in decimal, and not with a
  // type name.
  EXPECT_EQ("1024 35 ", text.substr(0, 8));
  Key read(ssh::key_new(ssh::KEY_RSA1));
  char* cursor = &text[0];
  ASSERT_EQ(1, ssh::key_read(read.get(), &cursor));
  EXPECT_EQ(1, ssh::key_equal(rsa1.get(), read.get()));
  // Taking off the 15 colons leaves 32 hex digits for the 16 bytes of MD5.
  EXPECT_EQ(32u, std::string(Take(ssh::key_fingerprint(rsa1.get(), ssh::SSH_FP_MD5, ssh::SSH_FP_HEX))).size() - 15);

  BIGNUM* session = nullptr;
  // The 32 hex digits make 16 bytes, the length expected from decryption. The first byte is not
  // zero, which matters because a big number drops leading zeros and would come back shorter.
  BN_hex2bn(&session, "f0112233445566778899aabbccddeeff");
  BIGNUM* sealed = BN_new();
  BIGNUM* opened = BN_new();
  ssh::rsa_public_encrypt(sealed, session, rsa1->rsa);
  EXPECT_EQ(16, ssh::rsa_private_decrypt(opened, sealed, rsa1->rsa));
  EXPECT_EQ(0, BN_cmp(session, opened));
  BN_free(session);
  BN_free(sealed);
  BN_free(opened);
}

// Short and long names map to the same type, and an unknown name gives 3. A list for protocol 2 is
// refused as a whole when it holds a protocol-1 name or is empty.
TEST(SshKeyNames, TypesAndLists) {
  struct Case {
    const char* name;
    int type;
  } cases[] = {{"rsa1", 0}, {"rsa", 1}, {"ssh-rsa", 1}, {"dsa", 2}, {"ssh-dss", 2}, {"ssh-ed25519", 3}};
  for (const Case& c : cases) EXPECT_EQ(c.type, ssh::key_type_from_name(c.name)) << c.name;
  EXPECT_EQ(1, ssh::key_names_valid2("ssh-rsa,ssh-dss"));
  EXPECT_EQ(0, ssh::key_names_valid2("ssh-rsa,rsa1"));
  EXPECT_EQ(0, ssh::key_names_valid2(""));
  EXPECT_EQ("key_new: bad key type 9", FatalOf([] { ssh::key_new(9); }));
  // Null is fatal here, unlike with free, so callers must check before releasing a key that may be
  // missing.
  EXPECT_EQ("key_free: key is NULL", FatalOf([] { ssh::key_free(nullptr); }));
}

}  // namespace
