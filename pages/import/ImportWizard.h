#ifndef VANTREL_PAGES_IMPORT_IMPORTWIZARD_H
#define VANTREL_PAGES_IMPORT_IMPORTWIZARD_H

#include <string>

class cpBuffer;
class cpStringTable;

// What the steps of the import wizard share: the login session's import file,
// which carries the scanned text from the offer to the import, and the names
// of the posted items of each found list or object group.

// TempDir() + "/import-" + the session code.
std::string ImportTempFileName();

// The import file holds device configurations, secrets included: it is made
// 0600 by a write to a fresh temporary entry renamed over it, and read and
// removed without following a link. A session code that is not a plain file
// name is refused.
bool SaveImportFile(const cpBuffer &text);
// Reads the whole file and removes it at once; false when there is none.
bool TakeImportFile(cpBuffer &text);
void RemoveImportFile();

// The kind word of the list type followed by the position ("ACL0", "Network3").
std::string ImportItemName(int listType, int index);
// "t" + item name: the name typed for the item.
std::string ImportNewNameItem(int listType, int index);
// "c" + item name: Overwrite ("0") or Create New ("1").
std::string ImportChoiceItem(int listType, int index);

// Rows (id, name, approval, type) as LoadACLTable gives them for every type:
// true when one has exactly this name and type.
bool StoredListExists(const cpStringTable &storedLists, const std::string &name,
                      int listType);

#endif
