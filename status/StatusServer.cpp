#include "status/StatusServer.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/cpBase64.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "db/DBSession.h"
#include "records/StatusNotices.h"
#include "records/StatusSource.h"
#include "status/ForwardedPage.h"
#include "status/PageChanges.h"
#include "status/StatusFrames.h"

namespace {

const char kExpiryLogin[] = "auto-expire";
// How often a page waiting for a worker looks again.
const long kWorkerTurnMillis = 20;
// How long a pass of the loop waits for a lock on the lists when it catches
// up with the changes made before the socket opened; a lock held longer is
// tried again a second later, while the daemon serves. A database that does
// not answer at all holds no more than one pass in a second.
const long kCatchUpLockMillis = 20;
const std::chrono::seconds kCatchUpRetry(1);

ConnState* StateOf(cpConnectionManager& conn) { return static_cast<ConnState*>(conn.GetUserData()); }

std::string EnvironmentValue(const cpStringArray& environment, const std::string& name) {
  const std::string prefix = name + "=";
  for (uint32_t i = 0; i < environment.size(); ++i) {
    const std::string item = environment.Get(i);
    if (item.compare(0, prefix.size(), prefix) == 0) return item.substr(prefix.size());
  }
  return "";
}

// The list id of the query's "aclid", or 0.
int QueryListId(const std::string& query) {
  size_t at = 0;
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    if (query.compare(at, 6, "aclid=") == 0) {
      const std::string value = query.substr(at + 6, end - at - 6);
      char* rest = nullptr;
      const long id = strtol(value.c_str(), &rest, 10);
      return !value.empty() && *rest == '\0' && id > 0 && id <= INT32_MAX ? static_cast<int>(id) : 0;
    }
    at = end + 1;
  }
  return 0;
}

// What a forwarded page may change in the cache (PageWorkers' scopes). A
// page that posts a request that only reads (a web-service read) says so
// itself, as it may say the one list it changes; others are judged by their
// request.
int PageChangesScope(const ConnState& state) {
  if (state.mDeclaredChanges == kPageReadsOnly) return PageWorkers::kReadsOnly;
  const long declared = atol(state.mDeclaredChanges.c_str());
  if (declared > 0 && declared <= INT32_MAX && std::to_string(declared) == state.mDeclaredChanges)
    return static_cast<int>(declared);
  const std::string method = EnvironmentValue(state.mEnvironment, "REQUEST_METHOD");
  if (state.mPost.length() == 0 &&
      (strcasecmp(method.c_str(), "GET") == 0 || strcasecmp(method.c_str(), "HEAD") == 0))
    return PageWorkers::kReadsOnly;
  return QueryListId(EnvironmentValue(state.mEnvironment, "QUERY_STRING"));
}

unsigned PageTimeLimit() {
  const unsigned long limit = gConfig.GetConfigValue("StatusPageTimeLimit", StatusServer::kDefaultPageTimeLimit);
  return static_cast<unsigned>(std::min(std::max(limit, 1UL), 86400UL));
}

// What is left of the page's time limit after its wait for a turn, in whole
// seconds (an alarm's), never 0, which would mean none. A started second of
// waiting counts whole, so the wait and the page together stay within the
// limit unless the wait used all of it.
unsigned RemainingTimeLimit(const ConnState& state) {
  const unsigned limit = PageTimeLimit();
  if (!state.mWaiting) return limit;
  const auto waited = std::chrono::steady_clock::now() - state.mWaitingSince;
  const long long waitedSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(waited + std::chrono::seconds(1) - std::chrono::nanoseconds(1))
          .count();
  return waitedSeconds >= static_cast<long long>(limit) ? 1 : limit - static_cast<unsigned>(waitedSeconds);
}

}  // namespace

StatusServer::StatusServer(Clock clock) : mClock(clock) {
  SetMark();
  mStartTime = Now();
  struct timeval now;
  gettimeofday(&now, nullptr);
  mStartMicros = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_usec);
  mLastPageTime = mStartTime;
  // A killed daemon's socket must refuse at once, not stay open in the
  // child of an automatic change while the next daemon starts.
  mAutoMods.SetChildSetup([this] { CloseSocketsInChild(-1); });
  if (!mDepCache.LoadAll()) cpWarning("status daemon: the list dependencies could not be read");
}

StatusServer::~StatusServer() {}

bool StatusServer::InitConnection(cpConnectionManager& conn) {
  ConnState* state = new ConnState;
  conn.SetUserData(state);
  mConnectionSockets.insert(conn.Socket());
  conn.RequestDoubleRead(kMessageDeadline);
  return true;
}

bool StatusServer::UpdateConnection(cpConnectionManager& conn, long) {
  switch (StateOf(conn)->mState) {
    case kAwaitCommand:
      return ProcessCommand(conn);
    case kAwaitEnvironment:
      return ProcessEnv(conn);
    case kAwaitPost:
      return ProcessPost(conn);
    case kAwaitWorker:
      return ServePage(conn);
    default:
      return false;
  }
}

// A broken database connection must not outlive the request that met it.
void StatusServer::DestroyConnection(cpConnectionManager& conn) {
  mConnectionSockets.erase(conn.Socket());
  if (StateOf(conn)->mWaiting) --mWaitingPages;
  DatabaseFinish();
  delete StateOf(conn);
  conn.SetUserData(nullptr);
}

bool StatusServer::ProcessCommand(cpConnectionManager& conn) {
  ConnState* state = StateOf(conn);
  cpStringArray request;
  conn.GetDoubleReadData(request);  // a broken message gives the strings read before the fault
  cpStringArray reply;
  switch (Execute(request, reply, /*inProcess=*/false)) {
    case kCommandRefused:
      return false;
    case kCommandPage:
      cpLogTimerReset();
      state->mLogin = request.Get(1);
      state->mSession = request.Get(2);
      state->mCSRFToken = request.size() > 3 ? request.Get(3) : "";
      state->mDeclaredChanges = request.size() > 4 ? request.Get(4) : "";
      state->mState = kAwaitEnvironment;
      return conn.RequestDoubleRead(kMessageDeadline);
    case kCommandAnswered:
      break;
  }
  conn.Send(reply, kReplyDeadline);
  state->mState = kAnswered;
  return true;
}

bool StatusServer::ProcessEnv(cpConnectionManager& conn) {
  ConnState* state = StateOf(conn);
  conn.GetDoubleReadData(state->mEnvironment);
  state->mState = kAwaitPost;
  return conn.RequestDoubleRead(kMessageDeadline);
}

bool StatusServer::ProcessPost(cpConnectionManager& conn) {
  ConnState* state = StateOf(conn);
  ++mPagesServed;
  mLastPageTime = Now();
  state->mPost = conn.GetInBuffer();
  return ServePage(conn);
}

// A page read with GET or HEAD changes nothing in the cache that a later
// request sees (a worker hands the one thing it switches, the session's
// selection, to the daemon), so workers serve such pages side by side. Any
// other page may change the cache: its worker hands the changes back before
// it answers, and no two pages change one list from the same copy at once:
// an editor's page changes the list its query names. While automatic
// changes wait, opening a list runs them, which the daemon itself must do,
// once: every page then waits, within its time limit, for the changes to
// end.
bool StatusServer::ServePage(cpConnectionManager& conn) {
  ConnState* state = StateOf(conn);
  ForwardedRequest request{&state->mEnvironment, &state->mPost, state->mLogin, state->mSession, state->mCSRFToken};
  const int changes = PageChangesScope(*state);
  const bool handBack = changes != PageWorkers::kReadsOnly;
  if (mAutoMods.ChangesPending() || !mWorkers.MayStart(changes) || !mReaders.MayStart(changes))
    return WaitForWorker(conn);
  // A reader or worker answers the client; this end of the connection closes.
  const int client = conn.Socket();
  // A worker's copy holds the session's selection as the daemon does now; a
  // reader's is sent with the page.
  const std::string selection = SessionSelectionText(state->mLogin, state->mSession);
  if (ServeByReader(client, *state, changes, selection)) return false;
  if (mWorkers.Start(client, RemainingTimeLimit(*state), changes,
                     [this, client, &request, handBack] { ServeInWorker(client, request, handBack); }))
    return false;
  return WaitForWorker(conn);
}

// The wait counts against the page's time limit: past it the page is
// answered as stopped, never run.
bool StatusServer::WaitForWorker(cpConnectionManager& conn) {
  ConnState* state = StateOf(conn);
  const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  if (!state->mWaiting) {
    if (mWaitingPages >= kPageQueueLimit) return AnswerBusy(conn);
    ++mWaitingPages;
    state->mWaiting = true;
    state->mWaitingSince = now;
  }
  if (now - state->mWaitingSince >= std::chrono::seconds(PageTimeLimit())) {
    cpWarning("status daemon: a page waited past its time limit for a worker and was not run");
    cpBuffer page;
    page = StoppedPage();
    conn.Send(page, kPageDeadline);
    state->mState = kAnswered;
    return true;
  }
  state->mState = kAwaitWorker;
  conn.Pause(kWorkerTurnMillis);
  return true;
}

// Its client answers the request itself, in its own form (a page's text or
// a web-service fault), so it is told no more than that.
bool StatusServer::AnswerBusy(cpConnectionManager& conn) {
  cpWarning("status daemon: %d pages wait already; a page was answered busy", mWaitingPages);
  conn.Send(BusyAnswer(), kPageDeadline);
  StateOf(conn)->mState = kAnswered;
  return true;
}

// In a worker or reader the cache is a copy: the notices the page raises go
// to the daemon over its socket, and the database connection is its own.
void StatusServer::BecomeChild(int client) {
  SetStatusSource(&mPageSource);
  CloseSocketsInChild(client);
  DatabaseChildFinish();
}

void StatusServer::CloseSocketsInChild(int client) {
  if (ListenSocket() >= 0) close(ListenSocket());
  for (int socket : mConnectionSockets)
    if (socket != client) close(socket);
  mWorkers.CloseInChild();
  mReaders.CloseInChild();
}

void StatusServer::ServeInWorker(int client, ForwardedRequest& request, bool handBack) {
  BecomeChild(client);
  // The worker's copy is the daemon's cache at the fork.
  PageChanges changes(*this, request.login, request.session, TouchCount());
  mPageSource.SetHandsBack(handBack);
  std::string output;
  RunForwardedPage(request, output);
  alarm(0);
  if (handBack) HandBackChanges(changes, output);
  WriteStatusFrame(client, reinterpret_cast<const unsigned char*>(output.data()), static_cast<uint32_t>(output.size()),
                   kPageDeadline);
}

// A reader's message: the request (the page's time limit, whether it hands
// its changes back, the daemon's touch count that the reader's copy will
// match, the generation of its menus, login, session, token, the number of environment
// strings, those strings, the body in Base64), then what changed in the
// cache since the reader last heard.
bool StatusServer::ServeByReader(int client, const ConnState& state, int changes, const std::string& selection) {
  const PageReaders::Page page{client, TouchCount(), RemainingTimeLimit(state), changes};
  return mReaders.Serve(page, [this, &state, &page, &selection](uint64_t syncedAt, cpBuffer& message) {
    cpStringArray words;
    words.Construct("%u", page.limitSeconds);
    words.PushCopy(page.changes == PageWorkers::kReadsOnly ? "0" : "1");
    words.PushCopy(std::to_string(page.mark));
    words.PushCopy(std::to_string(mMenus.Generation()));
    words.PushCopy(state.mLogin);
    words.PushCopy(state.mSession);
    words.PushCopy(state.mCSRFToken);
    words.PushCopy(selection);
    words.Construct("%u", state.mEnvironment.size());
    words.PushCopy(state.mEnvironment);
    cpBuffer post(state.mPost);
    return cpBase64Encode(post) && words.PushCopy(post.c_str()) != nullptr &&
           PageChanges::ChangedSince(*this, syncedAt, words) && words.Pack(message);
  });
}

void StatusServer::ReaderMain(int channel, size_t slot) {
  BecomeChild(-1);
  int client = -1;
  cpBuffer message;
  while (PageReaders::Receive(channel, client, message)) {
    const bool current = ServeReaderPage(client, message);
    close(client);
    if (!current) return;
    mReaders.MarkIdle(slot);
  }
}

bool StatusServer::ServeReaderPage(int client, const cpBuffer& message) {
  cpStringArray words;
  enum { kLimit, kHandBack, kMark, kMenus, kLogin, kSession, kToken, kSelection, kEnvironmentCount, kEnvironment };
  if (!words.Unpack(message) || words.size() <= kEnvironment) return false;
  const uint32_t environmentEnd = kEnvironment + static_cast<uint32_t>(words.toi(kEnvironmentCount));
  cpStringArray environment;
  for (uint32_t i = kEnvironment; i < environmentEnd && i < words.size(); ++i) environment.PushCopy(words.Get(i));
  cpBuffer post;
  std::string output;
  bool current = environmentEnd < words.size();
  if (current) {
    mMenus.Follow(strtoull(words.Get(kMenus), nullptr, 10));
    post = words.Get(environmentEnd);
    current = cpBase64Decode(post) && PageChanges::BringUpToDate(*this, words, environmentEnd + 1) &&
              TakeSessionSelection(words.Get(kLogin), words.Get(kSession), words.Get(kSelection));
  }
  if (current) {
    ForwardedRequest request{&environment, &post, words.Get(kLogin), words.Get(kSession), words.Get(kToken)};
    std::optional<PageChanges> changes;
    if (words.toi(kHandBack) != 0)
      changes.emplace(*this, request.login, request.session, strtoull(words.Get(kMark), nullptr, 10));
    mPageSource.SetHandsBack(changes.has_value());
    alarm(static_cast<unsigned>(words.toi(kLimit)));
    RunForwardedPage(request, output);
    alarm(0);
    // A copy holding changes the daemon does not is of no more use.
    if (changes && !HandBackChanges(*changes, output)) current = false;
  } else {
    output = UnavailablePage("The status daemon could not hand this page over; ask for it again.\n");
  }
  WriteStatusFrame(client, reinterpret_cast<const unsigned char*>(output.data()), static_cast<uint32_t>(output.size()),
                   kPageDeadline);
  return current;
}

// A page whose changes did not reach the daemon must not look done.
bool StatusServer::HandBackChanges(PageChanges& changes, std::string& output) {
  cpStringArray io;
  const bool sent = changes.Command(io) && SendStatusCommand(io).IsOk();
  if (sent && io.size() == 1 && strcmp(io.Get(0), "ok") == 0) return true;
  if (sent && io.size() > 2 && strcmp(io.Get(0), kChangedMeanwhile) == 0) {
    std::vector<int> ids;
    for (uint32_t i = 1; i + 1 < io.size(); ++i) ids.push_back(io.toi(i));
    output = ConflictPage(ids.size() == 1 ? "The list " + changes.Titles(ids) +
                                                " was changed meanwhile, and the change this page made to it was "
                                                "not kept. Open the list and make the change again.\n"
                                          : "The lists " + changes.Titles(ids) +
                                                " were changed meanwhile, and the changes this page made to them "
                                                "were not kept. Open the lists and make the changes again.\n");
    return false;
  }
  cpLogError("status daemon: a page's changes could not be handed to the daemon");
  output = UnavailablePage(
      "The status daemon could not take over what this page changed in the lists being edited; open them again.\n");
  return false;
}

// The sender changes no more: pages that may change the same lists may run.
// A sender that is none of this daemon's readers and workers was forked by
// a daemon that ended since, from a cache this one never held.
bool StatusServer::TakePageChanges(const cpStringArray& command, std::vector<int>& notKept) {
  const pid_t sender = PageChanges::Sender(command);
  const bool byWorker = mWorkers.HandedBack(sender);
  const bool byReader = mReaders.HandedBack(sender);
  return PageChanges::Apply(*this, mAutoMods, command, notKept, byWorker || byReader);
}

// The daemon keeps running while changes are queued, within an hour of its
// last page (or of its start), and while it is young and has served few
// pages; commands are no activity.
bool StatusServer::InterfaceHook() {
  CatchUpDependenciesInPass();
  mWorkers.Check();
  mReaders.Check();
  mAutoMods.DoBackgroundChange();
  if (mAutoMods.ChangesPending()) return true;
  if (Now() - mLastPageTime <= kIdleLimit) return true;
  if (Uptime() > kUptimeLimit) return false;
  return mPagesServed <= kPageLimit;
}

// Passes of the loop run with the socket open: a change committed after the
// lists' times are read here sends a notice the daemon hears, and one
// committed before is read here. A question on the graph asked before a
// pass caught up catches up itself, waiting for the lists as any read of
// them does.
void StatusServer::CatchUpDependencies(long lockWaitMillis) {
  if (mDependenciesCaughtUp) return;
  mDependenciesCaughtUp = mDepCache.DropChangedRecords(lockWaitMillis);
  if (!mDependenciesCaughtUp) cpDebug("status daemon: the lists changed before the socket opened are not read yet");
}

void StatusServer::CatchUpDependenciesInPass() {
  if (mDependenciesCaughtUp || std::chrono::steady_clock::now() < mNextCatchUp) return;
  CatchUpDependencies(kCatchUpLockMillis);
  mNextCatchUp = std::chrono::steady_clock::now() + kCatchUpRetry;
}

double StatusServer::InterfaceListTime(cpStringTable& table, int id) {
  CatchUpDependencies(/*lockWaitMillis=*/0);
  return mDepCache.InterfaceListTime(table, id);
}

void StatusServer::ACLSaved(int id) { mDepCache.ListChanged(id); }

void StatusServer::ACLRolledBack(const std::string& login, int id) {
  DropListState(id, "a rollback by " + login);
  ACLSaved(id);
  mAutoMods.QueueRolledBackList(id, login);
}

void StatusServer::OverrideModRequest(const std::string& login, cpNumberArray ids) {
  for (uint32_t i = 0; i < ids.size(); ++i) {
    DropListState(ids.Get(i), "an automatic change for an override set by " + login);
    mAutoMods.QueueAutoMod(ids.Get(i), login, kOverrideChange);
  }
}

// A list that already uses the device list directly needs no include.
void StatusServer::DeviceListIncludeRequest(const std::string& login, int deviceList, cpNumberArray ids) {
  CatchUpDependencies(/*lockWaitMillis=*/0);
  for (uint32_t i = 0; i < ids.size(); ++i) {
    const int id = ids.Get(i);
    if (mDepCache.HasDirectDep(id, deviceList)) continue;
    DropListState(id, "an automatic change including a device list, asked for by " + login);
    mAutoMods.QueueAutoMod(id, login, kIncludeDeviceList);
  }
}

// Cached dependents lose their references at once; one with unsaved edits
// cannot be changed under its editor and is dropped.
void StatusServer::ACLWasDeleted(const std::string& login, int id) {
  DropListState(id, "the deletion of the list by " + login);
  CatchUpDependencies(/*lockWaitMillis=*/0);
  cpNumberArray dependents;
  mDepCache.FindListsDirectlyDependentsOfList(dependents, id);
  for (uint32_t i = 0; i < dependents.size(); ++i) {
    const int dependent = dependents.Get(i);
    mAutoMods.QueueAutoMod(dependent, login, kDependentListDeleted);
    ClearListSelection(dependent);
    ListState* cached = GetListState(dependent, /*load=*/false);
    if (cached == nullptr) continue;
    if (cached->mList.Dirty()) {
      DropListState(dependent, "an automatic change after the deletion of a list it uses by " + login);
    } else {
      ListTouched(dependent);
      cached->mList.ExcludeListID(id);
    }
  }
}

void StatusServer::ACLEntryExpired(int id) {
  mAutoMods.QueueAutoMod(id, kExpiryLogin, kRemoveExpiredEntries);
  ClearListSelection(id);
  ListState* cached = GetListState(id, /*load=*/false);
  if (cached == nullptr) return;
  ListTouched(id);
  cached->mList.RemoveExpired(nullptr);
}

// Accepts at most one waiting client and answers its command. A page cannot be
// served in the middle of another request: its client is answered busy.
void StatusServer::ServeCommands(int waitMillis) {
  const int listener = ListenSocket();
  if (listener < 0) {
    usleep(static_cast<useconds_t>(waitMillis) * 1000);
    return;
  }
  pollfd ready = {listener, POLLIN, 0};
  if (poll(&ready, 1, waitMillis) <= 0) return;
  const int client = accept(listener, nullptr, nullptr);
  if (client < 0) return;
  cpBuffer body;
  cpStringArray request;
  cpStringArray reply;
  if (PeerAllowed(client) && ReadStatusFrame(client, MaxFrameLength(), kMessageDeadline, body)) {
    request.Unpack(body);
    const CommandOutcome outcome = Execute(request, reply, /*inProcess=*/false);
    cpBuffer answer;
    if (outcome == kCommandAnswered)
      reply.Pack(answer);
    else
      answer = BusyAnswer();
    if (outcome != kCommandRefused) WriteStatusFrame(client, answer.data(), answer.length(), kReplyDeadline);
  }
  close(client);
}
