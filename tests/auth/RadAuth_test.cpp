/*
 * Tests RADIUS logins from the parsing of a server setting up to a master process that keeps
 * sessions. Logins run against a freeradius server with the users listed below, or against a fake
 * peer that answers in a chosen way, usually a faulty one. A login asks the servers named in the
 * RadServer keys and keeps certain attributes of the accept; the rights check then decides from
 * those attributes. The server keys must be set before the login, or before the master is forked,
 * since the child works with the settings it was started with.
 */
#include "auth/RadAuth.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>

#include "auth/AuthMaster.h"
#include "base/AuthSettings.h"
#include "base/WebUser.h"
#include "base/cpConfig.h"
#include "base/cpStringArray.h"
#include "tests/auth/AuthTest.h"
#include "tests/auth/RadiusPeer.h"

namespace {

// The password is hidden in blocks of 16 bytes, so 40 characters are filled up to 48.
const std::string kLongPassword(40, 'L');  // three blocks of the hidden password

// Users of the freeradius peer.
std::string Users() {
  return "alice Cleartext-Password := \"wonder\"\n"
         "\tCisco-AVPair = \"shell:priv-lvl=15\",\n"
         "\tCisco-AVPair = \"allowcmds=read,write\"\n"
         "bob Cleartext-Password := \"builder\"\n"
         "\tCallback-Id = \"555-0100\"\n"
         "carol Cleartext-Password := \"plain\"\n"
         "eve Cleartext-Password := \"mask\"\n"
         "\tUser-Name := \"mallory\"\n"
         "long Cleartext-Password := \"" + kLongPassword + "\"\n"
         "chal Cleartext-Password := \"x\"\n";
}

// Builds a key in the form ParseRadServer takes: host, colon, port, a blank and the secret. The
// quotes around the default secret are taken off again by the parser.
std::string ServerValue(int port, const std::string& secret = std::string("'") + kRadiusSecret + "'") {
  return "127.0.0.1:" + std::to_string(port) + " " + secret;
}

// Keeps gAuthConfig as it was; each test sets its RadServer keys.
class RadiusTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    mSaved = *gAuthConfig;
    // Emptied up to 11, one more than the client reads, because a test below sets that key.
    // Servers of the surrounding configuration thus stay out of the tests.
    for (int n = 1; n <= 11; ++n) gAuthConfig->SetConfigValueWithPrefix("RadServer", n, "");
    // One second for each try keeps the tests with silent or faulty peers short.
    gAuthConfig->SetConfigValue("RadTimeout", "1");
  }
  void TearDown() override { *gAuthConfig = mSaved; }

  void StartFreeRadius() {
    mPeer = std::make_unique<FreeRadiusPeer>(mDir, kRadiusSecret, Users());
    ASSERT_TRUE(mPeer->Running()) << mPeer->Output();
    gAuthConfig->SetConfigValue("RadServer1", ServerValue(mPeer->Port()));
  }

  // Whether the login is accepted, with the kept attributes joined by "|".
  static bool Login(const char* login, const char* password, std::string& kept) {
    cpStringArray attributes;
    bool accepted = RadCheckAuthentication(login, password, attributes);
    kept = Joined(attributes, "|");
    return accepted;
  }

  cpConfig mSaved;
  std::unique_ptr<FreeRadiusPeer> mPeer;
};

TEST(RadServerKey, ValuesSplitIntoHostPortAndSecret) {
  // A port that is absent or out of range, such as 70000 or -1, becomes 0, and a second colon ends
  // the number. Quotes come off only as a matching pair around the secret: 'open, a single ' and
  // 'mixed" keep theirs.
  const struct {
    const char* value;
    const char* host;
    int port;
    const char* secret;
  } cases[] = {
      {"192.0.2.7 s3cret", "192.0.2.7", 0, "s3cret"},
      {"radius.example:1645 'two words'", "radius.example", 1645, "two words"},
      {"radius.example:1645\t \"two words\"  ", "radius.example", 1645, "two words"},
      {"h:70000 s", "h", 0, "s"},
      {"h:-1 s", "h", 0, "s"},
      {"h:1812:9 s", "h", 1812, "s"},
      {"h", "h", 0, ""},
      {"h 'open", "h", 0, "'open"},
      {"h '", "h", 0, "'"},
      {"h 'mixed\"", "h", 0, "'mixed\""},
  };
  for (const auto& c : cases) {
    RadServerLine line;
    ParseRadServer(c.value, line);
    EXPECT_EQ(line.host, c.host) << c.value;
    EXPECT_EQ(line.port, c.port) << c.value;
    EXPECT_EQ(line.secret, c.secret) << c.value;
  }
}

TEST(RadClient, RequestsKeepToTheProtocolsLimits) {
  RadHandle* h = rad_auth_open();
  ASSERT_NE(h, nullptr);
  // The calls have a fixed order: a server before a request, and a request before its attributes.
  // Breaking it gives -1 and a text from rad_strerror, and the handle can still be used
  // afterwards.
  EXPECT_EQ(rad_create_request(h, kRadAccessRequest), -1);
  EXPECT_STREQ(rad_strerror(h), "No RADIUS servers specified");
  EXPECT_EQ(rad_put_string(h, kRadUserName, "alice"), -1);
  EXPECT_STREQ(rad_strerror(h), "Please call rad_create_request() before putting attributes");
  ASSERT_EQ(rad_add_server(h, "127.0.0.1", 1812, "s", 1, 1), 0);
  ASSERT_EQ(rad_create_request(h, kRadAccessRequest), 0);
  // An attribute's length is one byte that counts the type and length bytes as well, so 255 leaves
  // 253 for the value.
  const std::string longest(253, 'a'), tooLong(254, 'a');
  EXPECT_EQ(rad_put_string(h, kRadUserName, longest.c_str()), 0);
  EXPECT_EQ(rad_put_string(h, kRadUserName, tooLong.c_str()), -1);
  EXPECT_STREQ(rad_strerror(h), "Attribute too long");
  EXPECT_EQ(rad_send_request(h), -1);
  EXPECT_STREQ(rad_strerror(h), "No User or Chap Password attributes given");
  EXPECT_EQ(rad_put_string(h, kRadUserPassword, std::string(200, 'p').c_str()), 0) << "cut to 128 bytes";
  EXPECT_EQ(rad_put_string(h, kRadUserPassword, "again"), -1);
  EXPECT_STREQ(rad_strerror(h), "Multiple User-Password attributes specified");
  EXPECT_EQ(rad_put_string(h, kRadChapPassword, "chap"), 0);
  EXPECT_EQ(rad_send_request(h), -1);
  EXPECT_STREQ(rad_strerror(h), "Both User and Chap Password attributes given");
  int added = 0;
  while (rad_put_string(h, kRadNasIdentifier, longest.c_str()) == 0) ++added;
  // Of 4096 bytes the header takes 20, the user name 255, the password 128 + 2 and "chap" 4 + 2.
  // The remaining 3685 hold 14 attributes of 255 bytes. Puts that were refused above take no room.
  EXPECT_EQ(added, (4096 - 20 - 255 - 130 - 6) / 255);
  EXPECT_STREQ(rad_strerror(h), "Maximum message length exceeded");
  // One server was added near the start, so these nine make ten, and the next call is the first
  // beyond the limit.
  for (int n = 2; n <= 10; ++n) ASSERT_EQ(rad_add_server(h, "127.0.0.1", 1812, "s", 1, 1), 0);
  EXPECT_EQ(rad_add_server(h, "127.0.0.1", 1812, "s", 1, 1), -1);
  EXPECT_STREQ(rad_strerror(h), "Too many RADIUS servers specified");
  rad_close(h);
}

TEST(RadCheckAuthorization, KeptAttributesDecideLevelsAndCommands) {
  const std::initializer_list<const char*> kCisco = {"shell:priv-lvl=15", "allowcmds=read,write"};
  // A level covers requests up to itself: 15 grants 15 but not 16, and with no level kept only 0
  // is granted. The level may come as a word of its own or within the first word. A second =
  // spoils an attribute, so "allowcmds=read,=x" does not even grant read. With 15 followed by 2,
  // level 3 is refused: the highest value does not win.
  const struct {
    std::initializer_list<const char*> attributes;
    std::initializer_list<const char*> command;
    bool granted;
  } cases[] = {
      {kCisco, {"priv-lvl", "15"}, true},
      {kCisco, {"priv-lvl", "16"}, false},
      {kCisco, {"priv-lvl 16"}, false},
      {kCisco, {"read", "3"}, true},
      {kCisco, {"write", "3"}, true},
      {kCisco, {"sync", "3"}, false},
      {{"shell:priv-lvl=7"}, {"priv-lvl", "7"}, true},
      {{"shell:priv-lvl=7"}, {"priv-lvl 7"}, true},
      {{"shell:priv-lvl=7"}, {"priv-lvl8"}, false},
      {{"shell:priv-lvl=7"}, {"read", "3"}, false},
      {{}, {"read", "3"}, false},
      {{}, {"priv-lvl", "1"}, false},
      {{}, {"priv-lvl", "0"}, true},
      {{"555-0100"}, {"priv-lvl", "1"}, false},
      {{"allowcmds=read,=x"}, {"read", "3"}, false},
      {{"shell:priv-lvl=15=1"}, {"priv-lvl", "1"}, false},
      {{"allowcmds= read , write list"}, {"write", "list", "4"}, true},
      {{"allowcmds=read", "allowcmds=sync"}, {"sync", "3"}, true},
      {{"shell:priv-lvl=15", "shell:priv-lvl=2"}, {"priv-lvl", "3"}, false},
  };
  for (const auto& c : cases) {
    cpStringArray attributes = Words(c.attributes);
    cpStringArray command = Words(c.command);
    std::string shown = Joined(attributes, "|") + " / " + Joined(command);
    EXPECT_EQ(RadCheckAuthorization(attributes, "alice", command), c.granted) << shown;
  }
}

TEST_F(RadiusTest, FreeRadiusAcceptsRejectsAndChallenges) {
  StartFreeRadius();
  // kept is what a login leaves for later rights checks, logged a text that must appear in the
  // log. eve's password is right, but the accept names mallory, so the login is refused. A
  // challenge counts as a refusal too. carol shows that an accept need not bring any attributes.
  const struct {
    const char* login;
    const char* password;
    bool accepted;
    const char* kept;
    const char* logged;
  } cases[] = {
      {"alice", "wonder", true, "shell:priv-lvl=15|allowcmds=read,write", "vendtype 1 vendor 9"},
      {"alice", "wrong", false, "", "Radius rejection"},
      {"bob", "builder", true, "555-0100", "callback id 555-0100"},
      {"carol", "plain", true, "", "RadCacheAuthorization"},
      {"eve", "mask", false, "", "Username mismatch"},
      {"long", kLongPassword.c_str(), true, "", "RadCacheAuthorization"},
      {"chal", "x", false, "", "Radius challenge"},
      {"nobody", "x", false, "", "Radius rejection"},
  };
  for (const auto& c : cases) {
    // Made anew for each row, so that the text searched belongs to this login alone.
    LogCapture log;
    std::string kept;
    EXPECT_EQ(Login(c.login, c.password, kept), c.accepted) << c.login << "\n" << log.Text();
    EXPECT_EQ(kept, c.kept) << c.login;
    EXPECT_TRUE(log.Contains(c.logged)) << c.login << "\n" << log.Text();
    EXPECT_FALSE(log.Contains(kRadiusSecret)) << "the secret is never logged";
    // For chal and nobody the password is the single letter x, so these rows fail as soon as any
    // log text contains an x. Keep that in mind when wording new messages.
    EXPECT_FALSE(log.Contains(c.password)) << "nor the password";
  }
}

TEST_F(RadiusTest, ServerKeysAreReadFromOneToTen) {
  mPeer = std::make_unique<FreeRadiusPeer>(mDir, kRadiusSecret, Users());
  ASSERT_TRUE(mPeer->Running()) << mPeer->Output();
  std::string kept;
  // Keys 1 to 3 are still empty from SetUp, so the client must go on past the gaps instead of
  // stopping at the first one.
  gAuthConfig->SetConfigValue("RadServer4", ServerValue(mPeer->Port()));
  EXPECT_TRUE(Login("carol", "plain", kept)) << "key 3 absent, key 4 still read";
  gAuthConfig->SetConfigValue("RadServer4", "");
  // With key 4 emptied again this is the only server set, and since the client stops at key 10 it
  // finds none.
  gAuthConfig->SetConfigValue("RadServer11", ServerValue(mPeer->Port()));
  LogCapture log;
  EXPECT_FALSE(Login("carol", "plain", kept));
  EXPECT_TRUE(log.Contains("No radius servers!")) << log.Text();
  // Names under .invalid are reserved and never resolve, so adding the server is what fails here,
  // before any request is sent.
  gAuthConfig->SetConfigValue("RadServer1", "no-such-host.invalid s");
  EXPECT_FALSE(Login("carol", "plain", kept));
  EXPECT_TRUE(log.Contains("rad_add_server failed")) << log.Text();
}

TEST_F(RadiusTest, DefaultPortIsTheRadiusService) {
  // The key below leaves out the port, so the peer has to sit on 1812 itself; on a machine where
  // that is taken the test is skipped.
  FakeRadiusPeer peer(FakeRadiusPeer::kAccept, "s", 1812);
  if (!peer.Bound()) GTEST_SKIP() << "port 1812 is taken on this machine";
  gAuthConfig->SetConfigValue("RadServer1", "127.0.0.1 s");
  std::string kept;
  EXPECT_TRUE(Login("alice", "pw", kept));
  EXPECT_EQ(kept, "shell:priv-lvl=15");
}

TEST_F(RadiusTest, RepliesThatFailValidationAreIgnoredUntilTheTriesAreUsed) {
  // A proper reply ends the login at the first request. A reply that fails a check is treated as
  // if none had come, so the client sends again until its three tries are used; the request count
  // tells this apart from an immediate refusal.
  const struct {
    FakeRadiusPeer::Mode mode;
    bool accepted;
    int requests;
  } cases[] = {
      {FakeRadiusPeer::kAccept, true, 1},
      {FakeRadiusPeer::kWrongSecret, false, 3},
      {FakeRadiusPeer::kFromOtherPort, false, 3},
      {FakeRadiusPeer::kBadMessageAuthenticator, false, 3},
      {FakeRadiusPeer::kWrongIdentifier, false, 3},
  };
  for (const auto& c : cases) {
    // A fresh peer for each mode starts its count at zero, and the server key is set again to its
    // port.
    FakeRadiusPeer peer(c.mode, "s");
    gAuthConfig->SetConfigValue("RadServer1", ServerValue(peer.Port(), "s"));
    LogCapture log;
    std::string kept;
    EXPECT_EQ(Login("alice", "pw", kept), c.accepted) << c.mode;
    EXPECT_EQ(peer.Requests(), c.requests) << c.mode;
    if (!c.accepted) {
      EXPECT_TRUE(log.Contains("rad_send_request: No valid RADIUS responses received Radius failure")) << log.Text();
    }
  }
}

TEST_F(RadiusTest, RequestAuthenticatorsAreUnpredictable) {
  FakeRadiusPeer peer(FakeRadiusPeer::kAccept, "s");
  gAuthConfig->SetConfigValue("RadServer1", ServerValue(peer.Port(), "s"));
  std::string kept;
  // Handles opened within the same second: a generator seeded with the time
  // would give them all the same authenticator.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Login("alice", "pw", kept));
  std::vector<std::string> seen = peer.Authenticators();
  // The set drops equal values, so a size of 4 means that no two of the four logins shared an
  // authenticator.
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 4u);
}

TEST_F(RadiusTest, TwoDeadServersAreEachTriedThreeTimes) {
  FakeRadiusPeer first(FakeRadiusPeer::kSilent, "s");
  FakeRadiusPeer second(FakeRadiusPeer::kSilent, "s");
  gAuthConfig->SetConfigValue("RadServer1", ServerValue(first.Port(), "s"));
  gAuthConfig->SetConfigValue("RadServer2", ServerValue(second.Port(), "s"));
  // The steady clock does not jump when the system time is set. Two servers with three tries of
  // one second each make six; the bounds leave a little for timer rounding below and for a slow
  // machine above.
  auto start = std::chrono::steady_clock::now();
  std::string kept;
  EXPECT_FALSE(Login("alice", "pw", kept));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(first.Requests(), 3);
  EXPECT_EQ(second.Requests(), 3);
  EXPECT_GE(seconds, 5.9) << "three tries of one second per server";
  EXPECT_LT(seconds, 9.0);
}

// The master forked with AuthType "radius".
class RadiusMasterTest : public RadiusTest {
 protected:
  void SetUp() override {
    RadiusTest::SetUp();
    gAuthConfig->SetConfigValue("AuthType", "radius");
    gAuthConfig->SetConfigValue("AuthSocket", Path("auth.sock"));
    gAuthConfig->SetConfigValue("AuthLock", Path("auth.lock"));
  }
  void TearDown() override {
    // The master is stopped first, while the settings and the files it was started with are still
    // in place.
    mMaster.reset();
    RadiusTest::TearDown();
  }
  // Call this after setting the server keys: the master is a forked child with its own copy of
  // gAuthConfig, and later changes in the test do not reach it. Its exit status is 0 when
  // StartDedicatedMaster succeeds.
  void StartMaster() {
    mMaster = std::make_unique<ServingProcess>(Path("auth.sock"), [] {
      SetupUser();
      return StartDedicatedMaster(kAuthInstanceKey, "") ? 0 : 1;
    });
  }
  // The result word of a request, -1 when none came; the session code
  // of a successful login is kept.
  int Check(const cpStringArray& request, int seconds = 5) {
    // Each request uses a connection of its own, so what ties a later rights check to its login is
    // the session code and not the socket.
    RawSocket client(Path("auth.sock"));
    uint32_t result;
    if (!client.Send(RawSocket::CredentialRequest(request)) || !client.ReadWord(result, seconds)) return -1;
    if (result == 1) client.ReadFrame(mSession);
    return static_cast<int>(result);
  }
  int Check(std::initializer_list<const char*> request, int seconds = 5) { return Check(Words(request), seconds); }

  std::unique_ptr<ServingProcess> mMaster;
  std::string mSession;
};

TEST_F(RadiusMasterTest, SessionsKeepTheAttributesOfTheLogin) {
  StartFreeRadius();
  StartMaster();
  ASSERT_EQ(Check({"alice", "wonder"}), 1);
  // Copied, because Check passes mSession to ReadFrame after every result of 1, and a granted
  // right gives 1 as well.
  std::string code = mSession;
  const struct {
    std::initializer_list<const char*> right;
    int result;
  } cases[] = {{{"read", "3"}, 1}, {{"sync", "3"}, 0}, {{"priv-lvl", "15"}, 1}, {{"priv-lvl", "16"}, 0}};
  for (const auto& c : cases) {
    // Login and password alone ask for a login; login, session code and further words ask whether
    // that session has the right.
    cpStringArray request = Words({"alice", code.c_str()});
    request.PushCopy(Words(c.right));
    EXPECT_EQ(Check(request), c.result) << Joined(Words(c.right));
  }
  ASSERT_EQ(Check({"carol", "plain"}), 1);
  // The expected 0 leaves mSession untouched, so the next line can use the same code again.
  EXPECT_EQ(Check({"carol", mSession.c_str(), "read", "3"}), 0) << "an Accept without attributes grants nothing";
  EXPECT_EQ(Check({"carol", mSession.c_str(), "priv-lvl", "1"}), 0);
}

TEST_F(RadiusMasterTest, MasterServesOthersAgainAfterGivingUpOnADeadServer) {
  FakeRadiusPeer dead(FakeRadiusPeer::kSilent, "s");
  gAuthConfig->SetConfigValue("RadServer1", ServerValue(dead.Port(), "s"));
  StartMaster();
  RawSocket waiting(Path("auth.sock"));
  ASSERT_TRUE(waiting.Send(RawSocket::CredentialRequest(Words({"alice", "pw"}))));
  // Gives the master time to take up the first login, which holds it for about three seconds:
  // three tries of one second. The next request then arrives while it is busy and has to wait,
  // hence a limit of 10 seconds instead of the usual 5.
  usleep(300000);
  EXPECT_EQ(Check({"alice"}, 10), 0) << "answered once the master is free again";
  // Starts at a value that is neither answer, so that a variable never written cannot pass for a
  // refusal.
  uint32_t result = 9;
  EXPECT_TRUE(waiting.ReadWord(result, 10));
  EXPECT_EQ(result, 0u);
  // These are the three tries of the first login; the request with only a name was answered
  // without asking the server.
  EXPECT_EQ(dead.Requests(), 3);
}

}  // namespace
