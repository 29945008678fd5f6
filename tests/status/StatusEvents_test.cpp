#include <chrono>
#include <ctime>
#include <optional>

#include "records/ListLookup.h"
#include "records/NetworkOverride.h"
#include "status/DaemonStatusSource.h"
#include "status/StatusClient.h"
#include "status/StatusServer.h"
#include "tests/status/StatusTest.h"
#include "tests/base/ResultAssert.h"

namespace {

time_t gNow = 1000000;
time_t TestClock() { return gNow; }
pid_t ForkThatFails() { return -1; }

// A server in this process, on a clock the test turns.
class TestServer : public StatusServer {
 public:
  TestServer() : StatusServer(TestClock) {}
  void Served(uint32_t pages, time_t lastPage) {
    mPagesServed = pages;
    mLastPageTime = lastPage;
  }
  std::vector<std::string> Queue() const {
    cpStringArray lines;
    const_cast<TestServer*>(this)->GetAutoMods().DumpState(lines);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < lines.size(); ++i) out.push_back(lines.Get(i));
    return out;
  }
};

class StatusEventsTest : public StatusDatabase {
 protected:
  std::vector<std::string> Run(TestServer& server, const std::vector<std::string>& words) {
    cpStringArray request;
    for (const std::string& word : words) request.PushCopy(word);
    cpStringArray reply;
    EXPECT_EQ(kCommandAnswered, server.Execute(request, reply, /*inProcess=*/false));
    std::vector<std::string> out;
    for (uint32_t i = 0; i < reply.size(); ++i) out.push_back(reply.Get(i));
    return out;
  }
  static std::string Pending(int id, const char* login, int type) {
    return "List id " + std::to_string(id) + " pending change by user " + login + " type " + std::to_string(type);
  }
};

TEST_F(StatusEventsTest, LifetimeRule) {
  const time_t start = gNow;
  const struct {
    time_t sincePage;
    time_t uptime;
    uint32_t pages;
    bool queued;
    bool keepsRunning;
  } cases[] = {
      {3600, 2592001, 20000, false, true},  // an hour since the last page is not yet idle
      {3601, 2592001, 0, false, false},     // idle and old
      {3601, 2592000, 0, false, true},      // exactly thirty days is not more
      {3601, 100000, 10001, false, false},  // idle after many pages
      {3601, 100000, 10000, false, true},   // exactly the page limit is not more
      {3601, 2592001, 10001, true, true},   // queued changes keep it running
      {100, 2592001, 20000, false, true},   // busy
  };
  for (const auto& c : cases) {
    gNow = start;
    TestServer server;
    server.GetAutoMods().SetForkFunction(ForkThatFails);
    if (c.queued) server.GetAutoMods().QueueAutoMod(1, "tester", kGroupModify);
    gNow = start + c.uptime;
    server.Served(c.pages, gNow - c.sincePage);
    EXPECT_EQ(c.keepsRunning, server.InterfaceHook())
        << "since page " << c.sincePage << " uptime " << c.uptime << " pages " << c.pages;
  }
  gNow = start;
  TestServer young;
  young.Served(50000, gNow);
  gNow += 3600;
  EXPECT_TRUE(young.InterfaceHook()) << "within an hour of its start";
}

// The device list is included only where it is not used directly already.
TEST_F(StatusEventsTest, DeviceListIncludeSkipsListsThatUseItAlready) {
  const int device = SaveList({}, ACLListACL, "device");
  const int uses = SaveList({device}, ACLListACL, "uses");
  const int other = SaveList({}, ACLListACL, "other");
  TestServer server;
  EXPECT_EQ((std::vector<std::string>{"ok"}), Run(server, {"devicelistmod", "alice", std::to_string(device),
                                                           std::to_string(uses) + "," + std::to_string(other)}));
  EXPECT_EQ((std::vector<std::string>{Pending(other, "alice", kIncludeDeviceList)}), server.Queue());
}

TEST_F(StatusEventsTest, RollbackDropsTheCachedCopyAndQueuesFourChanges) {
  const int id = SaveList({}, ACLListACL, "rolled");
  TestServer server;
  ListState* cached = server.GetListState(id, true);
  ASSERT_NE(nullptr, cached);
  cached->mList.Event(kEventEntriesAdded, "");
  EXPECT_EQ((std::vector<std::string>{"ok"}), Run(server, {"aclrolledback", "bob", std::to_string(id)}));
  EXPECT_EQ(nullptr, server.GetListState(id, false));
  EXPECT_EQ((std::vector<std::string>{Pending(id, "bob", kDependentListDeleted), Pending(id, "bob", kOverrideChange),
                                      Pending(id, "bob", kIncludeDeviceList), Pending(id, "bob", kGroupModify)}),
            server.Queue());
}

// A clean cached dependent loses its references at once; one with unsaved
// edits is dropped.
TEST_F(StatusEventsTest, DeletedListLeavesItsCachedDependents) {
  const int gone = SaveList({}, ACLListACL, "gone");
  const int clean = SaveList({gone}, ACLListACL, "clean");
  const int edited = SaveList({gone}, ACLListACL, "edited");
  TestServer server;
  ASSERT_NE(nullptr, server.GetListState(clean, true));
  server.GetListState(edited, true)->mList.Event(kEventEntriesAdded, "");
  MarkDeleted(gone);
  EXPECT_EQ((std::vector<std::string>{"ok"}), Run(server, {"deleteacl", "carol", std::to_string(gone)}));
  ListState* kept = server.GetListState(clean, false);
  ASSERT_NE(nullptr, kept);
  cpNumberArray included;
  kept->mList.GetIncludedSublists(included);
  EXPECT_EQ("", Joined(included));
  EXPECT_EQ(nullptr, server.GetListState(edited, false));
  const std::vector<std::string> queue = server.Queue();
  EXPECT_EQ(2u, queue.size());
  for (int id : {clean, edited})
    EXPECT_NE(queue.end(), std::find(queue.begin(), queue.end(), Pending(id, "carol", kDependentListDeleted)));
}

// From another process a save drops the cached copy; inside the daemon the
// saving page keeps it.
TEST_F(StatusEventsTest, SavedListStaysCachedOnlyInsideTheDaemon) {
  const int id = SaveList({}, ACLListACL, "saved");
  for (bool inProcess : {false, true}) {
    TestServer server;
    ASSERT_NE(nullptr, server.GetListState(id, true));
    cpStringArray request;
    request.PushCopy("aclsaved");
    request.PushCopy(std::to_string(id));
    cpStringArray reply;
    EXPECT_EQ(kCommandAnswered, server.Execute(request, reply, inProcess));
    EXPECT_EQ(inProcess, server.GetListState(id, false) != nullptr) << inProcess;
    EXPECT_TRUE(server.Queue().empty());
  }
}

// The daemon reads the dependency graph before its socket opens: a list
// saved meanwhile sends its notice to nobody (here the records' stand-in
// daemon). After the first pass of the loop the daemon knows what the list
// uses now: its time is its latest save's, and deleting a list it uses
// queues the removal of the reference, whether or not its time was asked.
// A pass while the lists are locked does not wait for them; the daemon
// catches up once they are free.
TEST_F(StatusEventsTest, ListSavedBeforeTheSocketOpenedIsKnownAfterTheFirstPass) {
  const struct {
    const char* what;
    bool made;       // the list is new, else stored before and now includes
    bool timeAsked;  // its time is asked before the deletion
    bool locked;     // the lists are locked during the first pass
  } cases[] = {{"a list stored before begins to use it", false, true, false},
               {"a list stored before begins to use it, no time asked", false, false, false},
               {"a new list uses it", true, false, false},
               {"a list begins to use it, the lists locked at the first pass", false, true, true}};
  for (const auto& c : cases) {
    const int used = SaveList({}, ACLListACL, "used");
    int user = c.made ? 0 : SaveList({}, ACLListACL, "user");
    TestServer server;
    if (c.made)
      user = SaveList({used}, ACLListACL, "user");
    else
      AddIncludes(user, {used});
    if (c.locked) {
      Query("BEGIN");
      Query("LOCK TABLE lists IN ACCESS EXCLUSIVE MODE");
      const auto start = std::chrono::steady_clock::now();
      EXPECT_TRUE(server.InterfaceHook());
      EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0) << c.what;
      Query("ROLLBACK");
    }
    EXPECT_TRUE(server.InterfaceHook());
    if (c.timeAsked) {
      const double stored =
          std::stod(Query("SELECT max(mMTime) FROM lists WHERE id IN (" + Joined({user, used}) + ")"));
      cpStringTable awaiting;
      EXPECT_EQ(stored, server.InterfaceListTime(awaiting, user)) << c.what;
    }
    MarkDeleted(used);
    EXPECT_EQ((std::vector<std::string>{"ok"}), Run(server, {"deleteacl", "carol", std::to_string(used)})) << c.what;
    EXPECT_EQ((std::vector<std::string>{Pending(user, "carol", kDependentListDeleted)}), server.Queue()) << c.what;
  }
}

}  // namespace

namespace {

// Inside the daemon a list's references are the cached copies, with their
// unsaved edits; reading a stored list that carries copies of its sublists
// leaves the cached ones as they are.
TEST_F(StatusEventsTest, ReferencedListsComeFromTheCacheInsideTheDaemon) {
  const int sub = SaveList({}, ACLListACL, "sub");
  const int main = SaveList({sub}, ACLListACL, "main");
  {
    AppList withCopies;
    ASSERT_TRUE(Succeeded(withCopies.LoadNormal(main)));
    LoadACLDependents(withCopies, nullptr);
    ASSERT_NE(nullptr, withCopies.GetSublistByID(sub, false));
    ASSERT_TRUE(Succeeded(SaveACL(withCopies, kEventEntriesAdded, "")));
  }
  TestServer server;
  DaemonStatusSource source(server);
  std::optional<ScopedStatusSource> installed(std::in_place, source);
  AppList* cachedSub = nullptr;
  ASSERT_TRUE(Succeeded(LoadCacheNormal(sub, cachedSub)));
  cachedSub->Push(new ACLEntry(Rule(ACLDeny, 6, "10.1.1.1", 32, "10.2.2.2", 32, 22, 22)));
  const unsigned int edited = cachedSub->CountList();

  AppList reader;
  EXPECT_TRUE(Succeeded(reader.LoadSimple(main, false)));
  AppList* cachedMain = nullptr;
  ASSERT_TRUE(Succeeded(LoadCacheNormal(main, cachedMain)));
  EXPECT_EQ(cachedSub, cachedMain->GetSublistByID(sub, false));
  EXPECT_EQ(edited, cachedSub->CountList()) << "the stored copy of the sublist went into the cached one";
  EXPECT_EQ(nullptr, cachedMain->GetSublistByID(987654, false));

  installed.reset();
  AppList outside;
  ASSERT_TRUE(Succeeded(outside.LoadNormal(main)));
  EXPECT_EQ(nullptr, outside.GetSublistByID(sub, false)) << "outside the daemon nothing is looked up";
}

}  // namespace

namespace {

// The records' notices raised inside the daemon reach its server directly,
// with their meaning there.
TEST_F(StatusEventsTest, NoticesInsideTheDaemonActOnTheServer) {
  const int id = SaveList({}, ACLListACL, "noticed");
  SetTime(id, 1234.5);
  TestServer server;
  DaemonStatusSource source(server);
  ScopedStatusSource installed(source);
  ASSERT_NE(nullptr, server.GetListState(id, true));
  ACLSaved(id);
  EXPECT_NE(nullptr, server.GetListState(id, false)) << "a save inside the daemon keeps the cached copy";
  cpStringTable awaiting;
  EXPECT_EQ(1234.5, InterfaceListTime(awaiting, id));
  UncacheACL(id);
  EXPECT_EQ(nullptr, server.GetListState(id, false));
  ACLRolledBack(id);
  EXPECT_EQ(4u, server.Queue().size());
}

}  // namespace

namespace {

// The daemon's own process, where every automatic change a notice queues
// runs at once: as a child the daemon forks for it may run before the
// process that sent the notice has done its next step.
class EagerDaemonSource : public DaemonStatusSource {
 public:
  using DaemonStatusSource::DaemonStatusSource;
  Result Command(cpStringArray& io) override {
    Result done = DaemonStatusSource::Command(io);
    if (mRunning) return done;
    mRunning = true;
    for (int id : mWatched) mServer.GetAutoMods().ClearAutoMods(id);
    mRunning = false;
    return done;
  }
  std::vector<int> mWatched;
  bool mRunning = false;
};

// An interface list names a network that the interface overrides with a
// local copy. Deleting the network leaves no reference to it, at whatever
// moment the daemon's automatic changes run.
TEST_F(StatusEventsTest, ADeletedOverriddenNetworkLeavesNoReferenceBehind) {
  Device device = SaveDevice("r1");
  Interface iface = SaveInterface(device.ID(), "ge0");
  AppList global = MakeList(ACLListNetwork, "servers", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(global, kEventListCreated, "")));
  TestServer server;
  EagerDaemonSource source(server);
  ScopedStatusSource installed(source);
  source.mWatched.push_back(iface.List());
  AppList copy = MakeList(ACLListNetwork, "servers", {"10.9.9.9"});
  ASSERT_TRUE(Succeeded(SaveNewOverride(copy, global.ID(), -1, iface.ID())));
  {
    AppList own;
    ASSERT_TRUE(Succeeded(own.LoadNormal(iface.List())));
    ACLEntry* rule = new ACLEntry(Rule(ACLDeny, 6, "0.0.0.0", 0, "0.0.0.0", 0));
    rule->mSourceIsNetwork = true;
    rule->mSourceNetworkID = static_cast<unsigned int>(global.ID());
    own.Push(rule);
    ASSERT_TRUE(Succeeded(SaveACL(own, kEventEntriesAdded, "")));
  }
  ASSERT_TRUE(Succeeded(DeleteNetwork(global.ID())));
  AppList own;
  ASSERT_TRUE(Succeeded(own.LoadNormal(iface.List())));
  for (ACLEntry* entry = own.GetList(); entry != nullptr; entry = entry->Next())
    EXPECT_FALSE(entry->mSourceIsNetwork && entry->mSourceNetworkID == static_cast<unsigned int>(global.ID()))
        << "the interface list still names the deleted network";
  EXPECT_EQ("1", Query("SELECT deleted FROM lists WHERE id=" + std::to_string(copy.ID())));
}

}  // namespace
