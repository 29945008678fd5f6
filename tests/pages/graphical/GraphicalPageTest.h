/*
 * Gives tests of the graphical pages a ready environment and a way to send a request inside the
 * test process. SetUp builds on the records database, writes a small page template, switches the
 * view on and logs alice in; TearDown undoes the process-wide parts. Request then fills the global
 * CGI state, runs the row named by the query's page parameter and returns all its output as one
 * string.
 */
#ifndef VANTREL_TESTS_PAGES_GRAPHICAL_GRAPHICALPAGETEST_H
#define VANTREL_TESTS_PAGES_GRAPHICAL_GRAPHICALPAGETEST_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>

#include "base/cpConfig.h"
#include "base/cpFile.h"
#include "graphics/GraphicalStorage.h"
#include "pages/graphical/GraphicalPages.h"
#include "tests/pages/common/PageRowsTest.h"
#include "tests/records/RecordsDatabase.h"
#include "tests/web/CapturedStdout.h"
#include "tests/web/GrantedRights.h"
#include "web/CgiEnv.h"
#include "web/CgiPage.h"
#include "web/CgiPost.h"
#include "web/Pages.h"

// Requests of the graphical pages through the dispatcher's checks, as alice
// with the rights a test grants, on the suite's database.
class GraphicalPageRequests : public RecordsDatabase {
 public:
  static constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

 protected:
  void SetUp() override {
    RecordsDatabase::SetUp();
    const std::string folder = BaseDir(nullptr) + "templates";
    // The result is not checked because the folder may exist already; writing the template is what
    // must succeed.
    mkdir(folder.c_str(), 0700);
    ASSERT_TRUE(cpWriteTextFile((folder + "/template.html").c_str(),
                                "HEAD:<!--SCRIPTEXTRA-->|ERR:<!--ERRORS-->|BODY:<!--CONTENT-->"));
    unlink(GraphicalCoordsPath().c_str());
    gConfig.SetConfigValue("daemon-graphical", "yes");
    Grant({"read acl", "write acl"});
  }
  void TearDown() override {
    gConfig.SetConfigValue("daemon-graphical", "no");
    SetAuthorizeHook(nullptr);
    OverrideLogin("tester");
    RecordsDatabase::TearDown();
  }

  static void Grant(std::set<std::string> rights) { LogInAliceWithRights(std::move(rights), kToken); }

  // Everything the page writes for the query and form-encoded body: what
  // goes to standard output and the templated page.
  static std::string Request(const std::string& query, const std::string& post) {
    return CapturingStdout([&] {
      cpStringArray environment;
      environment.PushCopy(("QUERY_STRING=" + query).c_str());
      environment.PushCopy(post.empty() ? "REQUEST_METHOD=GET" : "REQUEST_METHOD=POST");
      gCgiEnv.Parse(environment);
      gCgiPost.ParseString(post);
      // Many requests share one process here, so the header state is reset before each.
      CgiPage::ResetProcessHeader();
      std::ostringstream page;
      Pages::SetDefaultOutputStream(&page);
      RunRowOf(GraphicalPageRows(), gCgiEnv.GetGetItem("page", ""));
      // The stream is local to this call, so it is detached before it goes away. Its text is
      // printed last, after whatever the row wrote to standard output directly.
      Pages::SetDefaultOutputStream(nullptr);
      fputs(page.str().c_str(), stdout);
    });
  }
};

#endif
