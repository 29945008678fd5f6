#include "pages/lists/ListIndexPage.h"

#include <strings.h>

#include <algorithm>

#include <string>

#include "base/RunTime.h"
#include "base/cpNumberArray.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "pages/lists/WholeNumber.h"
#include "records/AppList.h"
#include "records/FieldText.h"
#include "records/ListLog.h"
#include "records/ListLookup.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "status/StatusClient.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormActions.h"
#include "web/PageTable.h"
#include "web/Pager.h"
#include "web/Pages.h"
#include "web/Request.h"
#include "web/SearchText.h"

Markup ListModifiedLink(int list) {
  return Pages::Link(Pages::cgi("editacl", "aclid", list), Markup(kIndexModifiedMark), "List Modified");
}

namespace {

// The columns of the list tables (records/ListLookup.h).
enum { kId = 0, kName = 1, kApproval = 2 };

const char kApprovalImage[] = "<img src='/images/approve_small.png' alt='Needs_Approval' title='Needs Approval' />";

// A search text is kept as one line of the user's settings: one holding a
// line break could not be stored, so it is refused and the stored search
// stays in force for the whole request.
void RefuseMultiLineSearch(Request& request, Pages& page) {
  std::string posted = request.Post().GetItem("SearchField", "");
  if (posted.find_first_of("\r\n") == std::string::npos) return;
  page.Err("A search text cannot hold a line break; the search was not changed.");
  std::string stored = request.UserSettings().GetConfigValue(std::string(request.Env().GetGetItem("page", "")) + "SearchField", "");
  cpStringArray& items = request.Post().GetStringData();
  for (uint32_t i = 0; i + 1 < items.size(); i += 2) {
    if (strcasecmp(items.Get(i), "SearchField") == 0) items.assign(i + 1, stored.c_str());
  }
}

Markup ColumnsLink(const CgiEnv& env, int columns, const char* text, const char* title) {
  return Pages::Link(Pages::SelfExcept(env, "columns=" + std::to_string(columns)), text, title);
}


Markup ApprovalLink(const ListIndexKind& kind, int id) {
  const Markup url = Pages::cgi("aclhistory", "aclid", id);
  if (kind.blankInApprovalLink) return Pages::Link(url, " " + Markup(kApprovalImage), kind.approvalTitle);
  return " " + Pages::Link(url, Markup(kApprovalImage), kind.approvalTitle);
}

// One name's cell: its editor link and marks, or its rename button when the
// list is neither dirty nor awaiting approval.
Markup Cell(Pages& page, const ListIndexKind& kind, const cpStringTable& table, uint32_t row,
            const cpNumberArray& dirtyIds) {
  int id = table.toi(kId, row);
  std::string name = table.Get(kName, row);
  std::string shown = kind.nameLimit > 0 ? CgiPage::LimitText(name, kind.nameLimit) : name;
  Markup cell = Pages::Link(Pages::cgi(kind.editor, "aclid", id), shown, kind.editTitle);
  uint32_t at = 0;
  bool dirty = dirtyIds.FindNumber(at, id);
  bool approval = table.toi(kApproval, row) != 0;
  if (dirty) cell += Markup(kIndexModifiedMark);
  if (approval) cell += ApprovalLink(kind, id);
  if (!dirty && !approval) {
    page.SetupRenameButton("aclid", id, name);
    cell += Markup(" <a id='rename") + std::to_string(id) +
            "' href='#' title='Rename'><img src='/images/edit.png' alt='Edit' /></a>\n";
  }
  return cell;
}

// The rows of the page being shown: the stored lists of the kind's type a
// page at a time when no search is in force, so that the page costs what it
// shows; otherwise every row the search keeps.
class IndexRows {
 public:
  Result Load(const Request& request, const ListIndexKind& kind) {
    mKind = &kind;
    std::string search;
    GetCurrentSearchString(request, search);
    mPaged = kind.load == nullptr && search.empty();
    if (mPaged) return CountListsOfType(mTotal, kind.listType);
    Result loaded = kind.load != nullptr ? kind.load(mRows) : LoadListsOfTypeMatching(mRows, kind.listType, search);
    if (!loaded.IsOk()) return loaded;
    // The search sees the stored names, before empty ones are given their mark.
    FilterTable(request, mRows, kName);
    mTotal = static_cast<int>(mRows.Height());
    return loaded;
  }
  int Total() const { return mTotal; }
  // The rows from the pager's offset on, and the first of them in Rows().
  Result LoadPage(const Pager& pager, uint32_t& first) {
    first = static_cast<uint32_t>(pager.Offset());
    if (!mPaged) return Result::Ok();
    first = 0;
    return LoadListsOfTypePage(mRows, mKind->listType, static_cast<unsigned>(pager.PerPage()),
                               static_cast<unsigned>(pager.Offset()));
  }
  cpStringTable& Rows() { return mRows; }

 private:
  const ListIndexKind* mKind = nullptr;
  bool mPaged = false;
  int mTotal = 0;
  cpStringTable mRows;
};

void PrintTable(Pages& page, const ListIndexKind& kind, IndexRows& rows, int columns) {
  Pager pager(page.GetRequest(), rows.Total(), columns);
  uint32_t first = 0;
  if (page.ShowFailure(rows.LoadPage(pager, first))) return;
  pager.PrintControls(page);
  cpNumberArray dirty;
  DirtyLists(dirty);
  cpStringTable& table = rows.Rows();
  table.IterateColumn(kName, NoNameSet);
  TableCells cells;
  const uint32_t end = std::min<uint32_t>(table.Height(), first + static_cast<uint32_t>(pager.PerPage()));
  for (uint32_t row = first; row < end; ++row)
    cells.Add(kind.cell != nullptr ? kind.cell(page, table, row, dirty) : Cell(page, kind, table, row, dirty));
  TableOptions options;
  options.SetHeadings(IndexColumnHeadings(page.GetRequest().Env(), columns, kind.columnHeading));
  options.SetCellPadding(3);
  page.Output(PageTable(cells, static_cast<unsigned long>(columns), options));
}

void PrintNavigation(Pages& page, const ListIndexKind& kind) {
  page.NavbarSearch();
  page.EditNameDiv(kind.idField != nullptr ? kind.idField : "aclid");
  page.NewItemBar(kind.newItemLabel);
  for (int i = 0; i < 2 && kind.navText[i] != nullptr; ++i) {
    MarkupCells cells;
    cells.emplace_back(Pages::Link(Pages::cgi(kind.navPage[i]), kind.navText[i]));
    page.NavbarHeading(cells);
  }
}

// The list a name form names: a new one, or the stored list of the page's type.
bool LoadNamedList(Pages& page, const ListIndexKind& kind, int id, AppList& list) {
  if (id == -1) {
    list.SetListType(kind.listType);
    return true;
  }
  if (page.ShowFailure(list.Load(id))) {
    return false;
  }
  // The load finds deleted lists too: one deleted since the index was shown
  // would be renamed out of sight, with a change in its history.
  if (list.GetDeleted()) {
    page.Err("List id " + std::to_string(id) + " has been deleted; it was not renamed.");
    return false;
  }
  if (list.GetListType() != kind.listType) {
    page.Err("List id " + std::to_string(id) + " is a " + AppList::Title(list.GetListType()) +
             " list; this page renames only " + AppList::Title(kind.listType) + " lists.");
    return false;
  }
  // A save from here makes the status daemon drop its copy of the list,
  // and with it whatever an editor has not saved yet.
  cpNumberArray dirty;
  DirtyLists(dirty);
  uint32_t at = 0;
  if (dirty.FindNumber(at, id)) {
    page.Err("The list has unsaved changes in an editor; save or cancel them before renaming it.");
    return false;
  }
  return true;
}

}  // namespace

int IndexColumnCount(Request& request, const char* setting) {
  long columns = 0;
  if (ReadWholeNumber(request.Env().GetGetItem("columns", ""), columns) && columns > 0) {
    if (columns > kMaxIndexColumns) columns = kMaxIndexColumns;
    request.UserSettings().SetConfigValue(setting, static_cast<int>(columns));
    request.SettingsChanged();
    return static_cast<int>(columns);
  }
  if (ReadWholeNumber(request.UserSettings().GetConfigValue(setting, ""), columns) && columns >= 1 &&
      columns <= kMaxIndexColumns) {
    return static_cast<int>(columns);
  }
  return kDefaultIndexColumns;
}

Markup IndexColumnHeadings(const CgiEnv& env, int columns, const std::string& heading) {
  Markup text = CreateEvenColTags(static_cast<unsigned long>(columns));
  text += Markup("<tr><th colspan='") + std::to_string(columns) + "'><div id='cols'>";
  text += columns > 1 ? ColumnsLink(env, columns - 1, "<<", "Show Less Columns") : Markup("<<");
  text += " ";
  text += columns <= 2 ? ColumnsLink(env, columns + 1, ">>", "Show More Columns") : Markup(">>");
  return text + "</div>\n" + heading + "</th></tr>";
}

bool SaveListName(Request& request, Pages& page, const ListIndexKind& kind) {
  if (!WeAreSaving(request)) return false;
  int id = request.Post().GetItem("aclid", -1);
  AppList list;
  if (!LoadNamedList(page, kind, id, list)) return false;
  const std::string name = request.Post().GetItem("mName", "");
  Result named = NameTyped("List name", name);
  if (named.IsOk()) named = list.SetName(name);
  if (!named.IsOk()) {
    page.Err(named.Message());
    page.ReopenNameForm(/*renaming=*/id != -1);
    return false;
  }
  if (page.ShowFailure(SaveACL(list, kEventListSettings, ""))) {
    page.ReopenNameForm(/*renaming=*/id != -1);
    return false;
  }
  if (id != -1) return false;
  page.Redirect(Pages::cgi(kind.editor, "aclid", list.ID()));
  return true;
}

void ListIndexPage(Request& request, const ListIndexKind& kind) {
  Pages page(request, "", nullptr);
  RefuseMultiLineSearch(request, page);
  page.CurrentBar(kind.title, false, false, Markup(), Markup(),
                  Markup("<a href='#' id='newitembutton' title='") + kind.addTitle +
                      "' ><img src='/images/plus.png' alt='' /></a>");
  if (kind.saveName != nullptr ? kind.saveName(request, page) : SaveListName(request, page, kind)) return;
  IndexRows rows;
  if (page.ShowFailure(rows.Load(request, kind))) return;
  page.LinkScript(kind.script);
  PrintTable(page, kind, rows, IndexColumnCount(request, kind.columnsSetting));
  PrintNavigation(page, kind);
}
