#include "status/DaemonStatusSource.h"

#include <cstring>

#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "base/cpsHumanTime.h"
#include "records/AppList.h"
#include "records/StatusNotices.h"
#include "status/PageChanges.h"
#include "status/StatusClient.h"
#include "status/StatusServer.h"

Result DaemonStatusSource::Command(cpStringArray& io) {
  const std::string command = io.size() > 0 ? io.Get(0) : "";
  cpStringArray reply;
  if (mServer.Execute(io, reply, /*inProcess=*/true) != kCommandAnswered)
    return Result::Failed("The status server did not answer " + command);
  io = reply;
  return Result::Ok();
}

Result DaemonStatusSource::FrontEndCommand(cpStringArray& io) {
  io.clear();
  return Result::Ok();
}

Result DaemonStatusSource::LoadList(int listId, AppList*& list) {
  list = nullptr;
  mServer.GetAutoMods().ClearAutoMods(listId);
  ListState* state = nullptr;
  Result loaded = mServer.LoadListState(listId, state);
  if (!loaded.IsOk()) return loaded;
  cpDebug("loaded cache list %s", state->mList.GetComment());
  list = &state->mList;
  return loaded;
}

std::string DaemonStatusSource::WorkingCopyLoss(int listId, uint64_t copyStamp) {
  if (copyStamp < mServer.StartMicros())
    return "a restart of the status daemon at " + cpsDateTimeText(static_cast<long>(mServer.StartTime()));
  return mServer.DropNote(listId);
}

cpNumberArray* DaemonStatusSource::Selection(const std::string& login, const std::string& session, int listId) {
  return &mServer.GetSelectionState(login, session, listId)->mSelection;
}

Result PageStatusSource::Command(cpStringArray& io) {
  // A page sees the stored lists it changed itself at once, not only the
  // next page.
  if (StatusServer::ChangesStoredLists(io)) mServer.Menus().Forget();
  return mHandsBack ? HandBackCommand(io) : SendStatusCommand(io);
}

Result PageStatusSource::HandBackCommand(cpStringArray& io) {
  if (io.size() >= 2 && strcmp(io.Get(0), "uncacheacl") == 0) PageChanges::DroppedByThePage(io.toi(1));
  if (io.empty() || strcmp(io.Get(0), "aclsaved") != 0) return SendStatusCommand(io);
  cpStringArray kept;
  kept.PushCopy("aclkept");
  for (uint32_t i = 1; i < io.size(); ++i) kept.PushCopy(io.Get(i));
  Result sent = SendStatusCommand(kept);
  if (sent.IsOk()) io = kept;
  return sent;
}

// A page's copy of the cache starts with the session's selection as the
// daemon held it when the page began. Only a switch to another list must
// reach the daemon, which switches its own and answers it as it is now.
cpNumberArray* PageStatusSource::Selection(const std::string& login, const std::string& session, int listId) {
  const SelectionState* held = mServer.FindSelectionState(login, session);
  const bool switches = held == nullptr || held->mListID != listId;
  SelectionState* state = mServer.GetSelectionState(login, session, listId);
  if (switches) LoadSelection(state->mSelection, login, session, listId);
  return &state->mSelection;
}

Result PageStatusSource::Menu(const std::string& key, const MenuLoader& load, MenuRows& out) {
  return mServer.Menus().Get(key, load, out);
}
