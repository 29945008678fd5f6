#include "pages/deploy/SchedulesPage.h"

#include <cstdlib>
#include <map>
#include <string>

#include "base/cpLog.h"
#include "base/cpStringTable.h"
#include "base/cpsHumanTime.h"
#include "db/DBSession.h"
#include "deploy/Schedule.h"
#include "deploy/ScheduledRuns.h"
#include "records/DeployLog.h"
#include "records/Interface.h"
#include "web/CgiEnv.h"
#include "web/PageTable.h"
#include "web/Pager.h"
#include "web/Pages.h"
#include "web/Request.h"
#include "web/SearchText.h"

namespace {

// The columns of Schedule::LoadTable.
enum { kId = 0, kTarget = 1, kKind = 2, kStart = 3, kInterval = 4, kName = 5, kActivated = 6 };
// Display order of the columns.
const int kShown[] = {kName, kTarget, kKind, kStart, kInterval};

const char kHeadings[] =
    "<col width='20%'/><col width='20%'/><col width='10%'/><col width='20%'/><col width='20%'/>"
    "<tr><th>Name</th><th>Interface</th><th>Recurring</th><th>Start</th><th>Interval</th></tr>";

// Every interface's name by id, from one query rather than one per row.
std::map<int, std::string> InterfaceNames() {
  std::map<int, std::string> names;
  cpStringTable interfaces;
  if (!Interface::LoadTable(interfaces, -1).IsOk()) return names;
  for (uint32_t row = 0; row < interfaces.Height(); ++row) names[interfaces.toi(0, row)] = interfaces.Get(1, row);
  return names;
}

std::string InterfaceName(const std::map<int, std::string>& names, int target) {
  if (target == -1) return "All Interfaces";
  auto found = names.find(target);
  return found != names.end() ? found->second : "Unknown";
}

std::string StartText(const char* stored) {
  char* text = cpsMakeDateTimeStringFromTimeT(static_cast<long>(strtoul(stored, nullptr, 10)), /*utc=*/false);
  std::string start = text != nullptr ? text : "";
  free(text);
  return start;
}

double Seconds(const char* stored) { return stored != nullptr ? strtod(stored, nullptr) : 0; }

// A one-time schedule still listed after its time: its deployment runs, or
// was refused or failed before it deployed.
bool OnceActivated(const cpStringTable& table, uint32_t row) {
  return std::string(table.Get(kKind, row)) == "once" &&
         Schedule::OnceNotRun(Seconds(table.Get(kStart, row)), Seconds(table.Get(kActivated, row)));
}

// The scheduled deployments running since the earliest such activation, by
// interface: one query for the page. None when nothing was activated.
std::map<int, double> RunningScheduledStarts(const cpStringTable& table) {
  std::map<int, double> starts;
  double since = 0;
  for (uint32_t row = 0; row < table.Height(); ++row) {
    const double activated = Seconds(table.Get(kActivated, row));
    if (OnceActivated(table, row) && (since == 0 || activated < since)) since = activated;
  }
  if (since == 0) return starts;
  const Result loaded = DeployLog::LoadRunningStarts(starts, kScheduledNote, since);
  if (!loaded.IsOk()) cpLog(4, "Running scheduled deployments not read: %s", loaded.Message().c_str());
  return starts;
}

// Whether a scheduled deployment of the target (-1: any interface) started
// at or after the activation and still runs.
bool RunsSince(const std::map<int, double>& starts, int target, double activated) {
  for (const auto& [iface, start] : starts)
    if ((target == -1 || target == iface) && start >= activated) return true;
  return false;
}

// What a one-time schedule activated at its time is doing: its deployment
// runs, or it was not run and the deployment log says why.
std::string OnceActivatedText(const std::map<int, double>& running, int target, const char* activated) {
  const std::string since = StartText(activated);
  if (RunsSince(running, target, Seconds(activated))) return "once, running since " + since;
  return "once, not run at " + since + ": see the deployment log";
}

// The interface names and start times users read, in place of the stored values.
void ShowReadableValues(cpStringTable& table) {
  if (table.Height() == 0) return;
  const std::map<int, std::string> names = InterfaceNames();
  const std::map<int, double> running = RunningScheduledStarts(table);
  for (uint32_t row = 0; row < table.Height(); ++row) {
    if (OnceActivated(table, row)) {
      table.assign(kKind, row,
                   OnceActivatedText(running, table.toi(kTarget, row), table.Get(kActivated, row)).c_str());
    }
    table.assign(kTarget, row, InterfaceName(names, table.toi(kTarget, row)).c_str());
    table.assign(kStart, row, StartText(table.Get(kStart, row)).c_str());
  }
}

void PrintTable(Pages& page, cpStringTable& table, int target) {
  Pager pager(page.GetRequest(), static_cast<int>(table.Height()), 1);
  pager.PrintControls(page);
  TableCells cells;
  for (int row = pager.Offset(); row < static_cast<int>(table.Height()) && row < pager.Offset() + pager.PerPage();
       ++row) {
    Markup url(Pages::cgi("editschedule", "schedule", table.toi(kId, row), "target", target));
    for (int column : kShown) cells.Link(url, table.Get(column, row));
  }
  TableOptions options;
  options.SetHeadings(Markup(kHeadings));
  options.SetRowMajor(true);
  options.SetColorRows(true);
  options.SetCellPadding(3);
  page.Output(PageTable(cells, 5, options));
}

}  // namespace

void SchedulesPage(Request& request) {
  cpDebug("schedules page");
  Pages page(request, "", nullptr);
  cpStringTable table;
  int target = request.Env().GetGetItem("target", 0);
  const Result loaded = Schedule::LoadTable(table, target);
  if (!loaded.IsOk()) {
    page.Err(loaded.Message());
    return;
  }
  // The search sees the stored values: ids, "once", seconds, not the names shown.
  FilterTable(request, table, -1);
  page.CurrentBar("All Synchronization Schedules", false, false, Markup(), Markup(),
                  Pages::Link(Pages::cgi("editschedule"), Markup("<img src='/images/plus.png' alt='' />"),
                              "Add New Schedule"));
  ShowReadableValues(table);
  PrintTable(page, table, target);
  page.NavbarSearch();
  MarkupCells add;
  add.emplace_back(Pages::Link(Pages::cgi("editschedule"), "Add New Synchronization Schedule"));
  page.NavbarHeading(add);
}
