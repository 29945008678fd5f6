#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/CgiMain.h"
#include "auth/WebLogin.h"
#include "db/DBSession.h"
#include "pages/common/PageDispatch.h"
#include "records/LoginState.h"
#include "tests/pages/common/PageRowsTest.h"
#include "tests/records/RecordsTest.h"
#include "tests/web/GrantedRights.h"
#include "tests/web/WebTest.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/Request.h"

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
  static void Reached(::Request& request) { printf("[reached %s]", request.Env().GetGetItem("page", "")); }
  static void SetUpTestSuite() {
    RecordsTest::SetUpTestSuite();
    CopySiteTemplates(TestBaseDir());
  }
  void SetUp() override {
    RecordsTest::SetUp();
    // Without a status daemon a cache mode page runs in the request's process.
    StopDaemon();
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
    return RequestPage(std::string("page=") + row.name, post, [as] {
      if (as == As::kNobody) return;
      LogInAliceWithRights({}, kToken);
      if (as == As::kWithRights) SetAuthorizeHook([](const char*, const char*) { return true; });
    });
  }
  // One request as alice with exactly these rights ("right object").
  static std::string RequestGranted(const std::string& query, const std::string& post, std::set<std::string> rights) {
    return RequestPage(query, post, [&] { LogInAliceWithRights(std::move(rights), kToken); });
  }
  static std::string RequestPage(const std::string& query, const std::string& post,
                                 const std::function<void()>& logIn) {
    return StdoutOfChild([&] {
      DatabaseChildFinish();
      std::string line = "QUERY_STRING=" + query;
      ParseEnvironment(gCgiEnv, {line.c_str(), post.empty() ? "REQUEST_METHOD=GET" : "REQUEST_METHOD=POST"});
      gCgiPost.ParseString(post);
      WebLogin::Current().Reset();
      logIn();
      ::Request request = CgiRequest();
      DispatchPage(request, request.Env().GetGetItem("page", ""));
    });
  }
  static std::string Posted(const std::string& action) { return "action=" + action + "&csrf_token=" + kToken; }
};

// A request of each verb.
const struct {
  RequestVerb verb;
  const char* post;  // the action; none for a view
} kVerbRequests[] = {
    {kVerbView, nullptr},          {kVerbChange, "Save"},  {kVerbApprove, "Approve+All"},
    {kVerbSync, "Synchronize"}, {kVerbCancel, "Cancel"},
};

std::vector<std::string> Words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

RequestVerb CurrentVerbOf(const std::string& post) { return post.empty() ? kVerbView : kVerbChange; }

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
      const bool needsNone = row.rights.object == nullptr || Words(row.rights.need[CurrentVerbOf(post)]).empty();
      EXPECT_EQ(needsNone, out.find(reached) != std::string::npos) << row.name << ": " << out;
      if (!needsNone && row.refuse == nullptr) {
        EXPECT_NE(std::string::npos, out.find(AccessDeniedMessage())) << row.name << ": " << out;
      }
    }
  }
}

// Each row and verb: served with exactly the rights the row names for the
// verb, refused without any one of them, in the page's own form when the row
// has one and otherwise with the denial. One process per row asks them all.
TEST_F(EveryPageRowTest, EachVerbNeedsTheRightsItsRowNames) {
  struct Case {
    const char* post;
    std::set<std::string> granted;
    std::string missing;  // empty: every right granted
  };
  for (const PageRow& row : Joined()) {
    if ((row.flags & kPagePublic) != 0) continue;
    std::vector<Case> cases;
    for (const auto& v : kVerbRequests) {
      std::set<std::string> granted;
      if (row.rights.object != nullptr)
        for (const std::string& right : Words(row.rights.need[v.verb])) granted.insert(right + " " + row.rights.object);
      cases.push_back({v.post, granted, ""});
      for (const std::string& missing : granted) {
        cases.push_back({v.post, granted, missing});
        cases.back().granted.erase(missing);
      }
    }
    const std::string line = std::string("QUERY_STRING=page=") + row.name;
    const std::string out = StdoutOfChild([&] {
      DatabaseChildFinish();
      for (const Case& c : cases) {
        ParseEnvironment(gCgiEnv, {line.c_str(), c.post ? "REQUEST_METHOD=POST" : "REQUEST_METHOD=GET"});
        gCgiPost.ParseString(c.post != nullptr ? Posted(c.post) : "");
        WebLogin::Current().Reset();
        LogInAliceWithRights(c.granted, kToken);
        InstallCgiLoginRequest(CgiRequest());
        ::Request request = CgiRequest();
        RunPageRow(request, row);
        printf("\n[end of case]\n");
        fflush(stdout);
      }
    });
    const std::string reached = std::string("[reached ") + row.name + "]";
    size_t from = 0;
    for (const Case& c : cases) {
      const size_t end = out.find("[end of case]", from);
      ASSERT_NE(std::string::npos, end) << row.name << ": " << out;
      const std::string answer = out.substr(from, end - from);
      from = end + std::string("[end of case]").size();
      const std::string what = std::string(row.name) + " " + (c.post ? c.post : "view") + " without '" + c.missing + "'";
      EXPECT_EQ(c.missing.empty(), answer.find(reached) != std::string::npos) << what << ": " << answer;
      if (!c.missing.empty() && row.refuse == nullptr) {
        EXPECT_NE(std::string::npos, answer.find(AccessDeniedMessage())) << what << ": " << answer;
      }
    }
  }
}

// The rights the pages that used to ask for themselves still need, and the
// form of their refusals.
TEST_F(EveryPageRowTest, RightsBeyondReadAndWrite) {
  const std::string denied = AccessDeniedMessage();
  const std::string syncDenied = "InfoMsg Permission Denied: you may not synchronize this device";
  const struct {
    const char* query;
    const char* action;  // posted with the session's token; null: a GET
    std::set<std::string> granted;
    const char* expected;  // a part of the answer, "" for none at all; null: the page is reached
  } cases[] = {
      // The running configuration only for those who may deploy to the device.
      {"page=config&device=1", nullptr, {"read device"}, denied.c_str()},
      {"page=config&device=1", nullptr, {"read device", "sync device"}, nullptr},
      {"page=counters&device=1", nullptr, {"read device"}, nullptr},
      {"page=counters&device=1", "Cancel", {"write device"}, denied.c_str()},
      // History: read always, approve for an approval, write for a rollback.
      {"page=aclhistory&aclid=1", "Approve+Change", {"approve acl"}, denied.c_str()},
      {"page=aclhistory&aclid=1", "Approve+Change", {"write acl", "read acl"}, denied.c_str()},
      {"page=aclhistory&aclid=1", "Approve+All", {"approve acl", "read acl"}, nullptr},
      {"page=aclhistory&aclid=1", "Rollback", {"read acl"}, denied.c_str()},
      {"page=aclhistory&aclid=1", "Rollback", {"read acl", "write acl"}, nullptr},
      {"page=aclhistory&aclid=1&view=diff", nullptr, {"read acl"}, nullptr},
      {"page=compare&aclid=1", "Compare", {"read acl"}, nullptr},
      {"page=compare&aclid=1", nullptr, {"write acl"}, denied.c_str()},
      // Saving or deleting a schedule needs the right to deploy; leaving it does not.
      {"page=editschedule", "Save", {"write device"}, denied.c_str()},
      {"page=editschedule", "Delete", {"write device", "sync device"}, nullptr},
      {"page=editschedule", "Cancel", {"write device"}, nullptr},
      {"page=editschedule", nullptr, {"read device"}, nullptr},
      // A Cancel leaves the editors without any right.
      {"page=editdevice", "Cancel", {}, nullptr},
      {"page=editgroup", "Cancel", {}, nullptr},
      {"page=edittarget", "Cancel", {}, nullptr},
      {"page=importerpage3", "Cancel", {}, nullptr},
      {"page=editdevice", "Save", {"read device"}, denied.c_str()},
      // Pages that change what they show need write on a view too.
      {"page=simplify&aclid=1", nullptr, {"read acl"}, denied.c_str()},
      {"page=listsdeletepage", nullptr, {"read acl"}, denied.c_str()},
      {"page=graphical", nullptr, {"read acl"}, denied.c_str()},
      {"page=savewinclient", nullptr, {"read acl"}, denied.c_str()},
      {"page=adminuseredit", nullptr, {"read admin"}, denied.c_str()},
      {"page=importerpage1", nullptr, {"read acl"}, denied.c_str()},
      {"page=netimporter", nullptr, {"write acl"}, nullptr},
      // An administration command rides in the query of a post.
      {"page=adminauth&cmd=globalauth", "", {"read admin"}, denied.c_str()},
      {"page=adminauth&cmd=globalauth", "", {"write admin"}, nullptr},
      {"page=adminnotify", nullptr, {"read admin"}, nullptr},
      // The interface pages' scripts read refusals of their own.
      {"page=edittarget&target=1", "SyncWarnings", {"write device"}, syncDenied.c_str()},
      {"page=edittarget&target=1", "CancelSync", {"write device"}, denied.c_str()},
      // A poll of a section is refused in the section's own short answer.
      {"page=edittarget&target=1&token=logtablesection", nullptr, {}, "1!##!2!##!bgpagerefused Administratively"},
      {"page=interfacepage&target=1", "SyncWarnings", {"read device"}, syncDenied.c_str()},
      {"page=interfacepage&target=7", "Synchronize", {"read device"}, "Permission Denied"},
      {"page=interfacepage", "Refresh", {"read device"}, nullptr},
      {"page=interfacepage", nullptr, {}, denied.c_str()},
      // Turning to another screen of a table the account may read changes
      // nothing: the pager's own actions need the view's rights alone.
      {"page=logspage", "Goto+Page", {"read device"}, nullptr},
      {"page=reportspagedeploy", "Goto+Entry", {"read device"}, nullptr},
      {"page=reportspagelist", "Goto+Page", {"read acl"}, nullptr},
      {"page=devicepage", "Goto+Page", {"read device"}, nullptr},
      {"page=tracker", "Goto+Page", {"read device"}, nullptr},
      {"page=aclhistory&aclid=1", "Goto+Page", {"read acl"}, nullptr},
      {"page=logspage", "Goto+Page", {"read acl"}, denied.c_str()},
  };
  for (const auto& c : cases) {
    const std::string post = c.action == nullptr ? "" : std::string(c.action) == "" ? std::string("csrf_token=") + kToken
                                                                                       : Posted(c.action);
    const std::string out = RequestGranted(c.query, post, c.granted);
    const std::string query = c.query;
    const std::string page = query.substr(5, query.find('&') - 5);
    const bool reached = out.find("[reached " + page + "]") != std::string::npos;
    EXPECT_EQ(c.expected == nullptr, reached) << c.query << " " << post << ": " << out;
    if (c.expected == nullptr) continue;
    if (*c.expected == '\0')
      EXPECT_EQ("", out) << c.query;
    else
      EXPECT_NE(std::string::npos, out.find(c.expected)) << c.query << " " << post << ": " << out;
  }
}

// Every page's background sections (polls carrying "token"), asked by an
// account without the rights the page's view needs: whatever the action
// (a Cancel needs none), the poll never reaches the page and answers the
// short refusal the page's script shows.
TEST_F(EveryPageRowTest, NoSectionPollWithoutTheViewRights) {
  const std::string refusal = std::string("1!##!2!##!bgpagerefused ") + AccessDeniedMessage();
  for (const PageRow& row : Joined()) {
    if ((row.flags & kPagePublic) != 0 || row.rights.object == nullptr) continue;
    const std::vector<std::string> viewRights = Words(row.rights.need[kVerbView]);
    if (viewRights.empty()) continue;
    for (const auto& v : kVerbRequests) {
      // Every right of the verb itself, none of the view's.
      std::set<std::string> granted;
      for (const std::string& right : Words(row.rights.need[v.verb])) granted.insert(right + " " + row.rights.object);
      for (const std::string& right : viewRights) granted.erase(right + " " + row.rights.object);
      const std::string query = std::string("page=") + row.name + "&target=1&device=1&token=logtablesection";
      const std::string out = RequestGranted(query, v.post ? Posted(v.post) : "", granted);
      const std::string what = std::string(row.name) + " " + (v.post ? v.post : "view");
      EXPECT_EQ(std::string::npos, out.find(std::string("[reached ") + row.name + "]")) << what << ": " << out;
      if (row.refuse == nullptr || v.verb != kVerbSync) {
        EXPECT_NE(std::string::npos, out.find(refusal)) << what << ": " << out;
      }
    }
  }
}

}  // namespace
