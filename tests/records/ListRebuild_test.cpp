#include "records/ListRebuild.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/cpBuffer.h"
#include "base/cpFile.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "records/AppList.h"
#include "records/ListDiff.h"
#include "records/ListLog.h"
#include "records/Device.h"
#include "records/Group.h"
#include "records/ListStorage.h"
#include "tests/acl/RandomLists.h"
#include "tests/records/RecordsTest.h"
#include "tests/base/ResultAssert.h"

namespace {

class ListRebuildTest : public RecordsTest {
 protected:
  // Each change of the list as it goes: adds, deletes, edits and moves.
  static void Change(AppList& list, int step) {
    std::string source = "10.1." + std::to_string(step % 7) + "." + std::to_string(step);
    switch (step % 4) {
      case 0:
      case 1:
        list.Push(new ACLEntry(Rule(step % 3 ? ACLPermit : ACLDeny, 6, source.c_str(), 32, "10.9.0.0", 16, step)));
        break;
      case 2:
        if (list.GetList() != nullptr) list.Remove(0u, true);
        break;
      default:
        list.SetComment("renamed " + std::to_string(step));
        if (list.GetList() != nullptr) list.MoveSingleEntryDown(list.GetList(), 0, 1);
        list.Insert(new ACLEntry(Rule(ACLPermit, 17, source.c_str(), 24, "0.0.0.0", 0)), 0);
        break;
    }
  }
};

TEST_F(ListRebuildTest, EveryOneOfFiftyVersionsIsRebuiltExactly) {
  AppList list = MakeList(ACLListACL, "history", {"10.0.0.1", "10.0.0.2"});
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  std::vector<std::string> versions = {DiffForm(list)};
  for (int step = 1; versions.size() < 51; ++step) {
    Change(list, step);
    ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesModified, "")));
    if (DiffForm(list) != versions.back()) versions.push_back(DiffForm(list));
  }
  ExpectVersionsRebuild(list.ID(), versions);
  std::vector<int> logs = LogIds(list.ID());
  ASSERT_EQ(51u, logs.size());
  AppList current;
  ASSERT_TRUE(Succeeded(LoadLogACL(current, list.ID(), logs.back() + 1000)));
  EXPECT_EQ(versions.back(), DiffForm(current));
  EXPECT_TRUE(TempFiles().empty());
}

// A rule the store keeps in a narrower form than the list held it (an ICMP
// code under any type is stored as any code) is recorded as stored: the
// change that brought it in, and every later one, still undo to the
// versions the store held.
TEST_F(ListRebuildTest, RuleStoredNarrowerThanItWasHeldRebuilds) {
  AppList list = MakeList(ACLListACL, "icmp", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  std::vector<std::string> versions = {StoredForm(list.ID())};
  ACLEntry& unreachable = Add(list, Rule(ACLPermit, kProtoICMP, "10.0.0.2", 32, "0.0.0.0", 0));
  unreachable.mICMPType = kICMPSplat;
  unreachable.mICMPCode = 3;
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
  versions.push_back(StoredForm(list.ID()));
  list.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.3", 32, "0.0.0.0", 0)));
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
  versions.push_back(StoredForm(list.ID()));
  ExpectVersionsRebuild(list.ID(), versions);
}

// A remark saved from the entry form carries what the form's menus and
// expiry posted with it, which the store does not keep for a comment line:
// the history records the remark as stored, and every version before and
// after it still rebuilds.
TEST_F(ListRebuildTest, RemarkWithRuleFieldsRebuilds) {
  const struct {
    const char* name;
    std::function<void(ACLEntry&)> posted;
  } cases[] = {
      {"expiry", [](ACLEntry& remark) { remark.SetExpiration(2000000000u); }},
      {"action and protocol",
       [](ACLEntry& remark) {
         remark.mAccess = ACLDeny;
         remark.mProtocol = kProtoTCP;
         remark.mTargetPort1 = remark.mTargetPort2 = 22;
       }},
      {"log and count",
       [](ACLEntry& remark) {
         remark.mLog = true;
         remark.mCount = true;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppList list = MakeList(ACLListACL, "remarks", {"10.0.0.1"});
    ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    std::vector<std::string> versions = {StoredForm(list.ID())};
    ACLEntry& remark = Add(list, Comment("a remark"));
    c.posted(remark);
    ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
    versions.push_back(StoredForm(list.ID()));
    list.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.3", 32, "0.0.0.0", 0)));
    ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
    versions.push_back(StoredForm(list.ID()));
    // Saved again unchanged, the list leaves no further row.
    ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesModified, "")));
    ExpectVersionsRebuild(list.ID(), versions);
  }
}

TEST_F(ListRebuildTest, DeletedListIsRebuilt) {
  AppList list = MakeList(ACLListNetwork, "gone", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  std::string first = DiffForm(list);
  list.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.9", 32, "0.0.0.0", 0)));
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
  ASSERT_TRUE(Succeeded(DeleteACL(list.ID(), false)));
  std::vector<int> logs = LogIds(list.ID());
  ASSERT_EQ(3u, logs.size());
  AppList old;
  ASSERT_TRUE(Succeeded(LoadLogACL(old, list.ID(), logs[1])));
  EXPECT_EQ(first, DiffForm(old));
}

// The history is undone in the order its rows were written, whatever times
// the saves were given: the clock may be set back between two saves, and
// two saves may share a millisecond.
TEST_F(ListRebuildTest, VersionsRebuildWhateverTheSavesTimes) {
  const struct {
    const char* name;
    const char* times;  // the new times, %d the newest row's id
    bool tied;          // every row at one time: the history lists them as written
  } cases[] = {
      {"clock set back before the newest save", "UPDATE list_log SET mCtime=mCtime-86400000 WHERE id=%d", false},
      {"every save in one millisecond",
       "UPDATE list_log l SET mCtime=(SELECT min(mCtime) FROM list_log WHERE mList=l.mList) "
       "WHERE mList=(SELECT mList FROM list_log WHERE id=%d)",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppList list = MakeList(ACLListACL, "clock", {"10.0.0.1"});
    ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    std::vector<std::string> versions = {DiffForm(list)};
    for (int step = 0; step < 3; ++step) {
      list.Push(new ACLEntry(Rule(ACLDeny, 6, ("10.0.1." + std::to_string(step)).c_str(), 32, "0.0.0.0", 0)));
      ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
      versions.push_back(DiffForm(list));
    }
    const std::vector<int> logs = LogIds(list.ID());
    ASSERT_EQ(versions.size(), logs.size());
    char sql[256];
    snprintf(sql, sizeof sql, c.times, logs.back());
    Query(sql);
    for (size_t i = 1; i < logs.size(); ++i) {
      AppList old;
      Result rebuilt = LoadLogACL(old, list.ID(), logs[i]);
      ASSERT_TRUE(rebuilt.IsOk()) << i << ": " << rebuilt.Message();
      EXPECT_EQ(versions[i - 1], DiffForm(old)) << "version " << i - 1;
    }
    if (c.tied) {
      EXPECT_EQ(logs, LogIds(list.ID()));
    }
  }
}

// A save made while the clock ran ahead, and the clock then set right: the
// history still lists the later save as the newer change, as the rebuild and
// the history page's Event view take it.
TEST_F(ListRebuildTest, HistoryOrderFollowsTheSavesAfterTheClockIsSetBack) {
  AppList list = MakeList(ACLListACL, "ahead", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  list.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.1.1", 32, "0.0.0.0", 0)));
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
  const std::string id = std::to_string(list.ID());
  Query("UPDATE lists SET mMTime=mMTime+86400 WHERE id=" + id);
  Query("UPDATE list_log SET mCtime=mCtime+86400 WHERE id=(SELECT max(id) FROM list_log WHERE mList=" + id + ")");
  ASSERT_TRUE(Succeeded(list.Load(list.ID())));
  list.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.1.2", 32, "0.0.0.0", 0)));
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
  std::vector<int> written;
  for (const char* row : {"0", "1", "2"})
    written.push_back(
        std::stoi(Query("SELECT id FROM list_log WHERE mList=" + id + " ORDER BY id OFFSET " + std::string(row))));
  EXPECT_EQ(written, LogIds(list.ID()));
}

// Random edits of a random list with sub-lists, objects, Except entries,
// comment lines, notes and expiry: every version the store held rebuilds to
// that store.
class RandomHistoryTest : public ListRebuildTest {
 protected:
  static ACLEntry* At(ACLList& list, size_t index) {
    ACLEntry* entry = list.GetList();
    for (; index > 0 && entry != nullptr; --index) entry = entry->Next();
    return entry;
  }
  static void Edit(ListGenerator& random, AppList& list, int step) {
    const size_t count = list.CountList();
    switch (random.Below(14)) {
      case 0:
        random.AddRule(list);
        break;
      case 1:
        if (count > 1) list.Remove(static_cast<unsigned int>(random.Below(count)), true);
        break;
      case 2:
        if (ACLEntry* entry = At(list, random.Below(count + 1))) {
          entry->mAccess = entry->mAccess == ACLPermit ? ACLDeny : ACLPermit;
          entry->SetNotes(("changed " + std::to_string(step)).c_str());
        }
        break;
      case 3:
        if (count > 2) list.MoveSingleEntryDown(At(list, 0), 0, static_cast<int>(random.Below(count)));
        break;
      case 4:
        if (ACLEntry* entry = At(list, random.Below(count + 1))) entry->SetExpiration(2000000000u + step);
        break;
      case 5:
        random.AddRule(*list.GetSublistByID(7 + static_cast<unsigned int>(random.Below(2)), true));
        break;
      case 6:
        Add(*list.GetNetworkByID(1 + static_cast<unsigned int>(random.Below(2)), true), Net("10.20.0.0", 16));
        break;
      case 7:
        list.Insert(new ACLEntry(random.Chance(50) ? Comment("a comment") : SublistRef(7)),
                    static_cast<unsigned int>(random.Below(count + 1)));
        break;
      case 8:
        list.SetComment("random " + std::to_string(step));
        break;
      case 9:
        if (list.Sublists().size() > 0)
          list.Sublists().DeleteIndex(static_cast<uint32_t>(random.Below(list.Sublists().size())));
        break;
      case 10:
        if (ACLEntry* entry = At(list, random.Below(count + 1)))
          list.MoveEntryDown(entry, static_cast<int>(random.Below(count)));
        break;
      case 11:
        if (ACLEntry* entry = At(list, random.Below(count + 1))) {
          std::string note;
          for (int i = 0; i < 200; ++i) note += i % 3 ? "\xc3\xa9" : "x";
          entry->SetNotes(note.c_str());
        }
        break;
      case 12:
        if (ACLEntry* entry = At(list, random.Below(count + 1)))
          list.Insert(new ACLEntry(random.Except(*entry)), static_cast<unsigned int>(random.Below(count + 1)));
        break;
      default:
        while (list.GetList() != nullptr) list.Remove(0u, true);
        break;
    }
  }
};

TEST_F(RandomHistoryTest, EveryVersionOfRandomEditsRebuilds) {
  for (unsigned int seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ListGenerator random(seed);
    AppList list;
    list.SetListType(ACLListACL);
    list.SetComment("random");
    random.Fill(list);
    ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    // The store before the change of each history row.
    std::vector<std::pair<int, std::string>> before;
    std::string stored = StoredForm(list.ID());
    for (int step = 1; step <= 25; ++step) {
      for (size_t edits = 1 + random.Below(3); edits > 0; --edits) Edit(random, list, step);
      const int newest = LogIds(list.ID()).back();
      ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesModified, "")));
      const int row = LogIds(list.ID()).back();
      const std::string now = StoredForm(list.ID());
      if (row != newest) before.emplace_back(row, stored);
      EXPECT_EQ(row != newest, now != stored) << "step " << step << ": a row is written exactly when the store changes";
      stored = now;
    }
    for (const auto& [row, form] : before) {
      AppList old;
      Result rebuilt = LoadLogACL(old, list.ID(), row);
      ASSERT_TRUE(rebuilt.IsOk()) << row << ": " << rebuilt.Message();
      EXPECT_EQ(form, DiffForm(old)) << "row " << row;
    }
  }
}

// A save of the list by another process that commits while a rebuild reads
// the history: the rebuild starts from the version its history leads from,
// so the save is either wholly part of it or not at all.
TEST_F(ListRebuildTest, SaveCommittedDuringTheRebuildIsNoPartOfIt) {
  AppList list = MakeList(ACLListACL, "busy", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  const std::string first = StoredForm(list.ID());
  list.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.2", 32, "0.0.0.0", 0)));
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
  const int change = LogIds(list.ID()).back();
  // The other process's save, made as SaveACL makes it: the reverse diff
  // from the stored version and the new store.
  AppList stored;
  ASSERT_TRUE(Succeeded(stored.Load(list.ID())));
  stored.SetComment(stored.StoreName());
  list.Push(new ACLEntry(Rule(ACLDeny, 17, "10.0.0.3", 32, "0.0.0.0", 0)));
  cpBuffer diff, diffText, store, storeText;
  ASSERT_TRUE(Succeeded(ReverseListDiff(diff, list, stored)));
  ASSERT_TRUE(list.WriteToBufferV7(store, true));
  ASSERT_TRUE(DBConn::EscapeData(diffText, diff).IsOk());
  ASSERT_TRUE(DBConn::EscapeData(storeText, store).IsOk());
  const std::string id = std::to_string(list.ID());
  // The other process holds the lists table while the rebuild runs.
  Query("BEGIN; LOCK TABLE lists IN ACCESS EXCLUSIVE MODE");
  AppList rebuilt;
  Result result;
  std::thread rebuild([&] { result = LoadLogACL(rebuilt, list.ID(), change); });
  bool waiting = false;
  for (int wait = 0; wait < 500 && !waiting; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    waiting = Query("SELECT count(*) FROM pg_locks WHERE relation='lists'::regclass AND NOT granted") != "0";
  }
  EXPECT_TRUE(waiting) << "the rebuild never reached the lists table";
  Query("UPDATE lists SET mData='" + std::string(storeText.c_str(), storeText.length()) +
        "', mMTime=mMTime+1 WHERE id=" + id);
  Query("INSERT INTO list_log (id, mList, mEvent, mCtime, mUser, mNote, mNeedApproval, mApproveUser, mLast) VALUES "
        "(nextval('list_log_seq'), " + id + ", 1, (SELECT mMTime FROM lists WHERE id=" + id +
        "), 'other', '', 0, 'other', '" + std::string(diffText.c_str(), diffText.length()) + "')");
  Query("COMMIT");
  rebuild.join();
  ASSERT_TRUE(result.IsOk()) << result.Message();
  EXPECT_EQ(first, DiffForm(rebuilt));
}

class ListRebuildFailureTest : public ListRebuildTest {
 protected:
  void SetUp() override {
    ListRebuildTest::SetUp();
    mList = MakeList(ACLListACL, "broken", {"10.0.0.1"});
    ASSERT_TRUE(Succeeded(SaveACL(mList, kEventListCreated, "")));
    mList.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.9", 32, "0.0.0.0", 0)));
    ASSERT_TRUE(Succeeded(SaveACL(mList, kEventEntriesAdded, "")));
    mNewest = LogIds(mList.ID()).back();
    mKept = MakeList(ACLListACL, "kept", {"10.7.7.7"});
  }
  void ExpectFailure(const char* message) {
    Result rebuilt = LoadLogACL(mKept, mList.ID(), mNewest);
    EXPECT_FALSE(rebuilt.IsOk());
    EXPECT_EQ(message, rebuilt.Message());
    EXPECT_EQ("kept", std::string(mKept.GetComment()));
    EXPECT_NE(nullptr, mKept.GetList());
    // No working copy, patch file, reject or backup is left anywhere.
    EXPECT_TRUE(TempFiles().empty());
  }
  AppList mList;
  AppList mKept;
  int mNewest = 0;
};

TEST_F(ListRebuildFailureTest, PatchThatDoesNotApplyLeavesNothingBehind) {
  // A well-formed diff whose old line is not in the list.
  Query("UPDATE list_log SET mLast='" + std::string("MWMxCjwgenp6Ci0tLQo+IHl5eQo=") + "' WHERE id=" +
        std::to_string(mNewest));
  ExpectFailure("Error loading list history from database");
}

TEST_F(ListRebuildFailureTest, HistoryOfEveryListIsRefused) {
  mList.SetID(-1);
  ExpectFailure("Error loading list history from database");
}

TEST_F(ListRebuildFailureTest, MissingPatchProgramIsNamed) {
  std::string path = getenv("PATH");
  setenv("PATH", "/nonexistent", 1);
  ExpectFailure("Could not find 'patch' command: Contact your System Administrator");
  setenv("PATH", path.c_str(), 1);
}

TEST(RebuildPatchedFileTest, JoinsDecodedLines) {
  TestBaseDir();
  std::string path = TempDir() + "rebuild-lines";
  ASSERT_TRUE(cpWriteTextFile(path.c_str(), "YWJj\nZGVm\n\nZw==\n"));
  cpBuffer out;
  ASSERT_TRUE(RebuildPatchedFile(out, path).IsOk());
  EXPECT_EQ("abcdefg", std::string(out.c_str(), out.length()));
  unlink(path.c_str());
  EXPECT_EQ("Cannot read " + path, RebuildPatchedFile(out, path).Message());
  EXPECT_EQ("abcdefg", std::string(out.c_str(), out.length())) << "a failure leaves out alone";
}

// An owner's rename changes only the name column of its own list, never the
// store the history's diffs lead from: every version still rebuilds to the
// store that held it.
class OwnListHistoryTest : public ListRebuildTest {
 protected:
  // The list as its store holds it, in the diff form; a loaded list always
  // takes its row's id.
  static std::string StoreForm(int listId) {
    AppList stored;
    EXPECT_TRUE(SQLDataToList(stored, Query("SELECT mData FROM lists WHERE id=" + std::to_string(listId)).c_str()));
    stored.SetID(listId);
    return DiffForm(stored);
  }
};

template <typename Owner>
int SaveOwner(Owner& owner, const std::string& name) {
  owner.SetName(name);
  EXPECT_TRUE(Succeeded(owner.Save()));
  return owner.List();
}

TEST_F(OwnListHistoryTest, VersionsRebuildAfterTheOwnerIsRenamed) {
  Device device;
  Group group;
  const struct {
    const char* owner;
    std::function<int(const std::string&)> rename;  // answers the own list's id
  } cases[] = {
      {"device", [&](const std::string& name) { return SaveOwner(device, name); }},
      {"group", [&](const std::string& name) { return SaveOwner(group, name); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner);
    const int id = c.rename("first");
    std::vector<std::string> versions = {StoreForm(id)};
    for (const char* source : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
      AppList list;
      ASSERT_TRUE(Succeeded(list.Load(id)));
      list.Push(new ACLEntry(Rule(ACLPermit, 6, source, 32, "0.0.0.0", 0)));
      ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
      versions.push_back(StoreForm(id));
      c.rename(std::string("after ") + source);
    }
    ExpectVersionsRebuild(id, versions);
  }
}

}  // namespace
