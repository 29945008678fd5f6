#ifndef VANTREL_STATUS_LISTMENUS_H
#define VANTREL_STATUS_LISTMENUS_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/Result.h"
#include "base/cpStringTable.h"
#include "records/StatusSource.h"

// Rows of stored lists that many pages show the same way (the editor's
// object menus and list choosers), kept by a page reader of the status
// daemon from one page to the next. Every notice that a stored list changed
// makes the daemon count a new generation; a reader handed a page of a newer
// generation forgets its rows and reads them again on their next use.
class ListMenus {
 public:
  typedef StatusSource::MenuLoader Loader;
  // Pages share the kept rows, never changed once read: a page's menus cost
  // no copy of them. A generation that forgets them leaves the pages that
  // hold them their rows.
  typedef StatusSource::MenuRows Rows;

  // The rows kept under key, read with load first when missing. A failed
  // read keeps nothing, and out is then empty.
  Result Get(const std::string& key, const Loader& load, Rows& out);
  // Stored lists changed: the kept rows no longer hold.
  void Forget();
  // In the daemon: a notice of changed lists begins a new generation.
  void ListsChanged() { ++mGeneration; }
  uint64_t Generation() const { return mGeneration; }
  // In a reader: the rows are those of the daemon's generation from now on.
  void Follow(uint64_t generation);

 private:
  std::map<std::string, Rows> mRows;
  uint64_t mGeneration = 0;
};

// Rows through the status daemon's ListMenus inside one of its page
// readers or workers, straight from load everywhere else (a page run as a
// plain request, which no notice would keep current). out is empty when the
// read failed.
Result LoadListMenu(const std::string& key, const ListMenus::Loader& load, ListMenus::Rows& out);

#endif
