#ifndef VANTREL_PAGES_IMPORT_IMPORTWIZARD_H
#define VANTREL_PAGES_IMPORT_IMPORTWIZARD_H

#include <string>

#include "base/Result.h"

class AppList;
class Device;
class Pages;
class cpBuffer;
class cpStringArray;
class cpStringTable;

// What the steps of the import wizard share: the login session's import file,
// which carries the scanned text from the offer to the import, and the names
// of the posted items of each found list or object group.

// TempDir() + "/" + the session's upload entry (pages/common/SessionUpload.h).
std::string ImportTempFileName();

// The import file holds device configurations, secrets included: it is made
// 0600 by a write to a fresh temporary entry of the writer's own renamed over it, and read and
// removed without following a link. Without a session nothing is written.
// Each save first sweeps the abandoned uploads away.
bool SaveImportFile(const cpBuffer &text);
// Reads the whole file and removes it at once; false when there is none.
// Of two takes at once only one gets the text.
bool TakeImportFile(cpBuffer &text);
// The same, for the import of the offer whose text has this digest (empty:
// any text). A file holding another text, kept by a later offer of the
// session in another window, is neither taken nor removed: false, with
// replaced set.
bool TakeImportFile(cpBuffer &text, const std::string &digest, bool &replaced);
// The digest of a kept text that the offer posts to its import.
std::string ImportTextDigest(const cpBuffer &text);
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

// The list an import goes into: the own list of the first given of
// interface, device and group, else list as it stands (the aclid). Steps 2
// and 3 both take it so, so the list the offer names is the one imported
// into. The record's reason when it does not load.
Result ImportTargetList(int& list, int target, int device, int group);

// The navigation row and heading of a step, for the target list (its header
// loaded) and the source device, either null; bothNamed names the device
// before the list, otherwise the list alone.
void PrintImportHeading(Pages& page, const AppList* list, const Device* source, int device, int target, int group,
                        bool bothNamed);

// The offer of one kind of found item (lists, networks or services) as rows
// of the choice table: a checkbox each, with Overwrite/Create New when a
// stored list of the name and kind exists and the name for a new list; with
// single, one radio group "acl" for the target list instead. A found item
// without a name shows as defaultName ("ACL" when that is empty too).
void PrintImportChoices(Pages& page, const cpStringTable& storedLists, const cpStringArray& names, int listType,
                        const std::string& defaultName, bool single);

#endif
