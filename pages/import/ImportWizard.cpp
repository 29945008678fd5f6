#include "pages/import/ImportWizard.h"

#include <cstdlib>

#include "acl/ACLList.h"
#include "base/InstallPaths.h"
#include "base/cpBuffer.h"
#include "base/cpFolder.h"
#include "base/cpLog.h"
#include "base/cpStringTable.h"
#include "records/LoginState.h"

namespace {

// The columns of LoadACLTable with every type.
enum { kStoredName = 1, kStoredType = 3 };

// The file's entry in TempDir(); empty when the session code could not be one.
std::string ImportEntryName() {
  const char *session = GetCurrentSession();
  std::string entry =
      std::string("import-") + (session != nullptr ? session : "");
  if (session == nullptr || *session == '\0' || !cpFolder::IsEntryName(entry))
    return "";
  return entry;
}

} // namespace

std::string ImportTempFileName() { return TempDir() + "/" + ImportEntryName(); }

bool SaveImportFile(const cpBuffer &text) {
  std::string entry = ImportEntryName();
  cpFolder folder(TempDir());
  if (entry.empty() || !folder.IsOpen())
    return false;
  if (folder.ReplaceFile(entry, entry + ".tmp",
                         std::string(text.c_str(), text.length()), 0600))
    return true;
  cpLog(3, "cannot write the import file %s", entry.c_str());
  return false;
}

bool TakeImportFile(cpBuffer &text) {
  std::string entry = ImportEntryName();
  cpFolder folder(TempDir());
  std::string bytes;
  if (entry.empty() || !folder.IsOpen() || !folder.ReadFile(entry, bytes))
    return false;
  if (!folder.Remove(entry))
    cpLog(3, "cannot remove the import file %s", entry.c_str());
  text.clear();
  return text.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void RemoveImportFile() {
  std::string entry = ImportEntryName();
  cpFolder folder(TempDir());
  if (!entry.empty() && folder.IsOpen())
    folder.Remove(entry);
}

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
  if (storedLists.Width() <= kStoredType)
    return false;
  for (uint32_t row = 0; row < storedLists.Height(); ++row) {
    if (name == storedLists.Get(kStoredName, row) &&
        std::atoi(storedLists.Get(kStoredType, row)) == listType)
      return true;
  }
  return false;
}
