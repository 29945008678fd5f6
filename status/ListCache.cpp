/*
 * Holds the daemon's list working copies and the sessions' entry selections in memory. A list
 * lookup scans the cached copies and falls back to a database load when asked to; finds and loads
 * then pass through Accessed, which tells the hook. Dropping or approving a list also records a
 * touch, so a page can compare counts and see that its own copy is out of date. Selections live in
 * mSessions, while mUseOrder lists the same states by last use through bare pointers, so the two
 * maps have to change together.
 */
#include "status/ListCache.h"

#include <cstdlib>
#include <new>

#include "base/cpLog.h"
#include "base/cpsHumanTime.h"
#include "db/DBSession.h"

namespace {

// The pointer arrays store void*, so the cast back to the real type has to happen here for the
// destructor to run.
void FreeListState(void* state) { delete static_cast<ListState*>(state); }

time_t SystemClock() { return time(nullptr); }

// The daemon cannot go on without room for a new state; the supervisor
// starts it afresh.
[[noreturn]] void OutOfMemory() {
  cpLogError("status cache: out of memory");
  exit(1);
}

}  // namespace

ListCache::ListCache() : mLists(FreeListState), mDropped(FreeListState), mClock(SystemClock) {}

ListCache::~ListCache() {
  // mUseOrder points into states that mSessions owns, so it goes first.
  mUseOrder.clear();
  mSessions.clear();
  mLists.clear();
}

ListState* ListCache::GetListState(int id, bool load) {
  if (load) {
    ListState* state = nullptr;
    // LoadListState calls back with load off, so the two methods do not recurse further.
    return LoadListState(id, state).IsOk() ? state : nullptr;
  }
  for (uint32_t i = 0; i < mLists.size(); ++i) {
    ListState* state = static_cast<ListState*>(mLists.Get(i));
    if (state->mList.ID() == id) return Accessed(state);
  }
  return nullptr;
}

Result ListCache::LoadListState(int id, ListState*& state) {
  state = GetListState(id, /*load=*/false);
  if (state != nullptr) return Result::Ok();
  ListState* loading = new (std::nothrow) ListState;
  // The state joins the cache before it is loaded, so a failed load has to take it out again
  // below, or later lookups would find a list without content.
  if (loading == nullptr || !mLists.Push(loading)) OutOfMemory();
  loading->mList.SetID(id);
  Result loaded = loading->mList.LoadNormal(id);
  if (!loaded.IsOk()) {
    mLists.Delete(loading);
    return loaded;
  }
  state = Accessed(loading);
  return loaded;
}

ListState* ListCache::Accessed(ListState* state) {
  if (mAccessHook) mAccessHook(*state);
  return state;
}

ListState& ListCache::PlaceListState(int id) {
  ListState* state = GetListState(id, /*load=*/false);
  if (state != nullptr) return *state;
  // A newly placed state does not reach the access hook; one that was already cached does, through
  // GetListState.
  state = new (std::nothrow) ListState;
  if (state == nullptr || !mLists.Push(state)) OutOfMemory();
  state->mList.SetID(id);
  return *state;
}

const SelectionState* ListCache::FindSelectionState(const std::string& login, const std::string& session) const {
  auto found = mSessions.find(SessionKey(login, session));
  return found == mSessions.end() ? nullptr : found->second.state.get();
}

bool ListCache::TouchedSince(int id, uint64_t count) const {
  auto found = mTouches.find(id);
  // Strictly greater: with a count of 5 taken by a page, the next touch stores 6 and is reported,
  // while the touch numbered 5 is already in the page's copy.
  return found != mTouches.end() && found->second > count;
}

std::vector<int> ListCache::TouchedSince(uint64_t count) const {
  std::vector<int> ids;
  for (const auto& touch : mTouches)
    if (touch.second > count) ids.push_back(touch.first);
  return ids;
}

void ListCache::DropListState(int id, const std::string& cause) {
  // The touch and the cause are recorded before the search, so they are kept even when no copy is
  // cached.
  ListTouched(id);
  mDrops[id] = Drop{mClock(), cause.empty() ? "a change made outside the list editor" : cause};
  for (uint32_t i = 0; i < mLists.size(); ++i)
    if (static_cast<ListState*>(mLists.Get(i))->mList.ID() == id) {
      // Under a hold the pointer is first stored in mDropped and then popped from mLists without
      // being freed, so a page still using the list keeps a valid object.
      if (!mHoldDropped) {
        mLists.DeleteIndex(i);
      } else if (!mDropped.Push(mLists.Get(i))) {
        OutOfMemory();
      } else {
        mLists.PopIndex(i);
      }
      // An id is cached at most once, since a state is added only after a lookup missed; the
      // shifted indexes therefore need no further scan.
      return;
    }
}

std::string ListCache::DropNote(int id) const {
  auto found = mDrops.find(id);
  if (found == mDrops.end()) return "";
  return found->second.cause + " at " + cpsDateTimeText(static_cast<long>(found->second.when));
}

std::string ListCache::DropCause(int id) const {
  auto found = mDrops.find(id);
  return found == mDrops.end() ? "" : found->second.cause;
}

void ListCache::HoldDroppedLists(bool hold) {
  mHoldDropped = hold;
  if (!hold) mDropped.clear();
}

// Touched even when the daemon holds no copy: a page reader may hold one,
// read for a page that only showed the list, and must read it again.
void ListCache::ApproveACL(int id) {
  ListTouched(id);
  if (ListState* state = GetListState(id, /*load=*/false)) state->mList.SetNeedApproval(false);
}

void ListCache::GetDirtyLists(std::string& out) const {
  cpNumberArray dirty;
  for (uint32_t i = 0; i < mLists.size(); ++i) {
    const AppList& list = static_cast<const ListState*>(mLists.Get(i))->mList;
    if (list.Dirty() && !dirty.Push(list.ID())) OutOfMemory();
  }
  out.clear();
  dirty.Join(out, ",");
}

void ListCache::ClearListSelection(int id) {
  for (auto& entry : mSessions)
    if (entry.second.state->mListID == id) entry.second.state->mSelection.clear();
}

void ListCache::ClearListSelection(int id, const std::string& login, const std::string& session) {
  // The key pairs login with session, so another session of the same login is cleared too.
  const SessionKey kept(login, session);
  for (auto& entry : mSessions)
    if (entry.first != kept && entry.second.state->mListID == id) entry.second.state->mSelection.clear();
}

SelectionState* ListCache::GetSelectionState(const std::string& login, const std::string& session, int id) {
  const time_t now = mClock();
  // Expiry runs before the lookup, so a session idle too long gets a new, empty state instead of
  // its old selection.
  ExpireSelections(now);
  auto found = mSessions.find(SessionKey(login, session));
  if (found != mSessions.end()) {
    SelectionState& state = *found->second.state;
    if (id != -1 && id != -2 && id != state.mListID) {
      state.mSelection.clear();
      state.mListID = id;
    }
    Touch(found->second, now);
    return &state;
  }
  try {
    Session fresh;
    fresh.state.reset(new SelectionState(login, session, id, now));
    // The use order keeps the state's heap address, which stays the same when the owning Session
    // is moved into the map below.
    fresh.use = mUseOrder.emplace(now, fresh.state.get());
    SelectionState* state = fresh.state.get();
    mSessions.emplace(SessionKey(login, session), std::move(fresh));
    return state;
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
}

void ListCache::DropSessionSelection(const std::string& login, const std::string& session) {
  auto found = mSessions.find(SessionKey(login, session));
  if (found == mSessions.end()) return;
  // The stored iterator is needed to remove the use entry, so this comes before the session that
  // holds it is erased.
  mUseOrder.erase(found->second.use);
  mSessions.erase(found);
}

std::string ListCache::SessionSelectionText(const std::string& login, const std::string& session) {
  const time_t now = mClock();
  ExpireSelections(now);
  auto found = mSessions.find(SessionKey(login, session));
  if (found == mSessions.end()) return "";
  Touch(found->second, now);
  const SelectionState& state = *found->second.state;
  std::string numbers;
  state.mSelection.Join(numbers, ",");
  return std::to_string(state.mListID) + ":" + numbers;
}

bool ListCache::TakeSessionSelection(const std::string& login, const std::string& session, const std::string& text) {
  const size_t colon = text.find(':');
  // Text without a colon carries no selection: the session's state goes, and only empty text
  // counts as valid.
  if (colon == std::string::npos) {
    DropSessionSelection(login, session);
    return text.empty();
  }
  // Passing -2 fetches the state without switching lists. For "12:3,5" atoi stops at the colon and
  // gives list 12, and "3,5" is split into the selection; "12:" gives list 12 with nothing
  // selected.
  SelectionState* state = GetSelectionState(login, session, -2);
  state->mListID = atoi(text.c_str());
  state->mSelection.clear();
  return colon + 1 == text.size() || state->mSelection.AddSplit(text.c_str() + colon + 1, ",");
}

void ListCache::ExpireSelections(time_t now) {
  // The oldest use comes first, so the loop stops at the first state still in time. A state idle
  // for exactly 86400 seconds stays; at 86401 it goes.
  while (!mUseOrder.empty() && now - mUseOrder.begin()->first > kSelectionIdleLimit) {
    SelectionState* state = mUseOrder.begin()->second;
    mUseOrder.erase(mUseOrder.begin());
    mSessions.erase(SessionKey(state->mLogin, state->mSession));
  }
}

void ListCache::Touch(Session& session, time_t now) {
  // Within the same second the position is already right. Otherwise the entry is erased and
  // inserted anew, because a multimap key cannot be changed in place.
  if (session.use->first == now) return;
  mUseOrder.erase(session.use);
  session.use = mUseOrder.emplace(now, session.state.get());
  session.state->mLastUse = now;
}

void ListCache::DumpState(cpStringArray& out) const {
  for (const auto& session : mSessions) {
    const SelectionState& state = *session.second.state;
    out.Construct(" Selection %s count:%u list:%d", state.mLogin.c_str(), state.mSelection.size(), state.mListID);
    std::string numbers;
    state.mSelection.Join(numbers, ",");
    out.PushCopy(numbers);
  }
  out.PushCopy("");
  for (uint32_t i = 0; i < mLists.size(); ++i) {
    const AppList& list = static_cast<const ListState*>(mLists.Get(i))->mList;
    out.Construct(" List id %d - %s", list.ID(), list.GetComment());
  }
}
