#include "status/ListMenus.h"

#include "records/StatusNotices.h"
#include "status/StatusServer.h"

namespace {

// Fresh rows from load, empty when it failed.
Result ReadRows(const ListMenus::Loader& load, ListMenus::Rows& out) {
  auto rows = std::make_shared<cpStringTable>();
  Result loaded = load(*rows);
  if (!loaded.IsOk()) rows = std::make_shared<cpStringTable>();
  out = std::move(rows);
  return loaded;
}

}  // namespace

Result ListMenus::Get(const std::string& key, const Loader& load, Rows& out) {
  const auto kept = mRows.find(key);
  if (kept != mRows.end()) {
    out = kept->second;
    return Result::Ok();
  }
  Result loaded = ReadRows(load, out);
  if (loaded.IsOk()) mRows[key] = out;
  return loaded;
}

void ListMenus::Forget() { mRows.clear(); }

void ListMenus::Follow(uint64_t generation) {
  if (generation == mGeneration) return;
  Forget();
  mGeneration = generation;
}

Result LoadListMenu(const std::string& key, const ListMenus::Loader& load, ListMenus::Rows& out) {
  if (!IsCacheDaemon() || !gStatusServer->InPageWorker()) return ReadRows(load, out);
  return gStatusServer->Menus().Get(key, load, out);
}
