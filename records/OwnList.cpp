#include "records/OwnList.h"

#include "base/cpLog.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "records/AppList.h"
#include "records/FieldText.h"
#include "records/ListStorage.h"
#include "records/NetworkOverride.h"

Result CreateOwnList(int kind, int& id) {
  AppList list;
  list.SetListType(kind);
  Result saved = SaveACL(list, 0, "");
  id = list.ID();
  return saved;
}

void RenameOwnList(int listId, const char* prefix, const std::string& name) {
  // The owner's name fills the name column; a long one is cut, as the list's
  // name is derived and the owner keeps the whole.
  std::string title = CutToCharacters(std::string(prefix) + " " + name + " ACL", kNameColumnWidth);
  if (!DatabaseConnObj()->UpdateValue("lists", "mName", title, listId).IsOk()) {
    cpLog(4, "Could not rename list %d: %s", listId, DatabaseConnObj()->ErrorMsg().c_str());
  }
}

Result DeleteLocalOverrides(Result (*load)(cpStringTable& rows, int owner), int owner) {
  cpStringTable rows;
  Result deleted = load(rows, owner);
  for (uint32_t row = 0; deleted.IsOk() && row < rows.Height(); row++) deleted = DeleteNetwork(rows.toi(0, row));
  return deleted;
}
