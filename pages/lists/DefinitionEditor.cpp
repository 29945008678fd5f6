/*
 * Draws the entries of a list under edit and carries out what is posted about them, with a version
 * text tying the two together. PrintEntries gives each row a link whose script fills hidden items
 * of the form "update"; PrintListActions prints those items with the current ListVersion and
 * closes the form, so it has to run last. On the post, DeletePostedEntry compares that version
 * with the list's present one before it acts on a position.
 */
#include "pages/lists/DefinitionEditor.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "acl/ACLEntry.h"
#include "pages/lists/WholeNumber.h"
#include "pages/lists/WorkingCopySave.h"
#include "records/AppList.h"
#include "records/ListLog.h"
#include "records/ListText.h"
#include "records/LoginState.h"
#include "web/FormFields.h"
#include "web/CgiPost.h"
#include "web/Pages.h"

namespace {

// FNV-1a over the entries as the page shows them: the same text means the
// same entries at the same positions.
uint64_t Digest(const std::string& text, uint64_t hash) {
  // The bytes are taken as unsigned because a negative char would be sign-extended and flip the
  // upper bits of the hash. The multiplication is meant to wrap at 64 bits.
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

void AddDeleteSetup(Pages& page, const DefinitionForm& form, int position) {
  std::string n = std::to_string(position);
  // For position 2 the link "deleteentry2" sets the action item to deleteentry and entry to 2.
  // Submitting from a script sends no button's value, so the post carries no Save or Cancel.
  page.AddButtonSetup("elem = document.getElementById('deleteentry" + n +
                      "');\nif(elem)\n{\n\telem.addEventListener(\"click\",\n\t\tfunction(event)\n\t\t{\n"
                      "\t\t\tevent.preventDefault();\n"
                      "\t\t\tdocument.forms['update'].elements['" +
                      form.actionItem + "'].value='deleteentry';\n\t\t\tdocument.forms['update'].elements['entry'].value='" +
                      n + "';\n\t\t\tdocument.forms['update'].submit();\n\t\t}\n\t);\n}\n");
}

}  // namespace

bool ReadPostedEntry(CgiPost& post, Pages& page, ACLEntry& entry) {
  std::string note = post.GetItem("note", "");
  // Checked before entry is touched, so a refused comment leaves it unchanged.
  Result fits = CheckListText(ListText::kRuleNotes, note);
  if (!fits.IsOk()) {
    page.Err(fits.Message());
    return false;
  }
  entry.mAccess = post.GetItem("mAccess", 0) == ACLExcept ? ACLExcept : ACLPermit;
  entry.SetNotes(note);
  return true;
}

std::string ListVersion(AppList& list) {
  // The standard FNV-1a start value, which an empty list keeps as its digest.
  uint64_t hash = 14695981039346656037ull;
  for (ACLEntry* entry = list.GetEntry(0); entry != nullptr; entry = entry->Next()) {
    std::string line;
    list.PrintEntry(line, *entry);
    // The line break keeps entries apart: without it "ab", "c" and "a", "bc" would hash alike.
    hash = Digest(line + "\n", hash);
  }
  // The stored time and the working copy go with the entries' digest, so
  // that a save can tell whether the copy the page changed is still held.
  char text[96];
  snprintf(text, sizeof text, "%.6f.%016" PRIx64 ":%" PRIu64, list.GetTime(), hash, list.CopyStamp());
  return text;
}

bool DeletePostedEntry(CgiPost& post, Pages& page, AppList& list) {
  if (!HasRight("write", "acl")) {
    page.AccessDenied();
    return false;
  }
  long position = -1;
  if (!ReadWholeNumber(post.GetItem("entry", ""), position) || position < 0 ||
      static_cast<unsigned long>(position) >= list.CountList()) {
    page.Err("There is no entry at that position; nothing was deleted.");
    return false;
  }
  // A position within range is not enough: once entry 0 is removed, the former entry 3 stands at
  // 2, and an older page would delete the wrong one. A post without the item is refused too, as a
  // version is never empty.
  if (post.GetItem("listversion", "") != ListVersion(list)) {
    page.Err("The list has changed since this page was shown; nothing was deleted. Check the entries and try again.");
    return false;
  }
  list.Remove(static_cast<unsigned int>(position), /*destroy=*/true);
  list.Event(kEventEntriesDeleted, "");
  return true;
}

void CancelEdits(Pages& page, AppList& list, const Markup& back) {
  DiscardEditedCopy(list);
  page.Redirect(back);
}

void PrintEntries(Pages& page, AppList& list, const DefinitionForm& form) {
  page.Output(form.tableStart);
  // Counts from 0 in list order, the numbering that DeletePostedEntry checks and passes to Remove.
  int position = 0;
  for (ACLEntry* entry = list.GetEntry(0); entry != nullptr; entry = entry->Next(), ++position) {
    std::string line;
    list.PrintEntry(line, *entry);
    page.Output(Markup("<tr><td><a id = 'deleteentry") + std::to_string(position) + "' href='#' title='" +
                form.deleteTitle + "' ><img src='/images/delete.png' alt='Delete' /> </a>" + line + "</td></tr>");
    AddDeleteSetup(page, form, position);
  }
  page.Output("</table>\n");
}

void PrintListActions(Pages& page, AppList& list, const DefinitionForm& form, bool withApply) {
  // A list not stored yet always has something to save.
  if (!list.Dirty() && list.ID() != 0) {
    page.AddButtonSetup("document.getElementById(\"savelist\").disabled=true; \n");
    // Only when Apply is printed: otherwise the lookup gives null and setting disabled on it would
    // stop the script.
    if (withApply) page.AddButtonSetup("document.getElementById(\"Apply\").disabled=true; \n");
  }
  page.Output(Markup("<div class='pageactionsdivclass'>\n<input id='entry' name='entry' type='hidden' />\n"
                     "<input id='") +
              form.actionItem + "' name='" + form.actionItem + "' type='hidden' />\n" +
              HiddenField("listversion", ListVersion(list)) + "\n");
  if (withApply) page.Output("<input id='Apply' name='action' type='submit' value='Apply' />\n");
  page.Output("<input id='savelist' name='action' type='submit' value='Save' />\n"
              "<input id='cancellist' name='action' type='submit' value='Cancel' />\n"
              "<input id='delete' name='action' type='submit' class='dangerous' value='Delete' />\n"
              "</div> <!--end save cancel delete div-->\n</form>\n");
}
