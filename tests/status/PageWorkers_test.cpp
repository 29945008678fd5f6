#include "status/PageWorkers.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "acl/ACLEntry.h"
#include "base/InstallPaths.h"
#include "base/cpConfig.h"
#include "base/cpFile.h"
#include "records/LoginState.h"
#include "status/ForwardedPage.h"
#include "status/StatusClient.h"
#include "tests/base/PollUntil.h"
#include "tests/status/StatusTest.h"
#include "tests/web/HttpHeader.h"
#include "web/CgiEnv.h"
#include "web/CgiPage.h"
#include "web/Request.h"

namespace {

typedef std::chrono::steady_clock Clock;

double ElapsedSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A page that never ends, as a hostile search would run.
void EndlessPage() {
  for (;;) usleep(100000);
}

// Shows the user and the session's selection in the list of the query; with
// "entry" it first adds that entry, as the selection page does.
void SelectionPage(Request& request) {
  const int list = request.Env().GetGetItem("aclid", -1);
  cpNumberArray* selection = CacheLoadSelection(GetCurrentLoginName(), GetCurrentSession(), list);
  const int entry = request.Env().GetGetItem("entry", -1);
  if (entry >= 0) selection->Push(entry);
  CgiPage::PrintHttpHeader("text/plain", nullptr);
  printf("%s:%s", GetCurrentLoginName(), Joined(*selection).c_str());
}

// A held edit page makes this file once it opened its list, and goes on when
// the test removed it (within its time limit).
std::string HeldPageFile() { return LockDir() + "held-edit-page"; }

// Shows the cached list of the query (its entry count, version and whether
// it has unsaved changes); with "add" it first adds an entry, as an editor
// action does, after the test let it go on when "hold" is set.
void EditPage(Request& request) {
  AppList* list = nullptr;
  (void)LoadCacheNormal(request.Env().GetGetItem("aclid", -1), list);
  CgiPage::PrintHttpHeader("text/plain", nullptr);
  if (list == nullptr) return;
  if (request.Env().GetGetItem("hold", 0) != 0 && cpWriteTextFile(HeldPageFile().c_str(), ""))
    PollUntil([] { return !cpFileExists(HeldPageFile()); }, 3000);
  if (request.Env().GetGetItem("add", 0) != 0 && list->GetList() != nullptr) {
    list->Push(new ACLEntry(list->GetList()));
    list->Event(kEventEntriesAdded, "");
  }
  printf("%u %s %s", list->CountList(), list->ChangeVersion().c_str(), list->Dirty() ? "dirty" : "clean");
}

void DispatchWorkerPage(Request& request, const std::string& page) {
  if (page == "endless") EndlessPage();
  if (page == "selection") SelectionPage(request);
  if (page == "edit") EditPage(request);
}

const std::string kWorkerPageHeader = "Content-type: text/plain\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES "\n";

const std::string kStoppedPage = "Content-type: text/plain\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES
                                 "Status: 503 Service Unavailable\n\n"
                                 "The page took longer than the status daemon allows and was stopped.\n";

// Sends a forwarded page; its answer is read with Answer.
class PageRequest {
 public:
  PageRequest(const std::string& login, const std::string& query, const std::string& method) {
    mSent = mClient.SendWords({"page", login, "session-" + login, ""}) &&
            mClient.SendWords({"QUERY_STRING=" + query, "REQUEST_METHOD=" + method}) && mClient.SendFrame("");
  }
  // The page, or "<none>" when nothing came within the wait.
  std::string Answer(int waitMillis) {
    std::string page;
    return mSent && mClient.ReadFrame(page, waitMillis) ? page : "<none>";
  }

 private:
  RawStatusClient mClient;
  bool mSent = false;
};

// Pages run with a limit of 4 s: the bounds below lie well apart from both
// the right time and the time a fault would take, on a loaded machine too.
class PageWorkersTest : public StatusDaemonTest {
 protected:
  void SetUp() override {
    StatusDaemonTest::SetUp();
    SetPageDispatcher(DispatchWorkerPage);
    gConfig.SetConfigValue("StatusPageTimeLimit", "4");
  }
  void TearDown() override {
    gConfig.SetConfigValue("StatusPageTimeLimit", "60");
    SetPageDispatcher(nullptr);
    StatusDaemonTest::TearDown();
  }
};

// A page that does not end holds no one else: other users' pages and the
// commands are answered meanwhile, the endless page is stopped at the time
// limit with an error, and the daemon goes on. The daemon is started with
// SIGCHLD ignored, as a careless parent might leave it.
TEST_F(PageWorkersTest, EndlessPageHoldsNoOtherRequest) {
  StartStatusDaemon({/*switchToWebUser=*/false, /*clock=*/nullptr}, [] { signal(SIGCHLD, SIG_IGN); });
  RawStatusClient connectedBefore;
  usleep(100000);
  const Clock::time_point start = Clock::now();
  PageRequest endless("mallory", "page=endless", "GET");
  usleep(200000);
  PageRequest other("alice", "page=selection&aclid=4", "GET");
  EXPECT_EQ(kWorkerPageHeader + "alice:", other.Answer(5000));
  EXPECT_EQ(std::vector<std::string>({"", "ok"}), AskStatus({"dirtylist"}));
  // The worker holds no copy of a connection the daemon closes.
  ASSERT_TRUE(connectedBefore.SendWords({"page", "x"}));
  EXPECT_TRUE(connectedBefore.ClosedByDaemon(1000));
  EXPECT_LT(ElapsedSince(start), 3.0) << "the other requests waited for the endless page";

  EXPECT_EQ(kStoppedPage, endless.Answer(15000));
  EXPECT_LT(ElapsedSince(start), 7.0) << "the endless page was not stopped at its limit";
  EXPECT_EQ(kWorkerPageHeader + "bob:", PageRequest("bob", "page=selection&aclid=4", "GET").Answer(5000));
}

std::string Body(const std::string& page) {
  const size_t end = page.find("\n\n");
  return end == std::string::npos ? page : page.substr(end + 2);
}

// A posted page runs in a worker too, bounded like a read: while one never
// ends, other users' reads, posts on other lists and commands are answered,
// a post on the same list waits no longer than its own limit, and the
// endless one is stopped with an error.
TEST_F(PageWorkersTest, EndlessPostedPageHoldsNoOtherRequest) {
  StartStatusDaemon();
  const Clock::time_point start = Clock::now();
  PageRequest endless("mallory", "page=endless&aclid=5", "POST");
  usleep(200000);
  PageRequest sameList("carol", "page=selection&aclid=5&entry=1", "POST");
  PageRequest read("alice", "page=selection&aclid=4", "GET");
  PageRequest otherList("bob", "page=selection&aclid=6&entry=2", "POST");
  EXPECT_EQ(kWorkerPageHeader + "alice:", read.Answer(5000));
  EXPECT_EQ(kWorkerPageHeader + "bob:2", otherList.Answer(5000));
  EXPECT_EQ(std::vector<std::string>({"", "ok"}), AskStatus({"dirtylist"}));
  EXPECT_LT(ElapsedSince(start), 3.0) << "the other requests waited for the endless page";

  const std::string stopped = endless.Answer(15000);
  EXPECT_NE(std::string::npos, stopped.find("Status: 503 Service Unavailable\n")) << stopped;
  EXPECT_LT(ElapsedSince(start), 7.0) << "the endless page was not stopped at its limit";
  // Behind the endless page the same list's post either ran after it or was
  // refused at its own limit; never both at once.
  const std::string waited = sameList.Answer(15000);
  EXPECT_TRUE(waited == kWorkerPageHeader + "carol:1" || waited.find("503 Service Unavailable") != std::string::npos)
      << waited;
  EXPECT_LT(ElapsedSince(start), 7.0) << "the post behind the endless page waited past its limit";
  EXPECT_EQ(std::vector<std::string>({"2", "ok"}), AskStatus({"selection", "bob", "session-bob", "6"}));
}

// An edit posted to a worker is in the daemon before the page is answered:
// the next read shows it, the list counts as unsaved, and a second edit
// gets a version of its own.
TEST_F(PageWorkersTest, EditPostedToAWorkerIsKeptByTheDaemon) {
  const int id = SaveList();
  const std::string query = "page=edit&aclid=" + std::to_string(id);
  StartStatusDaemon();
  EXPECT_EQ("1 ", Body(PageRequest("erin", query, "GET").Answer(5000)).substr(0, 2));
  const std::string first = Body(PageRequest("erin", query + "&add=1", "POST").Answer(5000));
  EXPECT_EQ("2 ", first.substr(0, 2));
  EXPECT_EQ(first, Body(PageRequest("frank", query, "GET").Answer(5000)));
  EXPECT_EQ(std::vector<std::string>({std::to_string(id), "ok"}), AskStatus({"dirtylist"}));
  const std::string second = Body(PageRequest("erin", query + "&add=1", "POST").Answer(5000));
  EXPECT_EQ("3 ", second.substr(0, 2));
  EXPECT_NE(first.substr(2), second.substr(2));
  EXPECT_EQ(second, Body(PageRequest("erin", query, "GET").Answer(5000)));
}

// An edit posted while the list was saved elsewhere (the daemon dropped its
// copy) is not kept, and the page says so instead of showing it; a posted
// page that only read the list answers as usual. Either way the list is
// then shown as stored.
TEST_F(PageWorkersTest, EditOfAListChangedMeanwhileIsRefusedNotLost) {
  const int id = SaveList({}, ACLListACL, "border");
  const std::string query = "page=edit&aclid=" + std::to_string(id);
  StartStatusDaemon();
  const struct {
    const char* action;
    bool refused;
  } cases[] = {{"&add=1", true}, {"", false}};
  for (const auto& c : cases) {
    unlink(HeldPageFile().c_str());
    PageRequest posted("erin", query + "&hold=1" + c.action, "POST");
    EXPECT_TRUE(PollUntil([] { return cpFileExists(HeldPageFile()); }, 3000)) << "the page did not open the list";
    EXPECT_EQ(std::vector<std::string>({"ok"}), AskStatus({"uncacheacl", std::to_string(id)}));
    unlink(HeldPageFile().c_str());
    const std::string answer = posted.Answer(5000);
    if (c.refused) {
      EXPECT_EQ("Content-type: text/plain\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES
                "Status: 409 Conflict\n\n"
                "The list \"border\" was changed meanwhile, and the change this page made to it was not kept. "
                "Open the list and make the change again.\n",
                answer);
    } else {
      EXPECT_EQ("1 ", Body(answer).substr(0, 2)) << answer;
    }
    EXPECT_EQ("1 ", Body(PageRequest("frank", query, "GET").Answer(5000)).substr(0, 2)) << c.action;
    EXPECT_EQ(std::vector<std::string>({"", "ok"}), AskStatus({"dirtylist"})) << c.action;
  }
}

// A page whose daemon was killed while it ran hands its edit to the daemon
// started in its place, which knows nothing of the copy the page began
// from: the edit is refused and the page says so, and what another user
// edited in the new daemon meanwhile stays as it is. The old daemon had
// dropped many copies, as one that ran for long has, so its count of them
// was well ahead of the new one's.
TEST_F(PageWorkersTest, EditHandedToARestartedDaemonIsRefusedNotLost) {
  const int id = SaveList({}, ACLListACL, "border");
  const std::string query = "page=edit&aclid=" + std::to_string(id);
  StartStatusDaemon();
  for (int other = 1; other <= 20; ++other)
    EXPECT_EQ(std::vector<std::string>({"ok"}), AskStatus({"uncacheacl", std::to_string(id + other)}));
  unlink(HeldPageFile().c_str());
  PageRequest posted("erin", query + "&hold=1&add=1", "POST");
  ASSERT_TRUE(PollUntil([] { return cpFileExists(HeldPageFile()); }, 3000)) << "the page did not open the list";
  kill(mDaemonPid, SIGKILL);
  waitpid(mDaemonPid, nullptr, 0);
  mDaemonPid = -1;
  StartStatusDaemon();
  const std::string franks = Body(PageRequest("frank", query + "&add=1", "POST").Answer(5000));
  EXPECT_EQ("2 ", franks.substr(0, 2)) << franks;
  unlink(HeldPageFile().c_str());
  const std::string answer = posted.Answer(5000);
  EXPECT_NE(std::string::npos, answer.find("Status: 409 Conflict\n")) << answer;
  EXPECT_EQ(franks, Body(PageRequest("frank", query, "GET").Answer(5000)));
  EXPECT_EQ(std::vector<std::string>({std::to_string(id), "ok"}), AskStatus({"dirtylist"}));
}

// A page read while an automatic change runs is bounded like any other:
// past its limit it is answered as stopped, and the daemon goes on. The
// change is held by a lock on the lists; a page whose wait ended before its
// limit runs only for the rest of it, in whole seconds and at least one.
// With the lock released at 2.5 s, the page ends at 3.5 s;
// one that started its limit afresh would run to 6.5 s. The bound lies
// halfway, so a loaded machine has 1.5 s either way.
TEST_F(PageWorkersTest, PageReadWhileAnAutomaticChangeRunsIsBounded) {
  const int id = SaveList();
  StartStatusDaemon();
  for (const int releaseMillis : {-1, 2500}) {
    Query("BEGIN");
    Query("LOCK TABLE lists IN ACCESS EXCLUSIVE MODE");
    EXPECT_EQ(std::vector<std::string>({"ok"}), AskStatus({"entryexpired", std::to_string(id)}));
    usleep(200000);
    const Clock::time_point start = Clock::now();
    PageRequest endless("mallory", "page=endless", "GET");
    if (releaseMillis >= 0) {
      usleep(static_cast<useconds_t>(releaseMillis) * 1000);
      Query("ROLLBACK");
    }
    const std::string stopped = endless.Answer(15000);
    const double waited = ElapsedSince(start);
    if (releaseMillis < 0) Query("ROLLBACK");
    EXPECT_EQ(kStoppedPage, stopped) << releaseMillis;
    EXPECT_LT(waited, 5.0) << "the page ran past its limit; released after " << releaseMillis;
    EXPECT_EQ(kWorkerPageHeader + "bob:", PageRequest("bob", "page=selection&aclid=4", "GET").Answer(5000));
  }
}

// Pages read with GET are served by long-lived readers, which keep what they
// read: a list saved by another process after a reader read it, or changed
// by a posted page, is shown as it is now on every later read.
TEST_F(PageWorkersTest, ReadersShowListsAsTheDaemonHoldsThemNow) {
  const int id = SaveList();
  const std::string query = "page=edit&aclid=" + std::to_string(id);
  StartStatusDaemon();
  for (int read = 0; read < 3; ++read)
    EXPECT_EQ("1 ", Body(PageRequest("gina", query, "GET").Answer(5000)).substr(0, 2));
  AddIncludes(id, {SaveList()});
  EXPECT_EQ(std::vector<std::string>({"ok"}), AskStatus({"aclsaved", std::to_string(id)}));
  for (int read = 0; read < 3; ++read)
    EXPECT_EQ("2 ", Body(PageRequest("gina", query, "GET").Answer(5000)).substr(0, 2));
  const std::string posted = Body(PageRequest("gina", query + "&add=1", "POST").Answer(5000));
  EXPECT_EQ("3 ", posted.substr(0, 2));
  for (int read = 0; read < 3; ++read) EXPECT_EQ(posted, Body(PageRequest("hal", query, "GET").Answer(5000)));
}

// Pages read with GET run on a copy of the cache, yet what they switch lives
// on in the daemon: opening another list empties the session's selection for
// the next page, as it does when the daemon runs the page itself (POST).
TEST_F(PageWorkersTest, SelectionSwitchedByAReadingPageReachesTheDaemon) {
  StartStatusDaemon();
  EXPECT_EQ(kWorkerPageHeader + "carol:3", PageRequest("carol", "page=selection&aclid=7&entry=3", "POST").Answer(5000));
  EXPECT_EQ(kWorkerPageHeader + "carol:3", PageRequest("carol", "page=selection&aclid=7", "GET").Answer(5000));
  EXPECT_EQ(kWorkerPageHeader + "carol:", PageRequest("carol", "page=selection&aclid=8", "GET").Answer(5000));
  EXPECT_EQ(kWorkerPageHeader + "carol:", PageRequest("carol", "page=selection&aclid=7", "GET").Answer(5000));
  EXPECT_EQ(std::vector<std::string>({"", "ok"}), AskStatus({"selection", "carol", "session-carol", "7"}));
}

// A reader's copy of the cache is older than the daemon's; the session's
// selection it shows is the daemon's as the page begins, whatever other
// pages (or commands) changed since the reader last served the session.
TEST_F(PageWorkersTest, ReadersShowTheSelectionAsTheDaemonHoldsItNow) {
  const struct {
    const char* command;  // sent to the daemon before the page, or null
    const char* query;
    const char* method;
    const char* shown;
  } steps[] = {
      {nullptr, "page=selection&aclid=7", "GET", "dora:"},
      {nullptr, "page=selection&aclid=7&entry=3", "POST", "dora:3"},
      {nullptr, "page=selection&aclid=7", "GET", "dora:3"},
      {nullptr, "page=selection&aclid=7&entry=5", "POST", "dora:3,5"},
      {nullptr, "page=selection&aclid=7", "GET", "dora:3,5"},
      {"deleteselection", "page=selection&aclid=7", "GET", "dora:"},
      {nullptr, "page=selection&aclid=7&entry=2", "POST", "dora:2"},
      {nullptr, "page=selection&aclid=8", "GET", "dora:"},
      {nullptr, "page=selection&aclid=7", "GET", "dora:"},
  };
  StartStatusDaemon();
  for (const auto& step : steps) {
    if (step.command != nullptr) {
      EXPECT_EQ(std::vector<std::string>({"ok"}), AskStatus({step.command, "dora", "session-dora"}));
    }
    EXPECT_EQ(kWorkerPageHeader + step.shown, PageRequest("dora", step.query, step.method).Answer(5000))
        << step.method << " " << step.query;
  }
}

}  // namespace
