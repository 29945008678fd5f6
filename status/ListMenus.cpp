#include "status/ListMenus.h"

#include "records/StatusNotices.h"
#include "status/StatusServer.h"

Result ListMenus::Get(const std::string& key, const Loader& load, cpStringTable& out) {
  const auto kept = mRows.find(key);
  if (kept != mRows.end()) {
    out = kept->second;
    return Result::Ok();
  }
  Result loaded = load(out);
  if (loaded.IsOk()) mRows[key] = out;
  return loaded;
}

void ListMenus::Forget() { mRows.clear(); }

void ListMenus::Follow(uint64_t generation) {
  if (generation == mGeneration) return;
  Forget();
  mGeneration = generation;
}

Result LoadListMenu(const std::string& key, const ListMenus::Loader& load, cpStringTable& out) {
  if (!IsCacheDaemon() || !gStatusServer->InPageWorker()) return load(out);
  return gStatusServer->Menus().Get(key, load, out);
}
