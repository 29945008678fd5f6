#include "status/ListAutoMods.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/cpStringTable.h"
#include "records/LoginState.h"
#include "records/StatusNotices.h"
#include "tests/status/StatusTest.h"
#include "tests/base/ResultAssert.h"

namespace {

std::vector<std::string> Lines(const cpStringArray& lines) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < lines.size(); ++i) out.push_back(lines.Get(i));
  return out;
}

// An entry leaves this view as soon as a child has taken it, so a running change shows in
// ChildPid() and not here.
std::vector<std::string> Queued(const ListAutoMods& mods) {
  cpStringArray lines;
  mods.DumpState(lines);
  return Lines(lines);
}

TEST(AutoModQueue, EntriesKeepTheirOrderAndARollbackQueuesFourChanges) {
  ListAutoMods mods;
  EXPECT_FALSE(mods.ChangesPending());
  // A pass over an empty queue must not fork, so the pid stays 0.
  mods.DoBackgroundChange();
  EXPECT_EQ(0, mods.ChildPid());
  mods.QueueAutoMod(12, "ann", kRemoveExpiredEntries);
  // The one call becomes four entries, types 1, 4, 3 and 0 in that order. The two equal entries
  // for list 12 around it are not merged, which makes six lines in all.
  mods.QueueRolledBackList(30, "bob");
  mods.QueueAutoMod(12, "ann", kRemoveExpiredEntries);
  EXPECT_TRUE(mods.ChangesPending());
  EXPECT_EQ((std::vector<std::string>{
                "List id 12 pending change by user ann type 2",
                "List id 30 pending change by user bob type 1",
                "List id 30 pending change by user bob type 4",
                "List id 30 pending change by user bob type 3",
                "List id 30 pending change by user bob type 0",
                "List id 12 pending change by user ann type 2",
            }),
            Queued(mods));
}

// Fails the way fork does when no process can be made: -1 with errno set.
pid_t FailingFork() {
  errno = EAGAIN;
  return -1;
}

// A child that is gone, and reaped, before the runner can wait for it.
pid_t VanishingFork() {
  const pid_t pid = fork();
  // _exit skips the exit handlers and the stdio buffers that the child copied from the test
  // process.
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class AutoModsTest : public StatusDatabase {
 protected:
  // One test switches the login to another user. Later tests expect their lists to be created by
  // tester, so the login is put back here.
  void TearDown() override {
    OverrideLogin("tester");
    StatusDatabase::TearDown();
  }
  // A list whose first rule expired long ago.
  static int SaveExpiring(const char* name = "expiring") {
    AppList list = MakeList(ACLListACL, name, {"10.0.0.1", "10.0.0.2"});
    list.GetList()->SetExpiration(1000);
    // A fatal ASSERT returns without a value, which a function returning int does not allow, hence
    // EXPECT.
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    return list.ID();
  }
  // The newest history item is what follows the last comma: "0:tester,10:ann" gives "10:ann".
  // Without a comma rfind returns npos, and npos + 1 wraps to 0, so the whole text comes back.
  static std::string Last(int id) {
    const std::string history = History(id);
    return history.substr(history.rfind(',') + 1);
  }
  // Passes of the daemon's loop until the child has been reaped; false when
  // that takes longer than bound.
  bool RunUntilReaped(ListAutoMods& mods, uint32_t queuedAfter) {
    // 400 passes with 50 ms between them allow a child about 20 seconds.
    for (int pass = 0; pass < 400; ++pass) {
      mods.DoBackgroundChange();
      if (mods.ChildPid() == 0) {
        // The pass that reaps a child never starts the next one.
        EXPECT_EQ(queuedAfter, Queued(mods).size());
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The commands the stand-in daemon heard that start with word.
  std::vector<std::string> Heard(const std::string& word) {
    std::vector<std::string> lines;
    for (const std::string& line : mDaemon->Lines())
      if (line.compare(0, word.size(), word) == 0) lines.push_back(line);
    return lines;
  }

  ListAutoMods mMods;
};

TEST_F(AutoModsTest, BackgroundRunnerForksOneChildAtATimeInQueueOrder) {
  const int first = SaveExpiring("first");
  const int second = SaveExpiring("second");
  Listen();
  mMods.QueueAutoMod(first, "ann", kRemoveExpiredEntries);
  mMods.QueueAutoMod(second, "bob", kRemoveExpiredEntries);
  mMods.DoBackgroundChange();
  ASSERT_GT(mMods.ChildPid(), 0);
  // The first entry went to the child at the fork, so only the second still waits.
  EXPECT_EQ(std::vector<std::string>{"List id " + std::to_string(second) + " pending change by user bob type 2"},
            Queued(mMods));
  // One entry must be left after the reaping pass, so the second list still has nothing but its
  // creation in its history. It takes another pass to fork for it.
  ASSERT_TRUE(RunUntilReaped(mMods, 1));
  EXPECT_EQ("10:ann", Last(first));
  EXPECT_EQ("0:tester", History(second));
  mMods.DoBackgroundChange();
  ASSERT_GT(mMods.ChildPid(), 0);
  ASSERT_TRUE(RunUntilReaped(mMods, 0));
  EXPECT_FALSE(mMods.ChangesPending());
  EXPECT_EQ("10:bob", Last(second));
  // The children told the daemon over its socket.
  EXPECT_EQ((std::vector<std::string>{"aclsaved " + std::to_string(first), "aclsaved " + std::to_string(second)}),
            Heard("aclsaved"));
}

TEST_F(AutoModsTest, TypesOutsideTheKnownCodesAreConsumedWithoutChange) {
  const int id = SaveExpiring();
  for (int type : {5, -1, 99}) mMods.QueueAutoMod(id, "ann", type);
  // The three unknown types are taken off the queue inside this process; type 7 below goes through
  // a child instead. Neither way adds to the history.
  mMods.ClearAutoMods(id);
  EXPECT_TRUE(Queued(mMods).empty());
  mMods.QueueAutoMod(id, "ann", 7);
  mMods.DoBackgroundChange();
  ASSERT_TRUE(RunUntilReaped(mMods, 0));
  EXPECT_EQ("0:tester", History(id));
}

TEST_F(AutoModsTest, ClearAutoModsRunsTheEntriesAheadInsideTheDaemon) {
  const int other = SaveExpiring("other");
  const int wanted = SaveExpiring("wanted");
  const int later = SaveExpiring("later");
  Listen();
  mMods.QueueAutoMod(other, "ann", kRemoveExpiredEntries);
  mMods.QueueAutoMod(wanted, "bob", kRemoveExpiredEntries);
  mMods.QueueAutoMod(later, "cid", kRemoveExpiredEntries);
  // Declared before ClearAutoMods so that it is in place when the changes send their notices.
  FakeStatusSource inside;
  // Everything up to the wanted list's entry runs in queue order, so the other list is changed
  // too, while the entry behind it stays queued.
  mMods.ClearAutoMods(wanted);
  EXPECT_EQ(0, mMods.ChildPid());
  EXPECT_EQ("10:ann", Last(other));
  EXPECT_EQ("10:bob", Last(wanted));
  EXPECT_EQ("0:tester", History(later));
  EXPECT_EQ(std::vector<std::string>{"List id " + std::to_string(later) + " pending change by user cid type 2"},
            Queued(mMods));
  // Inside the daemon the notices reach its own source, never the socket.
  EXPECT_EQ((std::vector<std::string>{"aclsaved " + std::to_string(other), "aclsaved " + std::to_string(wanted)}),
            inside.Lines());
  EXPECT_TRUE(Heard("aclsaved").empty());
}

TEST_F(AutoModsTest, ClearAutoModsWaitsOnlyForAChildOfItsList) {
  const int busy = SaveExpiring("busy");
  const int unrelated = SaveExpiring("unrelated");
  mMods.QueueAutoMod(busy, "ann", kRemoveExpiredEntries);
  mMods.DoBackgroundChange();
  const pid_t child = mMods.ChildPid();
  ASSERT_GT(child, 0);
  // The child works on another list, so this call returns without reaping it. The pid stays even
  // if the child has already finished, because only a wait clears it.
  mMods.ClearAutoMods(unrelated);
  EXPECT_EQ(child, mMods.ChildPid());
  mMods.ClearAutoMods(busy);
  EXPECT_EQ(0, mMods.ChildPid());
  EXPECT_EQ("10:ann", Last(busy));
  EXPECT_EQ("0:tester", History(unrelated));
}

// The child's own notice goes to the daemon's socket while the daemon waits
// for the child: it is answered at once instead of after the client's
// time-out.
TEST_F(AutoModsTest, DaemonServesCommandsWhileItWaitsForAChild) {
  const int id = SaveExpiring();
  // The old daemon is destroyed first; a plain assignment would build the new one while the old
  // one still exists.
  mDaemon.reset();
  // Without a thread of its own the daemon answers only inside ServeFor, so the child gets its
  // reply only if the waiting code calls the service function set below.
  mDaemon = std::make_unique<FakeStatusDaemon>(nullptr, /*ownThread=*/false);
  mMods.SetCommandService([this](int millis) { mDaemon->ServeFor(millis); });
  mMods.QueueAutoMod(id, "ann", kRemoveExpiredEntries);
  mMods.DoBackgroundChange();
  ASSERT_GT(mMods.ChildPid(), 0);
  const auto start = std::chrono::steady_clock::now();
  mMods.ClearAutoMods(id);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(0, mMods.ChildPid());
  EXPECT_EQ("10:ann", Last(id));
  EXPECT_EQ(std::vector<std::string>{"aclsaved " + std::to_string(id)}, Heard("aclsaved"));
}

TEST_F(AutoModsTest, FailedForkKeepsTheEntryForALaterPass) {
  const int id = SaveExpiring();
  mMods.QueueAutoMod(id, "ann", kRemoveExpiredEntries);
  // The failed fork must leave no pid and must not lose the entry. Once the real fork is back, the
  // next pass takes the same entry.
  mMods.SetForkFunction(FailingFork);
  mMods.DoBackgroundChange();
  EXPECT_EQ(0, mMods.ChildPid());
  EXPECT_EQ(1u, Queued(mMods).size());
  EXPECT_TRUE(mMods.ChangesPending());
  mMods.SetForkFunction(fork);
  mMods.DoBackgroundChange();
  ASSERT_TRUE(RunUntilReaped(mMods, 0));
  EXPECT_EQ("10:ann", Last(id));
}

TEST_F(AutoModsTest, AChildThatCannotBeWaitedForEndsTheWait) {
  const int id = SaveExpiring();
  // The first round meets the lost child in a background pass, the second in the blocking wait of
  // ClearAutoMods. Both must set the pid back to 0 rather than wait on.
  for (bool blocking : {false, true}) {
    mMods.SetForkFunction(VanishingFork);
    mMods.QueueAutoMod(id, "ann", kRemoveExpiredEntries);
    mMods.DoBackgroundChange();
    ASSERT_GT(mMods.ChildPid(), 0);
    if (blocking)
      mMods.ClearAutoMods(id);
    else
      mMods.DoBackgroundChange();
    EXPECT_EQ(0, mMods.ChildPid()) << blocking;
  }
  // The vanished children changed nothing, and their entries were not put back: the blocking call
  // would have run such an entry here and added to the history.
  EXPECT_EQ("0:tester", History(id));
}

TEST_F(AutoModsTest, ChangeRunsUnderTheQueuedLoginAndTheRequestKeepsItsOwn) {
  const int id = SaveExpiring();
  OverrideLoginForCacheProcess("web", "s1");
  mMods.QueueAutoMod(id, "ann", kRemoveExpiredEntries);
  // The change runs in this very process, so the login has to become ann for the change and web
  // with session s1 again afterwards.
  mMods.ClearAutoMods(id);
  EXPECT_EQ("10:ann", Last(id));
  EXPECT_STREQ("web", GetCurrentLoginName());
  EXPECT_STREQ("s1", GetCurrentSession());
  EXPECT_FALSE(HasRight("edit", "acl"));
}

}  // namespace
