#include "records/ListStorage.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/RunTime.h"
#include "base/cpBuffer.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Group.h"
#include "records/Interface.h"
#include "records/ListLog.h"
#include "records/ListLookup.h"
#include "records/NetworkOverride.h"
#include "tests/records/HeldListSave.h"
#include "tests/base/PollUntil.h"
#include "tests/base/ResultAssert.h"
#include "tests/records/RecordsTest.h"

namespace {

class ListStorageTest : public RecordsTest {
 protected:
  // Makes the server refuse every history row until AllowHistoryRows.
  static void RefuseHistoryRows() {
    Query("CREATE OR REPLACE FUNCTION refuse_history() RETURNS trigger AS $$ BEGIN "
          "RAISE EXCEPTION 'history refused'; END $$ LANGUAGE plpgsql");
    Query("CREATE TRIGGER refuse_history BEFORE INSERT ON list_log FOR EACH ROW EXECUTE FUNCTION refuse_history()");
  }
  static void AllowHistoryRows() { Query("DROP TRIGGER refuse_history ON list_log"); }

  // Polls the condition for up to 30 seconds.
  static bool WaitFor(const std::function<bool()>& condition) { return PollUntil(condition, 30000); }

  // A process of its own that loads the list and adds a rule from source as
  // login, says so, then saves when told and answers "saved" or the error.
  class SaveProcess {
   public:
    SaveProcess(int listId, const std::string& login, const char* source) : mLogin(login) {
      int down[2];
      int up[2];
      if (pipe(down) != 0 || pipe(up) != 0 || !mEdited.Load(listId).IsOk()) return;
      mEdited.Push(new ACLEntry(Added(source)));
      mPid = fork();
      if (mPid == 0) {
        close(down[1]);
        close(up[0]);
        Run(listId, source, down[0], up[1]);
      }
      close(down[0]);
      close(up[1]);
      mToChild = down[1];
      mFromChild = up[0];
    }
    ~SaveProcess() {
      if (mPid > 0) Kill();
      close(mToChild);
      close(mFromChild);
    }
    bool Loaded() { return Read() == "loaded"; }
    void Go() { EXPECT_EQ(1, write(mToChild, "g", 1)); }
    std::string Result() { return Read(); }
    void Kill() {
      kill(mPid, SIGKILL);
      waitpid(mPid, nullptr, 0);
      mPid = -1;
    }
    const std::string& Login() const { return mLogin; }
    AppList& Edited() { return mEdited; }

   private:
    // The same rule in both processes, creation time included.
    static ACLEntry Added(const char* source) {
      ACLEntry rule = Rule(ACLDeny, 6, source, 32, "0.0.0.0", 0);
      rule.mCreated = 1700000000;
      return rule;
    }
    void Run(int listId, const char* source, int in, int out) {
      DatabaseChildFinish();
      OverrideLogin(mLogin.c_str());
      AppList list;
      bool loaded = list.Load(listId).IsOk();
      list.Push(new ACLEntry(Added(source)));
      std::string said = loaded ? "loaded" : "not loaded";
      char go = 0;
      if (write(out, said.data(), said.size()) < 0 || read(in, &go, 1) != 1) _exit(1);
      ::Result saved = SaveACL(list, kEventEntriesAdded, mLogin);
      said = saved.IsOk() ? "saved" : saved.Message();
      if (saved.GetCode() != Result::Code::kConflict && !saved.IsOk()) said = "not a conflict: " + said;
      _exit(write(out, said.data(), said.size()) < 0 ? 1 : 0);
    }
    // One message from the child, waiting at most 30 seconds.
    std::string Read() {
      struct pollfd ready = {mFromChild, POLLIN, 0};
      char text[1024];
      if (poll(&ready, 1, 30000) != 1) return "no answer";
      ssize_t length = read(mFromChild, text, sizeof(text));
      return length > 0 ? std::string(text, static_cast<size_t>(length)) : "no answer";
    }

    std::string mLogin;
    AppList mEdited;
    pid_t mPid = -1;
    int mToChild = -1;
    int mFromChild = -1;
  };
};

// Notifications as they are raised, each with the number of committed rows of
// lists named "noticed" at that moment.
class NoticeRecorder : public LogOutput {
 public:
  NoticeRecorder() : LogOutput(cpConfig()) { cpLogSetCaptureOutput(this); }
  ~NoticeRecorder() override { cpLogSetCaptureOutput(nullptr); }
  void OutputMsg(int priority, const std::string& message) override {
    if (priority != 6) return;
    mLines.push_back(message + " [" + TestDatabase::Query("SELECT count(*) FROM lists WHERE mName LIKE 'noticed%'") +
                     "]");
  }
  std::vector<std::string> mLines;
};

TEST_F(ListStorageTest, NotificationsFollowTheCommit) {
  NoticeRecorder recorder;
  AppList acl = MakeList(ACLListACL, "noticed acl", {"10.0.0.1"});
  AppList test = MakeList(ACLListTest, "noticed test", {"10.0.0.1"});
  AppList local = MakeList(ACLListNetworkOverride, "noticed local", {"10.0.0.1"});
  for (AppList* list : {&acl, &test, &local}) ASSERT_TRUE(Succeeded(SaveACL(*list, kEventListCreated, "")));
  acl.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.9", 32, "0.0.0.0", 0)));
  ASSERT_TRUE(Succeeded(SaveACL(acl, kEventEntriesAdded, "why")));
  ASSERT_TRUE(Succeeded(DeleteACL(acl.ID(), true)));
  std::string a = std::to_string(acl.ID());
  EXPECT_EQ((std::vector<std::string>{
                "New List \"noticed acl\" id " + a + " created by tester [1]",
                "New Override Network \"noticed local\" id " + std::to_string(local.ID()) + " created by tester [3]",
                "List \"noticed acl\" id " + a + " modified by tester event Entry/Entries Added note=\"why\" [3]",
                "List \"noticed acl\" id " + a + " modified by tester event List Deleted note=\"List deleted\" [3]",
                "ACL id " + a + " deleted by tester [3]",
            }),
            recorder.mLines);
}

TEST_F(ListStorageTest, NewListGetsIdRowAndCreationHistory) {
  FakeStatusDaemon& daemon = *mDaemon;
  AppList list = MakeList(ACLListACL, "edge in", {"10.0.0.1", "10.0.0.2"});
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "first")));
  ASSERT_GT(list.ID(), 0);
  std::string id = std::to_string(list.ID());
  EXPECT_EQ("edge in", Query("SELECT mName FROM lists WHERE id=" + id));
  EXPECT_EQ("0", Query("SELECT mExpTime FROM lists WHERE id=" + id));
  EXPECT_GT(list.GetTime(), 0.0);
  // A new list is logged as created, without a diff.
  EXPECT_EQ("0||first", Query("SELECT mEvent || '|' || coalesce(mLast,'') || '|' || mNote FROM list_log WHERE mList=" + id));
  AppList loaded;
  ASSERT_TRUE(Succeeded(loaded.LoadSimple(list.ID(), false)));
  EXPECT_EQ(DiffForm(list), DiffForm(loaded));
  EXPECT_EQ(std::vector<std::string>{"aclsaved " + id}, daemon.Lines());
}

// A list whose store runs over many pieces is stored, new and changed, as
// the whole Base64 text of a store and loads back the same.
TEST_F(ListStorageTest, LargeBodyIsStoredAsTheTextOfItsStore) {
  AppList list = MakeList(ACLListACL, "large", {});
  for (int i = 0; i < 5000; ++i) list.Push(new ACLEntry(Rule(ACLDeny, 17, "10.4.0.0", 16, "10.9.9.9", 32, 53, 53)));
  for (int save = 0; save < 2; ++save) {
    SCOPED_TRACE(save == 0 ? "new" : "changed");
    if (save == 1) list.Push(new ACLEntry(Rule(ACLPermit, 6, "10.5.0.1", 32, "10.9.9.9", 32, 80, 80)));
    ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
    // The store names the list and its time as they were before the save,
    // so the text is held to our own encoding of what it decodes to.
    const std::string stored = Query("SELECT mData FROM lists WHERE id=" + std::to_string(list.ID()));
    cpBuffer store;
    cpBuffer text;
    ASSERT_TRUE(DBConn::UnescapeData(store, stored.c_str()).IsOk());
    ASSERT_GT(store.length(), 3u * 16384 * 2);
    ASSERT_TRUE(DBConn::EscapeData(text, store).IsOk());
    EXPECT_TRUE(std::string(text.c_str(), text.length()) == stored);
    AppList loaded;
    ASSERT_TRUE(Succeeded(loaded.LoadSimple(list.ID(), false)));
    EXPECT_EQ(DiffForm(list), DiffForm(loaded));
  }
}

TEST_F(ListStorageTest, UnchangedSaveWritesNoHistoryAndChangeWritesOne) {
  AppList list = MakeList(ACLListNetwork, "hosts", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  std::string where = "mList=" + std::to_string(list.ID());
  double first = list.GetTime();
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListSettings, "")));
  EXPECT_EQ(1, CountRows("list_log", where));
  EXPECT_GE(list.GetTime(), first);

  list.Push(new ACLEntry(Rule(ACLDeny, 17, "10.0.0.7", 32, "0.0.0.0", 0)));
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "one more")));
  EXPECT_EQ(2, CountRows("list_log", where));
  EXPECT_EQ("1", Query("SELECT mEvent FROM list_log WHERE " + where + " ORDER BY id DESC LIMIT 1"));
}

TEST_F(ListStorageTest, HeaderOnlyListIsRefusedAndNothingWritten) {
  AppList list = MakeList(ACLListACL, "header", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  AppList header;
  ASSERT_TRUE(Succeeded(header.LoadLight(list.ID(), false)));
  EXPECT_FALSE(header.IsDataLoaded());
  int rows = CountRows("list_log", "true");
  Result saved = SaveACL(header, kEventListSettings, "");
  EXPECT_EQ(Result::Code::kRefused, saved.GetCode());
  EXPECT_EQ("Attempt to save list without data loaded", saved.Message());
  EXPECT_EQ(rows, CountRows("list_log", "true"));
}

// Quotes in names, notes and login names are stored as typed, never as SQL.
TEST_F(ListStorageTest, UserTextIsStoredAsGiven) {
  const std::string note = "it's'); DROP TABLE lists; --";
  OverrideLogin("o'neil");
  AppList list = MakeList(ACLListACL, "bob's list", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, note)));
  list.SetImportFilename("C:\\up\\o'brien.txt");
  list.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.9", 32, "0.0.0.0", 0)));
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, note)));
  std::string id = std::to_string(list.ID());
  EXPECT_EQ("bob's list|o'brien.txt", Query("SELECT mName || '|' || mImportFilename FROM lists WHERE id=" + id));
  EXPECT_EQ(2, CountRows("list_log", "mUser='o''neil' AND mApproveUser='o''neil' AND mNote='it''s''); DROP TABLE "
                                     "lists; --'"));
  int count = 0;
  ASSERT_TRUE(Succeeded(CountFilteredListLogTable(count, list.ID(), "o'neil", 0, 0)));
  EXPECT_EQ(2, count);
}

// The daemon reads the database when told, so it must only hear of committed work.
TEST_F(ListStorageTest, DaemonIsToldAfterTheCommit) {
  FakeStatusDaemon& daemon = Listen([](const std::vector<std::string>& words) {
    std::string id = words.back();
    return Query("SELECT count(*) FROM list_log WHERE mList=" + id) + "/" +
           Query("SELECT deleted FROM lists WHERE id=" + id);
  });
  AppList list = MakeList(ACLListACL, "committed", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  list.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.9", 32, "0.0.0.0", 0)));
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventRolledBack, "")));
  ASSERT_TRUE(Succeeded(DeleteACL(list.ID(), true)));
  std::vector<FakeStatusDaemon::Received> received = daemon.Commands();
  ASSERT_EQ(3u, received.size());
  std::string id = std::to_string(list.ID());
  EXPECT_EQ("aclsaved " + id, daemon.Lines()[0]);
  EXPECT_EQ("aclrolledback tester " + id, daemon.Lines()[1]);
  EXPECT_EQ("deleteacl tester " + id, daemon.Lines()[2]);
  EXPECT_EQ("1/0", received[0].observed);
  EXPECT_EQ("2/0", received[1].observed);
  EXPECT_EQ("3/1", received[2].observed);
}

// The writers that store or delete a list inside a transaction of their own
// (an owner's deletion, a new override) tell the daemon only once it has
// committed: a daemon told earlier reads the list as it was before and keeps
// that version, and one told of a change rolled back drops references that
// are still stored.
TEST_F(ListStorageTest, DaemonIsToldAfterTheCallersCommit) {
  FakeStatusDaemon& daemon = Listen([](const std::vector<std::string>& words) {
    const std::string id = words.back();
    return Query("SELECT count(*) FROM lists WHERE id=" + id) + "/" +
           Query("SELECT count(*) FROM lists WHERE deleted=1 AND id=" + id);
  });
  Device router;
  router.SetName("r1");
  ASSERT_TRUE(Succeeded(router.Save()));
  const int device = router.ID();
  Interface iface;
  iface.SetParent(device);
  iface.SetName("ge0");
  ASSERT_TRUE(Succeeded(iface.Save()));
  Group group;
  group.SetName("core");
  group.SetDevices(std::to_string(device).c_str());
  ASSERT_TRUE(Succeeded(group.Save()));
  AppList global = MakeList(ACLListNetwork, "servers", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(global, kEventListCreated, "")));
  const struct {
    const char* writer;
    std::function<Result()> write;
    const char* word;
    std::string observed;  // rows of the list / of them deleted, when told
  } cases[] = {
      {"new override", [&] {
         AppList copy = MakeList(ACLListNetwork, "servers", {"10.9.9.9"});
         return SaveNewOverride(copy, global.ID(), -1, iface.ID());
       }, "aclsaved", "1/0"},
      {"group deletion", [&] { return group.Delete(); }, "deleteacl", "1/1"},
      {"interface deletion", [&] { return iface.Delete(); }, "deleteacl", "1/1"},
  };
  for (const auto& c : cases) {
    const size_t before = daemon.Commands().size();
    ASSERT_TRUE(Succeeded(c.write())) << c.writer;
    const std::vector<FakeStatusDaemon::Received> received = daemon.Commands();
    bool told = false;
    for (size_t i = before; i < received.size(); ++i) {
      if (received[i].words.front() != c.word) continue;
      told = true;
      EXPECT_EQ(c.observed, received[i].observed) << c.writer << ": " << c.word << " " << received[i].words.back();
    }
    EXPECT_TRUE(told) << c.writer;
  }
}

TEST_F(ListStorageTest, DeletionRolledBackWithItsCallerTellsTheDaemonNothing) {
  AppList list = MakeList(ACLListACL, "kept", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  FakeStatusDaemon& daemon = Listen();
  ASSERT_TRUE(DatabaseConnect().IsOk());
  DBConn* conn = DatabaseConnObj();
  ASSERT_TRUE(conn->Begin().IsOk());
  ASSERT_TRUE(Succeeded(DeleteACL(list.ID(), false)));
  EXPECT_TRUE(conn->End(false).IsOk()) << conn->ErrorMsg();
  EXPECT_EQ("0", Query("SELECT deleted FROM lists WHERE id=" + std::to_string(list.ID())));
  EXPECT_EQ(std::vector<std::string>{}, daemon.Lines());
}

TEST_F(ListStorageTest, SaveInsideCallersTransactionCommitsWithIt) {
  AppList list = MakeList(ACLListACL, "nested", {"10.0.0.1"});
  ASSERT_TRUE(DatabaseConnect().IsOk());
  DBConn* conn = DatabaseConnObj();
  ASSERT_TRUE(conn->Begin().IsOk());
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  EXPECT_TRUE(conn->End(false).IsOk()) << conn->ErrorMsg();
  EXPECT_EQ(0, CountRows("lists", "mName='nested'"));
}

// The server may refuse at commit what it accepted statement by statement.
TEST_F(ListStorageTest, RefusedCommitFailsTheSave) {
  Query("CREATE FUNCTION refuse_at_commit() RETURNS trigger AS $$ BEGIN IF NEW.mName = 'fail at commit' THEN "
        "RAISE EXCEPTION 'refused at commit'; END IF; RETURN NULL; END $$ LANGUAGE plpgsql");
  Query("CREATE CONSTRAINT TRIGGER refuse AFTER INSERT OR UPDATE ON lists DEFERRABLE INITIALLY DEFERRED "
        "FOR EACH ROW EXECUTE FUNCTION refuse_at_commit()");
  AppList list = MakeList(ACLListACL, "fail at commit", {"10.0.0.1"});
  Result saved = SaveACL(list, kEventListCreated, "");
  Query("DROP TRIGGER refuse ON lists; DROP FUNCTION refuse_at_commit()");
  EXPECT_FALSE(saved.IsOk());
  EXPECT_EQ(0, list.ID());
  EXPECT_EQ(0.0, list.GetTime());
  EXPECT_NE(std::string::npos, saved.Message().find("refused at commit")) << saved.Message();
  EXPECT_EQ(0, CountRows("lists", "mName='fail at commit'"));
}

TEST_F(ListStorageTest, DeviceListAsksForItsInterfaceLists) {
  AppList device = MakeList(ACLListDevice, "", {"10.0.0.1"});
  AppList iface = MakeList(ACLListInterface, "", {});
  AppList gone = MakeList(ACLListInterface, "", {});
  for (AppList* list : {&device, &iface, &gone}) ASSERT_TRUE(Succeeded(SaveACL(*list, kEventListCreated, "")));
  ASSERT_TRUE(Succeeded(DeleteACL(gone.ID(), false)));
  std::string d = std::to_string(device.ID());
  Query("INSERT INTO devices (id, mName, mList) VALUES (nextval('devices_seq'), 'r1', " + d + ")");
  for (AppList* list : {&iface, &gone})
    Query("INSERT INTO interfaces (id, mParent, mName, mList) VALUES (nextval('interfaces_seq'), "
          "(SELECT id FROM devices WHERE mList=" + d + "), 'eth', " + std::to_string(list->ID()) + ")");
  FakeStatusDaemon& daemon = Listen();
  device.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.9", 32, "0.0.0.0", 0)));
  ASSERT_TRUE(Succeeded(SaveACL(device, kEventEntriesAdded, "")));
  EXPECT_EQ((std::vector<std::string>{"aclsaved " + d, "devicelistmod tester " + d + " " + std::to_string(iface.ID())}),
            daemon.Lines());
  // Unnamed own lists are stored under the title of their kind.
  EXPECT_EQ("Device Specific ACL Entries", Query("SELECT mName FROM lists WHERE id=" + d));
}

TEST_F(ListStorageTest, DeleteMarksRowAndSecondDeleteFails) {
  AppList list = MakeList(ACLListService, "web", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  std::string id = std::to_string(list.ID());
  Query("INSERT INTO trackers (id, mList) VALUES (nextval('trackers_seq'), " + id + ")");
  ASSERT_TRUE(Succeeded(DeleteACL(list.ID(), true)));
  EXPECT_TRUE(ListDeleted(list.ID()));
  EXPECT_EQ(0, CountRows("trackers", "mList=" + id));
  EXPECT_EQ("9|List deleted", Query("SELECT mEvent || '|' || mNote FROM list_log WHERE mList=" + id +
                                    " ORDER BY id DESC LIMIT 1"));
  FakeStatusDaemon& daemon = Listen();
  Result again = DeleteACL(list.ID(), true);
  EXPECT_EQ(Result::Code::kNotFound, again.GetCode());
  EXPECT_EQ("List id " + id + " could not be deleted: it is not stored or already deleted", again.Message());
  // Nothing was deleted, so the daemon keeps whatever copy it holds.
  EXPECT_EQ(std::vector<std::string>{}, daemon.Lines());
  EXPECT_FALSE(ListDeleted(999999));
}

TEST_F(ListStorageTest, BodyThatIsNotAStoreDoesNotLoad) {
  AppList list = MakeList(ACLListACL, "x", {"10.0.0.1"});
  EXPECT_FALSE(SQLDataToList(list, "bm90IGEgc3RvcmU="));
  EXPECT_EQ(nullptr, list.GetList());
}

// A change that cannot be recorded in the history is not saved at all: the list
// row and the history stay as they were, and the reason is reported.
TEST_F(ListStorageTest, HistoryFailureFailsTheWholeSave) {
  const std::string path = getenv("PATH");
  const struct {
    const char* cause;
    bool newList;
    std::function<void()> make;
    std::function<void()> mend;
    const char* message;
  } cases[] = {
      {"no diff program", false, [] { setenv("PATH", "/nonexistent", 1); },
       [&path] { setenv("PATH", path.c_str(), 1); }, "could not be compared: diff failed"},
      {"history row refused", false, [] { RefuseHistoryRows(); }, [] { AllowHistoryRows(); }, "history refused"},
      {"history row of a new list refused", true, [] { RefuseHistoryRows(); }, [] { AllowHistoryRows(); },
       "history refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    AppList list = MakeList(ACLListACL, "kept", {"10.0.0.1"});
    if (!c.newList) {
      ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    }
    const int id = list.ID();
    const std::string before = c.newList ? "" : StoredForm(id);
    const int rows = CountRows("list_log", "true");
    const int lists = CountRows("lists", "true");
    list.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.9", 32, "0.0.0.0", 0)));
    c.make();
    Result saved = SaveACL(list, kEventEntriesAdded, "");
    c.mend();
    EXPECT_FALSE(saved.IsOk());
    EXPECT_NE(std::string::npos, saved.Message().find(c.message)) << saved.Message();
    EXPECT_EQ(rows, CountRows("list_log", "true"));
    if (c.newList) {
      EXPECT_EQ(0, list.ID());
      EXPECT_EQ(lists, CountRows("lists", "true"));
    } else {
      EXPECT_EQ(before, StoredForm(id));
    }
    EXPECT_TRUE(TempFiles().empty());
  }
}

// Deleting is a change of the list like any other: without its history row the
// list stays.
TEST_F(ListStorageTest, DeletionWithoutHistoryRowIsUndone) {
  AppList list = MakeList(ACLListACL, "stays", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  RefuseHistoryRows();
  Result deleted = DeleteACL(list.ID(), true);
  AllowHistoryRows();
  EXPECT_EQ(Result::Code::kFailed, deleted.GetCode());
  EXPECT_EQ("Insert failed: history refused", deleted.Message());
  EXPECT_FALSE(ListDeleted(list.ID()));
  EXPECT_EQ(1, CountRows("list_log", "mList=" + std::to_string(list.ID())));
}

// A note too long for the history column is refused before anything is
// written, and the history of the versions before it stays whole.
TEST_F(ListStorageTest, OverlongNoteIsRefusedAndEveryVersionStillRebuilds) {
  AppList list = MakeList(ACLListACL, "versions", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "v1")));
  std::vector<std::string> versions = {DiffForm(list)};
  list.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.2", 32, "0.0.0.0", 0)));
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "v2")));
  versions.push_back(DiffForm(list));
  list.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.3", 32, "0.0.0.0", 0)));
  Result refused = SaveACL(list, kEventEntriesAdded, std::string(300, 'n'));
  EXPECT_EQ(Result::Code::kRefused, refused.GetCode());
  EXPECT_EQ("Change note is longer than 256 characters", refused.Message());
  EXPECT_EQ(versions.back(), StoredForm(list.ID()));
  ExpectVersionsRebuild(list.ID(), versions);
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Hostile texts are refused whole with a message that names the text, or
// stored whole; a text is never cut.
TEST_F(ListStorageTest, HostileTextsAreRefusedOrStoredWhole) {
  enum Field { kNote, kLogin, kName };
  const std::string e = "\xC3\xA9";  // é, two bytes
  std::string longName(126, 'a');
  const struct {
    const char* label;
    Field field;
    std::string text;
    const char* refusal;  // null: stored whole
  } cases[] = {
      {"NUL in a note", kNote, std::string("before\0after", 12), "Change note holds a NUL character"},
      {"note over 256 characters", kNote, std::string(257, 'x'), "Change note is longer than 256 characters"},
      {"note of 256 two-byte characters", kNote, Repeat(e, 256), nullptr},
      {"note with a stray continuation byte", kNote, "ab\x80" "cd", "Change note is not valid UTF-8"},
      {"note with an overlong slash", kNote, "\xC0\xAF", "Change note is not valid UTF-8"},
      {"note with a surrogate", kNote, "\xED\xA0\x80", "Change note is not valid UTF-8"},
      {"note cut inside a character", kNote, "caf\xC3", "Change note is not valid UTF-8"},
      {"login over 64 characters", kLogin, std::string(65, 'u'), "Login name is longer than 64 characters"},
      {"login of 64 two-byte characters", kLogin, Repeat(e, 64), nullptr},
      {"NUL in a name", kName, std::string("na\0me", 5), "List name holds a NUL character"},
      {"name of 127 two-byte characters", kName, Repeat(e, 127), nullptr},
      {"name of 52 three-byte characters", kName, Repeat("\xE5\xB1\xB1", 52), nullptr},
      {"name of 128 characters", kName, longName + e + "b", "List name is longer than 127 characters"},
      {"name with an invalid byte", kName, "name\xFF", "List name is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OverrideLogin("tester");
    AppList list = MakeList(ACLListACL, "hostile", {"10.0.0.1"});
    ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    const std::string id = std::to_string(list.ID());
    list.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.9", 32, "0.0.0.0", 0)));
    std::string note = c.field == kNote ? c.text : "note";
    if (c.field == kLogin) OverrideLogin(c.text.c_str());
    bool accepted = true;
    Result saved;
    if (c.field == kName) {
      Result named = list.SchemaSet("name", c.text);
      accepted = named.IsOk();
      EXPECT_EQ(accepted ? "" : c.refusal, named.Message());
      EXPECT_STREQ(accepted ? c.text.c_str() : "hostile", list.GetComment());
    }
    if (accepted) saved = SaveACL(list, kEventEntriesAdded, note);
    accepted = accepted && saved.IsOk();
    if (c.refusal == nullptr) {
      ASSERT_TRUE(accepted) << saved.Message();
      const std::string stored = Query("SELECT mName || '|' || mUser || '|' || mNote FROM lists, list_log WHERE "
                                       "lists.id=" + id + " AND mList=lists.id AND mEvent=1");
      const std::string name = c.field == kName ? c.text : "hostile";
      const std::string login = c.field == kLogin ? c.text : "tester";
      EXPECT_EQ(name + "|" + login + "|" + note, stored);
      continue;
    }
    EXPECT_FALSE(accepted);
    if (c.field != kName) {
      EXPECT_EQ(Result::Code::kRefused, saved.GetCode());
      EXPECT_EQ(c.refusal, saved.Message());
    }
    EXPECT_EQ(1, CountRows("list_log", "mList=" + id));
    EXPECT_EQ("hostile", Query("SELECT mName FROM lists WHERE id=" + id));
  }
}

// Two processes load one version of a list, each adds a rule and saves: the
// one that saves second is refused, naming who saved first and when, and the
// stored list and its history hold the first one's change only.
TEST_F(ListStorageTest, ConcurrentSavesOfOneVersionKeepOnlyTheFirst) {
  AppList list = MakeList(ACLListACL, "shared", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  const std::string original = DiffForm(list);
  SaveProcess alice(list.ID(), "alice", "10.0.0.21");
  SaveProcess bob(list.ID(), "bob", "10.0.0.22");
  ASSERT_TRUE(alice.Loaded() && bob.Loaded());
  alice.Go();
  bob.Go();
  std::string aliceResult = alice.Result();
  std::string bobResult = bob.Result();
  ASSERT_TRUE((aliceResult == "saved") != (bobResult == "saved")) << aliceResult << " / " << bobResult;
  SaveProcess& winner = aliceResult == "saved" ? alice : bob;
  const std::string& loserResult = aliceResult == "saved" ? bobResult : aliceResult;
  AppList stored;
  ASSERT_TRUE(Succeeded(stored.Load(list.ID())));
  EXPECT_EQ("List \"shared\" was changed by " + winner.Login() + " at " + stored.SchemaGet("time").value_or("") +
                " after it was loaded: reload it and make the change again",
            loserResult);
  EXPECT_EQ(DiffForm(winner.Edited()), DiffForm(stored));
  EXPECT_EQ(1, CountRows("list_log", "mList=" + std::to_string(list.ID()) + " AND mUser='" + winner.Login() + "'"));
  ExpectVersionsRebuild(list.ID(), {original, DiffForm(stored)});
  // A writer that means to overwrite loads the stored version first.
  AppList reloaded;
  ASSERT_TRUE(Succeeded(reloaded.Load(list.ID())));
  reloaded.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.23", 32, "0.0.0.0", 0)));
  EXPECT_TRUE(Succeeded(SaveACL(reloaded, kEventEntriesAdded, "after reload")));
}

// An own list is named after its device, interface or group, whose rename
// writes the list's name alone and leaves its version as it was. A writer
// that loaded the list before the rename and saves it after keeps its
// change, and the list keeps the owner's new name, not the one loaded.
TEST_F(ListStorageTest, SaveOfAnOwnListLoadedBeforeItsOwnersRenameKeepsTheNewName) {
  Device device;
  device.SetName("r1");
  ASSERT_TRUE(Succeeded(device.Save()));
  Interface iface;
  iface.SetParent(device.ID());
  iface.SetName("ge0");
  ASSERT_TRUE(Succeeded(iface.Save()));
  Group group;
  group.SetName("g1");
  ASSERT_TRUE(Succeeded(group.Save()));
  const struct {
    const char* owner;
    int list;
    std::function<Result()> rename;
  } cases[] = {
      {"device", device.List(), [&] { device.SetName("r2"); return device.Save(); }},
      {"interface", iface.List(), [&] { iface.SetName("ge1"); return iface.Save(); }},
      {"group", group.List(), [&] { group.SetName("g2"); return group.Save(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner);
    const std::string name = "SELECT mName FROM lists WHERE id=" + std::to_string(c.list);
    AppList loaded;
    ASSERT_TRUE(Succeeded(loaded.Load(c.list)));
    ASSERT_TRUE(Succeeded(c.rename()));
    const std::string renamed = Query(name);
    ASSERT_NE(loaded.Title(), renamed);
    loaded.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.41", 32, "0.0.0.0", 0)));
    ASSERT_TRUE(Succeeded(SaveACL(loaded, kEventEntriesAdded, "")));
    EXPECT_EQ(renamed, Query(name));
    EXPECT_EQ(renamed, loaded.Title());
    AppList stored;
    ASSERT_TRUE(Succeeded(stored.Load(c.list)));
    EXPECT_EQ(1u, stored.CountList());
  }
}

// A version is told apart by its time. With the stored version's time ahead
// of the clock (the clock set back since, or a save in the same millisecond),
// a save or a deletion still gives the list a later time, so that a copy of
// any earlier version never matches the stored one again: the copy loaded
// before is refused.
TEST_F(ListStorageTest, NewVersionsTakeLaterTimesWhateverTheClock) {
  const struct {
    const char* name;
    bool deletes;
  } cases[] = {{"save", false}, {"deletion", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppList list = MakeList(ACLListACL, c.name, {"10.0.0.1"});
    ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    const std::string id = std::to_string(list.ID());
    Query("UPDATE lists SET mMTime=mMTime+3600 WHERE id=" + id);
    AppList older, changed;
    ASSERT_TRUE(Succeeded(older.Load(list.ID())));
    ASSERT_TRUE(Succeeded(changed.Load(list.ID())));
    if (c.deletes) {
      ASSERT_TRUE(Succeeded(DeleteACL(list.ID(), false)));
    } else {
      changed.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.2", 32, "0.0.0.0", 0)));
      ASSERT_TRUE(Succeeded(SaveACL(changed, kEventEntriesAdded, "")));
      EXPECT_GT(changed.GetTime(), older.GetTime());
    }
    EXPECT_GT(std::stod(Query("SELECT mMTime FROM lists WHERE id=" + id)), older.GetTime());
    older.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.3", 32, "0.0.0.0", 0)));
    EXPECT_EQ(Result::Code::kConflict, SaveACL(older, kEventEntriesAdded, "").GetCode());
  }
}

// A deletion that meets a save holding the list's row (its history written,
// its row not yet committed) takes its time from the version that save
// commits: the saver's copy, at the version it stored, no longer matches, and
// its next save is refused instead of bringing the list back. The stored time
// is ahead of the clock (set back since), so the save's time is the stored
// one's next, the one a deletion that read the row before the commit takes.
TEST_F(ListStorageTest, DeletionMeetingASaveTakesATimeAfterIt) {
  AppList list = MakeList(ACLListACL, "contended", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  const std::string id = std::to_string(list.ID());
  Query("UPDATE lists SET mMTime=mMTime+3600 WHERE id=" + id);
  // The save's update of the list row waits until another session waits for
  // a row lock (at most ten seconds).
  std::optional<ListSaveHold> hold(std::in_place, 500);
  SaveProcess saver(list.ID(), "saver", "10.0.0.51");
  ASSERT_TRUE(saver.Loaded());
  saver.Go();
  EXPECT_TRUE(ListSaveHold::Holding());
  EXPECT_TRUE(Succeeded(DeleteACL(list.ID(), false)));
  EXPECT_EQ("saved", saver.Result());
  hold.reset();
  const double saved = std::stod(Query("SELECT mCtime FROM list_log WHERE mUser='saver' AND mList=" + id));
  EXPECT_GT(std::stod(Query("SELECT mMTime FROM lists WHERE id=" + id)), saved);
  AppList& copy = saver.Edited();
  copy.SetTime(saved);
  copy.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.52", 32, "0.0.0.0", 0)));
  EXPECT_EQ(Result::Code::kConflict, SaveACL(copy, kEventEntriesAdded, "").GetCode());
  EXPECT_TRUE(ListDeleted(list.ID()));
}

// A save killed while its transaction is open leaves the list and its history
// as they were, and the list can be saved again at once.
TEST_F(ListStorageTest, SaveKilledMidwayLeavesTheOldVersion) {
  AppList list = MakeList(ACLListACL, "killed", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  const std::string original = DiffForm(list);
  // The update of the list row, after the history row is written, stalls.
  Query("CREATE FUNCTION stall() RETURNS trigger AS $$ BEGIN PERFORM pg_sleep(120); RETURN NEW; END $$ "
        "LANGUAGE plpgsql");
  Query("CREATE TRIGGER stall BEFORE UPDATE ON lists FOR EACH ROW EXECUTE FUNCTION stall()");
  SaveProcess saver(list.ID(), "killed", "10.0.0.31");
  ASSERT_TRUE(saver.Loaded());
  saver.Go();
  const std::string stalled = "datname=current_database() AND wait_event='PgSleep'";
  EXPECT_TRUE(WaitFor([&] { return CountRows("pg_stat_activity", stalled) == 1; }));
  saver.Kill();
  Query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE " + stalled);
  EXPECT_TRUE(WaitFor([&] { return CountRows("pg_stat_activity", stalled) == 0; }));
  Query("DROP TRIGGER stall ON lists; DROP FUNCTION stall()");
  EXPECT_EQ(original, StoredForm(list.ID()));
  ExpectVersionsRebuild(list.ID(), {original});
  list.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.32", 32, "0.0.0.0", 0)));
  EXPECT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
  ExpectVersionsRebuild(list.ID(), {original, DiffForm(list)});
}

// Reads that wait for saves wait a bounded time: a list whose row another
// session holds and never lets go (a save that does not end) fails its load
// within about the bound and leaves the failure, also when it is a sub-list
// that the dependents' load would otherwise leave out. Other reads never wait.
TEST_F(ListStorageTest, ReadsAwaitingSavesGiveUpAfterTheirBound) {
  AppList sub = MakeList(ACLListACL, "inner", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(sub, kEventListCreated, "")));
  AppList top = MakeList(ACLListACL, "outer", {"10.0.0.2"});
  ACLEntry* include = new ACLEntry(Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0));
  include->mHasSublist = true;
  include->mSublistID = static_cast<unsigned int>(sub.ID());
  top.Push(include);
  ASSERT_TRUE(Succeeded(SaveACL(top, kEventListCreated, "")));
  const struct {
    const char* name;
    int held;
  } cases[] = {{"the list", top.ID()}, {"its sub-list", sub.ID()}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    struct Holder {
      explicit Holder(int id) { Query("BEGIN; SELECT 1 FROM lists WHERE id=" + std::to_string(id) + " FOR UPDATE"); }
      ~Holder() { Query("ROLLBACK"); }
    } holder(test.held);
    AppList plain;
    EXPECT_TRUE(Succeeded(plain.LoadNormal(top.ID())));
    const double start = Now();
    ListReadsAwaitSaves awaiting(1);
    AppList waited;
    const Result loaded = waited.LoadNormal(top.ID());
    if (loaded.IsOk()) LoadACLDependents(waited, nullptr);
    const double took = Now() - start;
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 10.0);
    EXPECT_EQ(loaded.IsOk(), test.held != top.ID());
    EXPECT_NE(awaiting.Failure().Message().find("List id " + std::to_string(test.held) +
                                                " could not be read while a save of it was in progress"),
              std::string::npos)
        << awaiting.Failure().Message();
  }
}

TEST_F(ListStorageTest, OverrideNoticeNamesTheInterfaceLists) {
  cpNumberArray ids;
  ids.Push(3);
  ids.Push(4);
  CacheOverrideMod(ids);
  EXPECT_EQ(std::vector<std::string>{"newoverride tester 3,4"}, mDaemon->Lines());
}

TEST_F(ListStorageTest, SaveWithoutDaemonStillSucceeds) {
  StopDaemon();
  AppList list = MakeList(ACLListACL, "quiet", {"10.0.0.1"});
  EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
}

TEST_F(ListStorageTest, TargetLastFilterTakesQuotedNames) {
  Query("INSERT INTO devices (id, mName) VALUES (nextval('devices_seq'), 'r2')");
  std::string iface = Query("INSERT INTO interfaces (id, mName) VALUES (nextval('interfaces_seq'), 'e') RETURNING id");
  ASSERT_TRUE(Succeeded(UpdateTargetLastFilter(std::stoi(iface), "acl'1")));
  EXPECT_EQ("acl'1", Query("SELECT mLastFilter FROM interfaces WHERE id=" + iface));
}

}  // namespace
