#include "status/StatusServer.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "db/DBSession.h"
#include "records/StatusNotices.h"
#include "status/ForwardedPage.h"
#include "status/StatusFrames.h"

namespace {

const char kExpiryLogin[] = "auto-expire";

ConnState* StateOf(cpConnectionManager& conn) { return static_cast<ConnState*>(conn.GetUserData()); }

std::string EnvironmentValue(const cpStringArray& environment, const std::string& name) {
  const std::string prefix = name + "=";
  for (uint32_t i = 0; i < environment.size(); ++i) {
    const std::string item = environment.Get(i);
    if (item.compare(0, prefix.size(), prefix) == 0) return item.substr(prefix.size());
  }
  return "";
}

unsigned PageTimeLimit() {
  const unsigned long limit = gConfig.GetConfigValue("StatusPageTimeLimit", StatusServer::kDefaultPageTimeLimit);
  return static_cast<unsigned>(std::min(std::max(limit, 1UL), 86400UL));
}

}  // namespace

StatusServer::StatusServer(Clock clock) : mClock(clock) {
  SetMark();
  mStartTime = Now();
  mLastPageTime = mStartTime;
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
    default:
      return false;
  }
}

// A broken database connection must not outlive the request that met it.
void StatusServer::DestroyConnection(cpConnectionManager& conn) {
  mConnectionSockets.erase(conn.Socket());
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
  cpBuffer post(conn.GetInBuffer());
  ForwardedRequest request{&state->mEnvironment, &post, state->mLogin, state->mSession, state->mCSRFToken};
  const int client = conn.Socket();
  // A worker answers the client; this end of the connection closes.
  if (WorkerMayServe(request) &&
      mWorkers.Start(client, PageTimeLimit(), [this, client, &request] { ServeInWorker(client, request); }))
    return false;
  std::string output;
  HoldDroppedLists(true);
  RunForwardedPage(request, output);
  HoldDroppedLists(false);
  cpBuffer page;
  page.assign(output.data(), static_cast<uint32_t>(output.size()));
  conn.Send(page, kPageDeadline);
  state->mState = kAnswered;
  return true;
}

// A page asked for with GET or HEAD changes nothing in the cache that a later
// request sees (a worker hands the one thing it switches, the session's
// selection, to the daemon), so a worker may serve it on a copy. While
// automatic changes wait, opening a list runs them, which the daemon itself
// must do, once.
bool StatusServer::WorkerMayServe(const ForwardedRequest& request) const {
  if (mAutoMods.ChangesPending() || request.post->length() != 0) return false;
  const std::string method = EnvironmentValue(*request.environment, "REQUEST_METHOD");
  return strcasecmp(method.c_str(), "GET") == 0 || strcasecmp(method.c_str(), "HEAD") == 0;
}

// In the worker the cache is a copy: the notices the page raises go to the
// daemon over its socket, and the database connection is the worker's own.
void StatusServer::ServeInWorker(int client, ForwardedRequest& request) {
  mInPageWorker = true;
  close(ListenSocket());
  for (int socket : mConnectionSockets)
    if (socket != client) close(socket);
  SetStatusCommandHandler(SendStatusCommand);
  DatabaseChildFinish();
  std::string output;
  RunForwardedPage(request, output);
  alarm(0);
  WriteStatusFrame(client, reinterpret_cast<const unsigned char*>(output.data()), static_cast<uint32_t>(output.size()),
                   kPageDeadline);
}

// The daemon keeps running while changes are queued, within an hour of its
// last page (or of its start), and while it is young and has served few
// pages; commands are no activity.
bool StatusServer::InterfaceHook() {
  mWorkers.Check();
  mAutoMods.DoBackgroundChange();
  if (mAutoMods.ChangesPending()) return true;
  if (Now() - mLastPageTime <= kIdleLimit) return true;
  if (Uptime() > kUptimeLimit) return false;
  return mPagesServed <= kPageLimit;
}

void StatusServer::ACLSaved(int id) { mDepCache.ListChanged(id); }

void StatusServer::ACLRolledBack(const std::string& login, int id) {
  DropListState(id);
  ACLSaved(id);
  mAutoMods.QueueRolledBackList(id, login);
}

void StatusServer::OverrideModRequest(const std::string& login, cpNumberArray ids) {
  for (uint32_t i = 0; i < ids.size(); ++i) {
    DropListState(ids.Get(i));
    mAutoMods.QueueAutoMod(ids.Get(i), login, kOverrideChange);
  }
}

// A list that already uses the device list directly needs no include.
void StatusServer::DeviceListIncludeRequest(const std::string& login, int deviceList, cpNumberArray ids) {
  for (uint32_t i = 0; i < ids.size(); ++i) {
    const int id = ids.Get(i);
    if (mDepCache.HasDirectDep(id, deviceList)) continue;
    DropListState(id);
    mAutoMods.QueueAutoMod(id, login, kIncludeDeviceList);
  }
}

// Cached dependents lose their references at once; one with unsaved edits
// cannot be changed under its editor and is dropped.
void StatusServer::ACLWasDeleted(const std::string& login, int id) {
  DropListState(id);
  cpNumberArray dependents;
  mDepCache.FindListsDirectlyDependentsOfList(dependents, id);
  for (uint32_t i = 0; i < dependents.size(); ++i) {
    const int dependent = dependents.Get(i);
    mAutoMods.QueueAutoMod(dependent, login, kDependentListDeleted);
    ClearListSelection(dependent);
    ListState* cached = GetListState(dependent, /*load=*/false);
    if (cached == nullptr) continue;
    if (cached->mList.Dirty())
      DropListState(dependent);
    else
      cached->mList.ExcludeListID(id);
  }
}

void StatusServer::ACLEntryExpired(int id) {
  mAutoMods.QueueAutoMod(id, kExpiryLogin, kRemoveExpiredEntries);
  ClearListSelection(id);
  ListState* cached = GetListState(id, /*load=*/false);
  if (cached != nullptr) cached->mList.RemoveExpired(nullptr);
}

// Accepts at most one waiting client and answers its command. A page cannot be
// served in the middle of another request: its client is closed unanswered.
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
    if (Execute(request, reply, /*inProcess=*/false) == kCommandAnswered) {
      cpBuffer packed;
      reply.Pack(packed);
      WriteStatusFrame(client, packed.data(), packed.length(), kReplyDeadline);
    }
  }
  close(client);
}
