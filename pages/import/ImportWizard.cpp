/*
 * Carries a scanned text from the import offer to the import itself and prints the page parts the
 * wizard's steps share. SaveImportFile puts the text under the session's entry in the temp folder;
 * TakeImportFile moves it away, reads it and compares it with the digest the offer posted.
 * PrintImportChoices writes the item names built here into the offer, and the last step rebuilds
 * them from the same positions, so both steps must scan the same text. ImportTargetList and
 * PrintImportHeading settle and show where the lists go.
 */
#include "pages/import/ImportWizard.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "acl/ACLList.h"
#include "base/InstallPaths.h"
#include "base/cpBuffer.h"
#include "base/cpDigest.h"
#include "base/cpFolder.h"
#include "base/cpLog.h"
#include "base/cpStringTable.h"
#include "pages/common/SessionUpload.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Group.h"
#include "records/Interface.h"
#include "web/FormFields.h"
#include "web/Pages.h"

namespace {

// The columns of LoadACLTable with every type.
enum { kStoredName = 1, kStoredType = 3 };

} // namespace

std::string ImportTempFileName() { return TempDir() + "/" + SessionUploadEntry(); }

bool SaveImportFile(const cpBuffer &text) {
  // The sweep comes before the checks, so it runs even when this call then saves nothing.
  SweepAbandonedUploads();
  std::string entry = SessionUploadEntry();
  cpFolder folder(TempDir());
  if (entry.empty() || !folder.IsOpen())
    return false;
  // A temporary name of this writer's own: two offers of one session at
  // once would otherwise write into one temporary file, and the first to
  // finish could move the other's half-written text into place.
  const std::string temporary =
      entry + "." + std::to_string(getpid()) + ".tmp";
  // The string is built from pointer and length, so a zero byte in the text does not cut the file
  // short.
  if (folder.ReplaceFile(entry, temporary,
                         std::string(text.c_str(), text.length()), 0600))
    return true;
  cpLog(3, "cannot write the import file %s", entry.c_str());
  return false;
}

bool TakeImportFile(cpBuffer &text) {
  bool replaced = false;
  return TakeImportFile(text, std::string(), replaced);
}

std::string ImportTextDigest(const cpBuffer &text) {
  cpSHA512 digest;
  return digest.Buffer(text) ? digest.ToHex() : std::string();
}

bool TakeImportFile(cpBuffer &text, const std::string &digest, bool &replaced) {
  replaced = false;
  std::string entry = SessionUploadEntry();
  cpFolder folder(TempDir());
  if (entry.empty() || !folder.IsOpen())
    return false;
  // Moved to a name of this request's own before it is read: of one form
  // posted twice at once only the request whose move succeeds imports it.
  const std::string taken = entry + "." + std::to_string(getpid()) + ".taken";
  // The rename fails when the entry is gone, either because nothing was kept or because another
  // request has already taken it; replaced stays false then.
  if (renameat(folder.Fd(), entry.c_str(), folder.Fd(), taken.c_str()) != 0)
    return false;
  std::string bytes;
  const bool read = folder.ReadFile(taken, bytes);
  text.clear();
  const bool kept = read && text.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // On a mismatch text still holds the other offer's content, so a caller must not use it after a
  // false return.
  if (kept && !digest.empty() && ImportTextDigest(text) != digest) {
    replaced = true;
    // Back for the offer it belongs to, unless a still later one is kept.
    if (linkat(folder.Fd(), taken.c_str(), folder.Fd(), entry.c_str(), 0) != 0)
      cpLog(4, "the import file %s of a later offer was not put back", entry.c_str());
  }
  // After a put-back the entry is a second name of the same file, so removing this name leaves
  // that one readable.
  if (!folder.Remove(taken))
    cpLog(3, "cannot remove the import file %s", taken.c_str());
  return kept && !replaced;
}

void RemoveImportFile() { RemoveSessionUpload(); }

std::string ImportItemName(int listType, int index) {
  return std::string(ACLList::ListTypeName(listType)) + std::to_string(index);
}

std::string ImportNewNameItem(int listType, int index) {
  return "t" + ImportItemName(listType, index);
}

std::string ImportChoiceItem(int listType, int index) {
  return "c" + ImportItemName(listType, index);
}

bool StoredListExists(const cpStringTable &storedLists, const std::string &name,
                      int listType) {
  // The type is read from column 3, so a table with fewer than four columns cannot be searched and
  // counts as having no match.
  if (storedLists.Width() <= kStoredType)
    return false;
  for (uint32_t row = 0; row < storedLists.Height(); ++row) {
    if (name == storedLists.Get(kStoredName, row) &&
        std::atoi(storedLists.Get(kStoredType, row)) == listType)
      return true;
  }
  return false;
}

void PrintImportChoices(Pages &page, const cpStringTable &storedLists,
                        const cpStringArray &names, int listType,
                        const std::string &defaultName, bool single) {
  if (names.empty())
    return;
  const std::string kind = ACLList::ListTypeName(listType);
  page.Output(Markup("<tr><th colspan='2'>The Following ") + kind + "s Are Available</th></tr>");
  for (uint32_t i = 0; i < names.size(); ++i) {
    const int position = static_cast<int>(i);
    std::string shown = names.Get(i);
    // Only the shown name is filled in. The last step still gets an empty name from its own scan
    // and learns this one from the posted name field.
    if (shown.empty())
      shown = !defaultName.empty() ? defaultName : ACLList::ListTypeName(0);
    page.Output("<tr><td>");
    // With a single target the position itself is posted as "acl", and the first item starts
    // selected.
    if (single) {
      page.PrintRadio("acl", position, i == 0, Markup(), shown);
      page.Output("</td><td></td></tr>");
      continue;
    }
    const std::string item = ImportItemName(listType, position);
    // A lone item starts ticked; with two or more the operator has to pick.
    page.PrintCheck(item, item, names.size() == 1, Markup(), shown);
    page.Output("</td><td>");
    const bool stored = StoredListExists(storedLists, shown, listType);
    if (stored) {
      const std::string choice = ImportChoiceItem(listType, position);
      page.Output("<table><tr><td>");
      // Overwrite is preselected. Without a stored list neither button is written, so the last
      // step reads -1 for the choice and can tell "not offered" from "0" and "1".
      page.PrintRadio(choice, "0", true, Markup(), "Overwrite");
      page.Output("</td></tr>\n<tr><td>");
      page.PrintRadio(choice, "1", false, Markup(), "Create New");
    }
    page.Output(Markup("<input name='") + ImportNewNameItem(listType, position) + "' size='40' type='text' value='" +
                shown + "'/>");
    if (stored)
      page.Output("</td></tr>\n</table>");
    page.Output("</td></tr>");
  }
}

namespace {

template <class Owner>
Result OwnListOf(int id, int &list) {
  Owner owner;
  Result loaded = owner.Load(id);
  // list changes only after a successful load, so a failure leaves the caller's value alone.
  if (loaded.IsOk()) list = owner.List();
  return loaded;
}

} // namespace

Result ImportTargetList(int &list, int target, int device, int group) {
  // -1 means not given, and the first match wins: target 7 with device 3 yields the list of
  // interface 7, and device 3 is not loaded.
  if (target != -1) return OwnListOf<Interface>(target, list);
  if (device != -1) return OwnListOf<Device>(device, list);
  if (group != -1) return OwnListOf<Group>(group, list);
  return Result::Ok();
}

void PrintImportHeading(Pages &page, const AppList *list, const Device *source,
                        int device, int target, int group, bool bothNamed) {
  std::string heading;
  // With both records and bothNamed the heading reads "Import ACL From Device: A - Import ACL into
  // : B"; without bothNamed the device part is dropped as soon as there is a list.
  if (source != nullptr && (bothNamed || list == nullptr))
    heading = "Import ACL From Device: " + source->Name();
  if (list != nullptr) {
    page.EntriesPageBar(*list, device, target, group);
    heading += (heading.empty() ? "" : " - ") +
               std::string("Import ACL into : ") + list->Title();
  } else if (source != nullptr) {
    page.DeviceBar(*source);
  }
  page.CurrentBar(heading.empty() ? "ACL Import" : heading, false, false);
}
