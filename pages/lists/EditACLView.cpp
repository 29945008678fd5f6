/*
 * Draws the editor page for a list that the actions have already dealt with. One View holds the
 * request, the list to show (the edited list or a temporary list of its matches) and the write
 * right, and is handed through the writers of rows, search line, buttons and navigation. While
 * they write the page, the writers also append click bindings to the request's script, so the
 * script is put out last. The write right decides here which controls appear; the refusal of a
 * change is left to the actions.
 */
#include "pages/lists/EditACLView.h"

#include <algorithm>
#include <memory>
#include <string>

#include "base/cpCompareWithFilter.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "pages/lists/EditACLPopups.h"
#include "pages/lists/EntrySelection.h"
#include "pages/lists/ListChooser.h"
#include "pages/lists/ListWarnings.h"
#include "records/ListLookup.h"
#include "records/LoginState.h"
#include "status/StatusClient.h"
#include "web/CgiPage.h"
#include "web/FormFields.h"
#include "web/Pager.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// Bits of a row's analysis, tested with &, so an entry can carry both: 3 is no effect and conflict
// at once.
constexpr int kNoEffect = 2;
constexpr int kConflict = 1;

const char kLegend[] =
    "<ul><li class='colorlinkPermit'>Permit Entries shown in green</li>"
    "<li class='colorlinkDeny'>Deny Entries show in red</li>"
    "<li class='colorlinkExcept'>Exceptions are shown in black</li>"
    "<li><a>Sublists are shown in blue as a link to the sublist</a></li>"
    "<li class='useless'>Entries with no effect are highlighted with a gray background color</li>"
    "- hover over the highlighted entry with your cursor to see the index of the corresponding entry."
    "<li class='conflict'>Entries which conflict with other entries are highlighted with a nearly black backround.</li>"
    "- hover over the highlighted entry with your cursor to see the index of the conflicting entry.</ul>";

cpStringArray EntryItems() {
  cpStringArray items;
  items.PushCopy("action");
  items.PushCopy("entry");
  return items;
}

// The links every row makes, each from the request's items read once.
struct RowLinks {
  explicit RowLinks(const CgiEnv& env)
      : deletion(env, {"page", "entry", "action"}), entryAction(env, {"entry", "action"}),
        sublist(env, {"aclid"}, &entryItems) {}
  SelfLinks deletion;
  SelfLinks entryAction;
  // A sub-list opens in the editor without the row's action.
  const cpStringArray entryItems = EntryItems();
  // Must stay declared after entryItems: members are initialized in order of declaration, and this
  // one's constructor is given the address of that array.
  SelfLinks sublist;
};

// The state of one drawing: the request, the list shown (the match list when
// only matches are shown) and its analysis.
struct View {
  EditACLRequest& request;
  AppList& shown;
  Pages& page;
  int count = 0;
  // Whether the account may write lists: the controls that change the list
  // are shown only then, so that nothing typed is lost to a refusal.
  bool writable = false;
  // Built from request, so it has to be declared after it. The drawing makes one View, and thus
  // reads the links' items once for all rows.
  RowLinks links{request.web->Env()};
};

std::string Number(int n) { return std::to_string(n); }

// The editor's own address with the search switched by the choice, on the
// page at the offset when one is given.
Markup SearchAddress(const EditACLRequest& request, const char* choice, const int* offset) {
  // The array starts with the page name, followed by names and values in turn: editacl, aclid, 7,
  // device, -1 and so on. An id that was not given goes along as -1.
  cpStringArray items;
  for (const std::string& item : {std::string("editacl"), std::string("aclid"), Number(request.aclid),
                                  std::string("device"), Number(request.device), std::string("target"),
                                  Number(request.target), std::string("group"), Number(request.group)}) {
    items.PushCopy(item);
  }
  if (offset != nullptr) {
    items.PushCopy("offset");
    items.PushCopy(Number(*offset));
  }
  items.PushCopy("AlgSearch");
  items.PushCopy(choice);
  return Pages::cgi(items);
}

// The popup an insert or append link opens, and the field that takes the
// position.
struct InsertPopup {
  const char* layer;
  // Pasted unchanged into the displayLayer call as its remaining arguments, so it must be valid
  // script.
  const char* placement;
  const char* field;
};
const InsertPopup kEntryPopup{"editacediv", "1, 2, 0, -150", "entryindex"};
// The layer and field names must match the ids that InsertSublistDiv writes; setInsIdx does
// nothing when the field is not found.
const InsertPopup kSublistPopup{"insertsublistdiv", "1, 1, 0, 0", "insertsubindex"};

// Adds the click binding of the link id + idNumber: shows the popup and
// stores the position. The rows' texts are appended piece by piece, here and
// below: a page of 100 rows made thousands of short-lived joined texts.
void BindInsert(std::string& script, const char* id, const std::string& idNumber, const InsertPopup& popup,
                int position) {
  // For id InsertEntryAboveButton, number 4 and position 4 this binds the element
  // InsertEntryAboveButton4 to show the popup and store 4. The test of elem lets the rest of the
  // script run when a link is not on the page, and preventDefault keeps the browser from following
  // the '#' address.
  script += "elem = document.getElementById('";
  script += id;
  script += idNumber;
  script += "');\nif(elem)\n{\n\telem.addEventListener('click', function(event){ displayLayer('";
  script += popup.layer;
  script += "', ";
  script += popup.placement;
  script += "); setInsIdx('";
  script += popup.field;
  script += "', '";
  script += Number(position);
  script += "'); event.preventDefault(); });\n}\n";
}

void WriteDeleteLink(View& view, int n) {
  view.page.Output("<a class='postlink' href='");
  // The values stand in the order in which RowLinks names the items: page, entry, action. Changing
  // one order without the other would put values under wrong names.
  view.page.Output(view.links.deletion.To({"editacl", Number(n), "deleteentry"}));
  view.page.Output("' title='Delete this entry'><img src='/images/delete.png' alt='Delete' /></a>");
}

// The buttons that open the sub-list and the entry popup for a place above
// entry n.
void WriteInsertSublistLink(Pages& page, int n) {
  page.Output("<a id='InsertSublistButton");
  page.OutputNumber(n);
  page.Output("' href='#' title='Insert Sublist above'><img src='/images/list.png' alt='' /></a>");
}

void WriteInsertEntryLink(Pages& page, int n) {
  page.Output("<a id='InsertEntryAboveButton");
  page.OutputNumber(n);
  page.Output("' href='#' title='Add new entry above'><img src='/images/plus.png' alt='' /></a>");
}

const char kSpacer[] = "<img id='blankimg' src='/images/blank.png' alt='' />";

void CheckboxCell(View& view, int n) {
  // Closes the cell that the row's writer opened for its controls. It is called with or without
  // controls, so the table stays well formed for an account that may not write.
  view.page.Output("</td><td align='center'>");
  // Without a selection the box is drawn as not selected.
  EntryCheckbox(view.page, n, view.request.selection != nullptr && view.request.selection->HasNumberSorted(n));
  AddEntryCheckScript(view.request.script, view.request.aclid, n);
  view.page.Output("</td>");
}

bool FilterMatches(const View& view, const std::string& text) {
  // An empty filter matches nothing here, so a page without a text search marks no row as found.
  return !view.request.filter.empty() && cpCompareWithFilter(true, text.c_str(), view.request.filter.c_str());
}

void WriteSublistControls(View& view, const AppList& sublist, int n) {
  Pages& page = view.page;
  // The type tested is that of the included list, not of the list being edited: a device's or
  // group's list gets no delete link in its row. The spacer and the other controls follow in
  // either case.
  if (sublist.GetListType() != ACLListDevice && sublist.GetListType() != ACLListGroup) WriteDeleteLink(view, n);
  page.Output(kSpacer);
  WriteInsertSublistLink(page, n);
  WriteInsertEntryLink(page, n);
  page.Output("<img src='/images/exc-d.png' alt='' />");
  const std::string id = Number(n);
  // Both popups get n, the place of this row, so what is inserted goes in front of it.
  BindInsert(view.request.script, "InsertEntryAboveButton", id, kEntryPopup, n);
  BindInsert(view.request.script, "InsertSublistButton", id, kSublistPopup, n);
}

void WriteSublistEntry(View& view, ACLEntry& entry, int n, int analysis) {
  Pages& page = view.page;
  AppList* sublist = nullptr;
  // Declared outside the if below because sublist may point to it until the row is finished. With
  // it, a list that cannot be loaded still gets a row with its number and a title.
  AppList missing;
  if (page.ShowFailure(LoadCacheNormal(static_cast<int>(entry.mSublistID), sublist))) {
    page.ErrPrintf("Could not load sublist id %d", static_cast<int>(entry.mSublistID));
    missing.SetComment("(Could not load sublist)");
    sublist = &missing;
  }
  page.Output("<table width='99%' id='entrytable'><tr><td align='right'>");
  if (view.writable) WriteSublistControls(view, *sublist, n);
  CheckboxCell(view, n);
  page.Output("<td width='85%'><a href='");
  page.Output(view.links.sublist.To({Number(static_cast<int>(entry.mSublistID))}));
  page.Output("'");
  // The text filter is tried on the included list's comment, the advanced pattern on the including
  // entry itself. A match hides the mark for no effect, and a conflict is not marked on such a
  // row.
  if (FilterMatches(view, sublist->GetComment()) ||
      (view.request.advancedSearch && view.request.pattern.Matches(&view.shown, entry))) {
    page.Output(" class='matched'");
  } else if (analysis & kNoEffect) {
    page.Output(" class='useless'");
  }
  page.Output(">");
  // Entries are numbered from 0 in links, scripts and forms, and from 1 in the text the user
  // reads: entry 0 is shown as 1.
  page.OutputNumber(n + 1);
  page.Output(" Sublist: ");
  page.AppendText(sublist->Title());
  page.Output("</a></td></tr></table>\n");
}

Markup EntryClass(View& view, ACLEntry& entry, const std::string& line, int analysis) {
  // The order of the tests sets which mark wins: a search match over warnings, no effect over
  // conflict, and both over the colour of the access. An analysis of 3 therefore gives useless.
  // WriteRuleEntry compares the returned text to decide on the tooltip, so these names must change
  // in both places.
  if (FilterMatches(view, line) || (view.request.advancedSearch && view.request.pattern.Matches(&view.shown, entry))) {
    return Markup("matched");
  }
  if (analysis & kNoEffect) return Markup("useless");
  if (analysis & kConflict) return Markup("conflict");
  switch (entry.Access()) {
    case ACLExcept:
      return Markup("colorlinkExcept");
    case ACLPermit:
      return Markup("colorlinkPermit");
    case ACLDeny:
      return Markup("colorlinkDeny");
    default:
      return Markup();
  }
}

// The delete, insert and exception links of a rule's row.
void WriteEntryControls(View& view, const ACLEntry& entry, int n) {
  Pages& page = view.page;
  const bool testList = view.shown.GetListType() == ACLListTest;
  WriteDeleteLink(view, n);
  page.Output(kSpacer);
  // An exception belongs to the rule above it, so nothing may be inserted between them: its row
  // gets plain images in place of the links, which keeps the icons in line.
  if (entry.Access() == ACLExcept) {
    page.Output("<img src='/images/list-d.png' alt='' /><img src='/images/plus-d.png' alt='' />");
  } else {
    const std::string id = Number(n);
    // A Test list takes no sublists, so neither the link nor its binding is written; below, it
    // gets no exception link either.
    if (!testList) {
      WriteInsertSublistLink(page, n);
      BindInsert(view.request.script, "InsertSublistButton", id, kSublistPopup, n);
    }
    WriteInsertEntryLink(page, n);
    BindInsert(view.request.script, "InsertEntryAboveButton", id, kEntryPopup, n);
  }
  if (testList) return;
  // An entry that is just a comment has no rule to make an exception from, so the image stands
  // there without a link.
  if (entry.CommentOnly()) {
    page.Output("<img src='/images/exc-d.png' alt='' />");
  } else {
    page.Output("<a class='postlink' href='");
    page.Output(view.links.entryAction.To({Number(n), "except"}));
    page.Output("' title='Add exception below'><img src='/images/exc.png' alt='' /></a>");
  }
}

// The rule's number and text: a link to its form for an account that may
// write the list; one that may not reads the entry, since opening its form
// is a change it would be refused.
void WriteEntryText(View& view, int n, const std::string& line, const Markup& linkClass) {
  Pages& page = view.page;
  if (view.writable) {
    page.Output("<a href='");
    page.Output(view.links.entryAction.To({Number(n), "editace"}));
    page.Output("' class='");
  } else {
    page.Output("<span class='");
  }
  // The class attribute is already open here. An entry without a class of its own gets just the
  // one added below, with no leading blank.
  if (!linkClass.empty()) {
    page.Output(linkClass);
    page.Output(" ");
  }
  if (view.writable) {
    page.Output("postlink'>");
  } else {
    page.Output("entrytext'>");
  }
  page.OutputNumber(n + 1);
  page.Output(" ");
  page.AppendText(line);
  if (view.writable) {
    page.Output("</a>");
  } else {
    page.Output("</span>");
  }
}

void WriteRuleEntry(View& view, ACLEntry& entry, int n, int analysis, const std::string& message) {
  Pages& page = view.page;
  std::string line;
  // The same text is shown and searched, so a filter matches what the user can read in the row.
  view.shown.PrintEntry(line, entry);
  page.Output("<table width='99%' border='0'><tr><td align='right'>");
  if (view.writable) WriteEntryControls(view, entry, n);
  CheckboxCell(view, n);
  const Markup linkClass = EntryClass(view, entry, line, analysis);
  // The tooltip follows the class that won, not the analysis: an entry with a warning that is also
  // a search match is marked as matched and shows no message.
  const bool help = linkClass.Html() == "useless" || linkClass.Html() == "conflict";
  page.Output("<td width='85%'>");
  if (help) {
    page.Output("<span title='");
    page.AppendText(message);
    page.Output("' class='showhelp'>");
  }
  WriteEntryText(view, n, line, linkClass);
  if (help) page.Output("</span>");
  page.Output("</td></tr></table>\n");
}

// About what a writable row takes in the page and in its script.
constexpr size_t kRowBytes = 2048;
constexpr size_t kRowScriptBytes = 768;

void WriteEntries(View& view, Pager& pager) {
  Pages& page = view.page;
  // The rows this page will hold. With 120 entries, 50 to a page and offset 100 it is min(50, 20)
  // = 20. An offset past the end gives 0; without the max the negative number would become a huge
  // size_t in the reserve.
  const size_t rows = static_cast<size_t>(std::max(0, std::min(pager.PerPage(), view.count - pager.Offset())));
  page.ExpectOutput(rows * kRowBytes);
  view.request.script.reserve(view.request.script.size() + rows * kRowScriptBytes);
  page.Output(Markup("<div id='entrylistdiv'><form id='entrylistform' name='entrylistform' method='post' action='") +
              Pages::SelfExcept(view.page.GetRequest().Env(), "action=") +
              "'><input type='hidden' name='action' value='selectitem' />\n<ul id='entrylist' class='boxy'>\n");
  // The walk starts at the pager's offset and ends after a page's worth of rows or at the end of
  // the list; a null entry, as in an empty list, leaves the list element empty.
  ACLEntry* entry = view.shown.GetEntry(pager.Offset());
  ListWarnings& warnings = KeptListWarnings();
  // The kept warnings are pointed at the list being shown before the loop asks for single entries.
  // Without processing neither call is made and analysis stays 0, so no row is marked.
  if (view.request.processing) warnings.Use(view.shown);
  for (int written = 0; entry != nullptr && written < pager.PerPage(); ++written) {
    const int n = static_cast<int>(entry->mEntryNumber);
    // A list item is the unit the user drags. Exceptions open none of their own, so they sit in
    // the item of their rule and move with it.
    if (entry->Access() != ACLExcept) {
      page.Output("<li itemID='");
      page.OutputNumber(n);
      page.Output("'>");
    }
    std::string message;
    int analysis = 0;
    if (view.request.processing) {
      // The warnings are asked by place in the shown list, offset plus rows written, while the
      // links use the entry's own number n.
      analysis = warnings.Of(view.shown, entry, static_cast<size_t>(pager.Offset() + written), message);
    }
    // An entry that names a sublist but is just a comment is drawn as a rule, so the sublist is
    // not loaded for it.
    if (entry->HasSublist() && !entry->CommentOnly()) {
      WriteSublistEntry(view, *entry, n, analysis);
    } else {
      WriteRuleEntry(view, *entry, n, analysis, message);
    }
    entry = entry->Next();
    // Looks ahead to the next entry: for a rule with two exceptions on the same page the item is
    // closed after the second one.
    if (entry == nullptr || entry->Access() != ACLExcept) page.Output("</li>\n");
  }
  page.Output("</ul>\n</form>\n</div>\n");
}

void WriteSearchInfo(View& view, const Pager& pager) {
  EditACLRequest& request = view.request;
  Markup text = Markup("<div class='searchinfo'><p><b>") +
                (request.advancedSearch ? "Advanced Search:" : "Text Search:") + "</b> ";
  if (request.advancedSearch) {
    std::string line;
    // The search pattern is printed by the call that prints entries, so the user reads the
    // criteria in the form of a rule.
    view.shown.PrintEntry(line, request.pattern);
    text += ACLSearch::GetMatchTypeDesc(request.pattern.GetMatchType()) + " Match - " + line;
  } else {
    // Shows the words as they were typed; filter holds the form prepared for comparing.
    text += request.searchText;
  }
  text += "<br/><span class='matched'>Matching Entries in Yellow</span> ";
  const int offset = pager.Offset();
  if (request.advancedSearch) {
    text += "<a href='" + SearchAddress(request, "AlgSearchReset", &offset) + "'>Clear Search</a>";
  } else {
    // A text search has no address that ends it, so this link is left to the page's script, unlike
    // the advanced one above.
    text += "<a id='clearsearchbutton' href='#'>Clear Search</a>";
  }
  // The link offers the mode that is not in use and keeps the offset of the current page.
  const char* choice = request.matchesOnly ? "AlgSearchShowAll" : "AlgSearchMatchesOnly";
  text += " | <a href='" + SearchAddress(request, choice, &offset) + "'>" +
          (request.matchesOnly ? "Show All" : "Show Matches Only") + "</a></p></div> <!--end searchinfo div-->\n";
  view.page.Output(text);
}

// The append links and the buttons that change the list.
void WriteListChanges(View& view) {
  Pages& page = view.page;
  EditACLRequest& request = view.request;
  page.Output("<div id='simple_clear'><a id='AppendNewEntryButton' href='#'>Append New Entry</a><br/>");
  // The empty number leaves the id as it is. The position is the number of entries shown: with 12
  // of them, numbered 0 to 11, the popup gets 12.
  BindInsert(request.script, "AppendNewEntryButton", std::string(), kEntryPopup, view.count);
  if (view.shown.GetListType() != ACLListTest) {
    page.Output("<a id='AppendNewSublistButton' href='#'>Append New Sublist</a>");
    BindInsert(request.script, "AppendNewSublistButton", std::string(), kSublistPopup, view.count);
  }
  page.Output("</div> <!--end appenddiv-->\n");
}

void WriteListActions(View& view) {
  Pages& page = view.page;
  EditACLRequest& request = view.request;
  if (view.writable) WriteListChanges(view);
  page.Output("<div id='pageactionsdiv'><form id='entrylistactionsform' "
              "name='entrylistactionsform' method='post' action='" +
              Pages::SelfExcept(view.page.GetRequest().Env(), "action=", nullptr) + "'>\n");
  if (view.writable) {
    page.Output("<input type='submit' id='Apply' name='action' value='Apply' />"
                "<input type='submit' id='savelist' name='action' value='Save' />");
  }
  // Cancel is written for every account, so one that may just read can also leave the editor by
  // it.
  page.Output("<input type='submit' id='cancellist' name='action' value='Cancel' />");
  const int type = view.shown.GetListType();
  // Lists of an interface, a device or a group get no Delete button, whatever the account's right.
  if (view.writable && type != ACLListInterface && type != ACLListDevice && type != ACLListGroup) {
    page.Output("<input type='submit' id='delete' name='action' class='dangerous' value='Delete' />");
  }
  // The version is taken from the edited list even when the matches are shown, because the actions
  // compare the posted version with that list. A posted listorder stays empty unless the page's
  // script fills it.
  page.Output(Markup("\n<input type='hidden' id='listorder' name='listorder' size='30' value='' />\n"
                     "<input type='hidden' name='listversion' value='") +
              request.list->ChangeVersion() + "' />\n</form></div>\n");
  // The links of the entries (edit, exception, delete) post through this
  // form: a request with an action needs the session's token, and a
  // followed link changes nothing.
  page.Output(Markup("<form id='entrylinkform' name='entrylinkform' method='post' action='") +
              Pages::SelfExcept(view.page.GetRequest().Env(), "action=") +
                  "'><input type='hidden' name='listversion' value='" +
              request.list->ChangeVersion() + "' /></form>\n");
  EntryPopupDivs(*request.web, view.shown, page);
  page.Output("<div id='editnamediv' class='popupdivclass'><h2>Enter Name of New ACL</h2>\n"
              "<form id='editnameform' name='editnameform' method='post' action='" +
              Pages::cgi("editacl", "aclid", request.aclid) + "'>\n<input type='text' name='mName' size='35' value='" +
              // An attribute, not a script: JavaScript escapes would show
              // and be posted back as part of the name.
              ("Copy of " + request.list->Title()) +
              "' />\n<input type='submit' id='savecopy' name='action' value='Save Copy' />"
              "<input type='button' id='editnamedivcancel' value='Cancel' />\n</form></div>\n");
}

void WriteNavigation(View& view) {
  Pages& page = view.page;
  EditACLRequest& request = view.request;
  AppList& list = *request.list;
  const bool testList = list.GetListType() == ACLListTest;
  const std::string ids[] = {"aclid", Number(request.aclid), "target", Number(request.target),
                             "device", Number(request.device), "group", Number(request.group)};
  // Takes the first pairs of ids, two strings each. There are four pairs, so a larger number would
  // read past the end of the array.
  auto link = [&](const char* pageName, int pairs) {
    cpStringArray items;
    items.PushCopy(pageName);
    for (int i = 0; i < pairs * 2; ++i) items.PushCopy(ids[i]);
    return Pages::cgi(items);
  };
  page.HistoryRow(link("aclhistory", 4), list.GetNeedApproval(), "View ACL Revision History");
  if (!testList) page.ReferencedBar(request.aclid);
  MarkupCells cells;
  if (view.writable) {
    cells.emplace_back(Pages::Link(link("importerpage1", 4),
                                   Markup("<img src='/images/import.png' alt='Import' /> Import from File or Device"),
                                   "Import ACL"));
    page.NavbarHeading(cells);
    // Each heading takes the cells gathered so far; without clearing them the next heading would
    // repeat this one's.
    cells.clear();
  }
  cells.emplace_back("Export:");
  cells.emplace_back(Pages::Link(Pages::cgi("exportcsv", "aclid", request.aclid), "Export CSV"));
  cells.emplace_back(Pages::Link(Pages::cgi("exportxml", "aclid", request.aclid), "Export XML"));
  // The two exports share one page: the item bin=no asks for text, and without it the other format
  // is sent.
  cells.emplace_back(Pages::Link(Pages::cgi("exportpage", "aclid", request.aclid, "bin", "no"), "Export Text"));
  cells.emplace_back(Pages::Link(Pages::cgi("exportpage", "aclid", request.aclid), "Export Quor"));
  page.NavbarHeading(cells);
  if (view.writable) {
    cells.clear();
    cells.emplace_back("<a id='savecopynavbutton' href='#'>Save Copy</a>");
    page.NavbarHeading(cells);
  }
  // The navigation of a Test list ends here, without search, compare, simplify and the switch for
  // possible problems.
  if (testList) return;
  cells.clear();
  cells.emplace_back(Pages::Link(
      Pages::cgi("algsearchpage", "aclid", request.aclid, "device", request.device, "target", request.target),
      Markup("<img src='/images/search.png' alt='Magnifying Glass Image for Searching' /> Advanced Search"),
      "Perform an Advanced Search"));
  if (request.advancedSearch) {
    // Without an offset the cleared list opens at the pager's own choice of page, while the link
    // in the search line keeps the current offset.
    cells.emplace_back("<a href='" + SearchAddress(request, "AlgSearchReset", nullptr) + "'>Clear Search</a>");
  }
  cells.emplace_back("<a id='comparelistbutton' href='#'>Compare List</a>");
  if (view.writable) {
    cells.emplace_back(
        "<a id='simplifybutton' href='#' title='Simplify List will remove entries that are redundant or have "
        "no effect and re-arrange the list to combine like ACL terms.'>Simplify List</a>");
  }
  cpStringArray simplify;
  for (const std::string& item : {std::string("simplify"), std::string("aclid"), Number(request.aclid),
                                  std::string("target"), Number(request.target), std::string("device"),
                                  Number(request.device), std::string("group"), Number(request.group)}) {
    simplify.PushCopy(item);
  }
  // The address goes into script code, so it is made a script string rather than markup. The
  // function moves to the page just when confirmSimplify agrees.
  page.AddJavascript("\nfunction DoSimplifyButton()\n{\n\tif (confirmSimplify())\n\t\twindow.location = " +
                     ScriptString(Pages::Address(simplify)) + ";\n}\n");
  // The switch is offered when the user's setting is 0. With the setting on, EditACLPage turns
  // processing on whatever processlist says, so a link to hide the problems would do nothing.
  if (request.web->UserSettings().GetConfigValue("aclprocessing", 1) == 0) {
    const bool shown = request.processing;
    cells.emplace_back("<a href='" +
                       Pages::SelfExcept(view.page.GetRequest().Env(),
                           shown ? "action=&processlist=" : "action=&processlist=yes", nullptr) + "'>" +
                       (shown ? "Hide Possible Problems" : "Show Possible Problems") + "</a>");
  }
  page.NavbarHeading(cells);
  page.NavbarSearch();
}

}  // namespace

void RenderEditACL(EditACLRequest& request) {
  Pages& page = *request.page;
  AppList& list = *request.list;
  int count = static_cast<int>(list.NumberList());
  // Owns the match list for the whole drawing. The View keeps a reference to it, so it must be
  // declared before the View and live until the script is written.
  std::unique_ptr<AppList> matches;
  const bool searching = request.advancedSearch || !request.filter.empty();
  if (searching && request.matchesOnly) {
    matches = std::make_unique<AppList>();
    ListSearchCriteria criteria;
    // Just the search in use is put into the criteria; the other part keeps its default.
    if (!request.filter.empty()) criteria.filter = request.filter;
    if (request.advancedSearch) criteria.pattern = request.pattern;
    BuildMatchList(*matches, list, criteria);
    count = static_cast<int>(matches->CountList());
  }
  View view{request, matches ? *matches : list, page, count};
  view.writable = HasRight("write", "acl");
  page.CurrentBar(list.Title(), list.Dirty(), list.GetNeedApproval(), Markup(kLegend),
                  Markup("<img src='/images/list_large.png' alt='ACL' />"));
  // The pager counts what is shown, so with matches only the pages run over the matches and not
  // over the whole list.
  Pager pager(*request.web, count, 1);
  if (searching) WriteSearchInfo(view, pager);
  pager.PrintControls(page);
  page.Output(Markup("<table id='acltableheader' ><col/><col align='right'/><tr><th>") + Number(count) + " Entries ");
  if (pager.NPages() > 1) {
    page.Output("<a id='gotopagebutton2' href='#' title='Go To Page'><img src='/images/goto.png' alt='' /></a>");
  }
  page.Output("</th><th id='acltableactionheader'>Action</th></tr></table>\n");
  SelectionButtonsDiv(view.shown, page, request.selection, view.writable, pager.Offset());
  ListChoices choices;
  // A failure is shown as a message and the drawing goes on with the choices as they are. They are
  // loaded once and serve both the sublist popup and the compare popup.
  page.ShowFailure(LoadListChoices(choices, static_cast<int>(view.shown.ID())));
  InsertSublistDiv(view.shown, page, choices);
  WriteEntries(view, pager);
  WriteListActions(view);
  CompareDiv(view.shown, page, choices);
  WriteNavigation(view);
  // Must stay last: the rows, checkboxes and append links have added their bindings to script by
  // now, and a binding added later would not reach the page.
  EditACLScripts(page, view.shown, request.script, view.writable);
}
