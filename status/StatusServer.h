#ifndef VANTREL_STATUS_STATUSSERVER_H
#define VANTREL_STATUS_STATUSSERVER_H

#include <chrono>
#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "base/cpAsyncServer.h"
#include "base/cpBuffer.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "base/cpTimer.h"
#include "status/DaemonStatusSource.h"
#include "status/ListAutoMods.h"
#include "status/ListCache.h"
#include "status/ListDepCache.h"
#include "status/ListMenus.h"
#include "status/PageReaders.h"
#include "status/PageWorkers.h"

class PageChanges;
class cpStringTable;
struct ForwardedRequest;

// Where a connection is in its one request.
enum ConnPhase {
  kAwaitCommand = 0,
  kAnswered = 1,
  kAwaitEnvironment = 2,
  kAwaitPost = 3,
  kAwaitWorker = 4,  // a page waits for its turn in a worker
};

// One client connection: a command, or a forwarded page in three messages.
class ConnState {
 public:
  virtual ~ConnState() {}

  int mState = kAwaitCommand;
  cpStringArray mEnvironment;
  std::string mLogin;
  std::string mSession;
  std::string mCSRFToken;
  // What the forwarding process says the page may change ("read" or a list
  // id); empty when the daemon judges by the request.
  std::string mDeclaredChanges;
  cpBuffer mPost;
  // When the page began to wait for a worker; a wait counts against its time
  // limit.
  std::chrono::steady_clock::time_point mWaitingSince;
  bool mWaiting = false;
};

// What the command table decided about one request.
enum CommandOutcome {
  kCommandAnswered,  // the reply holds the answer
  kCommandRefused,   // too few arguments: close without a reply
  kCommandPage,      // a page request begins
};

// The status daemon's server: the socket loop, the list cache with the
// sessions' selections, and the uptime clock. It also holds the dependency
// graph of the stored lists and the queue of automatic changes.
class StatusServer : public cpAsyncServer, public ListCache, public cpTimer {
 public:
  typedef time_t (*Clock)();
  // Every incoming message must arrive within this many seconds, so that idle
  // clients cannot hold the connection slots.
  static constexpr long kMessageDeadline = 10;
  static constexpr long kReplyDeadline = 60;
  static constexpr long kPageDeadline = 120;
  // Pages that wait for a reader or worker, at most; past them a page is
  // answered busy at once (`kBusyAnswer`) rather than after a long wait.
  static constexpr int kPageQueueLimit = 64;
  // The connections served at once: the waiting pages, and as many again for
  // commands and requests still arriving, so that the command line and the
  // supervisor always find one however many pages wait.
  static constexpr int kMaxConnections = 2 * kPageQueueLimit;
  static constexpr uint32_t kPageLimit = 10000;
  static constexpr double kUptimeLimit = 2592000.0;
  static constexpr time_t kIdleLimit = 3600;
  // How long one page may run (the configuration key StatusPageTimeLimit).
  static constexpr unsigned long kDefaultPageTimeLimit = 60;

  // A null clock is the system's; a test clock also drives the uptime.
  explicit StatusServer(Clock clock = nullptr);
  ~StatusServer() override;

  bool InitConnection(cpConnectionManager& conn) override;
  bool UpdateConnection(cpConnectionManager& conn, long now) override;
  void DestroyConnection(cpConnectionManager& conn) override;
  bool InterfaceHook() override;

  bool ProcessCommand(cpConnectionManager& conn);
  bool ProcessEnv(cpConnectionManager& conn);
  bool ProcessPost(cpConnectionManager& conn);
  // Hands the page to a reader (or, with none free, a forked worker), or
  // lets it wait for one within its time limit.
  bool ServePage(cpConnectionManager& conn);
  // Runs one command of the table. Inside the daemon (inProcess) "aclsaved"
  // keeps the cached copy, and a page cannot be requested.
  CommandOutcome Execute(const cpStringArray& request, cpStringArray& reply, bool inProcess);
  // Runs one forwarded page and answers everything it wrote.
  std::string RunPage(const ConnState& state, cpBuffer& post);

  // Takes over what a page changed in a worker's copy of the cache.
  bool TakePageChanges(const cpStringArray& command, std::vector<int>& notKept);
  void ACLSaved(int id);
  void ACLRolledBack(const std::string& login, int id);
  void OverrideModRequest(const std::string& login, cpNumberArray ids);
  void DeviceListIncludeRequest(const std::string& login, int deviceList, cpNumberArray ids);
  void ACLWasDeleted(const std::string& login, int id);
  void ACLEntryExpired(int id);
  double InterfaceListTime(cpStringTable& table, int id);
  ListAutoMods& GetAutoMods() { return mAutoMods; }
  ListMenus& Menus() { return mMenus; }
  // True for a command that says stored lists changed.
  static bool ChangesStoredLists(const cpStringArray& command);
  void DumpState(cpStringArray& out) const;

  // Serves the waiting commands (never pages) for up to the given time; the
  // automatic changes call it while they wait for their child.
  void ServeCommands(int waitMillis);

  uint32_t PagesServed() const { return mPagesServed; }
  // When this daemon started, in the microseconds lists' change stamps
  // count: a working copy first changed before it was lost with the daemon
  // that held it.
  uint64_t StartMicros() const { return mStartMicros; }
  time_t StartTime() const { return mStartTime; }

 protected:
  time_t Now() const { return mClock ? mClock() : time(nullptr); }
  double Uptime() const { return mClock ? static_cast<double>(mClock() - mStartTime) : Elapsed(); }

  uint32_t mPagesServed = 0;
  time_t mLastPageTime;

 private:
  bool ServeByReader(int client, const ConnState& state, int changes, const std::string& selection);
  // A page reader's life: the pages its channel brings, until it closes.
  void ReaderMain(int channel, size_t slot);
  // Runs one page brought to a reader and answers its client; false when the
  // reader's copy of the cache could not be brought up to date.
  bool ServeReaderPage(int client, const cpBuffer& message);
  // In a new child: nothing of the daemon's sockets but the client.
  void BecomeChild(int client);
  // Closes the daemon's listening socket and every client connection but
  // the one given (-1: none), so that a client the daemon lets go, or whose
  // daemon ended, is not held by the child.
  void CloseSocketsInChild(int client);
  bool WaitForWorker(cpConnectionManager& conn);
  // Answers a page the daemon has no room for at once.
  bool AnswerBusy(cpConnectionManager& conn);
  void ServeInWorker(int client, ForwardedRequest& request, bool handBack);
  // The page's changes given to the daemon, or the error page in output.
  bool HandBackChanges(PageChanges& changes, std::string& output);
  // Until it has succeeded once, drops the dependency records of the lists
  // changed since the graph was read (ListDepCache::DropChangedRecords).
  void CatchUpDependencies(long lockWaitMillis);
  // The same from a pass of the loop: a bounded wait for the lists' lock,
  // and after a failure none again for a while.
  void CatchUpDependenciesInPass();

  ListDepCache mDepCache;
  // The graph is read before the socket opens, so a change saved meanwhile
  // went unheard; it is caught up with once the socket is open.
  bool mDependenciesCaughtUp = false;
  // A pass of the loop tries again only from then on.
  std::chrono::steady_clock::time_point mNextCatchUp;
  ListAutoMods mAutoMods;
  ListMenus mMenus;
  PageWorkers mWorkers;
  PageReaders mReaders{[this](int channel, size_t slot) { ReaderMain(channel, slot); }};
  // In a page reader or worker: the source of its status calls, installed
  // when it becomes a child.
  PageStatusSource mPageSource{*this};
  int mWaitingPages = 0;
  // The sockets of the open connections, which a worker closes: a client the
  // daemon closes must see it closed at once.
  std::set<int> mConnectionSockets;
  Clock mClock;
  time_t mStartTime;
  uint64_t mStartMicros = 0;
};

#endif
