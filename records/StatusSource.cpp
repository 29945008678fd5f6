/*
 * Decides who answers this process's status calls and supplies the fallback for a process without
 * the daemon's cache. CurrentStatusSource yields the installed source, or else one shared socket
 * source. The installed pointer is not owned here, so its object must live until it is replaced or
 * cleared.
 */
#include "records/StatusSource.h"

#include <deque>

#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "records/AppList.h"
#include "records/StatusNotices.h"

namespace {

const char kNoDaemon[] = "vantrel status daemon is not running!";

StatusSource* gInstalledSource = nullptr;

// What a process without the daemon hands out instead, kept until it ends.
template <typename T>
T* KeepForProcess(std::unique_ptr<T> object) {
  // One store for each type T. Nothing is removed, so pointers handed out stay good while each
  // call adds to memory.
  static std::deque<std::unique_ptr<T>> kept;
  kept.push_back(std::move(object));
  return kept.back().get();
}

}  // namespace

Result StatusSource::Menu(const std::string&, const MenuLoader& load, MenuRows& out) {
  return ReadMenuRows(load, out);
}

Result SocketStatusSource::Command(cpStringArray& io) { return SendStatusCommand(io); }

Result SocketStatusSource::LoadList(int listId, AppList*& list) {
  list = nullptr;
  cpWarning("%s", kNoDaemon);
  std::unique_ptr<AppList> own(new AppList);
  Result loaded = own->Load(listId);
  if (loaded.IsOk()) list = KeepForProcess(std::move(own));
  return loaded;
}

cpNumberArray* SocketStatusSource::Selection(const std::string&, const std::string&, int) {
  cpWarning("%s", kNoDaemon);
  return KeepForProcess(std::unique_ptr<cpNumberArray>(new cpNumberArray));
}

StatusSource& CurrentStatusSource() {
  static SocketStatusSource socket;
  return gInstalledSource != nullptr ? *gInstalledSource : socket;
}

void SetStatusSource(StatusSource* source) { gInstalledSource = source; }

Result ReadMenuRows(const StatusSource::MenuLoader& load, StatusSource::MenuRows& out) {
  auto rows = std::make_shared<cpStringTable>();
  Result loaded = load(*rows);
  // A failed load may have left some rows behind; a new table drops them, and out is still not
  // null.
  if (!loaded.IsOk()) rows = std::make_shared<cpStringTable>();
  out = std::move(rows);
  return loaded;
}

AppList* CachedList(int listId) {
  StatusSource& source = CurrentStatusSource();
  AppList* list = nullptr;
  // The null list already reports failure. Asking HoldsLists first spares a front end a copy kept
  // until exit.
  if (source.HoldsLists()) (void)source.LoadList(listId, list);
  return list;
}
