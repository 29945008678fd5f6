#ifndef VANTREL_TESTS_DEPLOY_DEPLOYTEST_H
#define VANTREL_TESTS_DEPLOY_DEPLOYTEST_H

#include <sys/stat.h>

#include <set>
#include <sstream>
#include <string>

#include "base/InstallPaths.h"
#include "base/cpConfig.h"
#include "base/cpFile.h"
#include "base/cpLog.h"
#include "base/cpLogOutput.h"
#include "records/LoginState.h"
#include "tests/base/LocalClock.h"
#include "tests/records/RecordsDatabase.h"
#include "tests/web/GrantedRights.h"
#include "web/CgiEnv.h"
#include "web/CgiPage.h"
#include "web/CgiPost.h"
#include "web/Pages.h"

// Every log line with its priority, while it lives.
class LogLines : public LogOutput {
 public:
  LogLines() : LogOutput(cpConfig()) { cpLogSetCaptureOutput(this); }
  ~LogLines() override { cpLogSetCaptureOutput(nullptr); }
  void OutputMsg(int priority, const std::string& message) override {
    mText += std::to_string(priority) + " " + message + "\n";
  }
  bool Has(const std::string& line) const { return mText.find(line + "\n") != std::string::npos; }
  std::string mText;
};

// The deploy suites on the records tables, schedules emptied too.
class DeployDatabase : public RecordsDatabase {
 protected:
  void SetUp() override {
    RecordsDatabase::SetUp();
    Query("TRUNCATE schedules");
  }
};

// A web user's requests to one page function: the query and the posted form
// as the web server hands them over, the user's rights and settings, the
// finished page (header, errors, body) as the answer.
class PageRequests : public DeployDatabase {
 public:
  static constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

 protected:
  void SetUp() override {
    DeployDatabase::SetUp();
    std::string folder = BaseDir(nullptr) + "templates";
    mkdir(folder.c_str(), 0700);
    ASSERT_TRUE(cpWriteTextFile((folder + "/template.html").c_str(),
                                "HEAD:<!--SCRIPTEXTRA-->|ERR:<!--ERRORS-->|BODY:<!--CONTENT-->"));
    Grant({"read device", "write device", "sync device"});
    gUserSettings.clear();
  }
  void TearDown() override {
    SetAuthorizeHook(nullptr);
    OverrideLogin("tester");
    // The next test does not find this one's last request, a form perhaps.
    cpStringArray none;
    gCgiEnv.Parse(none);
    gCgiPost.ParseString("");
    DeployDatabase::TearDown();
  }

  // Logs alice in with exactly these rights ("right object").
  static void Grant(std::set<std::string> rights) { LogInAliceWithRights(std::move(rights), kToken); }

  // The page for this query string and POST body (form-encoded).
  static std::string Request(void (*page)(), const std::string& query, const std::string& post) {
    cpStringArray environment;
    environment.PushCopy(("QUERY_STRING=" + query).c_str());
    environment.PushCopy(post.empty() ? "REQUEST_METHOD=GET" : "REQUEST_METHOD=POST");
    gCgiEnv.Parse(environment);
    gCgiPost.ParseString(post);
    CgiPage::ResetProcessHeader();
    std::ostringstream out;
    Pages::SetDefaultOutputStream(&out);
    page();
    Pages::SetDefaultOutputStream(nullptr);
    return out.str();
  }
};

#endif
