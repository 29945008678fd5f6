/*
 * Runs a test report in a background process and serves the requests that follow from it. The
 * first request reaches ShowPage, which starts the run and prints a page with a loading box; Main
 * then does the work and hands its markup over to replace that box. Later requests, among them the
 * print and download links ShowPage builds with the run's token, go to ServeFollowUp, which reads
 * the saved results or passes the poll on to Dispatch.
 */
#include "pages/admin/RunTestReportPage.h"

#include <cstdio>
#include <string>

#include "base/InstallPaths.h"
#include "base/cpLog.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "pages/admin/TestReport.h"
#include "records/LoginState.h"
#include "web/BackgroundPage.h"
#include "web/CgiEnv.h"
#include "web/CgiPage.h"
#include "web/FormFields.h"
#include "web/PageTable.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// Names the loading box for both sides: ShowPage creates it under this name and Main replaces it
// by the same one, so they must agree.
const char kLoader[] = "rltable";

// The columns of a result row.
enum { kTestTitle = 0, kVerdict = 1, kListTitle = 2, kLines = 3, kTestEntry = 4 };

class RunTestProcess : public BackgroundPage {
 public:
  // The run's files are named after this page, never after request text.
  RunTestProcess(CgiEnv& env, int reportId)
      : BackgroundPage(env, TempDir() + "runreport", 3.0, 0.0), mReportID(reportId) {
    SetSessionInfo(GetCurrentLoginName(), GetCurrentSession());
    SetSaveMode();
  }

  int Main() override;

 private:
  // Below 1 means no usable report id, as with the -1 used when the request names none; Main then
  // loads nothing.
  int mReportID;
};

int RunTestProcess::Main() {
  // The run's own connection (the inherited one was given up before Main);
  // a missing connection shows as the failed load below.
  (void)DatabaseConnect();
  Markup text;
  cpStringTable results;
  TestReport report;
  // An id below 1 skips the load and counts as Ok here, because the branch below gives it a
  // message of its own.
  Result loaded = mReportID < 1 ? Result::Ok() : report.Load(mReportID);
  bool ran = false;
  if (mReportID < 1) {
    text = Markup("Invalid TestReport ID");
  } else if (!loaded.IsOk()) {
    text += loaded.Message();
  } else {
    ran = report.RunTest(results);
    if (ran) {
      text = RenderTestResults(results);
    } else if (results.Height() > 0) {
      // A run that stops early has its error in the last row, so only that is shown: with two
      // finished rows and an error, Height() is 3 and row 2 is read. The height check keeps
      // Height() - 1 from wrapping on an empty table.
      text += results.Get(kTestTitle, results.Height() - 1);
    }
  }
  ReplaceData(text, kLoader, true, true);
  return ran ? 0 : 1;
}

// The saved results of a finished run, empty when there are none.
std::string SavedResults(RunTestProcess& run) {
  std::string saved;
  if (!run.GetSavedData(saved)) {
    cpDebug("Error loading report data");
    // Drops whatever a failed read may have left, so the download is then an empty file rather
    // than a partial one.
    saved.clear();
  }
  return saved;
}

void ServeFollowUp(Request& request, RunTestProcess& run) {
  if (std::string(request.Env().GetGetItem("download", "")) == "yes") {
    cpDebug("run report");
    const std::string saved = SavedResults(run);
    CgiPage::PrintHttpHeader("text/plain", "Content-Disposition: attachment; filename=report.txt\n");
    // Written by length, so a zero byte in the results would not cut the file short.
    std::fwrite(saved.data(), 1, saved.size(), stdout);
    std::fflush(stdout);
    return;
  }
  if (std::string(request.Env().GetGetItem("print", "")) == "yes") {
    cpDebug("print report");
    Pages page(request, BaseDir(nullptr) + "templates/reporttemplate.html", nullptr);
    page.Output(run.SavedMarkup());
    return;
  }
  run.Dispatch();
}

// The page name comes first, then item names and values in turn, so the order matters: id 12 with
// "print" gives runreport, testreport, 12, print, yes, token and the token.
cpStringArray FollowUpItems(int id, const char* item, const std::string& token) {
  cpStringArray items;
  for (const std::string& value : {std::string("runreport"), std::string("testreport"), std::to_string(id),
                                   std::string(item), std::string("yes"), std::string("token"), token}) {
    items.PushCopy(value);
  }
  return items;
}

void ShowPage(const Request& request, RunTestProcess& run, int id) {
  cpDebug("run report page");
  Pages page(request, "", nullptr);
  TestReport report;
  // This load only supplies the name for the heading; Main loads the report again for the run.
  const bool loaded = report.Load(id).IsOk();
  if (!loaded) {
    cpDebug("Unable to load TestReport");
    page.Err("Unable to load TestReport");
  }
  // The run reports a missing report in the loading box itself.
  const bool started = run.StartOnPage(page);
  page.LinkScript("runreport.js");
  MarkupCells heading;
  heading.emplace_back(Pages::Link(Pages::cgi("testreport"), "All Test Reports"));
  page.NavbarHeading(heading);
  page.CurrentBar("Test Report: " + (loaded ? report.Name() : std::string()), false, false);
  page.Output(Markup("<table width='99%'><tr><td>") +
              BackgroundPage::LoaderDiv(kLoader, BarberPole("Loading report...")) + "</td></tr></table>\n");
  // Without a started run there are no results to print or download, so both links are left out.
  if (!started) return;
  // The link's own target is only "#"; the script opens the printable page in a new window and
  // stops the browser from following the "#".
  page.AddButtonSetup(
      "(function () {\nvar button = document.getElementById('printreportbutton');\n"
      "if (button) button.addEventListener('click', function (event) {\nwindow.open(" +
      ScriptString(Pages::Address(FollowUpItems(id, "print", run.Token()))) +
      ");\nevent.preventDefault();\n});\n})();\n");
  MarkupCells actions;
  actions.emplace_back(Pages::Link(Markup("#"), "Printable Report", "Print Report", Markup("id='printreportbutton'")));
  actions.emplace_back(Pages::Link(Pages::cgi(FollowUpItems(id, "download", run.Token())), "Download Report",
                                   "Download Report", Markup("id='downloadreportbutton'")));
  page.NavbarHeading(actions);
}

}  // namespace

Markup RenderTestResults(const cpStringTable& results) {
  Markup out;
  for (uint32_t row = 0; row < results.Height(); ++row) {
    out += Markup("<h4>") + results.Get(kTestTitle, row) + " - ";
    // Any verdict but "passed" is shown as failed. The remaining columns are read only then, as a
    // passed row leaves them empty.
    if (std::string(results.Get(kVerdict, row)) == "passed") {
      out += "<font color='green'>Passed</font></h4>";
    } else {
      out += Markup("<div class='errortext'>Failed</div></h4>Test List Entry: <b>") + results.Get(kTestEntry, row) +
             "</b><br/>Matched Entry: <b>" + MultilineText(results.Get(kLines, row)) + "</b><br/>In List: <b>" +
             results.Get(kListTitle, row) + "</b>";
    }
    out += "<br/>\n";
  }
  return out;
}

void RunTestReportPage(Request& request) {
  const int id = request.Env().GetGetItem("testreport", -1);
  RunTestProcess run(request.Env(), id);
  if (!run.Foreground()) return ServeFollowUp(request, run);
  ShowPage(request, run, id);
}
