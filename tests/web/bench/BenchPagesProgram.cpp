// The program of the browser bench's background-page tests: the real program
// (its web role and the maintenance commands the bench sets up with), plus
// two pages that run their work in the background. "bgsteps" runs steps in a
// detached process that the browser polls (items steps, label to follow each
// step's number, and hold to keep running until cancelled); "bgsection", standing in for the interface page,
// has a reload section and answers a script's command. A stand-in cannot
// share its name with a real page: joining the rows would fail.
#include <unistd.h>

#include <string>

#include "app/CgiMain.h"
#include "app/CommandLine.h"
#include "app/MiscTools.h"
#include "app/StartUp.h"
#include "base/InstallPaths.h"
#include "base/RunTime.h"
#include "base/WebUser.h"
#include "pages/common/PageDispatch.h"
#include "records/LoginState.h"
#include "web/BackgroundPage.h"
#include "web/CgiEnv.h"
#include "web/FormActions.h"
#include "web/PageTable.h"
#include "web/Pages.h"
#include "web/ReloadPage.h"
#include "web/Request.h"

namespace {

constexpr useconds_t kStepPause = 200000;
constexpr int kHoldTenths = 600;

class StepsRun : public BackgroundPage {
 public:
  StepsRun()
      : BackgroundPage(gCgiEnv, TempDir() + "bgsteps", 2.0, 0),
        mSteps(gCgiEnv.GetGetItem("steps", 3)),
        mLabel(gCgiEnv.GetGetItem("label", "")),
        mHold(gCgiEnv.GetGetItem("hold", 0) != 0) {
    SetSessionInfo(GetCurrentLoginName(), GetCurrentSession());
  }

  int Main() override {
    for (int step = 1; step <= mSteps; ++step) {
      const Markup text = Markup("<p class='step'>Step ") + std::to_string(step) + mLabel + "</p>";
      bool shown = step == 1 ? ReplaceData(text, "work", true, false) : AppendData(text, "work", true, false);
      if (!shown) return 1;
      usleep(kStepPause);
    }
    // Until cancelled, at most a minute.
    for (int tenth = 0; mHold && tenth < kHoldTenths; ++tenth) usleep(100000);
    return AppendData(Markup("<p id='finished'>Finished</p>"), "work", true, false) ? 0 : 1;
  }

 private:
  int mSteps;
  std::string mLabel;
  bool mHold;
};

void ShowRun(StepsRun& run) {
  Pages page(CgiRequest(), "", nullptr);
  if (!run.StartOnPage(page)) return;
  page.Output(BackgroundPage::LoaderDiv("work", BarberPole("Working...")));
  page.Output(Markup("<form id='cancelform' method='post' action='" + Pages::cgi("bgsteps", "token", run.Token()) +
                     "'><input type='submit' id='cancel' name='action' value='Cancel'/></form>"));
}

void StepsPage(Request& request) {
  StepsRun run;
  if (run.Foreground()) return ShowRun(run);
  if (WeAreCanceling(request)) {
    Pages page(CgiRequest(), "", nullptr);
    page.Output(Markup("<p id='cancelled'>") + (run.Cancel() ? "Cancelled" : "Not cancelled") + "</p>");
    return;
  }
  run.Dispatch();
}

class StampSection : public ReloadPage {
 public:
  StampSection() : ReloadPage(gCgiEnv, 4.0, "logtablesection") {
    SetSessionInfo(GetCurrentLoginName(), GetCurrentSession());
  }
  int Main() override {
    char stamp[40];
    snprintf(stamp, sizeof stamp, "%.3f", Now());
    return ReplaceData(Markup("<span id='stamp'>") + std::string(stamp) + "</span>", "logs", true, false) ? 0 : 1;
  }
};

void ReloadSectionPage(Request&) {
  if (*gCgiEnv.GetGetItem("command", "")) {
    CommandPage command(gCgiEnv);
    command.ReplaceData(Markup("<b id='pong'>pong</b>"), "answer", true, false);
    command.Dispatch();
    return;
  }
  StampSection section;
  if (!section.InMainPage()) return section.Dispatch();
  Pages page(CgiRequest(), "", nullptr);
  page.LinkScript("hxajax.js");
  page.AddJavascript(section.LoaderScript());
  page.AddButtonSetup(section.OnloadScript() +
                      ";\n"
                      "document.getElementById('ping').addEventListener('click', function () {\n"
                      "  HxAjax('vantrel?page=bgsection&command=ping', '', '', 'post');\n"
                      "});\n");
  page.Output(BackgroundPage::LoaderDiv("logs", Markup("waiting")));
  page.Output("<form id='pingform'><button type='button' id='ping'>Ping</button></form><div id='answer'></div>");
}

// Only the maintenance commands: the bench initialises its database with them.
const CommandEntries kEntries = {
    /*daemon=*/nullptr,        /*user=*/nullptr,        /*update=*/nullptr,
    /*importDevices=*/nullptr, /*miscTools=*/MiscTools,
};

}  // namespace

int main(int argc, char** argv, char** envp) {
  StartProcess(argv[0]);
  InstallWebParts();
  if (!JoinPageRows({{"bgsteps", StepsPage, kAnyUser, 0}, {"bgsection", ReloadSectionPage, kAnyUser, 0}})) return 1;
  if (IsWebUser()) return cgimain(argc, argv, const_cast<char const**>(envp));
  return RunCommandLine(argc, argv, envp, kEntries);
}
