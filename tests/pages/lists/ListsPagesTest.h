#ifndef VANTREL_TESTS_PAGES_LISTS_LISTSPAGESTEST_H
#define VANTREL_TESTS_PAGES_LISTS_LISTSPAGESTEST_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>

#include "base/cpFile.h"
#include "pages/common/PageDispatch.h"
#include "pages/lists/ListsPages.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "status/ForwardedPage.h"
#include "status/StatusClient.h"
#include "tests/status/StatusTest.h"
#include "tests/web/CapturedStdout.h"
#include "tests/web/GrantedRights.h"
#include "web/CgiEnv.h"
#include "web/CgiLoginRequest.h"
#include "web/CgiPage.h"
#include "web/CgiPost.h"
#include "web/Pages.h"
#include "tests/base/ResultAssert.h"
#include "web/Request.h"

// A web user's requests to the list pages, served as the program serves
// them: through the page rows and their checks, the editors forwarded to the
// real status daemon when the test starts one (rendered in the test process
// when none answers). Answers are the finished page: header, errors, body.
class ListsPageTest : public StatusDaemonTest {
 public:
  static constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

 protected:
  void SetUp() override {
    StatusDaemonTest::SetUp();
    std::string folder = TestBaseDir() + "templates";
    mkdir(folder.c_str(), 0700);
    ASSERT_TRUE(cpWriteTextFile((folder + "/template.html").c_str(),
                                "HEAD:<!--SCRIPTEXTRA-->|ERR:<!--ERRORS-->|BODY:<!--CONTENT-->"));
    ClearPageRows();
    ASSERT_TRUE(JoinPageRows(ListsPageRows()));
    SetPageDispatcher(Dispatcher());
    Grant({"read acl", "write acl"});
    gUserSettings = Settings();
  }
  void TearDown() override {
    SetPageDispatcher(nullptr);
    SetAuthorizeHook(nullptr);
    ClearPageRows();
    StatusDaemonTest::TearDown();
    OverrideLogin("tester");
    // The requests' environment goes with the test: a program a later test
    // runs would take it for a web request of its own.
    unsetenv("QUERY_STRING");
    unsetenv("REQUEST_METHOD");
  }

  // Logs alice in with exactly these rights ("right object"). A daemon
  // started afterwards checks the same rights.
  static void Grant(std::set<std::string> rights) { LogInAliceWithRights(std::move(rights), kToken); }

  // A stored, empty list of the type.
  static int NewDefinition(int type, const char* name) {
    AppList list;
    list.SetListType(type);
    EXPECT_TRUE(Succeeded(list.SetName(name)));
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    return list.ID();
  }

  static std::string Posted(const std::string& fields) { return fields + "&csrf_token=" + kToken; }

  // The answer to the page for this query (after page=name) and POST body.
  static std::string Request(const std::string& name, const std::string& query, const std::string& post) {
    cpStringArray environment;
    environment.PushCopy(("QUERY_STRING=page=" + name + (query.empty() ? "" : "&" + query)).c_str());
    environment.PushCopy(post.empty() ? "REQUEST_METHOD=GET" : "REQUEST_METHOD=POST");
    // A forwarded page's environment is the process's own.
    setenv("QUERY_STRING", environment.Get(0) + strlen("QUERY_STRING="), 1);
    setenv("REQUEST_METHOD", post.empty() ? "GET" : "POST", 1);
    gCgiEnv.Parse(environment);
    gCgiPost.ParseString(post);
    gCgiPost.GetRawPostData().assign(post.data(), post.size());
    CgiPage::ResetProcessHeader();
    std::ostringstream rendered;
    Pages::SetDefaultOutputStream(&rendered);
    std::string forwarded = CapturingStdout([&name] {
      ::Request request = CgiRequest();
      Dispatcher()(request, name);
    });
    Pages::SetDefaultOutputStream(nullptr);
    return forwarded + rendered.str();
  }

  // The ACL editor of list id with the query items; a POST when post is
  // given (the session's token is added).
  static std::string Editor(int id, const std::string& query, const std::string& post = "") {
    return Request("editacl", "aclid=" + std::to_string(id) + (query.empty() ? "" : "&" + query),
                   post.empty() ? "" : Posted(post));
  }

  // The list version a page carries in its forms.
  static std::string VersionOf(const std::string& page) {
    const std::string mark = "name='listversion' value='";
    size_t at = page.find(mark);
    if (at == std::string::npos) return "";
    at += mark.size();
    return page.substr(at, page.find('\'', at) - at);
  }

  // The list's entries as its page shows them, one a line.
  static std::string Entries(int id) {
    AppList list;
    EXPECT_TRUE(Succeeded(list.Load(id)));
    std::string text;
    for (ACLEntry* entry = list.GetEntry(0); entry != nullptr; entry = entry->Next()) {
      std::string line;
      list.PrintEntry(line, *entry);
      text += line + "\n";
    }
    return text;
  }

  // How often the text stands in the page.
  static int Occurrences(const std::string& page, const std::string& text) {
    int count = 0;
    for (size_t at = page.find(text); at != std::string::npos; at = page.find(text, at + 1)) ++count;
    return count;
  }

  // A page that records a change on the daemon's copy of a list: what an
  // editor does before it saves. Joined as "touchlist" in cache mode and
  // posted, as the daemon keeps no change a GET makes.
  static void TouchListPage(::Request& request) {
    AppList* list = nullptr;
    (void)LoadCacheNormal(request.Env().GetGetItem("aclid", -1), list);
    if (list != nullptr) list->Event(kEventEntriesAdded, "");
    Pages page(CgiRequest(), "", nullptr);
  }

  static std::string Contains(const std::string& page, const std::string& text) {
    return page.find(text) != std::string::npos ? "" : "missing " + text;
  }

 protected:
  // How the test and its daemon run a page; a suite with every page row of
  // the program may choose the program's own dispatch.
  static PageDispatcher& Dispatcher() {
    static PageDispatcher dispatcher = RunJoinedPage;
    return dispatcher;
  }

 private:
  // The dispatcher's checks and the row, as in the program and the daemon.
  static void RunJoinedPage(::Request& request, const std::string& name) {
    InstallCgiLoginRequest(CgiRequest());
    const PageRow* row = FindPageRow(name);
    if (row != nullptr) RunPageRow(request, *row);
  }
};

#endif
