#include "status/ForwardedPage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "records/LoginState.h"
#include "web/CgiPage.h"
#include "web/Pages.h"
#include "web/Request.h"
#include "web/StdoutCapture.h"

namespace {

PageDispatcher gDispatcher = nullptr;

const char kDaemonLogin[] = "status";

// The process's time zone as it was before a page set the user's.
class TimezoneKeeper {
 public:
  TimezoneKeeper() {
    const char* tz = getenv("TZ");
    mSet = tz != nullptr;
    if (mSet) mValue = tz;
  }
  ~TimezoneKeeper() {
    if (mSet)
      setenv("TZ", mValue.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool mSet;
  std::string mValue;
};

// Between pages the daemon is "status", with no user, token or settings.
void ActAsDaemon() {
  OverrideLoginForCacheProcess(kDaemonLogin, "");
  OverrideLogin(kDaemonLogin);
  CgiRequest().ForgetSettings();
  CgiPage::ResetProcessHeader();
  Pages::SetDefaultOutputStream(nullptr);
}

Request Install(ForwardedRequest& forwarded) {
  Request request = CgiRequest();
  request.TakeIn(*forwarded.environment, *forwarded.post);
  request.SetForwarded();
  OverrideLoginForCacheProcess(forwarded.login.c_str(), forwarded.session.c_str());
  SetCurrentCSRFToken(forwarded.csrfToken.c_str());
  CgiPage::ResetProcessHeader();
  Pages::SetDefaultOutputStream(nullptr);
  return request;
}

}  // namespace

void SetPageDispatcher(PageDispatcher dispatcher) { gDispatcher = dispatcher; }

bool RunForwardedPage(ForwardedRequest& forwarded, std::string& output) {
  StdoutCapture capture;
  if (!capture.Begin()) {
    cpLogError("forwarded page not run: its output cannot be captured: %s", strerror(errno));
    return false;
  }
  {
    TimezoneKeeper timezone;
    Request request = Install(forwarded);
    const std::string page = request.Env().GetGetItem("page", "");
    if (gDispatcher != nullptr)
      gDispatcher(request, page);
    else
      cpLogError("forwarded page %s not run: no page dispatcher", page.c_str());
    output = capture.End();
  }
  ActAsDaemon();
  return true;
}

std::string StoppedPage() {
  return UnavailablePage("The page took longer than the status daemon allows and was stopped.\n");
}

namespace {

std::string PlainErrorPage(const char* status, const char* line) {
  StdoutCapture capture;
  if (!capture.Begin()) return "";
  CgiPage::PrintHttpHeader("text/plain", status);
  fputs(line, stdout);
  const std::string page = capture.End();
  CgiPage::ResetProcessHeader();
  return page;
}

}  // namespace

std::string UnavailablePage(const char* line) { return PlainErrorPage("Status: 503 Service Unavailable\n", line); }

std::string ConflictPage(const std::string& line) { return PlainErrorPage("Status: 409 Conflict\n", line.c_str()); }
