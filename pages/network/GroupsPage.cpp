#include "pages/network/GroupsPage.h"

#include <string>

#include "base/cpNumberArray.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "pages/lists/ListIndexPage.h"
#include "records/AppList.h"
#include "records/FieldText.h"
#include "records/Group.h"
#include "web/CgiPost.h"
#include "web/FormActions.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// The columns of Group::LoadTable.
enum { kGroupId = 0, kGroupName = 1, kGroupList = 2 };

constexpr int kGroupNameLimit = 30;

// The name linked to the editor, the rename button, and the link to the
// group's own list when that has unsaved changes.
Markup GroupCell(Pages& page, const cpStringTable& rows, unsigned row, const cpNumberArray& dirtyLists) {
  const int id = rows.toi(kGroupId, row);
  const std::string name = rows.Get(kGroupName, row);
  Markup cell = Pages::Link(Pages::cgi("editgroup", "group", id), CgiPage::LimitText(name, kGroupNameLimit));
  cell += Markup(" <a id='rename") + std::to_string(id) +
          "' href='#' title='Rename'><img src='/images/edit.png' alt='Edit' /></a><br/>";
  page.SetupRenameButton("group", id, name);
  uint32_t at = 0;
  const int list = rows.toi(kGroupList, row);
  if (dirtyLists.FindNumber(at, list)) {
    cell += ListModifiedLink(list);
  }
  return cell;
}

// The popups' Save: a rename of the posted group, or a new group (no group
// item), which then opens in its editor.
bool SaveGroupName(Request& request, Pages& page) {
  if (!WeAreSaving(request)) return false;
  const int id = request.Post().GetItem("group", -1);
  Group group;
  if (id != -1 && page.ShowFailure(group.Load(id))) {
    return false;
  }
  group.SetName(request.Post().GetItem("mName", ""));
  Result saved = NameTyped("Group Name", group.Name());
  if (saved.IsOk()) saved = group.Save();
  if (!saved.IsOk()) {
    page.Err(saved.Message());
    page.ReopenNameForm(/*renaming=*/id != -1);
    return false;
  }
  if (id != -1) return false;
  page.Redirect(Pages::cgi("editgroup", "group", group.ID()));
  return true;
}

const ListIndexKind kGroups = {
    ACLListGroup, "All Groups", "Add New Group", "groupspage.js", "GroupsPageColumns", "editgroup", "",
    kGroupNameLimit, "", /*blankInApprovalLink=*/false, "Group Name", "Add New Group", Group::LoadTable,
    {nullptr, nullptr}, {nullptr, nullptr}, "group", GroupCell, SaveGroupName};

}  // namespace

void GroupsPage(Request& request) { ListIndexPage(request, kGroups); }
