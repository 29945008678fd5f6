/*
 * Imports access lists and object groups from a configuration text and prints table rows that
 * report the outcome. Network and service groups share one routine, steered by a GroupKind record
 * of labels and member pointers. A list is parsed, its groups are either unrolled or imported
 * through that routine with their ids translated, and the result is compared with the stored list,
 * checked for cycles and saved. The names and ids recorded for imported groups link the steps:
 * they tell whether a group succeeded and which stored id it has.
 */
#include "pages/import/ImportPage.h"

#include "acl/ACLEntry.h"
#include "acl/ACLUnroll.h"
#include "base/cpBuffer.h"
#include "base/cpsStrings.h"
#include "db/DBSession.h"
#include "pages/import/ImportWizard.h"
#include "records/AppList.h"
#include "records/DBNameHooks.h"
#include "records/ListEditRules.h"
#include "records/ListLog.h"
#include "records/ListLookup.h"
#include "records/ListStorage.h"
#include "web/CgiPost.h"
#include "web/FormFields.h"
#include "web/Pages.h"

// What differs between the rows of network and service object groups.
struct ImportPage::GroupKind {
  // Also part of the posted items' names, so the form must build them with the same type.
  int type;
  const char* label;
  const char* editPage;
  // A name's position in this array is the index that the posted items carry.
  const cpStringArray& (ACLImport::*found)() const;
  // The first argument reports whether the import changed anything, the return value whether it
  // succeeded.
  bool (ConfigImport::*import)(bool&, const cpBuffer&, unsigned int, bool, std::string, ACLList*);
  // Runs parallel to ids: the position of a name here is the position of its stored id there.
  const cpStringArray& (ConfigImport::*names)() const;
  const cpNumberArray& (ConfigImport::*ids)() const;
};

namespace {

const char kRowEnd[] = "</td></tr>";

Markup EditLink(const char* editPage, int id, const std::string& name) {
  return Pages::Link(Pages::cgi(editPage, "aclid", id), name);
}

// Leaves the cell open; the caller appends the name and outcome and closes it with kRowEnd.
Markup GroupRowStart(const char* label) { return Markup("<tr><td>") + label + ": "; }

void ListFailedRow(Pages& page, const std::string& remoteName) {
  page.Output(Markup("<tr><td>ACL: ") + remoteName + " Failed " + kRowEnd);
}

// Names and notes longer than the stored fields are cut where a whole
// character ends; the operator learns it beside the import.
void NoteCuts(std::string& notes, const AppList& list, const std::string& listName, const std::string& fileNote) {
  auto add = [&notes](const std::string& line) {
    if (!notes.empty() && notes.back() != '\n') notes += "\n";
    notes += line;
  };
  if (listName != list.GetComment()) add("The name was cut to fit: " + std::string(list.GetComment()));
  // The file note is the first entry because DoImportList inserts it at position 0 before calling
  // this.
  const ACLEntry* first = list.GetList();
  if (!fileNote.empty() && first != nullptr && fileNote != first->Notes())
    add("The note was cut to fit: " + std::string(first->Notes()));
  if (!fileNote.empty() && list.ImportFilename().empty()) add("The file name is too long to be recorded");
}

}  // namespace

ImportPage::ImportPage(CgiPost& post) : mPost(post) {}
ImportPage::~ImportPage() {}

void ImportPage::ErrorMessage(Pages& page, const std::string& text) {
  if (text.empty()) return;
  page.Output(Markup("<div class = 'helpinfo'>IMPORT NOTES:<br/>") + MultilineText(text) + "</div>");
}

void ImportPage::DoImportNetwork(Pages& page, const cpBuffer& text, unsigned int index, ACLList* object) {
  DoImportGroup(kNetworkGroups, page, text, index, object);
}

void ImportPage::DoImportService(Pages& page, const cpBuffer& text, unsigned int index, ACLList* object) {
  DoImportGroup(kServiceGroups, page, text, index, object);
}

// Imports one group and prints its row. Given an object, the group is looked up by the object's
// name and the passed index is ignored: a name standing third in the found names gives index 2.
// Without an object the index is used as passed.
void ImportPage::DoImportGroup(const GroupKind& kind, Pages& page, const cpBuffer& text, unsigned int index,
                               ACLList* object) {
  const cpStringArray& found = (this->*kind.found)();
  if (object != nullptr) {
    uint32_t at = 0;
    if (!found.FindString(at, object->GetComment())) {
      page.Output(GroupRowStart(kind.label) + object->GetComment() + " Failed " + kRowEnd);
      return;
    }
    index = at;
  }
  const int position = static_cast<int>(index);
  // A missing choice reads as 1, so creating is the default; a posted 0 keeps the found name.
  const bool create = mPost.GetItem(ImportChoiceItem(kind.type, position), 1) != 0;
  const std::string foundName = found.SafeGet(index);
  std::string newName;
  if (create) {
    // The offer always posts the field; a request without it keeps the
    // found name, while a field emptied by the operator names nothing.
    const char* typed = mPost.GetItem(ImportNewNameItem(kind.type, position).c_str(), static_cast<const char*>(nullptr));
    newName = typed != nullptr ? typed : foundName;
  }
  // A group this importer handled already (with a list) is not new again.
  uint32_t handled = 0;
  // The same item read with another default tells a posted 1 from a missing one: both create, but
  // the missing one counts as not offered and is checked against the stored names.
  const bool offered = mPost.GetItem(ImportChoiceItem(kind.type, position), -1) != -1;
  if (create && !(this->*kind.names)().FindString(handled, foundName.c_str()) &&
      NewListRefused(page, kind.type, foundName, newName, offered))
    return;
  bool changed = false;
  // Creating under an empty name fails here, before the importer is called.
  bool ok = !(create && newName.empty());
  if (ok) ok = (this->*kind.import)(changed, text, index, create, newName, object);
  if (!ok) {
    page.Output(GroupRowStart(kind.label) + foundName + " Failed " + kRowEnd);
    return;
  }
  uint32_t recorded = 0;
  // Without a recorded name there is no id to link to, so no row is printed; ImportListGroups
  // makes the same lookup and reports failure.
  if (!(this->*kind.names)().FindString(recorded, foundName.c_str())) return;
  const int id = (this->*kind.ids)().Get(recorded);
  if (!changed)
    page.Output(GroupRowStart(kind.label) + EditLink(kind.editPage, id, foundName) +
                " Has Not Changed, Will Not Import " + kRowEnd);
  else
    page.Output(GroupRowStart(kind.label) + EditLink(kind.editPage, id, create ? newName : foundName) + " Success " +
                kRowEnd);
  // As for lists: a typed name longer than a list's name holds is stored
  // cut on a whole character, and the row says what was stored.
  if (changed && create) {
    // A scratch list serves as the gauge: what it returns after SetComment is the name as it fits
    // the field.
    AppList named;
    named.SetComment(newName);
    if (newName != named.GetComment()) ErrorMessage(page, "The name was cut to fit: " + std::string(named.GetComment()));
  }
}

// Imports the groups the list uses and points the list at their stored ids. A group with id 3 in
// the parsed list and stored as 41 adds 3 to from and 41 to to. The pairs of both kinds are
// applied together at the end, so a failure leaves the list's ids untranslated and the caller must
// not save it.
bool ImportPage::ImportListGroups(Pages& page, const cpBuffer& text, AppList& list) {
  const GroupKind* kinds[] = {&kNetworkGroups, &kServiceGroups};
  cpNumberArray from;
  cpNumberArray to;
  for (const GroupKind* kind : kinds) {
    cpPtrArray& objects = kind->type == ACLListNetwork ? list.Networks() : list.Services();
    for (uint32_t i = 0; i < objects.size(); ++i) {
      ACLList* object = static_cast<ACLList*>(objects.Get(i));
      DoImportGroup(*kind, page, text, 0, object);
      uint32_t recorded = 0;
      // DoImportGroup returns nothing, so success is read from the recorded names.
      if (!(this->*kind->names)().FindString(recorded, object->GetComment())) return false;
      from.Push(static_cast<int>(object->GetID()));
      to.Push((this->*kind->ids)().Get(recorded));
    }
  }
  list.TranslateID(from, to);
  return true;
}

void ImportPage::DoImportList(Pages& page, int listId, const cpBuffer& text, const std::string& remoteName,
                              const std::string& listName, bool unroll, int listType, const std::string& importFile) {
  // A named list found under no name, or whose name field was emptied,
  // would be stored nameless.
  if (listType == ACLListACL && listName.empty()) {
    ListFailedRow(page, remoteName);
    ErrorMessage(page, "A list needs a name to be imported");
    return;
  }
  AppList list;
  std::string notes;
  DBNameHooks resolver;
  if (!ImportList(list, notes, text, remoteName, true, false, &resolver)) {
    ListFailedRow(page, remoteName);
    // A refused list says why: the rules that could not be read.
    ErrorMessage(page, notes);
    return;
  }
  if (unroll) {
    UnrollNetworks(list, false, false);
    UnrollServices(list, false, false, false);
  } else if (!ImportListGroups(page, text, list)) {
    ListFailedRow(page, remoteName);
    return;
  }
  // Set before NoteCuts, which compares the typed name with what the list kept.
  list.SetComment(listName);
  list.SetListType(listType);
  // An interface's or device's own list has no name: its link shows its kind.
  const std::string shown = listName.empty() ? list.Title() : listName;
  std::string fileNote;
  if (!importFile.empty()) {
    fileNote = "Imported From: " + importFile;
    // The list owns the entry once Insert accepts it; a refused entry is freed here.
    ACLEntry* entry = new ACLEntry();
    entry->SetNotes(fileNote);
    entry->SetCommentOnly(true);
    if (!list.Insert(entry, 0)) delete entry;
    list.SetImportFilename(importFile);
  }
  NoteCuts(notes, list, listName, fileNote);
  // A positive id means replacing that stored list; otherwise the list is saved as a new one.
  if (listId > 0) {
    AppList stored;
    if (stored.LoadNormal(listId).IsOk()) {
      if (list.EqualLists(&stored)) {
        page.Output(Markup("<tr><td>ACL: ") + EditLink("editacl", listId, shown) +
                    " Has Not Changed, Will Not Import " + kRowEnd);
        return;
      }
      // Replaces the version just compared; one stored meanwhile wins.
      list.SetTime(stored.GetTime());
    }
    // Set even when the stored list did not load, and before the cycle check, which needs to know
    // which list this is.
    list.SetID(listId);
  }
  // A file names sub-lists by id: one that comes back to this list would
  // make it include itself, which no edit may do.
  const std::string cycle = StoredSublistCycleMessage(list);
  if (!cycle.empty()) {
    ListFailedRow(page, remoteName);
    ErrorMessage(page, cycle);
    return;
  }
  Result saved = SaveACL(list, kEventImport, "");
  if (!saved.IsOk()) {
    page.Output(Markup("<tr><td>Error writing list to database") + kRowEnd);
    ListFailedRow(page, remoteName);
    if (!saved.Message().empty()) page.Err(saved.Message());
    return;
  }
  // The id is taken from the list after saving, since listId is not positive for a new list.
  page.Output(Markup("<tr><td>ACL: ") + EditLink("editacl", list.ID(), shown) + " Success " + kRowEnd);
  ErrorMessage(page, notes);
}

// True when a new list would take a name already stored although the form gave no choice; the row
// and the reason are then printed here. An offered choice or an empty name is not refused.
bool ImportPage::NewListRefused(Pages& page, int listType, const std::string& foundName, const std::string& name,
                                bool choiceOffered) {
  if (choiceOffered || name.empty()) return false;
  AppList named;
  named.SetComment(name);
  int stored = 0;
  // The lookup uses the cut name, as that is what would be stored: two long names differing only
  // past the cut collide. A failed lookup does not refuse.
  if (!LookupListType(stored, listType, named.GetComment()).IsOk() || stored <= 0) return false;
  page.Output(Markup("<tr><td>") + ACLList::ListTypeName(listType) + ": " + foundName + " Failed " + kRowEnd);
  ErrorMessage(page, std::string("The ") + ACLList::ListTypeName(listType) + " name \"" + named.GetComment() +
                         "\" is stored already, and this import did not offer to overwrite it: start the import "
                         "again to choose Overwrite or Create New, or type another name");
  return true;
}

// Values follow the member order of GroupKind. The member pointers are applied to the page itself,
// which works because it derives from the classes they name.
const ImportPage::GroupKind ImportPage::kNetworkGroups = {
    ACLListNetwork,           "Network",        "editnetwork",           &ACLImport::GetNetworks,
    &ConfigImport::DoImportNetwork, &ConfigImport::NetworkNames, &ConfigImport::NetworkIDs};
const ImportPage::GroupKind ImportPage::kServiceGroups = {
    ACLListService,           "Service",        "editservice",           &ACLImport::GetServices,
    &ConfigImport::DoImportService, &ConfigImport::ServiceNames, &ConfigImport::ServiceIDs};
