/*
 * Edits the members of one group, which can be devices, interfaces and other groups. One index
 * runs through the whole page: it picks the entry of kKinds, the table of choices, the group's
 * member array and the change set. On a save the posted ids replace the member arrays and the
 * group is stored; only then are the own lists of the members that joined or left queued for
 * update. A refused save or delete falls through to the editor, which is printed from the group as
 * it stands in memory.
 */
#include "pages/network/EditGroupPage.h"

#include <string>

#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "pages/lists/WholeNumber.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Group.h"
#include "records/Interface.h"
#include "records/LoginState.h"
#include "status/StatusClient.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormActions.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// One kind of member: its word in element and field names, its tab, the
// table its choices come from and the table of the members' own lists.
struct MemberKind {
  const char* word;
  const char* tab;
  const char* label;
  const char* ownersTable;
  cpNumberArray& (Group::*members)();
};

// The order is fixed by other code: MemberTables::Load fills its tables in this order, and
// MembershipOptions tests for 1 as interfaces and 2 as groups. A new kind needs an entry here, a
// higher kKindCount and a load of its own.
const MemberKind kKinds[] = {
    {"device", "table1", "Devices", "devices", &Group::Devices},
    {"target", "table2", "Interfaces", "interfaces", &Group::Interfaces},
    {"group", "table3", "Groups", "groups", &Group::Groups},
};
constexpr int kKindCount = 3;

// The choices of each kind: id in column 0, name in column 1 (an
// interface's device name in column 2).
struct MemberTables {
  cpStringTable kind[kKindCount];

  // Stops at the first failure and returns it, leaving the later tables unfilled, so the tables
  // may be used only after an Ok result.
  Result Load() {
    Result loaded = Device::LoadTable(kind[0], true);
    if (loaded.IsOk()) loaded = Interface::LoadTable(kind[1], -1);
    if (loaded.IsOk()) loaded = Group::LoadTable(kind[2]);
    return loaded;
  }
};

// The ids of a posted member field: whole numbers joined by ",", each
// trimmed; other pieces are skipped, repeats kept once.
cpNumberArray ReadIds(const char* text) {
  cpStringArray pieces;
  pieces.AddSplit(text, ",");
  pieces.StripLeadingSpace();
  pieces.StripTrailingSpace();
  cpNumberArray ids;
  for (uint32_t i = 0; i < pieces.size(); ++i) {
    long id = 0;
    // The range is checked while the value is still a long, because the casts below could
    // otherwise turn an oversized number into the id of another member. The text " 12,7,x,12"
    // gives 12 and 7.
    if (!ReadWholeNumber(pieces.Get(i), id) || id < INT32_MIN || id > INT32_MAX) continue;
    if (!ids.HasNumber(static_cast<int>(id))) ids.Push(static_cast<int>(id));
  }
  return ids;
}

// Of the ids, those of a row of the table: a member that no longer exists
// would only make the save fail on the tables' references.
cpNumberArray Existing(const cpNumberArray& ids, const cpStringTable& table) {
  cpNumberArray known;
  table.GetColumn(known, 0);
  // HasNumberSorted needs sorted input. Only the known ids are sorted; the kept ones stay in the
  // order they were posted.
  known.Sort();
  cpNumberArray kept;
  for (uint32_t i = 0; i < ids.size(); ++i) {
    if (known.HasNumberSorted(ids.Get(i))) kept.Push(ids.Get(i));
  }
  return kept;
}

// Puts the posted members into the group and fills each kind's change set:
// the ids that joined or left. A field the post lacks leaves its kind as
// stored; an empty one empties it.
void ReadMemberLists(Request& request, Group& group, const MemberTables& tables, cpNumberArray (&changes)[kKindCount]) {
  for (int k = 0; k < kKindCount; ++k) {
    const std::string field = std::string("new_") + kKinds[k].word + "members";
    // The null default is what tells a missing field from an empty one, since an empty field
    // yields an empty string.
    const char* posted = request.Post().GetItem(field.c_str(), static_cast<const char*>(nullptr));
    if (posted == nullptr) continue;
    cpNumberArray& members = (group.*kKinds[k].members)();
    // Taken before the assignment, because members refers to the group's own array. If 3 and 4
    // were stored and "3,5" is posted, with both ids existing, the change set holds 4 and 5.
    const cpNumberArray before = members;
    members = Existing(ReadIds(posted), tables.kind[k]);
    changes[k].Diff(before, members);
  }
}

// Queues the automatic update of the own lists of the changed members.
void NotifyMemberLists(const char* table, const cpNumberArray& changed) {
  // An empty set must stop here, since "id in ()" is not valid SQL. A failed connect or select
  // ends the function without a message; the group itself has been saved by then.
  if (changed.empty() || !DatabaseConnect().IsOk()) return;
  std::string ids;
  changed.Join(ids, ",");
  cpStringTable rows;
  // The ids are integers joined by commas, so changes 4 and 5 give the condition "id in (4,5)",
  // and the mList values of those rows are what gets queued.
  if (!DatabaseConnObj()->Select(rows, table, "mList", "id in (" + ids + ")", "", 0, 0).IsOk()) return;
  cpNumberArray lists;
  rows.GetColumn(lists, 0);
  CacheGroupMembershipMod(lists);
}

// Called twice for each tab, once with wantMembers true and once false, so a row of the table
// lands in exactly one of the two selects.
Markup MembershipOptions(bool wantMembers, int kind, const cpStringTable& table, Group& group, int editedId) {
  const cpNumberArray& members = (group.*kKinds[kind].members)();
  Markup options;
  for (uint32_t row = 0; row < table.Height(); ++row) {
    const int id = table.toi(0, row);
    // The group being edited is offered on neither side, so it cannot be picked as a member of
    // itself.
    if (kind == 2 && id == editedId) continue;
    if (members.HasNumber(id) != wantMembers) continue;
    std::string text = table.Get(1, row);
    // Interface names can repeat across devices, so the device name goes in front, as in "fw1 -
    // eth0".
    if (kind == 1) text = table.Get(2, row) + std::string(" - ") + text;
    options += Markup("<option value='") + std::to_string(id) + "'>" + text + "</option>";
  }
  return options;
}

// Element ids and names start with the word of the kind, giving for example "devicemembers",
// "devicenonmembers" and "devicetransferleft". They keep the three tabs apart within one form, so
// a change to a word or suffix also affects scripts and styles that address these ids.
void MembershipTab(Pages& page, int kind, const cpStringTable& table, Group& group, int editedId) {
  const std::string word = kKinds[kind].word;
  page.Output(Markup("<div id='") + kKinds[kind].tab +
              "' class='tabcontent'><table><col width='400px'/><col width='150px'/><col align='right' "
              "width='400px'/><tr>");
  page.Output(Markup("<td><fieldset><legend>Group Members</legend><select class='otselect' name='") + word +
              "members' id='" + word + "members' aria-label='" + word + " included' multiple='multiple' size='12'>" +
              MembershipOptions(true, kind, table, group, editedId) + "</select></fieldset></td>\n");
  page.Output("<td class='center'>");
  const struct {
    const char* id;
    const char* name;
    Markup value;
  } buttons[] = {{"transferleft", "left", Markup("&lt;&lt; Add")},
                 {"transferright", "right", Markup("Remove &gt;&gt;")},
                 {"transferallleft", "left", Markup("&lt;&lt; Add All")},
                 {"transferallright", "right", Markup("Remove All &gt;&gt;")}};
  for (const auto& button : buttons) {
    page.Output(Markup("<input type='button' id='") + (word + button.id) + "' name='" + button.name + "' value='" +
                button.value + "'/><br/>");
  }
  page.Output(Markup("</td>\n<td><fieldset><legend>Non-Members</legend><select class='otselect' name='") + word +
              "nonmembers' id='" + word + "nonmembers' aria-label='" + word +
              " not included' multiple='multiple' size='12'>" + MembershipOptions(false, kind, table, group, editedId) +
              "</select></fieldset></td></tr></table></div>\n");
}

void PrintNavigation(Pages& page, Group& group, int id) {
  cpNumberArray dirty;
  DirtyLists(dirty);
  uint32_t at = 0;
  MarkupCells cells;
  Markup list = Pages::Link(Pages::cgi("editacl", "aclid", group.List(), "group", id),
                            Markup("<img src='/images/list.png' alt='ACL' /> ") + AppList::Title(5));
  if (dirty.FindNumber(at, group.List())) {
    list += " <img src='/images/modified_small.png' alt='Modified' title='Modified' />";
  }
  cells.emplace_back(list);
  cells.emplace_back(Pages::Link(Pages::cgi("aclhistory", "aclid", group.List(), "group", id),
                                 Markup("<img src='/images/history.png' alt='History' /> Revision History"),
                                 "ACL Revision History"));
  page.NavbarHeading(cells);
}

void PrintEditor(Pages& page, Group& group, const MemberTables& tables, int id) {
  page.LinkScript("optiontransfer.js");
  page.LinkScript("editgroup.js");
  page.LinkStylesheet("editgroup.css");
  page.CurrentBar("Group Setup: " + group.Name(), false, false);
  page.Output(Markup("<div>\n<form action='") + Pages::cgi("editgroup", "group", id) +
              "' method='post' name='update' id='update'>\n");
  page.Output("<ul id='maintab' class='shadetabs'>");
  for (int k = 0; k < kKindCount; ++k) {
    // The rel value is the id of the div that MembershipTab prints for the same kind; both come
    // from kKinds, so they stay matched.
    page.Output(Markup("<li") + (k == 0 ? Markup(" class='selected'") : Markup()) + "><a href='#' rel='" +
                kKinds[k].tab + "'>" + kKinds[k].label + "</a></li>");
  }
  page.Output("</ul>\n<div class='tabcontentstyle'>\n");
  for (int k = 0; k < kKindCount; ++k) MembershipTab(page, k, tables.kind[k], group, id);
  page.Output("</div>\n<div>");
  for (int k = 0; k < kKindCount; ++k) {
    for (const char* side : {"members", "nonmembers"}) {
      // ReadMemberLists takes the members from these "new_" fields and not from the selects. They
      // are printed empty, and an empty field removes all members of its kind, so the browser side
      // has to fill them in before the form is posted.
      page.Output(Markup("<input type='hidden' name='new_") + (kKinds[k].word + std::string(side)) + "' value=''/>");
    }
  }
  page.Output("</div>\n<div id='pageactionsdiv'><input type='submit' name='action' id='savebutton' value='Save'/>"
              "<input type='submit' name='action' id='cancel' value='Cancel'/>"
              "<input type='submit' name='action' id='delete' class='dangerous' value='Delete'/></div>"
              "<!--end page actions div-->\n</form>\n</div>\n");
  PrintNavigation(page, group, id);
}

// Save as posted; true when the page is done (sent back to the groups).
bool SaveGroup(Request& request, Pages& page, Group& group, const MemberTables& tables) {
  cpNumberArray changes[kKindCount];
  ReadMemberLists(request, group, tables, changes);
  // The posted members are already in the group at this point, so after a refusal the editor shows
  // the posted choice and not the stored one. No member list is queued in that case.
  if (page.ShowFailure(group.Save())) {
    return false;
  }
  // Comes after the save and before the notifications, which call DatabaseConnect for themselves.
  DatabaseFinish();
  for (int k = 0; k < kKindCount; ++k) NotifyMemberLists(kKinds[k].ownersTable, changes[k]);
  page.Return();
  return true;
}

}  // namespace

void EditGroupPage(Request& request) {
  Pages page(request, "", nullptr);
  page.AllGroupsBar();
  if (WeAreCanceling(request)) {
    page.Return();
    return;
  }
  const std::string name = request.Post().GetItem("mName", "");
  // A posted name is saved even without an action, so it needs the right
  // to write as a Save does.
  if (!name.empty() && !HasRight("write", "acl")) {
    page.AccessDenied();
    return;
  }
  const int id = QueryId(request.Env(), "group").value_or(-1);
  Group group;
  Result loaded = group.Load(id);
  if (!loaded.IsOk()) {
    page.Err("Error loading group");
    page.Err(loaded.Message());
    return;
  }
  MemberTables tables;
  // Loaded for saving as well as for printing: a save checks the posted ids against these tables,
  // and the editor fills its selects from them.
  if (page.ShowFailure(tables.Load())) return;
  if (!name.empty()) {
    cpLog(7, "posted mName of %s", name.c_str());
    group.SetName(name);
  }
  // Delete is tested before the posted name, so a form that carries both deletes the group and
  // does not save it.
  if (WeAreDeleting(request)) {
    if (!page.ShowFailure(group.Delete())) {
      page.Return();
      return;
    }
  } else if ((WeAreSaving(request) || !name.empty()) && SaveGroup(request, page, group, tables)) {
    return;
  }
  PrintEditor(page, group, tables, id);
}
