/*
 * Exercises the history kept for lists: event names, the query filter, approving changes singly or
 * together, sorting and paging, and when a save is approved by itself. The fixture saves a list
 * three times through SaveACL and then sets the approval columns by SQL, so a test starts from
 * three pending rows whatever the login may do. Results are read back from list_log and lists by
 * direct query, beside what the called functions report. Cases with approval required run in child
 * processes: ApprovalMatrixTest starts one per case and names it in an environment variable, which
 * ApprovalChild reads.
 */
#include "records/ListLog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "base/RunTime.h"
#include "base/cpBuffer.h"
#include "base/cpPipeChild.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "records/AppList.h"
#include "records/ListStorage.h"
#include "tests/records/RecordsTest.h"
#include "tests/base/ResultAssert.h"

namespace {

// Codes beyond either end take the name at that end: -3 reads like 0, and 40 like 16.
TEST(ListLogEventStringTest, NamesAndEnds) {
  const struct {
    int code;
    const char* name;
  } cases[] = {{-3, "List Created"}, {0, "List Created"}, {5, "Rolled Back"},
               {14, "Multiple Changes"}, {16, "Automatic Add"}, {40, "Automatic Add"}};
  for (const auto& c : cases) EXPECT_STREQ(c.name, ListLogEventString(c.code)) << c.code;
}

// List -1, an empty user and zero times each add no condition, so all four together give an empty
// filter. Both time bounds are exclusive: with 10 and 20, changes at exactly those times stay out.
TEST(ListLogFilterTest, BuildsConditionsFromWhatIsGiven) {
  EXPECT_EQ("", ListLogFilter(-1, "", 0, 0));
  EXPECT_EQ("mList=4 AND mUser='o''neil' AND mctime > 10 AND mctime < 20", ListLogFilter(4, "o'neil", 10, 20));
}

class ListLogTest : public RecordsTest {
 protected:
  // A list with two changes after its creation, as a user without automatic
  // approval would leave them.
  int ListWithPendingChanges() {
    AppList list = MakeList(ACLListACL, "pending", {"10.0.0.1"});
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    // The source address is also passed as the note of the save, so later tests can pick out a
    // history row by its mNote.
    for (const char* source : {"10.0.0.2", "10.0.0.3"}) {
      list.Push(new ACLEntry(Rule(ACLDeny, 6, source, 32, "0.0.0.0", 0)));
      EXPECT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, source)));
    }
    std::string id = std::to_string(list.ID());
    // The approval state is held twice, per change in list_log and once for the list in lists, so
    // both are set. Clearing the approver means that a name found later was written by an
    // approval.
    Query("UPDATE list_log SET mNeedApproval=1, mApproveUser='' WHERE mList=" + id);
    Query("UPDATE lists SET mNeedApproval=1 WHERE id=" + id);
    return list.ID();
  }
  // Gives one flag per change, oldest first, then the list's own flag: "101/1" means the middle
  // change is approved while the list still waits.
  static std::string Pending(int listId) {
    std::string id = std::to_string(listId);
    return Query("SELECT string_agg(mNeedApproval::text, '' ORDER BY id) FROM list_log WHERE mList=" + id) + "/" +
           Query("SELECT mNeedApproval FROM lists WHERE id=" + id);
  }
};

TEST_F(ListLogTest, ListIsApprovedOnlyWithItsNewestChange) {
  int list = ListWithPendingChanges();
  Listen();
  cpStringTable rows;
  // Reversing the default order puts the oldest change first: row 0 is the creation, row 2 the
  // newest. Column 0 holds the id that Approve takes.
  ASSERT_TRUE(Succeeded(LoadFilteredListLogTable(rows, list, "", 0, 0, "", true, 0, 0)));
  ASSERT_EQ(3u, rows.Height());
  // Starts as true so that the first approval has to write false itself.
  bool listApproved = true;
  ASSERT_TRUE(Succeeded(ListLog::Approve(rows.toi(0, 1), list, listApproved)));
  EXPECT_FALSE(listApproved);
  EXPECT_EQ("101/1", Pending(list));
  ASSERT_TRUE(Succeeded(ListLog::Approve(rows.toi(0, 2), list, listApproved)));
  EXPECT_TRUE(listApproved);
  // Approving the newest change releases the list but leaves older rows as they were: the creation
  // is still pending.
  EXPECT_EQ("100/0", Pending(list));
  // One line for two approvals: the first, which left the list pending, sent nothing.
  EXPECT_EQ(std::vector<std::string>{"approveacl " + std::to_string(list)}, mDaemon->Lines());
  ListLog log;
  ASSERT_TRUE(Succeeded(log.Load(rows.toi(0, 2))));
  EXPECT_FALSE(log.GetNeedApproval());
  EXPECT_EQ("tester", log.GetApproveUser());
}

TEST_F(ListLogTest, ApproveAllClearsEveryPendingChange) {
  int list = ListWithPendingChanges();
  ASSERT_TRUE(Succeeded(ListLog::ApproveAll(list)));
  EXPECT_EQ("000/0", Pending(list));
}

// An approval that does not reach the list's row is undone whole, and the
// daemon's copy of the list must go on awaiting approval as the stored one
// does.
TEST_F(ListLogTest, ApprovalUndoneTellsTheDaemonNothing) {
  const struct {
    const char* how;
    // Lambdas without captures convert to this plain pointer, which gives the three ways of
    // approving one signature.
    Result (*approve)(int list, int newestLogId);
  } cases[] = {
      {"the newest change", [](int list, int newest) {
         bool listApproved = false;
         return ListLog::Approve(newest, list, listApproved);
       }},
      {"every change", [](int list, int) { return ListLog::ApproveAll(list); }},
      {"every change seen", [](int list, int newest) {
         bool listApproved = false;
         return ListLog::ApproveAllThrough(list, newest, listApproved);
       }},
  };
  for (const auto& c : cases) {
    const int list = ListWithPendingChanges();
    const int newest = std::stoi(Query("SELECT max(id) FROM list_log WHERE mList=" + std::to_string(list)));
    FakeStatusDaemon& daemon = Listen();
    // Refusing the update of lists inside the database leaves an approval free to change list_log,
    // so finding 111/1 afterwards shows that no part of it stayed.
    Query("CREATE OR REPLACE FUNCTION refuse_approval() RETURNS trigger AS $$ BEGIN "
          "RAISE EXCEPTION 'approval refused'; END $$ LANGUAGE plpgsql");
    Query("CREATE TRIGGER refuse_approval BEFORE UPDATE ON lists FOR EACH ROW EXECUTE FUNCTION refuse_approval()");
    const Result approved = c.approve(list, newest);
    // Dropped before the next round, whose setup updates lists itself and would be refused too.
    Query("DROP TRIGGER refuse_approval ON lists");
    EXPECT_FALSE(approved.IsOk()) << c.how;
    EXPECT_EQ("111/1", Pending(list)) << c.how;
    EXPECT_EQ(std::vector<std::string>{}, daemon.Lines()) << c.how;
  }
}

TEST_F(ListLogTest, ApprovalWithoutHistoryFails) {
  AppList list = MakeList(ACLListACL, "none", {});
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  Query("DELETE FROM list_log WHERE mList=" + std::to_string(list.ID()));
  bool listApproved = true;
  EXPECT_FALSE(ListLog::Approve(999999, list.ID(), listApproved).IsOk());
  // The answer is set to false on failure as well, so a caller does not keep its earlier value.
  EXPECT_FALSE(listApproved);
}

// An approval names a change of its list that still awaits approval; any
// other row is refused and keeps who approved it.
TEST_F(ListLogTest, ApprovalRefusesRowsOfOtherListsAndApprovedRows) {
  int list = ListWithPendingChanges();
  int other = ListWithPendingChanges();
  cpStringTable rows;
  ASSERT_TRUE(Succeeded(LoadFilteredListLogTable(rows, list, "", 0, 0, "", true, 0, 0)));
  ASSERT_EQ(3u, rows.Height());
  // A name other than the test login's, so an approval that wrongly rewrote this row would show.
  Query("UPDATE list_log SET mNeedApproval=0, mApproveUser='carol' WHERE id=" + std::string(rows.Get(0, 0)));
  const struct {
    const char* what;
    int logId;
    int listId;
  } refused[] = {
      {"approved row", rows.toi(0, 0), list},
      {"row of another list", rows.toi(0, 1), other},
      {"unknown row", 999999, list},
  };
  for (const auto& c : refused) {
    bool listApproved = true;
    Result approved = ListLog::Approve(c.logId, c.listId, listApproved);
    EXPECT_EQ(Result::Code::kRefused, approved.GetCode()) << c.what;
    EXPECT_FALSE(listApproved) << c.what;
    EXPECT_NE(std::string::npos, approved.Message().find("does not await approval")) << c.what << approved.Message();
  }
  EXPECT_EQ("carol", Query("SELECT mApproveUser FROM list_log WHERE id=" + std::string(rows.Get(0, 0))));
  // The leading 0 comes from the UPDATE above, not from an approval.
  EXPECT_EQ("011/1", Pending(list));
  EXPECT_EQ("111/1", Pending(other));
}

TEST_F(ListLogTest, HistoryTableOrders) {
  int list = ListWithPendingChanges();
  // The values make the orders tell apart: by person, amy comes before Zed although a bytewise
  // order would put the capital first, and by note, "0 created" comes before both addresses.
  Query("UPDATE list_log SET mUser='Zed' WHERE mNote='10.0.0.2'");
  Query("UPDATE list_log SET mUser='amy' WHERE mNote='10.0.0.3'");
  Query("UPDATE list_log SET mNote='0 created' WHERE mEvent=0");
  const struct {
    const char* sort;
    bool reverse;
    const char* firstNote;
  } cases[] = {{"", false, "10.0.0.3"},       {"", true, "0 created"},       {"person", false, "10.0.0.3"},
               {"person", true, "10.0.0.2"}, {"note", false, "0 created"}, {"note", true, "10.0.0.3"}};
  for (const auto& c : cases) {
    cpStringTable rows;
    ASSERT_TRUE(Succeeded(LoadFilteredListLogTable(rows, list, "", 0, 0, c.sort, c.reverse, 0, 0)));
    ASSERT_EQ(3u, rows.Height());
    EXPECT_STREQ(c.firstNote, rows.Get(6, 0)) << c.sort << " " << c.reverse;
  }
  cpStringTable users;
  ASSERT_TRUE(Succeeded(LoadListLogUsers(users)));
  std::string names;
  for (uint32_t row = 0; row < users.Height(); ++row) names += std::string(users.Get(0, row)) + ";";
  EXPECT_NE(std::string::npos, names.find("amy;"));
  EXPECT_NE(std::string::npos, names.find("Zed;"));
  EXPECT_EQ(std::string::npos, names.find(";;"));
  // LoadListLogUsers takes no list, so the expected names are drawn from the whole table,
  // whichever lists its rows belong to.
  EXPECT_EQ(Query("SELECT string_agg(u, ';' ORDER BY u) || ';' FROM (SELECT DISTINCT mUser AS u FROM list_log "
                  "WHERE mUser <> '') AS people"),
            names);
  cpStringTable page;
  // Skips one row and takes one. Newest first, that is the second change; the zeros in the earlier
  // calls set no limit.
  ASSERT_TRUE(Succeeded(LoadFilteredListLogTable(page, list, "", 0, 0, "", false, 1, 1)));
  ASSERT_EQ(1u, page.Height());
  EXPECT_STREQ("10.0.0.2", page.Get(6, 0));
  EXPECT_STREQ("pending", page.Get(2, 0));
}

// The approval rules with approval required, one case per process (the
// setting is read once per process): the answer, the user's setting after it,
// and the history row the save writes.
struct ApprovalCase {
  const char* name;
  bool setting;
  // What the authorize hook answers, whatever it is asked.
  bool right;
  bool approved;
  bool settingAfter;
};

// The right alone does not approve a save; the user's setting is needed too. The setting without
// the right does not approve either, and the save turns it off.
const ApprovalCase kApprovalCases[] = {
    {"NoSetting", false, true, false, false},
    {"SettingAndRight", true, true, true, true},
    {"SettingWithoutRight", true, false, false, false},
};

bool GrantApprove(const char*, const char*) { return true; }
bool DenyApprove(const char*, const char*) { return false; }

TEST_F(ListLogTest, ChangesAreApprovedWhenApprovalIsOff) {
  if (getenv("VANTREL_TEST_REQUIRE_APPROVAL") != nullptr) GTEST_SKIP();
  OverrideLoginForCacheProcess("web", "s1");
  // The right is denied and the save is still approved in the login's name, since the right does
  // not count while approval is off.
  SetAuthorizeHook(DenyApprove);
  EXPECT_TRUE(AutoApproveAllowed(3));
  AppList list = MakeList(ACLListACL, "free", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  EXPECT_FALSE(list.GetNeedApproval());
  EXPECT_EQ("0|web", Query("SELECT mNeedApproval || '|' || mApproveUser FROM list_log WHERE mList=" +
                           std::to_string(list.ID())));
  // The hook is shared by the process, so DenyApprove would go on answering in later tests.
  SetAuthorizeHook(nullptr);
}

TEST_F(ListLogTest, ApprovalChild) {
  const char* which = getenv("VANTREL_TEST_REQUIRE_APPROVAL");
  if (which == nullptr) GTEST_SKIP() << "run by ApprovalMatrix in a process of its own";
  ASSERT_TRUE(UseApproval());
  for (const ApprovalCase& c : kApprovalCases) {
    if (std::string(which) != c.name) continue;
    OverrideLoginForCacheProcess("web", "s1");
    SetAuthorizeHook(c.right ? GrantApprove : DenyApprove);
    gUserSettings.SetConfigValue("autoapproved", c.setting ? 1 : 0);
    // Cleared after the setup's own write, so that a true value below comes from what follows.
    // Among the cases, SettingWithoutRight expects it.
    gUserSettingsChanged = false;
    AppList list = MakeList(ACLListACL, "approval", {"10.0.0.1"});
    ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    EXPECT_EQ(!c.approved, list.GetNeedApproval());
    EXPECT_EQ(c.settingAfter, gUserSettings.GetConfigBoolValue("autoapproved", false));
    EXPECT_EQ(c.setting != c.settingAfter, gUserSettingsChanged);
    std::string id = std::to_string(list.ID());
    // In SQL, joining NULL to text gives NULL, so coalesce keeps the "1|" of a pending row
    // readable when it has no approver.
    EXPECT_EQ(std::string(c.approved ? "0|web" : "1|"),
              Query("SELECT mNeedApproval || '|' || coalesce(mApproveUser, '') FROM list_log WHERE mList=" + id));
    EXPECT_EQ(c.approved ? "0" : "1", Query("SELECT mNeedApproval FROM lists WHERE id=" + id));
  }
}

TEST(ApprovalMatrixTest, EachCaseInItsOwnProcess) {
  // A child has the variable set; without the skip it could start children of its own.
  if (getenv("VANTREL_TEST_REQUIRE_APPROVAL") != nullptr) GTEST_SKIP();
  for (const ApprovalCase& c : kApprovalCases) {
    std::string text;
    EXPECT_TRUE(PassesInOwnProcess("records_tests", "ListLogTest.ApprovalChild", "VANTREL_TEST_REQUIRE_APPROVAL",
                                   c.name, text))
        << c.name << "\n" << text;
  }
}

}  // namespace
