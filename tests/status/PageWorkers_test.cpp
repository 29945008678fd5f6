#include "status/PageWorkers.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "base/cpConfig.h"
#include "records/LoginState.h"
#include "status/ForwardedPage.h"
#include "status/StatusClient.h"
#include "tests/status/StatusTest.h"
#include "tests/web/HttpHeader.h"
#include "web/CgiEnv.h"
#include "web/CgiPage.h"

namespace {

typedef std::chrono::steady_clock Clock;

double ElapsedSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A page that never ends, as a hostile search would run.
void EndlessPage() {
  for (;;) usleep(100000);
}

// Shows the user and the session's selection in the list of the query; with
// "entry" it first adds that entry, as the selection page does.
void SelectionPage() {
  const int list = gCgiEnv.GetGetItem("aclid", -1);
  cpNumberArray* selection = CacheLoadSelection(GetCurrentLoginName(), GetCurrentSession(), list);
  const int entry = gCgiEnv.GetGetItem("entry", -1);
  if (entry >= 0) selection->Push(entry);
  CgiPage::PrintHttpHeader("text/plain", nullptr);
  printf("%s:%s", GetCurrentLoginName(), Joined(*selection).c_str());
}

void DispatchWorkerPage(std::string& page) {
  if (page == "endless") EndlessPage();
  if (page == "selection") SelectionPage();
}

const std::string kWorkerPageHeader = "Content-type: text/plain\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES "\n";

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

class PageWorkersTest : public StatusDaemonTest {
 protected:
  void SetUp() override {
    StatusDaemonTest::SetUp();
    SetPageDispatcher(DispatchWorkerPage);
    gConfig.SetConfigValue("StatusPageTimeLimit", "2");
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
  EXPECT_LT(ElapsedSince(start), 1.5) << "the other requests waited for the endless page";

  EXPECT_EQ("Content-type: text/plain\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES
            "Status: 503 Service Unavailable\n\n"
            "The page took longer than the status daemon allows and was stopped.\n",
            endless.Answer(10000));
  EXPECT_LT(ElapsedSince(start), 5.0) << "the endless page was not stopped at its limit";
  EXPECT_EQ(kWorkerPageHeader + "bob:", PageRequest("bob", "page=selection&aclid=4", "GET").Answer(5000));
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

}  // namespace
