/*
 * Drives the client's connection, key exchange and login code against a real sshd, and checks both
 * the outcome and the debug log. The SshLoginTest tests share one server, and each starts with a
 * known-hosts file of its own; they fill in LoginSettings and usually pass them to LoggedRun,
 * which collects the log of the run. A test that relaunches the server with other options has to
 * bring the usual ones back, since later tests use the same server. The remaining tests need no
 * sshd: they answer the host-key question from the stored password, or call ssh_connect with plain
 * listeners and a proxy program.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <vector>
#include <memory>
#include <sstream>

#include "SshTestSupport.h"
#include "SshdServer.h"
#include "ssh/kex.h"
#include "ssh/log.h"
#include "ssh/misc.h"
#include "ssh/options.h"
#include "ssh/packet.h"
#include "ssh/hostbased.h"
#include "ssh/sshconnect.h"

namespace {

using ssh_test::LoginRun;
using ssh_test::LoginSettings;
using ssh_test::SshdServer;

class SshLoginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gServer = new SshdServer();
    // An empty text means that the server is up. Otherwise it holds the reason with which SetUp
    // skips the tests.
    gSkipReason = gServer->Start();
  }
  static void TearDownTestSuite() {
    delete gServer;
    gServer = nullptr;
  }
  void SetUp() override {
    if (!gSkipReason.empty()) GTEST_SKIP() << gSkipReason;
    mKnownHosts = gServer->Dir() + "/known_hosts_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Slashes in the file name become underscores, because they would name directories that do not
    // exist. The slash that joins directory and name sits at index Dir().size(), and the strict
    // comparison keeps it.
    for (char& c : mKnownHosts)
      if (c == '/' && &c > &mKnownHosts[gServer->Dir().size()]) c = '_';
    // An entry left by an earlier run would make the server a known or a changed host from the
    // start.
    unlink(mKnownHosts.c_str());
  }

  LoginSettings Settings() {
    LoginSettings settings;
    settings.knownHosts = mKnownHosts;
    return settings;
  }

  // The run's log at debug level, and its outcome.
  std::string LoggedRun(const LoginSettings& settings, ssh::RunOutcome* outcome,
                        const std::function<void()>& after = nullptr) {
    ssh_test::StderrCapture capture;
    // The lines the tests search for are debug messages, so the level has to be raised before the
    // run starts.
    ssh::log_init("ssh", ssh::SYSLOG_LEVEL_DEBUG3);
    *outcome = LoginRun(settings, after);
    // Quiet again while the capture still exists, so that later runs in this process do not print
    // debug lines.
    ssh::log_init("ssh", ssh::SYSLOG_LEVEL_QUIET);
    return capture.Text();
  }

  std::string ReadFile(const std::string& name) {
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static SshdServer* gServer;
  static std::string gSkipReason;
  std::string mKnownHosts;
};

SshdServer* SshLoginTest::gServer = nullptr;
std::string SshLoginTest::gSkipReason;

TEST_F(SshLoginTest, LogsInWithEveryCipherMacAndHostKeyAlgorithm) {
  struct Case {
    const char* cipher;
    const char* mac;
    const char* hostKey;
  };
  // The rows pair the algorithms and do not cross them: eight logins are enough for each one to be
  // negotiated at least once.
  const Case cases[] = {
      {"3des-cbc", "hmac-sha1", "ssh-rsa"},       {"aes128-cbc", "hmac-sha1", "ssh-rsa"},
      {"aes192-cbc", "hmac-md5", "ssh-rsa"},      {"aes256-cbc", "hmac-md5-96", "ssh-rsa"},
      {"aes128-ctr", "hmac-sha1-96", "ssh-rsa"},  {"aes192-ctr", "hmac-md5", "ssh-dss"},
      {"aes256-ctr", "hmac-sha1", "ssh-dss"},
      // Transport packets are whole cipher blocks, so UMAC sees lengths that end on its own 32-byte blocks.
      {"aes128-ctr", "umac-64@openssh.com", "ssh-rsa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cipher) + " " + c.mac + " " + c.hostKey);
    // A key of another type recorded for the host would count as a changed key.
    unlink(mKnownHosts.c_str());
    LoginSettings settings = Settings();
    settings.ciphers = c.cipher;
    settings.macs = c.mac;
    settings.hostKeyAlgorithms = c.hostKey;
    ssh::RunOutcome outcome;
    std::string log = LoggedRun(settings, &outcome);
    EXPECT_TRUE(outcome.finished) << outcome.message << log;
    // Both directions are expected to use the same cipher and MAC, and the last word says that no
    // compression was agreed.
    std::string negotiated = std::string(c.cipher) + " " + c.mac + " none";
    EXPECT_NE(std::string::npos, log.find("kex: client->server " + negotiated)) << log;
    EXPECT_NE(std::string::npos, log.find("kex: server->client " + negotiated));
    EXPECT_NE(std::string::npos, log.find("Authentication succeeded (keyboard-interactive)."));
  }
}

TEST_F(SshLoginTest, LogsInWithEveryKeyExchangeMethod) {
  struct Case {
    const char* method;
    const char* sentLine;
  };
  // Both fixed groups log the same line, so the server's option decides which of them is used.
  // With group exchange the client asks for a size, given as minimum, preferred and maximum.
  const Case cases[] = {
      {"diffie-hellman-group1-sha1", "sending SSH2_MSG_KEXDH_INIT"},
      {"diffie-hellman-group14-sha1", "sending SSH2_MSG_KEXDH_INIT"},
      {"diffie-hellman-group-exchange-sha1", "SSH2_MSG_KEX_DH_GEX_REQUEST(1024<2048<8192) sent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // The server is started again with this method as its only one, so the login cannot succeed
    // through another. Launch returns an empty text on success.
    ASSERT_EQ("", gServer->Launch(std::string("KexAlgorithms=") + c.method));
    LoginSettings settings = Settings();
    settings.ciphers = "aes128-cbc";
    settings.macs = "hmac-sha1";
    ssh::RunOutcome outcome;
    std::string log = LoggedRun(settings, &outcome);
    EXPECT_TRUE(outcome.finished) << outcome.message;
    EXPECT_NE(std::string::npos, log.find(c.sentLine)) << log;
  }
  // Back to the usual options for the tests that follow on the same server.
  ASSERT_EQ("", gServer->Launch(""));
}

TEST_F(SshLoginTest, PasswordAloneLogsInAndAWrongPasswordIsRefused) {
  LoginSettings settings = Settings();
  // With keyboard-interactive off, the same password has to go through the plain password method.
  settings.keyboardInteractive = 0;
  ssh::RunOutcome outcome;
  std::string log = LoggedRun(settings, &outcome);
  EXPECT_TRUE(outcome.finished) << outcome.message;
  EXPECT_NE(std::string::npos, log.find("Authentication succeeded (password)."));

  // Both ways of sending a password are refused in turn: first the password method with
  // keyboard-interactive off, then with it on.
  for (int kbdint : {0, 1}) {
    SCOPED_TRACE(kbdint);
    settings.keyboardInteractive = kbdint;
    settings.password = "wrong-Pa55word";
    log = LoggedRun(settings, &outcome);
    EXPECT_FALSE(outcome.finished);
    // Position 0 means that the message starts with this text; the list of methods after the
    // bracket is left open.
    EXPECT_EQ(0u, outcome.message.find("Permission denied (")) << outcome.message;
    EXPECT_EQ(std::string::npos, log.find("wrong-Pa55word")) << "the password reached the log";
  }
}

// The next message other than the server's own global requests (its host-key
// announcement, which wants no reply).
int ReadSkippingGlobalRequests() {
  for (;;) {
    int type = ssh::packet_read();
    if (type != 80) return type;
  }
}

TEST_F(SshLoginTest, RekeysForcedByASmallByteLimitKeepTheConnectionWorking) {
  LoginSettings settings = Settings();
  settings.ciphers = "aes128-ctr";
  settings.macs = "hmac-sha1";
  // The limit is 32768 bytes and a round sends a little over 4000, so it is reached after about
  // nine rounds. Forty rounds leave room for about four exchanges, and the test asks for at least
  // three.
  settings.rekeyLimit = 32 * 1024;
  int rekeys = 0;
  std::string reply;
  ssh::RunOutcome outcome;
  std::string log = LoggedRun(settings, &outcome, [&] {
    for (int round = 0; round < 40; round++) {
      ssh::packet_send_ignore(4000);
      ssh::packet_send();
      // Checked after every send, so an exchange starts as soon as the limit is passed and before
      // more data goes out.
      if (!ssh::packet_need_rekeying()) continue;
      ssh::kex_send_kexinit(ssh::xxx_kex);
      // Waits for the server's side of the exchange. The type is not looked at: the message is
      // taken as the server's KEXINIT and goes to the handler in the next call, so no other read
      // may come between.
      ReadSkippingGlobalRequests();
      ssh::kex_input_kexinit(ssh::SSH2_MSG_KEXINIT, 0, ssh::xxx_kex);
      rekeys++;
    }
    // A global request the server must answer, under the newest keys.
    ssh::packet_start(80);
    ssh::packet_put_cstring("keepalive@openssh.com");
    // Asks for a reply. Without this flag the server could stay silent and the read below would
    // wait.
    ssh::packet_put_char(1);
    ssh::packet_send();
    // Stored as text so that an empty reply stands for a run that never got here. A number shows
    // that a message sent and one received after the last exchange both passed under the new keys.
    reply = std::to_string(ReadSkippingGlobalRequests());
  });
  EXPECT_TRUE(outcome.finished) << outcome.message;
  EXPECT_GE(rekeys, 3) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
  EXPECT_EQ("82", reply) << "request failure expected";
  EXPECT_NE(std::string::npos, log.find("set_newkeys: rekeying"));
}

TEST_F(SshLoginTest, ANewHostIsRecordedPlainOrHashedAndKnownNextTime) {
  for (int hashed : {0, 1}) {
    SCOPED_TRACE(hashed);
    // The second round must meet an unknown host again, or the hashed form would not be written.
    unlink(mKnownHosts.c_str());
    LoginSettings settings = Settings();
    settings.hostKeyAlgorithms = "ssh-rsa";
    settings.hashKnownHosts = hashed;
    ssh::RunOutcome outcome;
    LoggedRun(settings, &outcome);
    EXPECT_TRUE(outcome.finished) << outcome.message;
    std::string recorded = ReadFile(mKnownHosts);
    std::string pub = ReadFile(gServer->HostKeyPub("rsa"));
    // Cuts the public key file at its second space, which leaves the type and the key without the
    // comment. If there is no second space, the whole text is used.
    std::string keyText = pub.substr(0, pub.find(' ', pub.find(' ') + 1));
    EXPECT_NE(std::string::npos, recorded.find(keyText)) << recorded;
    // A hashed entry starts with |1| and must not show the address; a plain one starts with
    // address and port. Hence each search must give position 0 in one mode and no match in the
    // other.
    EXPECT_EQ(hashed ? 0u : std::string::npos, recorded.find("|1|")) << recorded;
    EXPECT_EQ(hashed ? std::string::npos : 0u, recorded.find("[127.0.0.1]:2222 ")) << recorded;
    // The same settings again, now with the entry in place. The host must be recognised and the
    // file stay as it was.
    std::string log = LoggedRun(settings, &outcome);
    EXPECT_TRUE(outcome.finished) << outcome.message;
    EXPECT_NE(std::string::npos, log.find("is known and matches the RSA host key")) << log;
    EXPECT_EQ(recorded, ReadFile(mKnownHosts)) << "a known host is not added again";
  }
}

TEST_F(SshLoginTest, KnownHostLinesWrittenByOthersMatch) {
  std::string pub = ReadFile(gServer->HostKeyPub("rsa"));
  struct Case {
    const char* hostField;
    bool hashWithKeygen;
    const char* logged;
  };
  // The last two entries carry no port although the server is reached on 2222. They match only by
  // the address alone, which the log reports differently; the last one also needs the list and the
  // wildcard to be understood.
  const Case cases[] = {
      {"[127.0.0.1]:2222", false, "is known and matches the RSA host key"},
      {"[127.0.0.1]:2222", true, "is known and matches the RSA host key"},
      {"127.0.0.1", false, "found matching key w/out port"},
      {"other,127.0.0.*", false, "found matching key w/out port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostField);
    {
      // The enclosing block closes the stream, so the file is complete on disk before ssh-keygen
      // or the client reads it. The key text brings its own line end.
      std::ofstream out(mKnownHosts, std::ios::trunc);
      out << "# a comment line\n" << c.hostField << " " << pub;
    }
    if (c.hashWithKeygen) {
      ASSERT_EQ(0, ssh_test::RunCommand({"ssh-keygen", "-q", "-H", "-f", mKnownHosts}).status);
    }
    // Read after the hashing, which rewrites the file, so that the comparison at the end covers
    // only what the login did.
    std::string before = ReadFile(mKnownHosts);
    LoginSettings settings = Settings();
    settings.hostKeyAlgorithms = "ssh-rsa";
    ssh::RunOutcome outcome;
    std::string log = LoggedRun(settings, &outcome);
    EXPECT_TRUE(outcome.finished) << outcome.message;
    EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
    EXPECT_EQ(before, ReadFile(mKnownHosts));
  }
}

TEST_F(SshLoginTest, AChangedHostKeySwitchesOffPasswordLogins) {
  std::string otherKey = gServer->Dir() + "/other_rsa";
  // ssh-keygen asks before it overwrites a key, so a file left over from before has to go first.
  unlink(otherKey.c_str());
  ASSERT_EQ(0, ssh_test::RunCommand({"ssh-keygen", "-q", "-t", "rsa", "-N", "", "-f", otherKey}).status);
  {
    std::ofstream out(mKnownHosts, std::ios::trunc);
    // A valid key of the same type, but not the server's, under the server's own address: to the
    // client this looks like a host whose key has changed.
    out << "[127.0.0.1]:2222 " << ReadFile(otherKey + ".pub");
  }
  LoginSettings settings = Settings();
  settings.hostKeyAlgorithms = "ssh-rsa";
  ssh::RunOutcome outcome;
  std::string log = LoggedRun(settings, &outcome);
  // The run does not stop at the key. It goes on to authentication, where password and
  // keyboard-interactive are both switched off, and so ends with the refusal checked next.
  EXPECT_FALSE(outcome.finished);
  EXPECT_EQ(0u, outcome.message.find("Permission denied (")) << outcome.message;
  for (const char* line : {"@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @",
                           "Offending key in " , "Password authentication is disabled to avoid man-in-the-middle attacks.",
                           "Keyboard-interactive authentication is disabled to avoid man-in-the-middle attacks."})
    EXPECT_NE(std::string::npos, log.find(line)) << line;
  EXPECT_EQ(std::string::npos, log.find("Permanently added")) << "a changed key is not recorded";
}

TEST_F(SshLoginTest, PublicKeyLoginsFromAFileAndThroughTheAgent) {
  struct Case {
    const char* type;
    bool offerPublic;
    bool throughAgent;
  };
  // Three ways to the same login: signing at once with the key file, offering the public key first
  // and signing when the server accepts it, and offering a key that only the agent can sign with.
  const Case cases[] = {{"rsa", false, false}, {"dsa", true, false}, {"rsa", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.offerPublic ? " offered" : "") + (c.throughAgent ? " agent" : ""));
    std::string key = gServer->Dir() + "/user_" + c.type;
    unlink(key.c_str());
    unlink((key + ".pub").c_str());
    ASSERT_EQ(0, ssh_test::RunCommand({"ssh-keygen", "-q", "-t", c.type, "-m", "PEM", "-N", "", "-f", key}).status);
    { std::ofstream(gServer->Dir() + "/authorized_keys", std::ios::trunc) << ReadFile(key + ".pub"); }
    // Stays at -1 when no agent is used. The check for a positive value before kill is essential,
    // because kill with -1 signals every process the caller may reach.
    pid_t agent = -1;
    std::string agentSocket = gServer->Dir() + "/agent.sock";
    if (c.throughAgent) {
      // The agent is started while the private key file still exists, since that file is removed a
      // few lines below.
      agent = ssh_test::StartAgent(agentSocket, key);
      ASSERT_GT(agent, 0);
      setenv("SSH_AUTH_SOCK", agentSocket.c_str(), 1);
      // Only the agent can sign: the private key file goes, its .pub stays.
      unlink(key.c_str());
    }
    LoginSettings settings = Settings();
    settings.identityFile = key;
    settings.offerPublic = c.offerPublic;
    ssh::RunOutcome outcome;
    std::string log = LoggedRun(settings, &outcome);
    if (agent > 0) {
      unsetenv("SSH_AUTH_SOCK");
      kill(agent, SIGTERM);
      waitpid(agent, nullptr, 0);
    }
    EXPECT_TRUE(outcome.finished) << outcome.message << log;
    EXPECT_NE(std::string::npos, log.find("Authentication succeeded (publickey).")) << log;
    // The server's acceptance is logged only when the public key was offered ahead of the
    // signature, so the line must be missing in the first case.
    EXPECT_EQ(c.offerPublic, log.find("Server accepts key: pkalg") != std::string::npos);
  }
}

// Host-based logins: the test account trusts root on localhost (.shosts) and
// knows the client's host keys; each case signs in process or through the
// stand-in signer program.
TEST_F(SshLoginTest, HostBasedLoginsSignInProcessOrThroughTheSigner) {
  const std::string home = gServer->Dir() + "/home";
  ASSERT_EQ(0, mkdir(home.c_str(), 0755));
  ASSERT_EQ(0, mkdir((home + "/.ssh").c_str(), 0755));
  // Collects the client's two host keys under the name localhost for the server side. The stranger
  // key made further down is not added, and that is why it is refused.
  std::string known;
  for (const char* type : {"rsa", "dsa"}) {
    std::string key = gServer->Dir() + "/client_" + type;
    ASSERT_EQ(0, ssh_test::RunCommand({"ssh-keygen", "-q", "-t", type, "-m", "PEM", "-N", "", "-f", key}).status);
    known += "localhost " + ReadFile(key + ".pub");
  }
  std::ofstream(home + "/.ssh/known_hosts") << known;
  std::ofstream(home + "/.shosts") << "localhost " << getpwuid(getuid())->pw_name << "\n";
  // The account and the server go back to their usual selves however the test ends.
  struct HostBasedServer {
    // The constructor changes the account's home directory and the destructor undoes it, then
    // starts the server with its usual options. Being a local object, it also does this when an
    // ASSERT leaves the test early.
    HostBasedServer(SshdServer* server, const std::string& home) : mServer(server), mHomeSet(SetHome(home)) {}
    ~HostBasedServer() {
      SetHome("/nonexistent");
      mServer->Launch("");
    }
    // Other suites add accounts meanwhile; usermod refuses while they hold
    // the account files' lock, so it is tried again for a while.
    static bool SetHome(const std::string& home) {
      // Up to 100 tries with a tenth of a second between them, so at least ten seconds pass before
      // it gives up.
      for (int i = 0; i < 100; i++) {
        if (ssh_test::RunCommand({"usermod", "-d", home, SshdServer::kUser}).status == 0) return true;
        usleep(100 * 1000);
      }
      return false;
    }
    SshdServer* mServer;
    bool mHomeSet;
  } hostBasedServer(gServer, home);
  // ASSERT needs a function without a return value and cannot be used in a constructor, so the
  // result is kept in the object and checked here.
  ASSERT_TRUE(hostBasedServer.mHomeSet);
  // The two key types are added to the server's accepted list because the client keys made above
  // are of these types, and IgnoreRhosts=no makes the server read the .shosts file written above.
  ASSERT_EQ("", gServer->Launch("HostbasedAuthentication=yes", {"HostbasedAcceptedAlgorithms=+ssh-rsa,ssh-dss",
                                                                "HostbasedUsesNameFromPacketOnly=yes",
                                                                "IgnoreRhosts=no", "LogLevel=QUIET"}));
  std::string stranger = gServer->Dir() + "/stranger_host_rsa";
  ASSERT_EQ(0, ssh_test::RunCommand({"ssh-keygen", "-q", "-t", "rsa", "-m", "PEM", "-N", "", "-f", stranger}).status);
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // private key files, or public ones for the signer
    // Nonzero when the keys are public only and the signature has to come from the signer program;
    // zero when they are private keys used in process.
    int external;
    const char* signer;
    bool finished;
    const char* logged;
  };
  const std::string dir = gServer->Dir();
  const Case cases[] = {
      {"rsa key signs in process", {dir + "/client_rsa"}, 0, nullptr, true, "Authentication succeeded (hostbased)."},
      {"dsa key through the signer", {dir + "/client_dsa.pub"}, 1, VANTREL_KEYSIGN_STUB, true,
       "ssh_keysign called"},
      {"an unknown key, then a known one", {stranger, dir + "/client_rsa"}, 0, nullptr, true,
       "Authentication succeeded (hostbased)."},
      {"no signer installed", {dir + "/client_rsa.pub"}, 1, "/nonexistent/ssh-keysign", false,
       "ssh_keysign: no installed"},
      {"an unknown key alone", {stranger}, 0, nullptr, false, "No more client hostkeys for hostbased authentication."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ssh::KeyRecord*> keys;
    for (const std::string& file : c.keys)
      keys.push_back(c.external ? ssh::key_load_public(file.c_str(), nullptr)
                                : ssh::key_load_private(file.c_str(), "", nullptr));
    // Points straight into the vector, so the vector must not grow from here on. Entries that the
    // run takes over show up as null in the loop at the end.
    ssh::Sensitive hostKeys = {keys.data(), static_cast<int>(keys.size()), c.external};
    ssh::ssh_keysign_set_program(c.signer);
    // Names the private half of the dsa key whose public half is given in the signer case.
    setenv("VANTREL_KEYSIGN_KEY", (dir + "/client_dsa").c_str(), 1);
    LoginSettings settings = Settings();
    settings.hostKeys = &hostKeys;
    ssh::RunOutcome outcome;
    std::string log = LoggedRun(settings, &outcome);
    EXPECT_EQ(c.finished, outcome.finished) << outcome.message << log;
    if (!c.finished) {
      EXPECT_EQ(0u, outcome.message.find("Permission denied (")) << outcome.message;
    }
    EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
    EXPECT_NE(std::string::npos, log.find("userauth_hostbased: chost localhost.")) << log;
    // The run took (and freed) the keys it used; the rest are still the record's.
    for (ssh::KeyRecord* key : keys)
      if (key != nullptr) ssh::key_free(key);
  }
  unsetenv("VANTREL_KEYSIGN_KEY");
  ssh::ssh_keysign_set_program(nullptr);
}

// F_GETFD fails on a number that is not open, so counting the successes gives the number of open
// descriptors. Only the numbers below 1024 are looked at.
int OpenDescriptors() {
  int count = 0;
  for (int fd = 0; fd < 1024; fd++)
    if (fcntl(fd, F_GETFD) != -1) count++;
  return count;
}

// A run that ends through fatal during public-key authentication leaves no
// identity and no agent connection behind.
TEST_F(SshLoginTest, ARefusedPublicKeyRunReleasesItsIdentitiesAndAgent) {
  std::string key = gServer->Dir() + "/stranger_rsa";
  unlink(key.c_str());
  unlink((key + ".pub").c_str());
  ASSERT_EQ(0, ssh_test::RunCommand({"ssh-keygen", "-q", "-t", "rsa", "-m", "PEM", "-N", "", "-f", key}).status);
  std::string agentSocket = gServer->Dir() + "/agent-refused.sock";
  // The agent holds the very key that is refused, so the run has a reason to connect to it.
  pid_t agent = ssh_test::StartAgent(agentSocket, key);
  ASSERT_GT(agent, 0);
  setenv("SSH_AUTH_SOCK", agentSocket.c_str(), 1);
  { std::ofstream(gServer->Dir() + "/authorized_keys", std::ios::trunc) << "\n"; }
  LoginSettings settings = Settings();
  settings.identityFile = key;
  settings.offerPublic = true;
  // Taken after the agent and the settings are ready, so that only the run itself lies between the
  // two counts. A connection left open would make the second one larger.
  int before = OpenDescriptors();
  ssh::RunOutcome outcome = LoginRun(settings);
  int after = OpenDescriptors();
  unsetenv("SSH_AUTH_SOCK");
  kill(agent, SIGTERM);
  waitpid(agent, nullptr, 0);
  EXPECT_FALSE(outcome.finished);
  EXPECT_EQ(0u, outcome.message.find("Permission denied (")) << outcome.message;
  EXPECT_EQ(before, after) << "the agent connection was closed with the run";
  EXPECT_EQ(nullptr, ssh::options.identity_keys[0]) << "the identity went to the run and was freed with it";
}

// Every answer to a question is the run's password: anything but yes is no,
// and the question is never asked again.
TEST(SshHostKeyQuestion, AnythingButYesIsNo) {
  // "Yes-and-more" counts as yes and "y" does not: the first three letters decide, whatever their
  // case.
  const struct {
    const char* password;
    int answer;
  } cases[] = {{"yes", 1}, {"Yes-and-more", 1}, {"no", 0}, {"", 0}, {"hunter2", 0}, {"y", 0}};
  ssh::initialize_options(&ssh::options);
  // Must be off for the table, because in batch mode the answer is no without regard to the
  // password, as the last check shows.
  ssh::options.batch_mode = 0;
  for (const auto& c : cases) {
    ssh::gPassPhrase = ssh::xstrdup(c.password);
    EXPECT_EQ(c.answer, ssh::confirm("Are you sure you want to continue connecting (yes/no)? ")) << c.password;
  }
  ssh::options.batch_mode = 1;
  ssh::gPassPhrase = ssh::xstrdup("yes");
  EXPECT_EQ(0, ssh::confirm("question")) << "batch mode answers no";
}

}  // namespace

namespace {

// A loopback listener on a port of its own; backlog 0 lets it take one
// connection that nobody accepts, after which new ones get no answer.
class Listener {
 public:
  explicit Listener(int backlog = 8) {
    mFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(mFd, backlog);
    // The port was left at zero in bind, so the system chose a free one. getsockname writes it
    // into the same structure, from where it is kept in host byte order.
    socklen_t length = sizeof address;
    getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length);
    mPort = ntohs(address.sin_port);
  }
  ~Listener() { close(mFd); }
  uint16_t Port() const { return mPort; }
  int Fd() const { return mFd; }

 private:
  int mFd;
  uint16_t mPort;
};

// Clears what an earlier run left in the global connection and options. Options of a test's own
// have to be set after this call, which would reset them.
void PrepareConnect() {
  ssh::packet_close();
  ssh::initialize_options(&ssh::options);
  ssh::fill_default_options(&ssh::options);
}

TEST(SshConnect, AConnectTimeOutGivesUpOnAServerThatDoesNotAnswer) {
  PrepareConnect();
  Listener full(0);
  std::vector<int> waiting;
  // Fill the accept queue; the connection after these gets no answer.
  for (int i = 0; i < 3; i++) {
    // Non-blocking, because the connections that find the queue full would otherwise hold up the
    // test itself.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(full.Port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    waiting.push_back(fd);
  }
  // Gives the system time to finish the first handshake, so that the queue is really full before
  // the timed attempt begins.
  usleep(100 * 1000);
  ssh::options.connect_timeout = 1;
  // Starts as success, so the -1 expected below can only come from ssh_connect.
  int result = 0;
  double started = ssh::now_seconds();
  ssh_test::StderrCapture capture;
  ssh::log_init("ssh", ssh::SYSLOG_LEVEL_DEBUG1);
  ssh::RunOutcome outcome = ssh::RunClient([&] {
    sockaddr_storage address = {};
    result = ssh::ssh_connect("127.0.0.1", &address, full.Port(), AF_INET, 1, 0, nullptr);
  });
  ssh::log_init("ssh", ssh::SYSLOG_LEVEL_QUIET);
  std::string log = capture.Text();
  // Running out of time is reported by the return value: the body still finishes and no fatal
  // error ends the run.
  EXPECT_TRUE(outcome.finished) << outcome.message;
  EXPECT_EQ(-1, result);
  // One second is allowed for connecting and the rest is slack for a busy machine. Without the
  // option the system would keep trying far longer.
  EXPECT_LT(ssh::now_seconds() - started, 5.0);
  EXPECT_NE(std::string::npos, log.find("Connection timed out")) << log;
  for (int fd : waiting) close(fd);

  // With time to spare, a listening server is reached as before.
  Listener open;
  // Declared outside the body because the address that ssh_connect fills in is checked after the
  // run.
  sockaddr_storage address = {};
  outcome = ssh::RunClient([&] {
    result = ssh::ssh_connect("127.0.0.1", &address, open.Port(), AF_INET, 1, 0, nullptr);
  });
  EXPECT_EQ(0, result) << outcome.message;
  EXPECT_EQ(open.Port(), ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port));
  ssh::packet_close();
}

TEST(SshConnect, APrivilegedRunConnectsFromAReservedPort) {
  if (geteuid() != 0) GTEST_SKIP() << "reserved ports need root";
  PrepareConnect();
  Listener server;
  int result = -1;
  ssh::RunOutcome outcome = ssh::RunClient([&] {
    sockaddr_storage address = {};
    result = ssh::ssh_connect("127.0.0.1", &address, server.Port(), AF_INET, 1, /*needpriv=*/1, nullptr);
  });
  ASSERT_EQ(0, result) << outcome.message;
  sockaddr_in peer = {};
  socklen_t length = sizeof peer;
  // Accepting after the connect works without a second thread, since the system completes the
  // handshake while the connection waits in the queue.
  int accepted = accept(server.Fd(), reinterpret_cast<sockaddr*>(&peer), &length);
  ASSERT_GE(accepted, 0);
  // The port seen by the server must lie between 512 and 1023, the upper part of the range
  // reserved for root.
  EXPECT_LT(ntohs(peer.sin_port), IPPORT_RESERVED);
  EXPECT_GE(ntohs(peer.sin_port), 512);
  close(accepted);
  ssh::packet_close();
}

// The proxy command runs as an argument vector: a host name full of shell
// syntax reaches the program as one plain argument.
TEST(SshConnect, AProxyCommandRunsWithoutAShell) {
  PrepareConnect();
  char dir[] = "/tmp/vantrel-proxy-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string marker = std::string(dir) + "/touched";
  const std::string host = "web1;touch " + marker + ";$(touch " + marker + ")";
  // %h and %p stand for host and port, and %% for one percent sign. The tab and the double space
  // only separate arguments; echo joins them with single spaces, hence " 2201 100%" in the
  // expected line.
  ssh::options.proxy_command = ssh::xstrdup("/bin/echo SSH-2.0-%h\t%p  100%%");
  std::string line;
  ssh::RunOutcome outcome = ssh::RunClient([&] {
    sockaddr_storage address = {};
    ASSERT_EQ(0, ssh::ssh_connect(host.c_str(), &address, 2201, AF_INET, 1, 0, ssh::options.proxy_command));
    // Reads byte by byte until echo exits and closes its end, so line holds the whole output.
    char c;
    while (read(ssh::packet_get_connection_in(), &c, 1) == 1) line += c;
  });
  EXPECT_TRUE(outcome.finished) << outcome.message;
  EXPECT_EQ("SSH-2.0-" + host + " 2201 100%\n", line);
  EXPECT_NE(0, access(marker.c_str(), F_OK)) << "no shell ran the host name";
  int status = -1;
  // Collects the finished program. The matching pid shows that the stored one really belongs to a
  // child of this process, and status 0 that echo ran normally.
  EXPECT_EQ(ssh::proxy_command_pid, waitpid(ssh::proxy_command_pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ssh::packet_close();
  // rmdir removes only an empty directory, which this one is as long as the marker was never
  // created.
  rmdir(dir);
}

}  // namespace
