#include "auth/TacAuth.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <set>

#include "auth/AuthMaster.h"
#include "base/AuthSettings.h"
#include "base/WebUser.h"
#include "base/cpConfig.h"
#include "base/cpStringArray.h"
#include "tests/auth/AuthTest.h"
#include "tests/base/PrivateNet.h"
#include "tests/auth/TacacsPeer.h"
#include "tests/base/ChildProcess.h"

namespace {

const char kTacacsSecret[] = "tac key";  // quoted on the server line
const char kPassword[] = "wonder";

std::string Reply(const char* status, const std::string& extra = "") {
  return std::string("{\"status\": \"") + status + "\"" + extra + "}";
}
std::string Script(const std::string& authen, const std::string& author = "[" + Reply("PASS_ADD") + "]",
                   const std::string& more = "") {
  return std::string("{\"secret\": \"") + kTacacsSecret + "\", \"authen\": " + authen + ", \"author\": " + author + more +
         "}";
}
const std::string kQuotedSecret = std::string(" \"") + kTacacsSecret + "\"";

// A TCP socket listening on 127.0.0.1 (port 0: any free one); its port is set.
int LoopbackListener(int& port, int backlog) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, backlog) != 0) {
    close(listener);
    return -1;
  }
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return listener;
}

// Keeps gAuthConfig as it was; each peer gets a folder of its own.
class TacacsTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    mSaved = *gAuthConfig;
    for (int n = 1; n <= 10; ++n) gAuthConfig->SetConfigValueWithPrefix("TacServer", n, "");
  }
  void TearDown() override {
    tac_close(mHandle);
    *gAuthConfig = mSaved;
  }

  // A peer answering from the script; TacServer1 points at it.
  TacacsPeer& StartPeer(const std::string& script, const std::string& options = "") {
    std::string dir = Path("peer" + std::to_string(mPeers.size()));
    mkdir(dir.c_str(), 0700);
    mPeers.push_back(std::make_unique<TacacsPeer>(dir, script));
    EXPECT_TRUE(mPeers.back()->Running()) << mPeers.back()->Output();
    gAuthConfig->SetConfigValue("TacServer1", mPeers.back()->Line(kQuotedSecret.substr(1), options));
    return *mPeers.back();
  }
  bool Login(const char* login = "alice", const char* password = kPassword) {
    tac_close(mHandle);
    return TacCheckAuthentication(login, password, &mHandle);
  }
  bool Right(std::initializer_list<const char*> words) {
    cpStringArray command = Words(words);
    return TacCheckAuthorization(mHandle, "alice", command);
  }

  cpConfig mSaved;
  std::vector<std::unique_ptr<TacacsPeer>> mPeers;
  tac_handle* mHandle = nullptr;
};

TEST_F(TacacsTest, TestServerServesDebiansPerlClient) {
  TacacsPeer& peer = StartPeer(Script("[" + Reply("GETPASS", ", \"msg\": \"Password: \"") + ", " + Reply("PASS") + "]"));
  for (const char* key : {kTacacsSecret, "other key"}) {
    ChildResult result = RunInChild([&] {
      std::string code = "my $t = Authen::TacacsPlus->new(Host => '127.0.0.1', Port => $ARGV[0], Key => $ARGV[1],"
                         " Timeout => 5) or exit 3; print $t->authen('alice', 'wonder') ? 'accepted' : 'refused';";
      execl("/usr/bin/perl", "perl", "-MAuthen::TacacsPlus", "-e", code.c_str(), peer.Port().c_str(), key, nullptr);
      return std::string("no perl");
    });
    EXPECT_EQ(result.report, key == kTacacsSecret ? "accepted" : "refused") << result.errors;
  }
  EXPECT_EQ(peer.Find({"\"user_msg\": \"wonder\""}).size(), 1u) << "the password, read with the right key";
}

TEST_F(TacacsTest, LoginsFollowTheServersQuestions) {
  const struct {
    std::string authen;
    bool accepted;
    std::vector<std::string> answers;  // user messages the client sent, in order
    const char* logged;
  } cases[] = {
      {"[" + Reply("GETUSER") + ", " + Reply("GETPASS") + ", " + Reply("PASS") + "]", true, {"alice", kPassword}, ""},
      {"[" + Reply("GETDATA", ", \"msg\": \"more?\"") + ", " + Reply("PASS") + "]", true, {"SOMEDATA"}, ""},
      {"[" + Reply("GETPASS") + ", " + Reply("FAIL") + "]", false, {kPassword}, ""},
      {"[" + Reply("RESTART") + "]", false, {}, "tac_send_authen: unexpected status 0x6"},
      {"[" + Reply("FOLLOW") + "]", false, {}, "tac_send_authen: unexpected status 0x21"},
      {"[" + Reply("ERROR", ", \"data\": \"db down\"") + "]", false, {}, "server detected error: db down"},
      {"[" + Reply("ERROR") + "]", false, {}, "tac_send_authen: server detected error"},
  };
  for (const auto& c : cases) {
    TacacsPeer& peer = StartPeer(Script(c.authen));
    LogCapture log;
    EXPECT_EQ(Login(), c.accepted) << c.authen << "\n" << log.Text();
    EXPECT_EQ(mHandle != nullptr, c.accepted) << c.authen;
    EXPECT_TRUE(log.Contains(c.logged)) << c.authen << "\n" << log.Text();
    EXPECT_FALSE(log.Contains(kPassword)) << c.authen;
    EXPECT_FALSE(log.Contains(kTacacsSecret)) << c.authen;
    std::vector<std::string> start = peer.Find({"\"start\": true", "\"user\": \"alice\"", "\"authen_type\": 1"});
    EXPECT_EQ(start.size(), 1u) << c.authen;
    std::vector<std::string> continues = peer.Find({"\"start\": false"});
    ASSERT_EQ(continues.size(), c.answers.size()) << c.authen;
    for (size_t i = 0; i < continues.size(); ++i)
      EXPECT_NE(continues[i].find("\"user_msg\": \"" + c.answers[i] + "\""), std::string::npos) << continues[i];
  }
}

TEST_F(TacacsTest, RightsAreAskedOfTheServer) {
  auto passAdd = [](const char* avs) { return Reply("PASS_ADD", std::string(", \"avs\": [") + avs + "]"); };
  const struct {
    std::string reply;
    std::initializer_list<const char*> command;
    bool granted;
    const char* sent;  // the request's AVs and level as the server decoded them
  } cases[] = {
      {passAdd("\"priv-lvl=15\""), {"priv-lvl", "15"}, true, "\"priv\": 15, \"authen_type\": 1, \"service\": 1, "
                                                             "\"user\": \"alice\", \"avs\": [\"service=shell\", \"cmd*\"]"},
      {passAdd("\"priv-lvl = 7\""), {"priv-lvl 15"}, false, "\"priv\": 15"},
      {passAdd("\"priv-lvl*15\""), {"priv-lvl", "15"}, true, "\"priv\": 15"},
      {passAdd(""), {"priv-lvl", "1"}, true, "\"priv\": 1"},
      {passAdd(""), {"priv-lvl", "2"}, false, "\"priv\": 2"},
      {passAdd("\"priv-lvl==15\""), {"priv-lvl", "2"}, false, "\"priv\": 2"},
      {passAdd(""), {"read", "3"}, true, "\"avs\": [\"service=shell\", \"cmd=read\", \"cmd-arg=3\"]"},
      {passAdd(""), {}, true, "\"priv\": 1, \"authen_type\": 1, \"service\": 1, \"user\": \"alice\", "
                                 "\"avs\": [\"service=shell\", \"cmd*\"]"},
      {Reply("PASS_REPL"), {"write", "3"}, true, "\"cmd=write\""},
      {Reply("FAIL"), {"sync", "3"}, false, "\"cmd=sync\""},
      {Reply("ERROR"), {"sync", "4"}, false, "\"cmd-arg=4\""},
      {Reply("FOLLOW"), {"sync", "5"}, false, "\"cmd-arg=5\""},
  };
  std::string author;
  for (const auto& c : cases) author += (author.empty() ? "" : ", ") + c.reply;
  TacacsPeer& peer = StartPeer(Script("[" + Reply("PASS") + "]", "[" + author + "]"));
  ASSERT_TRUE(Login());
  size_t index = 0;
  for (const auto& c : cases) {
    std::string shown = c.reply + " / " + Joined(Words(c.command));
    EXPECT_EQ(Right(c.command), c.granted) << shown;
    std::vector<std::string> requests = peer.Find({"\"type\": 2"});
    ASSERT_EQ(requests.size(), ++index) << shown;
    EXPECT_NE(requests.back().find(c.sent), std::string::npos) << shown << "\n" << requests.back();
    EXPECT_NE(requests.back().find("\"method\": 6"), std::string::npos) << requests.back();
  }
}

TEST_F(TacacsTest, SingleConnectionIsKeptOnlyWhenBothSidesAgree) {
  const struct {
    bool serverAgrees;
    const char* option;
    size_t connections;  // for a login and two rights
  } cases[] = {{true, " 3 single-connection", 1}, {false, " 3 single-connection", 3}, {true, "", 3}};
  for (const auto& c : cases) {
    std::string single = c.serverAgrees ? ", \"single\": true" : "";
    TacacsPeer& peer = StartPeer(Script("[" + Reply("GETPASS") + ", " + Reply("PASS") + "]",
                                        "[" + Reply("PASS_ADD") + "]", single),
                                 c.option);
    ASSERT_TRUE(Login());
    EXPECT_TRUE(Right({"read", "1"}));
    EXPECT_TRUE(Right({"read", "2"}));
    std::set<std::string> connections;
    for (const std::string& line : peer.Find({"\"seq\""})) connections.insert(line.substr(0, line.find(',')));
    EXPECT_EQ(connections.size(), c.connections) << c.serverAgrees << c.option;
    auto closed = [&](size_t count) {
      return notifypeers::WaitFor([&] { return peer.Find({"\"closed\": true"}).size() == count; }, 5000);
    };
    EXPECT_TRUE(closed(c.connections == 1 ? 0 : c.connections)) << "a kept connection stays open";
    tac_close(mHandle);
    mHandle = nullptr;
    EXPECT_TRUE(closed(c.connections)) << "until the handle closes";
    std::vector<std::string> asked = peer.Find({"\"flags\": 4"});
    EXPECT_EQ(asked.empty(), std::string(c.option).empty()) << "the client asks only when its line says so";
  }
}

TEST_F(TacacsTest, RepliesThatBreakTheProtocolFail) {
  const struct {
    const char* malform;
    const char* error;
  } cases[] = {
      {"session-id", "Invalid session ID in received message"},
      {"type", "Invalid type in received message (got 3, expected 1)"},
      {"sequence", "Invalid sequence number in received message (got 4, expected 2)"},
      {"too-large", "Received message too large (9000 > 8150)"},
      {"msg-length", "Invalid length field in msg response from server (206 > 6)"},
      {"end", "Invalid length field in response from server: end expected at 6, response length 7"},
      {"short", "unexpected EOF from server"},
  };
  for (const auto& c : cases) {
    StartPeer(Script("[" + Reply("PASS") + "]", "[" + Reply("PASS_ADD") + "]",
                     std::string(", \"malform\": \"") + c.malform + "\""));
    LogCapture log;
    EXPECT_FALSE(Login()) << c.malform;
    EXPECT_TRUE(log.Contains(std::string("tac_send_authen: ") + c.error)) << c.malform << "\n" << log.Text();
  }
  StartPeer(Script("[" + Reply("PASS") + "]", "[" + Reply("PASS_ADD", ", \"avs\": [\"priv-lvl=15\"]") + "]",
                   ", \"malform\": \"av-length\""));
  ASSERT_TRUE(Login());
  EXPECT_FALSE(Right({"priv-lvl", "1"})) << "an AV running past the body";
  EXPECT_STREQ(tac_strerror(mHandle), "Invalid length field in av-pair-0 response from server (23 > 18)");
}

TEST_F(TacacsTest, ServerLinesAreCheckedWithoutShowingTheSecret) {
  const struct {
    std::string line;
    const char* error;  // empty: accepted
  } cases[] = {
      {"127.0.0.1 s3cret", ""},
      {"127.0.0.1:4949 \"s3 cret\" 7 single-connection # comment", ""},
      {"", ""},
      {"127.0.0.1 s3cret soon", "127.0.0.1: invalid timeout"},
      {"127.0.0.1 s3cret 3 multi", "127.0.0.1: invalid option \"multi\""},
      {"127.0.0.1:70000 s3cret", "127.0.0.1:70000: invalid port"},
      {"127.0.0.1:x s3cret", "127.0.0.1:x: invalid port"},
      {"127.0.0.1", "127.0.0.1: missing shared secret"},
      {"127.0.0.1 \"s3cret", "127.0.0.1: unterminated quoted string"},
      {"127.0.0.1 \"s3cret\"x", "127.0.0.1: quoted string not followed by white space"},
      {"127.0.0.1 \"s3\\cret\"", "127.0.0.1: invalid `\\' escape"},
      {"127.0.0.1 s3cret 3 single-connection more", "127.0.0.1: line has too many fields"},
      {"127.0.0.1 s3cret" + std::string(1010, ' ') + "x", "127.0.0.1: line too long"},
      {"no-such-host.invalid s3cret", "no-such-host.invalid: no-such-host.invalid: host not found"},
      {"127.0.0.1 \"\"", "127.0.0.1: empty shared secret: bodies and passwords would travel in clear "
                         "(TacAllowUnencrypted)"},
  };
  for (const auto& c : cases) {
    tac_handle* h = tac_open();
    EXPECT_EQ(tac_config(h, c.line.c_str()), *c.error ? -1 : 0) << c.line;
    EXPECT_EQ(tac_strerror(h), std::string(c.error)) << c.line;
    EXPECT_EQ(std::string(tac_strerror(h)).find("s3"), std::string::npos);
    tac_close(h);
  }
  tac_handle* h = tac_open();
  for (int n = 0; n < 10; ++n) ASSERT_EQ(tac_config(h, "127.0.0.1 k"), 0);
  EXPECT_EQ(tac_config(h, "127.0.0.1 k"), -1);
  EXPECT_STREQ(tac_strerror(h), "127.0.0.1: Too many TACACS+ servers specified");
  tac_close(h);
}

TEST_F(TacacsTest, RequestFieldsStayWithinTheirLimits) {
  tac_handle* h = tac_open();
  ASSERT_EQ(tac_config(h, "127.0.0.1 k"), 0);
  tac_create_authen(h, kTacActionLogin, kTacTypeAscii, kTacServiceLogin);
  EXPECT_EQ(tac_set_priv(h, 16), -1);
  EXPECT_STREQ(tac_strerror(h), "Attempt to set invalid privilege level");
  EXPECT_EQ(tac_set_av(h, 255, "x"), -1);
  ASSERT_EQ(tac_set_user(h, std::string(256, 'u').c_str()), 0);
  EXPECT_EQ(tac_send_authen(h), -1) << "refused before any connection";
  EXPECT_STREQ(tac_strerror(h), "Field too long");
  tac_close(h);
}

TEST_F(TacacsTest, AServerThatNeverDecidesEndsWithTheSequenceNumbers) {
  TacacsPeer& peer = StartPeer(Script("[" + Reply("GETDATA") + "]"));
  LogCapture log;
  EXPECT_FALSE(Login());
  EXPECT_TRUE(log.Contains("tac_send_authen: Sequence number overflow")) << log.Text();
  EXPECT_EQ(peer.Find({"\"user_msg\": \"SOMEDATA\""}).size(), 126u) << "client packets 3 to 253";
}

TEST_F(TacacsTest, ConfigErrorOnlyWhenEveryKeyIsWrong) {
  StartPeer(Script("[" + Reply("PASS") + "]"));
  gAuthConfig->SetConfigValue("TacServer2", gAuthConfig->GetConfigValue("TacServer1", ""));
  gAuthConfig->SetConfigValue("TacServer1", "127.0.0.1 s3cret soon");
  LogCapture log;
  EXPECT_TRUE(Login()) << "the second key still serves";
  EXPECT_TRUE(log.Contains("tac_config: 127.0.0.1: invalid timeout")) << log.Text();
  for (int n = 1; n <= 10; ++n) gAuthConfig->SetConfigValueWithPrefix("TacServer", n, "127.0.0.1");
  EXPECT_FALSE(Login());
  EXPECT_TRUE(log.Contains("config error"));
  for (int n = 1; n <= 10; ++n) gAuthConfig->SetConfigValueWithPrefix("TacServer", n, "");
  EXPECT_FALSE(Login());
  EXPECT_TRUE(log.Contains("tac_send_authen: No TACACS+ servers specified")) << log.Text();
}

TEST_F(TacacsTest, AnEmptySecretNeedsTacAllowUnencrypted) {
  TacacsPeer& peer = StartPeer("{\"secret\": \"\", \"authen\": [" + Reply("GETPASS") + ", " + Reply("PASS") + "]}");
  gAuthConfig->SetConfigValue("TacServer1", peer.Line("\"\""));
  LogCapture log;
  EXPECT_FALSE(Login());
  EXPECT_TRUE(log.Contains("empty shared secret")) << log.Text();
  EXPECT_TRUE(peer.Transcript().empty()) << "nothing was sent in clear";
  gAuthConfig->SetConfigValue("TacAllowUnencrypted", "true");
  EXPECT_TRUE(Login()) << log.Text();
  EXPECT_EQ(peer.Find({"\"flags\": 1", "\"user_msg\": \"wonder\""}).size(), 1u) << "sent in clear, flagged so";
}

TEST_F(TacacsTest, SessionIdsAreUnpredictableAndServersRotate) {
  TacacsPeer& peer = StartPeer(Script("[" + Reply("PASS") + "]"));
  // Nothing listens on the first server's port; the second is tried next.
  std::string dead = "127.0.0.1:" + std::to_string(notifypeers::FreePort(SOCK_STREAM)) + " k 1";
  gAuthConfig->SetConfigValue("TacServer2", gAuthConfig->GetConfigValue("TacServer1", ""));
  gAuthConfig->SetConfigValue("TacServer1", dead);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Login()) << tac_strerror(mHandle);
  std::set<std::string> ids;
  for (const std::string& line : peer.Find({"\"start\": true"})) {
    size_t at = line.find("\"session_id\"");
    ids.insert(line.substr(at, line.find(',', at) - at));
  }
  EXPECT_EQ(ids.size(), 4u) << "logins within one second: a time-seeded generator would repeat itself";
  gAuthConfig->SetConfigValue("TacServer2", "");
  LogCapture log;
  EXPECT_FALSE(Login());
  EXPECT_TRUE(log.Contains("tac_send_authen: connect: Connection refused")) << log.Text();
}

TEST_F(TacacsTest, ASilentServerTimesOutAfterTheLinesTimeout) {
  // The kernel completes the connection; nobody ever reads or answers.
  int port = 0;
  int listener = LoopbackListener(port, 4);
  ASSERT_GE(listener, 0);
  gAuthConfig->SetConfigValue("TacServer1", "127.0.0.1:" + std::to_string(port) + " k 1");
  LogCapture log;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Login());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(listener);
  EXPECT_TRUE(log.Contains("tac_send_authen: Network read timed out")) << log.Text();
  EXPECT_GE(seconds, 0.9);
  EXPECT_LT(seconds, 3.0);
}

TEST(TacClient, AConnectToAPeerThatNeverAnswersEndsAtTheTimeout) {
  // A full accept queue: the kernel drops further connection requests unanswered.
  int port = 0;
  int listener = LoopbackListener(port, 0);
  ASSERT_GE(listener, 0);
  int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (int timeout : {1, 2}) {
    tac_handle* h = tac_open();
    std::string line = "127.0.0.1:" + std::to_string(port) + " k " + std::to_string(timeout);
    ASSERT_EQ(tac_config(h, line.c_str()), 0);
    tac_create_authen(h, kTacActionLogin, kTacTypeAscii, kTacServiceLogin);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tac_send_authen(h), -1);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_STREQ(tac_strerror(h), "connect: timed out");
    EXPECT_GE(seconds, timeout - 0.05) << timeout;
    EXPECT_LT(seconds, timeout + 1.0) << timeout;
    tac_close(h);
  }
  close(filler);
  close(listener);
}

TEST(TacClient, ALineWithoutAPortConnectsToPort49) {
  ChildResult result = RunInChild([] {
    std::string why = EnterPrivateLoopback();
    if (!why.empty()) return "skip: " + why;
    int port = 49;
    int listener = LoopbackListener(port, 4);
    if (listener < 0) return std::string("cannot listen on 49");
    tac_handle* h = tac_open();
    tac_config(h, "127.0.0.1 k 1");
    tac_create_authen(h, kTacActionLogin, kTacTypeAscii, kTacServiceLogin);
    tac_set_user(h, "alice");
    int status = tac_send_authen(h);  // the kernel accepts the connection; nobody answers
    std::string report = std::to_string(status) + " " + tac_strerror(h);
    tac_close(h);
    int peer = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
    unsigned char header[12] = {};
    bool start = peer >= 0 && recv(peer, header, sizeof header, 0) == 12 && header[1] == 1 && header[2] == 1;
    return report + (start ? ", START received" : ", nothing received");
  });
  if (result.report.rfind("skip: ", 0) == 0) GTEST_SKIP() << result.report;
  EXPECT_EQ(result.report, "-1 Network read timed out, START received") << result.errors;
}

TEST_F(TacacsTest, PortRemoteAddressDataAndClearedAvsReachTheServer) {
  TacacsPeer& peer = StartPeer(Script("[" + Reply("GETDATA") + ", " + Reply("PASS") + "]"));
  tac_handle* h = tac_open();
  ASSERT_EQ(tac_config(h, gAuthConfig->GetConfigValue("TacServer1", "")), 0);
  tac_create_authen(h, kTacActionLogin, kTacTypeAscii, kTacServiceLogin);
  ASSERT_EQ(tac_set_user(h, "alice"), 0);
  ASSERT_EQ(tac_set_port(h, "tty3"), 0);
  ASSERT_EQ(tac_set_rem_addr(h, "192.0.2.9"), 0);
  ASSERT_EQ(tac_set_data(h, "start-data and more", 10), 0);
  EXPECT_EQ(tac_send_authen(h) & 0xFF, kTacAuthenGetData) << tac_strerror(h);
  ASSERT_EQ(tac_set_data(h, "answer", 6), 0);
  EXPECT_EQ(tac_send_authen(h) & 0xFF, kTacAuthenPass) << tac_strerror(h);
  EXPECT_EQ(peer.Find({"\"start\": true", "\"port\": \"tty3\"", "\"rem_addr\": \"192.0.2.9\"",
                       "\"data\": \"start-data\""}).size(), 1u);
  EXPECT_EQ(peer.Find({"\"start\": false", "\"data\": \"answer\""}).size(), 1u);

  tac_create_author(h, kTacMethodTacacsPlus, kTacTypeAscii, kTacServiceLogin);
  ASSERT_EQ(tac_set_user(h, "alice"), 0);
  ASSERT_EQ(tac_set_port(h, "tty4"), 0);
  ASSERT_EQ(tac_set_rem_addr(h, "192.0.2.10"), 0);
  ASSERT_EQ(tac_set_rem_addr(h, nullptr), 0);
  ASSERT_EQ(tac_set_av(h, 0, "service=shell"), 0);
  ASSERT_EQ(tac_set_av(h, 1, "cmd=show"), 0);
  tac_clear_avs(h);
  ASSERT_EQ(tac_set_av(h, 3, "cmd*"), 0);
  EXPECT_EQ(tac_send_author(h), kTacAuthorPassAdd) << tac_strerror(h);
  EXPECT_EQ(peer.Find({"\"type\": 2", "\"avs\": [\"cmd*\"]", "\"port\": \"tty4\"", "\"rem_addr\": \"\""}).size(), 1u)
      << "only the AV set after clearing; a null address clears it";
  tac_close(h);
}

// The master forked with AuthType "tacacs".
TEST_F(TacacsTest, MasterKeepsTheHandleUntilLogout) {
  TacacsPeer& peer = StartPeer(Script("[" + Reply("GETPASS") + ", " + Reply("PASS") + "]",
                                      "[" + Reply("PASS_ADD", ", \"avs\": [\"priv-lvl=15\"]") + ", " + Reply("FAIL") +
                                          "]",
                                      ", \"single\": true"),
                               " 3 single-connection");
  gAuthConfig->SetConfigValue("AuthType", "tacacs");
  gAuthConfig->SetConfigValue("AuthSocket", Path("auth.sock"));
  gAuthConfig->SetConfigValue("AuthLock", Path("auth.lock"));
  ServingProcess master(Path("auth.sock"), [] {
    SetupUser();
    return StartDedicatedMaster(kAuthInstanceKey, "") ? 0 : 1;
  });
  auto check = [&](std::initializer_list<const char*> request, std::string* session = nullptr) {
    RawSocket client(Path("auth.sock"));
    uint32_t result = 9;
    if (client.Send(RawSocket::CredentialRequest(Words(request))) && client.ReadWord(result) && result == 1 &&
        session != nullptr)
      client.ReadFrame(*session);
    return result;
  };
  std::string code;
  ASSERT_EQ(check({"alice", kPassword}, &code), 1u);
  EXPECT_EQ(check({"alice", code.c_str(), "priv-lvl", "15"}), 1u);
  EXPECT_EQ(check({"alice", code.c_str(), "sync", "3"}), 0u) << "denied, the session stays";
  EXPECT_EQ(check({"alice", code.c_str(), "sync", "3"}), 0u);
  EXPECT_TRUE(peer.Find({"\"closed\": true"}).empty()) << "one connection kept for the session";
  EXPECT_EQ(check({"alice", code.c_str(), "logout"}), 1u);
  EXPECT_TRUE(notifypeers::WaitFor([&] { return peer.Find({"\"closed\": true"}).size() == 1; }, 5000))
      << "closing the session closes the handle";
}

}  // namespace
