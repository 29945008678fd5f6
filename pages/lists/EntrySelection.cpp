/*
 * Keeps track of which entries of a list a user has ticked and carries out the buttons that act on
 * them. Ticks arrive one at a time at SelectPage, which records them in a cached selection per
 * login, session and list; SelectionAction later applies Delete, Cut, Copy, Paste or a select
 * button to that selection. Entries are known by position, so both compare the list version the
 * page was drawn with before trusting posted or stored numbers. Cut, Copy and Paste pass entries
 * through a file named after the login. The remaining functions draw the boxes, scripts and
 * buttons that send these requests.
 */
#include "pages/lists/EntrySelection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "acl/ACLClipboard.h"
#include "base/InstallPaths.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringTable.h"
#include "base/cpsNumbers.h"
#include "pages/lists/EditACLActions.h"
#include "pages/lists/ListChooser.h"
#include "pages/lists/WholeNumber.h"
#include "records/AppList.h"
#include "records/ListLog.h"
#include "records/ListEdit.h"
#include "records/LoginState.h"
#include "status/StatusClient.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/Pager.h"
#include "web/CgiPage.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/ParseEscapes.h"
#include "web/Request.h"
#include "web/RequestRights.h"

namespace {

// Letters, digits, "-" and "_" stand for themselves; every other byte of the
// login becomes %XX, so no login names another file or folder.
std::string EncodedLogin(const std::string& login) { return PercentEncoded(login, "-_"); }

// The clipboard file as a FILE, never through a link; written files are 0600.
FILE* OpenClipboard(const std::string& path, bool write) {
  const int flags = write ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
  // The mode given here applies just when the file is created, which is why a file that already
  // existed gets fchmod below.
  const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat info;
  // The checks use the open descriptor, not the path, so they are about the very file that will be
  // read or written. Anything but a regular file is refused.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (write && fchmod(fd, 0600) != 0)) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, write ? "wb" : "rb");
  // After a successful fdopen the FILE owns the descriptor, and the caller's fclose closes it;
  // only on failure must it be closed here.
  if (file == nullptr) close(fd);
  return file;
}

bool WriteClipboard(ACLClipboard& clipboard, const std::string& path) {
  FILE* file = OpenClipboard(path, true);
  if (file == nullptr) return false;
  const bool written = clipboard.WriteToFile(file, kListVersion);
  // fclose stands first so that the file is closed even after a failed write. Its result counts
  // because buffered data may reach the disk, or fail to, only at this point.
  return fclose(file) == 0 && written;
}

bool ClipboardExists(const std::string& path) {
  struct stat info;
  // lstat does not follow a link, in line with OpenClipboard, so Paste is not offered for a link
  // that opening would refuse.
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The positions the editor shows when no search is in force.
void PageWindow(const Request& request, AppList& list, int& first, int& end) {
  // The range is half open. With 45 entries, 20 a page and an offset of 40, first is 40 and end is
  // min(45, 60) = 45.
  const int count = static_cast<int>(list.NumberList());
  Pager pager(request, count, 1);
  first = pager.Offset();
  end = std::min(count, first + pager.PerPage());
}

// Adds to what is already selected: 2 and 5 joined by the range 4 to 7 give 2, 4, 5, 6. The
// sorting is needed by HasNumberSorted in Paste.
void SelectRange(cpNumberArray& selection, int first, int end) {
  for (int n = first; n < end; ++n) selection.Push(n);
  selection.SortRemoveDuplicates();
}

// A Cut whose clipboard cannot be written puts its entries back where they
// were (they carry their old positions) rather than losing them.
void PutBack(AppList& list, ACLClipboard& clipboard) {
  while (ACLEntry* entry = clipboard.GetList()) {
    // The false takes the entry out without deleting it, as the list receives it on the next line.
    // Putting back the lower positions first makes the later ones right again: with 2 and 5 cut, 5
    // is the correct place only once 2 is back.
    clipboard.Remove(entry, false);
    list.Insert(entry, entry->mEntryNumber);
  }
}

void Cut(AppList& list, Pages& page, cpNumberArray& selection) {
  ACLClipboard clipboard;
  // Kept so that a failed write can restore the ticks together with the entries.
  const cpNumberArray before = selection;
  if (!selection.empty()) {
    // Numbers the entries first; PutBack relies on the position each one carries.
    list.NumberList();
    clipboard.Cut(list, selection);
  }
  // Written even for an empty selection, which leaves an empty clipboard. The cut counts as done
  // only after this succeeds.
  if (!WriteClipboard(clipboard, ClipboardPath(list))) {
    PutBack(list, clipboard);
    selection = before;
    page.Err("The clipboard could not be written; the entries were not cut.");
    return;
  }
  if (selection.empty()) return;
  selection.clear();
  list.Event(kEventEntriesDeleted, "Entries Cut to Clipboard");
}

void Paste(AppList& list, Pages& page, cpNumberArray& selection) {
  int first = 0;
  int end = 0;
  PageWindow(page.GetRequest(), list, first, end);
  int position = -1;
  // Finds the first selected entry on the visible page; ticks on other pages do not count. If
  // there is none, position stays -1 and the entries go to the end of the list.
  for (int n = first; n < end && position < 0; ++n) {
    if (selection.HasNumberSorted(n)) position = n;
  }
  ACLClipboard clipboard;
  FILE* file = OpenClipboard(ClipboardPath(list), false);
  if (file == nullptr) return;
  const bool read = clipboard.ReadFromFile(file);
  fclose(file);
  // A missing, unreadable or empty clipboard ends the paste without a message.
  if (!read || clipboard.GetList() == nullptr) return;
  // References to deleted lists are dropped in a scratch copy, which replaces the clipboard only
  // if the check succeeded and something was dropped.
  AppList scratch;
  scratch.CopyList(clipboard);
  bool dropped = false;
  if (scratch.DropDeletedReferences(dropped).IsOk() && dropped) clipboard.CopyList(scratch);
  // Exceptions cut without their rule are left out where nothing stands above.
  if (position == 0 || list.GetList() == nullptr) {
    // Removes exceptions from the front until a different entry leads: Exclude, Exclude, Include
    // becomes Include. Nothing but exceptions leaves the clipboard empty.
    while (clipboard.GetList() != nullptr && clipboard.GetList()->Access() == ACLExcept) {
      clipboard.Remove(clipboard.GetList(), true);
    }
  }
  int pasted = 0;
  if (!ShowEditResult(page, InsertEntries(list, clipboard, position, CachedListOrNull, &pasted)) || pasted <= 0) {
    return;
  }
  for (const ACLEntry* e = clipboard.GetList(); e != nullptr; e = e->Next()) {
    if (e->HasSublist()) list.GetSublistByID(e->mSublistID, true);
  }
  list.Event(kEventEntriesAdded, "Entries Pasted from Clipboard");
  selection.clear();
  // Selects what was pasted. Three entries pasted at 4 select 4 to 6; appended to a list of 10,
  // the count is 13 and the start 13 - 3 = 10.
  const int start = position >= 0 ? position : static_cast<int>(list.CountList()) - pasted;
  SelectRange(selection, start, start + pasted);
}

// Actions that act on posted positions: they need the page to be current.
bool NeedsCurrentPage(const std::string& action) {
  return action == "Delete" || action == "Cut" || action == "Copy" || action == "Paste";
}

}  // namespace

// Answers the script behind a check box with a bare word: "stale" if the list has changed since
// the page was drawn, otherwise "ok". Numbers that are malformed or out of range also get "ok" but
// change nothing.
void SelectPage(Request& request) {
  Pages page(request, "", nullptr);
  page.SetupBackground();
  long listId = -1;
  long entry = -1;
  // The numbers are read as long and checked against the range of int here, because they are cast
  // to int further down.
  if (!ReadWholeNumber(request.Env().GetGetItem("aclid", "-1"), listId) ||
      !ReadWholeNumber(request.Env().GetGetItem("entry", "-1"), entry) || listId < INT32_MIN || listId > INT32_MAX ||
      entry < 0 || entry > INT32_MAX) {
    page.Output("ok");
    return;
  }
  const bool checked = cpsStringToBool(request.Env().GetGetItem("checked", ""));
  // The selection is changed by POST alone; a GET is answered and has no effect.
  if (RequestIsPost(request) && (listId != -1 || entry != -1)) {
    // The version is compared if one was posted and the list is in the cache; otherwise the tick
    // is accepted as it is.
    if (listId >= 0 && *request.Post().GetItem("listversion", "") != '\0') {
      AppList* list = CachedListOrNull(static_cast<int>(listId));
      if (list != nullptr && request.Post().GetItem("listversion", "") != list->ChangeVersion()) {
        page.Output("stale");
        return;
      }
    }
    cpNumberArray* selection =
        CacheLoadSelection(GetCurrentLoginName(), GetCurrentSession(), static_cast<int>(listId));
    if (selection != nullptr) {
      if (checked) {
        selection->Push(static_cast<int>(entry));
      } else {
        while (selection->HasNumber(static_cast<int>(entry))) selection->RemoveNumber(static_cast<int>(entry));
      }
      // Keeps the selection sorted and free of duplicates, as Paste's sorted search requires.
      selection->SortRemoveDuplicates();
    }
  }
  page.Output("ok");
}

// Written piece by piece into the page: a page has a box a row.
void EntryCheckbox(Pages& page, int n, bool checked) {
  page.Output("\n\n<input type='checkbox' ");
  if (checked) page.Output("checked='checked' ");
  page.Output("name='check");
  page.OutputNumber(n);
  page.Output("' id='check");
  page.OutputNumber(n);
  page.Output("'  class='entrycheck' aria-label='checkbox to select acl entry number ");
  page.OutputNumber(n + 1);
  page.Output("' />\n\n");
}

// The element id must match the one EntryCheckbox writes, and the query items are those SelectPage
// reads. The test for elem lets the script run where a row has no box.
void AddEntryCheckScript(std::string& script, int listId, int n) {
  const std::string id = std::to_string(n);
  script += "elem = document.getElementById('check";
  script += id;
  script += "');\nif(elem)\n{\n\telem.addEventListener('click', function(){ HxAjax('vantrel?page=select&aclid=";
  script += std::to_string(listId);
  script += "&entry=";
  script += id;
  script += "&checked=' + this.checked, editaclVersionItem(), 'selectanswer', 'post'); EnableACEButtons(); });\n}\n\n";
}

void SelectionButtonsDiv(AppList& list, Pages& page, cpNumberArray* selection, bool writable, int offset) {
  const Markup disabled("disabled='disabled'");
  // Disables the buttons that need ticked entries when the selection is empty; a null selection
  // leaves them enabled.
  const Markup none = selection != nullptr && selection->empty() ? " " + disabled + " " : Markup();
  const Markup noEntries = list.GetList() == nullptr ? disabled : Markup();
  const Markup noClipboard = ClipboardExists(ClipboardPath(list)) ? Markup() : disabled;
  struct Button {
    const char* id;
    const char* value;
    // Refers to one of the Markup values above, so those must outlive the button array.
    const Markup& disabled;
    bool writes;
  };
  const Button buttons[] = {
      {"deleteace", "Delete", none, true},          {"cutace", "Cut", none, true},
      {"copyace", "Copy", none, false},             {"pasteace", "Paste", noClipboard, true},
      {"selectall", "Select All", noEntries, false}, {"selectvis", "Select Visible", noEntries, false},
      {"selectnone", "Select None", none, false},
  };
  page.Output(Markup("<div id='editacltop'>\n<form action='") +
              Pages::SelfExcept(page.GetRequest().Env(), "action=cutpaste&offset=" + std::to_string(offset)) +
              "' method='post' name='editacltopform' id='editacltopform'>\n"
              "<input type='hidden' name='listversion' value='" + list.ChangeVersion() +
              "' />\n<div id='selbuttons'>\n<table>\n");
  bool firstRow = true;
  for (const Button& button : buttons) {
    // Without write access Copy and the three select buttons remain.
    if (button.writes && !writable) continue;
    // Each row leaves its input tag open and the next row closes it; the first has nothing to
    // close, and the last is closed after the loop.
    page.Output((firstRow ? Markup() : Markup("/></td></tr>\n")) + "<tr><td><input type='submit' name='action' id='" +
                button.id + "' value='" + button.value + "' " + button.disabled);
    firstRow = false;
  }
  page.Output("/></td></tr>\n</table>\n</div> <!--end selbuttons div-->\n</form> <!--end editacltop form-->\n"
              "</div> <!--end editacltop div-->\n");
}

void SelectionAction(Request& request, AppList& list, Pages& page, cpNumberArray* selection) {
  if (selection == nullptr || !RequestIsPost(request)) return;
  const std::string action = request.Post().GetItem("action", "");
  // Checked before any branch runs: once the list has changed, the stored positions may point at
  // other entries.
  if (NeedsCurrentPage(action) && !PostedVersionIsCurrent(request, page, list)) return;
  if (action == "Delete") {
    if (selection->empty()) return;
    // Brings the entry numbers up to date before the selected positions are deleted, as Cut does.
    list.NumberList();
    ACLClipboard::Delete(list, *selection);
    selection->clear();
    list.Event(kEventEntriesDeleted, "Entries Deleted");
  } else if (action == "Cut") {
    Cut(list, page, *selection);
  } else if (action == "Paste") {
    Paste(list, page, *selection);
  } else if (action == "Copy") {
    ACLClipboard clipboard;
    // The selection is left as it is, so the same entries can be copied or cut again.
    clipboard.Copy(list, *selection);
    if (!WriteClipboard(clipboard, ClipboardPath(list))) page.Err("The clipboard could not be written.");
  } else if (action == "Select All") {
    // Cleared first, unlike Select Visible, which adds the page's entries to those already ticked
    // elsewhere.
    selection->clear();
    SelectRange(*selection, 0, static_cast<int>(list.CountList()));
  } else if (action == "Select Visible") {
    int first = 0;
    int end = 0;
    PageWindow(page.GetRequest(), list, first, end);
    SelectRange(*selection, first, end);
  } else if (action == "Select None") {
    selection->clear();
  }
}

std::string ClipboardPath(const AppList& list) {
  // Test lists get a clipboard of their own, so their entries do not mix with those of other
  // lists. The name depends on the login and not the session: "a b" gives clipboard_a%20b in every
  // session of that user.
  const std::string path = TempDir() + "clipboard_" + (list.GetListType() == ACLListTest ? "tests_" : "") +
                           EncodedLogin(GetCurrentLoginName());
  cpDebug("clipboard path is %s", path.c_str());
  return path;
}

// A choice in the query is stored in the user's settings first and then read back, so it also
// holds for later requests that carry none. Without a stored choice the default is 0, showing all
// entries.
bool MatchesOnlyMode(Request& request) {
  const std::string choice = request.Env().GetGetItem("AlgSearch", "");
  if (choice == "AlgSearchShowAll") {
    request.UserSettings().SetConfigValue("AlgMatchesOnly", 0);
    request.SettingsChanged();
  } else if (choice == "AlgSearchMatchesOnly") {
    request.UserSettings().SetConfigValue("AlgMatchesOnly", 1);
    request.SettingsChanged();
  }
  return request.UserSettings().GetConfigValue("AlgMatchesOnly", 0) != 0;
}

// The search built by ListChoicesSearch is given "other", the id of the select it belongs to, so
// both must be renamed together.
void CompareDiv(AppList& list, Pages& page, const ListChoices& choices) {
  page.Output(Markup("<div id='comparediv' class='popupdivclass'><form action='") +
              Pages::SelfExcept(page.GetRequest().Env(), "page=compare&action=") +
              "' method='post' name='compareform' id='compareform'>\n<h2>Compare ACL <i>" +
              list.Title() +
              Markup("</i> to </h2>\n<input type='hidden' name='page' value='compare'/>\n"
                     "<input type='hidden' name='aclid' value='") +
              std::to_string(list.ID()) + "'/>\n" + ListChoicesSearch(choices, "other") +
              "<select class='compareOther' id='other' name='other'>\n");
  PrintListChoices(page, choices, 0);
  page.Output("</select><br/><input id='compare' name='action' type='submit'  value='Compare'/>\n"
              "<input id='CompareDivCancelButton' name='action' type='button'  value='Cancel'/>\n"
              "</form> <!--end compare form-->\n</div> <!--end comparediv-->\n");
}
