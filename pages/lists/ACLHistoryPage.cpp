#include "pages/lists/ACLHistoryPage.h"

#include <string>

#include "acl/ACLList.h"
#include "base/RunTime.h"
#include "base/cpLog.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "pages/lists/ListComparison.h"
#include "records/AppList.h"
#include "records/ListEditRules.h"
#include "records/ListLog.h"
#include "records/ListRebuild.h"
#include "records/ListStorage.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormFields.h"
#include "web/PageTable.h"
#include "web/Pager.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// The columns of LoadFilteredListLogTable.
enum { kId = 0, kUser = 3, kEvent = 4, kTime = 5, kNote = 6, kPending = 7, kApprover = 8 };

const char kDateHelp[] =
    "Click on date to see the changes through the current list or  changes before and after the event.";
const char kRollbackHelp[] = "Click on a Rollback link to roll back to before the change.";
const char kDeletedCaption[] =
    "This list has been deleted.  You can use the rollback feature to undelete this list. ";

struct HistoryRequest {
  explicit HistoryRequest(Request& request)
      : web(&request),
        aclid(request.Env().GetGetItem("aclid", -1)),
        log(request.Env().GetGetItem("mLog", -1)),
        pre(request.Env().GetGetItem("pre", -1)),
        device(request.Env().GetGetItem("device", -1)),
        target(request.Env().GetGetItem("target", -1)),
        group(request.Env().GetGetItem("group", -1)),
        view(request.Env().GetGetItem("view", "")),
        action(request.Post().GetItem("action", "")) {}

  Request* web;  // the web request it serves
  int aclid;
  int log;
  int pre;
  int device;
  int target;
  int group;
  // The views ride on their own query item: the page frame takes an action
  // in the query for a change that needs the posted request token, which a
  // link cannot carry.
  std::string view;
  std::string action;
};

// A value of the history rows; an absent one reads as empty.
std::string Value(const cpStringTable& rows, uint32_t column, uint32_t row) {
  const char* value = rows.Get(column, row);
  return value != nullptr ? value : "";
}

// The page's own address without the view: where its forms post, so that
// the answer is the history with every other query item kept.
Markup PostAddress(const CgiEnv& env) {
  cpStringArray remove;
  remove.PushCopy("view");
  remove.PushCopy("action");
  return Pages::SelfExcept(env, "", &remove);
}

// ----- The revision views -----

// History row logId, which must record a change of the list: a row of
// another list would rebuild a version the list never had.
Result LoadListChange(ListLog& row, int logId, int listId) {
  Result loaded = row.Load(logId);
  if (!loaded.IsOk() || row.GetList() == listId) return loaded;
  return Result::Refused("List Log Entry " + std::to_string(logId) + " does not belong to list " +
                         std::to_string(listId));
}

// The list as it was before change logId.
Result LoadRevision(AppList& revision, int listId, int logId) {
  ListLog row;
  Result change = LoadListChange(row, logId, listId);
  return change.IsOk() ? LoadLogACL(revision, listId, logId) : change;
}

void NameReferences(AppList& first, AppList& second) {
  cpStringTable names;
  if (!AppList::LoadNameTable(names).IsOk()) return;
  first.SetupACLNames(names);
  second.SetupACLNames(names);
}

// Everything from before change mLog up to the current list.
void ToPresentView(Pages& page, const HistoryRequest& request) {
  AppList revision, current;
  Result loaded = LoadRevision(revision, request.aclid, request.log);
  if (loaded.IsOk()) loaded = current.Load(request.aclid);
  if (page.ShowFailure(loaded)) return;
  revision.SetListType(current.GetListType());
  NameReferences(revision, current);
  page.CurrentBar("Revision ACL Compared to Current ACL", false, false);
  PrintListComparison(page, revision, current);
}

// The one change mLog: the list before it and after it (the revision before
// the next newer change pre, or the current list when pre is mLog itself).
void EventView(Pages& page, const HistoryRequest& request, const AppList& header) {
  ListLog row;
  AppList before, after;
  Result loaded = LoadListChange(row, request.log, request.aclid);
  if (loaded.IsOk()) loaded = LoadLogACL(before, request.aclid, request.log);
  if (loaded.IsOk()) {
    loaded = request.pre == request.log ? after.Load(request.aclid) : LoadRevision(after, request.aclid, request.pre);
  }
  if (page.ShowFailure(loaded)) return;
  before.SetListType(header.GetListType());
  after.SetListType(header.GetListType());
  NameReferences(before, after);
  page.CurrentBar("ACL Revision Details", false, false);
  if (UseApproval()) {
    if (row.GetNeedApproval()) {
      page.Output(
          "<form action='" + PostAddress(request.web->Env()) +
          "' method='post' name='update' id='update' >\n<input name='action' id='action' type='hidden' "
          "value='Approve Change' />\n<input id='approveimage' type='image' src='/images/approve.png'/>\n"
          "</form><br/>\n");
    } else {
      page.Output(Markup("<h3>Change Made by: ") + row.GetUser() + " Approved by: " + row.GetApproveUser() + "</h3>\n");
    }
  }
  PrintListComparison(page, before, after);
}

// ----- The actions; each leaves a caption or an error on the page -----

void ApproveChange(Pages& page, const HistoryRequest& request, AppList& header) {
  cpDebug("Approve Log");
  bool listApproved = false;
  if (!ListLog::Approve(request.log, request.aclid, listApproved).IsOk()) {
    page.PushCaption("Unable to approve List Log Entry ");
    return;
  }
  page.PushCaption("List Log Entry Has been approved! ");
  if (listApproved) header.SetNeedApproval(false);
}

// The form names the newest change the page showed: a change saved after it
// was written has not been seen, and stays pending.
void ApproveAll(Pages& page, const HistoryRequest& request, AppList& header) {
  cpDebug("Approve All");
  const int newestSeen = request.web->Post().GetItem("newest", -1);
  bool listApproved = true;
  Result approved = newestSeen > 0 ? ListLog::ApproveAllThrough(request.aclid, newestSeen, listApproved)
                                   : ListLog::ApproveAll(request.aclid);
  if (!approved.IsOk()) {
    page.PushCaption("Unable to approve List");
    return;
  }
  if (!listApproved) {
    page.PushCaption("The changes shown have been approved; a newer change awaits approval. ");
    return;
  }
  page.PushCaption("All List Modifications have been Approved! ");
  header.SetNeedApproval(false);
}

// Saves the list as it was before the posted change, undeleting it.
void Rollback(Pages& page, const HistoryRequest& request) {
  const int log = request.web->Post().GetItem("mLog", -1);
  cpDebug("Rollback");
  // The current version, loaded just before the save: a save that comes
  // between is refused by SaveACL rather than overwritten.
  AppList list;
  ListLog row;
  Result loaded = list.Load(request.aclid);
  if (loaded.IsOk()) loaded = LoadListChange(row, log, request.aclid);
  if (page.ShowFailure(loaded)) return;
  const int type = list.GetListType();
  const std::string name = list.GetComment();
  list.clear();
  if (page.ShowFailure(LoadLogACL(list, request.aclid, log))) return;
  list.SetListType(type);
  // An own list is named after its interface, device or group, whose rename
  // changes the name column alone; the version rolled back to carries the
  // name its owner had then.
  const bool own = FindOwnerKind(type) != nullptr;
  if (own) list.SetComment(name);
  if (list.GetDeleted()) {
    // The place an interface, device or group list belonged to may be gone:
    // it comes back as a plain list.
    if (own) list.SetListType(ACLListACL);
    list.SetDeleted(false);
  }
  // A list it included then may include it by now.
  const std::string cycle = StoredSublistCycleMessage(list);
  if (!cycle.empty()) {
    page.Err(cycle);
    return;
  }
  if (page.ShowFailure(SaveACL(list, kEventRolledBack, ""))) return;
  page.PushCaption("The list has been successfully rolled back!\n");
}

void RunAction(Pages& page, const HistoryRequest& request, AppList& header) {
  if (request.action == "Approve Change") {
    ApproveChange(page, request, header);
  } else if (request.action == "Approve All") {
    ApproveAll(page, request, header);
  } else if (request.action == "Rollback") {
    Rollback(page, request);
  }
}

// ----- The history table -----

Markup Headings(bool approval) {
  return Markup("<tr><th>Details</th>") + (approval ? Markup("<th>Approved</th>") : Markup()) +
         "<th>Date</th><th>Person</th><th>Event</th><th>Comment</th><th>" +
         CgiPage::AddHelp("Show Changes", kDateHelp) + "</th><th>" + CgiPage::AddHelp("Rollback", kRollbackHelp) +
         "</th></tr>";
}

// The id of the oldest change of the run of pending changes at the top, 0
// when the top row is approved: only that change can be approved next
// without skipping an older one.
int ApproveRow(const cpStringTable& rows) {
  int id = 0;
  for (uint32_t row = 0; row < rows.Height() && rows.toi(kPending, row) != 0; ++row) id = rows.toi(kId, row);
  return id;
}

Markup Details(const cpStringTable& rows, uint32_t row, int n, bool approval) {
  // The popup's markup goes into the hidden field as its value, escaped again.
  Markup text = Markup("<b>Date: </b> ") + Value(rows, kTime, row) + "<br/>\n<b>Person: </b> " +
                Value(rows, kUser, row) + "<br/>\n<b>Event:</b> " + ListLogEventString(rows.toi(kEvent, row)) +
                "<br/>\n";
  if (approval) {
    text += Markup("<b>Approved: </b> ") + (rows.toi(kPending, row) == 0 ? "yes" : "no") +
            "<br/>\n<b>Approve Person: </b> " + Value(rows, kApprover, row) + "<br/>\n";
  }
  text += Markup("<b>Comment:</b> ") + Value(rows, kNote, row);
  const std::string number = std::to_string(n);
  return Markup("<a id='detailsbutton") + number +
         "' href='#' title='Show All Details of this entry'><img src='/images/details.png' alt='Details' /></a>"
         "<input type='hidden' id='detailscontent" +
         number + "' value='" + text.Html() + "' />";
}

Markup ApprovedCell(const cpStringTable& rows, uint32_t row, int approveRow, const Markup& eventLink) {
  if (rows.toi(kPending, row) == 0) return Markup() + Value(rows, kApprover, row);
  if (rows.toi(kId, row) == approveRow) {
    return Pages::Link(eventLink, Markup("<img src='/images/approve.png' alt='Approve' title='Approve' />"),
                       "Approve Changes");
  }
  return Markup("<img src='/images/approve_small.png' alt='Needs_Approval' title='Needs Approval' />");
}

Markup RollbackForm(const CgiEnv& env, int id) {
  return "<form action='" + PostAddress(env) + "' method='post' ><input name='mLog' id='mLog' value='" +
         std::to_string(id) +
         "' type='hidden' /><input id='action' name='action' value= 'Rollback' type='hidden' />"
         "<input value='Rollback' type='submit'></form>";
}

// above is the next newer change than the page's top row, on the page
// before, or 0 when the top row is the newest change.
void PrintHistoryTable(Pages& page, const HistoryRequest& request, const cpStringTable& rows, int above) {
  const bool approval = UseApproval();
  const int approveRow = ApproveRow(rows);
  TableCells cells;
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    const int id = rows.toi(kId, row);
    // The next newer change, so that the Event view shows this one change;
    // the newest change has none and is compared with the current list.
    const int pre = row > 0 ? rows.toi(kId, row - 1) : above > 0 ? above : id;
    const Markup eventLink = Pages::cgi("aclhistory", "aclid", request.aclid, "mLog", id, "device",
                                             request.device, "target", request.target, "view", "difflog", "pre", pre);
    const Markup presentLink = Pages::cgi("aclhistory", "aclid", request.aclid, "mLog", id, "device",
                                               request.device, "target", request.target, "view", "diff");
    cells.Add(Details(rows, row, static_cast<int>(row), approval));
    if (approval) cells.Add(ApprovedCell(rows, row, approveRow, eventLink));
    cells.Text(Value(rows, kTime, row));
    cells.Text(Value(rows, kUser, row));
    cells.Text(ListLogEventString(rows.toi(kEvent, row)));
    cells.Text(CgiPage::LimitText(Value(rows, kNote, row), 20));
    cells.Add(Pages::Link(eventLink, "Event", kDateHelp) + " | " + Pages::Link(presentLink, "To Present", kDateHelp));
    cells.Add(RollbackForm(request.web->Env(), id));
  }
  TableOptions options;
  options.SetHeadings(Headings(approval));
  options.SetRowMajor(true);
  options.SetColorRows(true);
  options.SetCellPadding(1);
  page.Output(PageTable(cells, approval ? 8 : 7, options));
}

// The change at the offset of the list's history, newest first; 0 when
// there is none.
int ChangeAt(int listId, int offset) {
  cpStringTable row;
  if (!LoadFilteredListLogTable(row, listId, "", 0, 0, "", false, 1, static_cast<unsigned int>(offset)).IsOk() ||
      row.Height() == 0)
    return 0;
  return row.toi(kId, 0);
}

// The newest change of the list, which the first page shows at its top.
int NewestChange(const cpStringTable& rows, int offset, int listId) {
  if (offset == 0) return rows.Height() > 0 ? rows.toi(kId, 0) : 0;
  return ChangeAt(listId, 0);
}

void PrintApproveAllForm(Pages& page, int newest) {
  page.Output("<form action='" + PostAddress(page.GetRequest().Env()) +
              "' method='post' name='update' id='update' >\n<br/>\n<input id='approveallbutton' type='image' "
              "value='Approve All' src='/images/approve_all.png' />\n<input id='action' name='action' "
              "type='hidden' /><input name='newest' type='hidden' value='" +
              std::to_string(newest) + "' /></form> <!-- end update form -->\n");
}

void PrintDetailsPanel(Pages& page) {
  page.Output(
      "<div id='detailsdiv'>\n<span id='close'><a id='closeDetails' class='closeDetails' href='#'>"
      "<strong>Hide</strong></a></span>\n<h2>Log Details</h2>\n<div id='detailsdivcontent' ></div>\n"
      "</div> <!-- end details div-->\n");
}

void PrintHistory(Pages& page, const HistoryRequest& request, const AppList& header) {
  page.LinkStylesheet("aclhistory.css");
  page.LinkScript("aclhistory.js");
  int count = 0;
  if (page.ShowFailure(CountFilteredListLogTable(count, request.aclid, "", 0, 0))) return;
  Pager pager(*request.web, count, 1);
  cpStringTable rows;
  (void)page.ShowFailure(LoadFilteredListLogTable(rows, request.aclid, "", 0, 0, "", false,
                                                   static_cast<unsigned int>(pager.PerPage()),
                                                   static_cast<unsigned int>(pager.Offset())));
  rows.IterateColumn(kTime, TimestampToDate);
  if (ListDeleted(request.aclid)) page.PushCaption(kDeletedCaption);
  page.CurrentBar("Revision History", false, header.GetNeedApproval(), Markup(),
                  Markup("<img src='/images/history_large.png' alt='History' />"));
  pager.PrintControls(page);
  PrintHistoryTable(page, request, rows, pager.Offset() > 0 ? ChangeAt(request.aclid, pager.Offset() - 1) : 0);
  if (UseApproval() && header.GetNeedApproval())
    PrintApproveAllForm(page, NewestChange(rows, pager.Offset(), request.aclid));
  PrintDetailsPanel(page);
}

}  // namespace

void ACLHistoryPage(Request& request) {
  Pages page(request, "", nullptr);
  const HistoryRequest history(request);
  AppList header;
  if (page.ShowFailure(header.LoadLight(history.aclid, /*includeDeleted=*/true))) return;
  page.EntriesPageBar(header, history.device, history.target, history.group);
  if (!history.view.empty()) {
    MarkupCells cells;
    cells.emplace_back(
        Pages::Link(PostAddress(request.Env()),
            Markup("<img src='/images/history.png' alt='History' />Revision History")));
    page.NavbarHeading(cells);
  }
  if (history.view == "diff") return ToPresentView(page, history);
  if (history.view == "difflog") return EventView(page, history, header);
  RunAction(page, history, header);
  PrintHistory(page, history, header);
}
