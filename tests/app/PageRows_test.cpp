#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/CgiMain.h"
#include "auth/WebLogin.h"
#include "db/DBSession.h"
#include "pages/common/PageDispatch.h"
#include "records/LoginState.h"
#include "tests/pages/common/PageRowsTest.h"
#include "tests/records/RecordsTest.h"
#include "tests/web/WebTest.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"

namespace {

// Every row the program joins, with its entry replaced by one that only
// says it was reached: the dispatcher's checks hold for each row as written.
class EveryPageRowTest : public RecordsTest {
 protected:
  static constexpr const char* kToken = "00112233445566778899aabbccddeeff";
  static std::vector<PageRow>& Joined() {
    static std::vector<PageRow> rows;
    return rows;
  }
  static void Reached() { printf("[reached %s]", gCgiEnv.GetGetItem("page", "")); }
  static void SetUpTestSuite() {
    RecordsTest::SetUpTestSuite();
    CopySiteTemplates(TestBaseDir());
  }
  void SetUp() override {
    RecordsTest::SetUp();
    ClearPageRows();
    Joined() = AllPageRows();
    for (PageRow& row : Joined()) row.entry = Reached;
    ASSERT_TRUE(JoinPageRows(Joined()));
  }
  void TearDown() override {
    ClearPageRows();
    SetAuthorizeHook(nullptr);
    RecordsTest::TearDown();
  }
  enum class As { kNobody, kWithoutRights, kWithRights };
  // One request in a child process, as alice with or without every right.
  static std::string Request(const PageRow& row, const std::string& post, As as) {
    return StdoutOfChild([&] {
      DatabaseChildFinish();
      std::string line = std::string("QUERY_STRING=page=") + row.name;
      ParseEnvironment(gCgiEnv, {line.c_str(), post.empty() ? "REQUEST_METHOD=GET" : "REQUEST_METHOD=POST"});
      gCgiPost.ParseString(post);
      WebLogin::Current().Reset();
      if (as != As::kNobody) {
        OverrideLoginForCacheProcess("alice", "s1");
        SetCurrentCSRFToken(kToken);
      }
      if (as == As::kWithRights)
        SetAuthorizeHook([](const char*, const char*) { return true; });
      else
        SetAuthorizeHook([](const char*, const char*) { return false; });
      DispatchPage(row.name);
    });
  }
};

TEST_F(EveryPageRowTest, NoPageRunsBeforeItsChecks) {
  const std::string posted = std::string("action=Save&csrf_token=") + kToken;
  ASSERT_FALSE(Joined().empty());
  for (const PageRow& row : Joined()) {
    const std::string reached = std::string("[reached ") + row.name + "]";
    const bool isPublic = (row.flags & kPagePublic) != 0;
    // A public page needs no login; any other is never reached without one.
    std::string out = Request(row, "", As::kNobody);
    EXPECT_EQ(isPublic, out.find(reached) != std::string::npos) << row.name << ": " << out;
    if (isPublic) continue;
    // A change without the session's token never reaches the page, even
    // for an account with every right.
    for (const std::string& post : {std::string("action=Save"), std::string("action=Save&csrf_token=") +
                                                                      std::string(32, '0')}) {
      out = Request(row, post, As::kWithRights);
      EXPECT_EQ(std::string::npos, out.find(reached)) << row.name << " " << post << ": " << out;
      EXPECT_NE(std::string::npos, out.find("Invalid request token")) << row.name << ": " << out;
    }
    out = Request(row, posted, As::kWithRights);
    EXPECT_NE(std::string::npos, out.find(reached)) << row.name << ": " << out;
    // A page with a right refuses an account without it.
    for (const std::string& post : {std::string(), posted}) {
      out = Request(row, post, As::kWithoutRights);
      EXPECT_EQ(row.rights == nullptr, out.find(reached) != std::string::npos) << row.name << ": " << out;
      if (row.rights != nullptr)
        EXPECT_NE(std::string::npos, out.find(AccessDeniedMessage())) << row.name << ": " << out;
    }
  }
}

}  // namespace
