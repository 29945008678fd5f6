#include "status/StatusServer.h"

#include <sys/stat.h>

#include "base/cpStringTable.h"
#include "status/ListCache.h"
#include "tests/base/PollUntil.h"
#include "tests/status/StatusTest.h"

namespace {

typedef std::vector<std::string> Words;
const Words kClosed = {"<closed>"};
const Words kUnrecognized = {"unrecognized command"};
const Words kOk = {"ok"};

// Every command word with its reply on a daemon that holds nothing yet.
TEST_F(StatusDaemonTest, EveryCommandWordAnswersItsReply) {
  const int stored = SaveList({}, ACLListACL, "stored");
  StartStatusDaemon();
  const struct {
    Words request;
    Words reply;
  } cases[] = {
      {{"dirtylist"}, {"", "ok"}},
      {{"page", "alice"}, kClosed},
      {{"deleteselection", "alice"}, kClosed},
      {{"deleteselection", "alice", "s1"}, kOk},
      {{"gettreestate", "alice", "s1"}, {"0"}},
      {{"settreestate", "alice", "s1"}, kOk},
      {{"modtreestate", "alice", "s1", "node"}, kClosed},
      {{"modtreestate", "alice", "s1", "node", "1"}, kOk},
      {{"devicelistmod", "alice", "4"}, kClosed},
      {{"groupmembershipmod", "alice"}, kClosed},
      {{"aclrolledback", "alice"}, kClosed},
      {{"newoverride", "alice"}, kClosed},
      {{"selection", "alice", "s2", "5"}, {"", "ok"}},
      {{"selection", "alice", "s2"}, kClosed},
      {{"deleteacl", "alice"}, kClosed},
      {{"entryexpired", "99"}, kOk},
      {{"approveacl", "99"}, kOk},
      {{"uncacheacl", "99"}, kOk},
      {{"aclsaved", std::to_string(stored)}, kOk},
      {{"aclsaved", "0"}, kUnrecognized},
      {{"aclsaved", "-3"}, kUnrecognized},
      {{"aclsaved", "x"}, kUnrecognized},
      {{"aclsaved"}, kUnrecognized},
      {{"listtime"}, kUnrecognized},
      {{"Dump"}, kUnrecognized},
      {{"nosuchword", "1"}, kUnrecognized},
      {{}, kUnrecognized},
      {{"listtime", "987654"}, {"0.000000", ""}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& word : c.request) shown += "[" + word + "]";
    EXPECT_EQ(c.reply, AskStatus(c.request)) << shown;
  }
}

TEST_F(StatusDaemonTest, TreeStateKeepsRepeatsUntilTheNodeCloses) {
  StartStatusDaemon();
  EXPECT_EQ(kOk, AskStatus({"settreestate", "bob", "s", "b", "a"}));
  EXPECT_EQ((Words{"b", "a", "1"}), AskStatus({"gettreestate", "bob", "s"}));
  EXPECT_EQ(kOk, AskStatus({"modtreestate", "bob", "s", "a", "1"}));
  EXPECT_EQ(kOk, AskStatus({"modtreestate", "bob", "s", "c", "7"}));
  EXPECT_EQ((Words{"b", "a", "a", "c", "1"}), AskStatus({"gettreestate", "bob", "s"}));
  EXPECT_EQ(kOk, AskStatus({"modtreestate", "bob", "s", "a", "0"}));
  EXPECT_EQ((Words{"b", "c", "1"}), AskStatus({"gettreestate", "bob", "s"}));
  EXPECT_EQ(kOk, AskStatus({"settreestate", "bob", "s"}));
  EXPECT_EQ((Words{"1"}), AskStatus({"gettreestate", "bob", "s"}));
}

// A fresh daemon: nothing queued, selected or cached, then one line per
// stored list.
TEST_F(StatusDaemonTest, DumpOfAFreshDaemon) {
  const int first = SaveList({}, ACLListACL, "first");
  SaveList({first}, ACLListACL, "second");
  ListDepCache deps;
  ASSERT_TRUE(deps.LoadAll());
  cpStringArray lines;
  deps.DumpState(lines);
  ASSERT_EQ(2u, lines.size());
  StartStatusDaemon();
  EXPECT_EQ((Words{"Dumping current state", "", "", "", lines.Get(0), lines.Get(1), "ok"}), AskStatus({"dump"}));
}

TEST_F(StatusDaemonTest, DumpNamesSelectionsWithoutTheirSessionCodes) {
  StartStatusDaemon();
  ASSERT_EQ((Words{"", "ok"}), AskStatus({"selection", "carol", "secret-session-code", "12"}));
  const Words dump = AskStatus({"dump"});
  EXPECT_NE(dump.end(), std::find(dump.begin(), dump.end(), " Selection carol count:0 list:12"));
  for (const std::string& line : dump) EXPECT_EQ(std::string::npos, line.find("secret-session-code")) << line;
}

// Each malformed message ends its own connection; the next client is served.
TEST_F(StatusDaemonTest, MalformedFramesCloseOnlyTheirConnection) {
  StartStatusDaemon();
  const std::string dump = RawStatusClient::Packed({"dump"});
  // Total size and count, then one string whose length runs past the body.
  const std::string overlong =
      RawStatusClient::Word(20) + RawStatusClient::Word(3) + RawStatusClient::Word(200) + "dump";
  const struct {
    const char* what;
    std::string bytes;
    bool closeAfter;
  } cases[] = {
      {"length 0xFFFFFFFF", RawStatusClient::Word(0xFFFFFFFFu) + dump, false},
      {"frame longer than the cap", RawStatusClient::Word(kDefaultMaxFrameLength + 1), false},
      {"count beyond the body", RawStatusClient::Word(overlong.size()) + overlong, false},
      {"message cut off", RawStatusClient::Word(dump.size() + 10) + dump, true},
  };
  for (const auto& c : cases) {
    RawStatusClient client;
    ASSERT_TRUE(client.SendRaw(c.bytes)) << c.what;
    if (c.closeAfter) shutdown(client.Socket(), SHUT_WR);
    std::string body;
    std::vector<std::string> reply;
    if (client.ReadWords(reply)) {
      EXPECT_EQ(kUnrecognized, reply) << c.what;
    }
    EXPECT_TRUE(client.ClosedByDaemon()) << c.what;
    EXPECT_EQ((Words{"", "ok"}), AskStatus({"dirtylist"})) << "after " << c.what;
  }
}

// Clients that never finish a message hold every slot only until the
// message deadline; then the next client is served.
TEST_F(StatusDaemonTest, IdleClientsLoseTheirSlotsAtTheDeadline) {
  StartStatusDaemon();
  std::vector<std::unique_ptr<RawStatusClient>> idle;
  for (int i = 0; i < StatusServer::kMaxConnections; ++i) {
    idle.push_back(std::make_unique<RawStatusClient>());
    if (i % 2) idle.back()->SendRaw(RawStatusClient::Word(100));  // a length, then nothing
  }
  usleep(300000);
  RawStatusClient waiting;
  ASSERT_TRUE(waiting.SendWords({"dirtylist"}));
  std::string body;
  EXPECT_FALSE(waiting.ReadFrame(body, 5000));
  std::vector<std::string> reply;
  EXPECT_TRUE(waiting.ReadFrame(body, (StatusServer::kMessageDeadline + 5) * 1000));
  // Each idle client's deadline counts from its own connection, which on a
  // busy machine may come well after the first one's: wait up to a deadline.
  for (auto& client : idle) EXPECT_TRUE(client->ClosedByDaemon(StatusServer::kMessageDeadline * 1000));
}

// The socket is open to root, the daemon's account and the web server's
// account only.
TEST_F(StatusDaemonTest, SocketAdmitsOnlyRootAndTheWebServerAccount) {
  // The web-server account must reach the lock directory, as it does in an
  // installation.
  const passwd* web = getpwnam("webservd");
  ASSERT_NE(nullptr, web);
  const std::string base = BaseDir(nullptr);
  ASSERT_EQ(0, chmod(base.c_str(), 0711));
  ASSERT_EQ(0, chown(LockDir().c_str(), web->pw_uid, web->pw_gid));
  StartStatusDaemon({/*switchToWebUser=*/true, nullptr}, [] { SetupUser(); });
  struct stat info;
  ASSERT_EQ(0, stat(StatusSocketPath().c_str(), &info));
  EXPECT_EQ(0660u, info.st_mode & 0777);
  EXPECT_EQ(web->pw_gid, info.st_gid);
  EXPECT_EQ(web->pw_uid, info.st_uid) << "the daemon serves as the web-server account";

  const struct {
    const char* account;
    bool served;
  } cases[] = {{"root", true}, {"webservd", true}, {"nobody", false}};
  for (const auto& c : cases) {
    const pid_t child = fork();
    if (child == 0) {
      const passwd* account = getpwnam(c.account);
      if (account == nullptr || setgid(account->pw_gid) != 0 || setuid(account->pw_uid) != 0) _exit(3);
      RawStatusClient client;
      std::vector<std::string> reply;
      const bool served = client.SendWords({"dirtylist"}) && client.ReadWords(reply) && reply.size() == 2;
      _exit(served ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(c.served ? 0 : 1, WEXITSTATUS(status)) << c.account;
  }
}

}  // namespace

namespace {

// The longest message comes from the status daemon's own key.
TEST_F(StatusDaemonTest, FrameCapComesFromItsKey) {
  gConfig.SetConfigValue("StatusMaxFrameLength", "1k");
  StartStatusDaemon();
  gConfig.SetConfigValue("StatusMaxFrameLength", "8m");
  const struct {
    size_t padding;
    bool answered;
  } cases[] = {{900, true}, {1100, false}};
  for (const auto& c : cases) {
    RawStatusClient client;
    ASSERT_TRUE(client.SendWords({"dirtylist", std::string(c.padding, 'x')}));
    std::vector<std::string> reply;
    EXPECT_EQ(c.answered, client.ReadWords(reply)) << c.padding;
  }
}

// A daemon killed while the child of an automatic change runs leaves nothing
// listening on its socket: a notice sent before the supervisor has started
// the next daemon is refused, tried again a second later and taken by that
// daemon, rather than written to a socket only the child still holds and
// lost when the wait for its answer runs out.
TEST_F(StatusDaemonTest, NoticeSentWhileTheDaemonRestartsReachesTheNextOne) {
  const int id = SaveList();
  StartStatusDaemon();
  Query("BEGIN");
  Query("LOCK TABLE lists IN ACCESS EXCLUSIVE MODE");
  EXPECT_EQ(kOk, AskStatus({"entryexpired", std::to_string(id)}));
  // The change has left the queue for its child, which waits for the lock.
  EXPECT_TRUE(PollUntil(
      [] {
        const Words dump = AskStatus({"dump"});
        return dump.size() > 2 && dump[2].empty();
      },
      3000));
  kill(mDaemonPid, SIGKILL);
  waitpid(mDaemonPid, nullptr, 0);
  mDaemonPid = -1;
  const pid_t notifier = fork();
  if (notifier == 0) {
    DatabaseChildFinish();
    cpStringArray io;
    for (const std::string& word : {std::string("groupmembershipmod"), std::string("ann"), std::to_string(id)})
      io.PushCopy(word);
    _exit(SendStatusCommand(io).IsOk() && io.size() == 1 && std::string(io.Get(0)) == "ok" ? 0 : 1);
  }
  usleep(300000);
  Query("ROLLBACK");
  StartStatusDaemon();
  int status = -1;
  const bool ended = PollUntil([&] { return waitpid(notifier, &status, WNOHANG) == notifier; }, 5000);
  if (!ended) {
    kill(notifier, SIGKILL);
    waitpid(notifier, nullptr, 0);
  }
  EXPECT_TRUE(ended) << "the notice waited on the killed daemon's socket";
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the notice was not answered";
}

}  // namespace
