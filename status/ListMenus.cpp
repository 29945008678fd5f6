/*
 * Looks menu rows up by key in a map, loading on a miss and clearing the whole map when the
 * generation changes.
 */
#include "status/ListMenus.h"

#include "records/StatusSource.h"

Result ListMenus::Get(const std::string& key, const Loader& load, Rows& out) {
  const auto kept = mRows.find(key);
  if (kept != mRows.end()) {
    out = kept->second;
    return Result::Ok();
  }
  Result loaded = ReadMenuRows(load, out);
  if (loaded.IsOk()) mRows[key] = out;
  return loaded;
}

void ListMenus::Forget() { mRows.clear(); }

void ListMenus::Follow(uint64_t generation) {
  // Any difference counts, not only a higher number: going from 5 back to 0 also clears the rows.
  if (generation == mGeneration) return;
  Forget();
  mGeneration = generation;
}

Result LoadListMenu(const std::string& key, const ListMenus::Loader& load, ListMenus::Rows& out) {
  return CurrentStatusSource().Menu(key, load, out);
}
