#include "pages/lists/ACLHistoryPage.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/RunTime.h"
#include "pages/lists/ListComparison.h"
#include "records/ListLog.h"
#include "tests/pages/lists/LetterLists.h"
#include "tests/pages/lists/ListsPagesTest.h"
#include "tests/base/ResultAssert.h"

namespace {

// A stored list and its history rows, oldest first.
struct ListHistory {
  int list = 0;
  std::vector<int> rows;
};

// The versions the five changes of FiveChanges leave, in order.
const char* const kFiveVersions[] = {"a", "ab", "abc", "bc", "bcd"};

class ACLHistoryPageTest : public ListsPageTest {
 protected:
  // A list of the type saved five times, one version of kFiveVersions each.
  static ListHistory FiveChanges(int type = ACLListACL, const char* name = "five") {
    AppList list;
    list.SetListType(type);
    EXPECT_TRUE(Succeeded(list.SetName(name)));
    FillLetters(list, "a");
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    FillLetters(list, "b");
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "added b")));
    FillLetters(list, "c");
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "added c")));
    list.Remove(0u, true);
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventEntriesDeleted, "removed a")));
    FillLetters(list, "d");
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "added d")));
    return {list.ID(), LogIds(list.ID())};
  }
  static std::string Stored(int list) {
    AppList stored;
    EXPECT_TRUE(Succeeded(stored.Load(list)));
    // Read as rules whatever the list's type prints them as.
    stored.SetListType(ACLListACL);
    return LettersOf(stored);
  }
  static std::string Events(int list) {
    return Query("SELECT string_agg(mEvent::text, ',' ORDER BY id) FROM list_log WHERE mList=" + std::to_string(list));
  }
  static std::string History(int list, const std::string& query = "", const std::string& post = "") {
    return Request("aclhistory", "aclid=" + std::to_string(list) + query, post.empty() ? "" : Posted(post));
  }
  static std::string RollBack(int list, int row) { return History(list, "", "action=Rollback&mLog=" + std::to_string(row)); }
  // The report the page should show for the two versions.
  static std::string Report(const char* before, const char* after) {
    ACLList first, second;
    first.SetListType(ACLListACL);
    second.SetListType(ACLListACL);
    FillLetters(first, before);
    FillLetters(second, after);
    return ListComparisonHtml(first, second).Html();
  }
  static std::string Row(int id) { return std::to_string(id); }
};

// Where the page frame shows the first error.
const std::string kErrorBox = "<div id=\"errmsg\">\n";
const char kTableHeading[] = "<th>Details</th>";
const char kApprovedHeading[] = "<th>Approved</th>";
const char kApproveAllButton[] = "id='approveallbutton'";

// Without approval: seven columns, rows newest first, each Event link naming
// the next newer change; stored texts escaped, notes cut in the table only.
TEST_F(ACLHistoryPageTest, TableWithoutApproval) {
  ListHistory history = FiveChanges();
  const std::string note(25, 'n');
  Query("UPDATE list_log SET mUser='<i>eve', mNote='" + note + "<x>' WHERE id=" + Row(history.rows[1]));
  Query("UPDATE lists SET mNeedApproval=1 WHERE id=" + Row(history.list));
  std::string page = History(history.list);
  EXPECT_EQ("", Contains(page, "<tr><th>Details</th><th>Date</th><th>Person</th><th>Event</th><th>Comment</th><th>"));
  EXPECT_EQ(std::string::npos, page.find(kApprovedHeading));
  EXPECT_EQ(std::string::npos, page.find(kApproveAllButton));
  EXPECT_EQ(5, Occurrences(page, "<input value='Rollback' type='submit'>"));
  // Newest first: the top row is its own pre, every other row names the row above.
  const std::vector<int>& rows = history.rows;
  auto eventLink = [&](int row, int pre) {
    return "mLog=" + Row(row) + "&#38;device=-1&#38;target=-1&#38;view=difflog&#38;pre=" + Row(pre) + "'";
  };
  EXPECT_EQ("", Contains(page, eventLink(rows[4], rows[4])));
  EXPECT_EQ("", Contains(page, eventLink(rows[1], rows[2])));
  EXPECT_LT(page.find("mLog=" + Row(rows[4])), page.find("mLog=" + Row(rows[3])));
  EXPECT_EQ("", Contains(page, "<td>&#60;i&#62;eve</td>"));
  EXPECT_EQ("", Contains(page, "<td>" + note.substr(0, 17) + "...</td>"));
  // The details keep the whole note, escaped inside the markup, which is
  // escaped once more as the hidden field's value.
  EXPECT_EQ("", Contains(page, "&#60;b&#62;Comment:&#60;/b&#62; " + note + "&#38;#60;x&#38;#62;"));
  EXPECT_EQ(std::string::npos, page.find("Approve Person"));
  EXPECT_EQ(std::string::npos, page.find("<i>eve"));
  EXPECT_EQ("", Contains(page, "<div id='detailsdiv'>"));
  EXPECT_EQ("", Contains(page, "script/aclhistory.js"));
}

// A later page's top row names the next newer change, shown on the page
// before, so that its Event view shows that one change, not every change
// made since.
TEST_F(ACLHistoryPageTest, ALaterPagesTopRowNamesTheChangeAboveIt) {
  ListHistory history = FiveChanges();
  const std::vector<int>& rows = history.rows;
  std::string page = History(history.list, "&perpage=2&offset=2");
  EXPECT_EQ("", Contains(page, "mLog=" + Row(rows[2]) + "&#38;device=-1&#38;target=-1&#38;view=difflog&#38;pre=" +
                                   Row(rows[3]) + "'"));
  page = History(history.list, "&view=difflog&mLog=" + Row(rows[2]) + "&pre=" + Row(rows[3]));
  EXPECT_EQ("", Contains(page, Report("ab", "abc")));
}

// Each view compares the right two versions of the five.
TEST_F(ACLHistoryPageTest, ViewsCompareTheRightVersions) {
  ListHistory history = FiveChanges();
  const std::vector<int>& rows = history.rows;
  const struct {
    std::string query;
    const char* title;
    const char* before;
    const char* after;
  } cases[] = {
      {"&view=difflog&mLog=" + Row(rows[2]) + "&pre=" + Row(rows[3]), "ACL Revision Details", "ab", "abc"},
      {"&view=difflog&mLog=" + Row(rows[3]) + "&pre=" + Row(rows[4]), "ACL Revision Details", "abc", "bc"},
      {"&view=difflog&mLog=" + Row(rows[4]) + "&pre=" + Row(rows[4]), "ACL Revision Details", "bc", "bcd"},
      {"&view=diff&mLog=" + Row(rows[2]), "Revision ACL Compared to Current ACL", "ab", "bcd"},
      {"&view=diff&mLog=" + Row(rows[4]), "Revision ACL Compared to Current ACL", "bc", "bcd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::string page = History(history.list, c.query);
    EXPECT_EQ("", Contains(page, c.title));
    EXPECT_EQ("", Contains(page, Report(c.before, c.after))) << page;
    EXPECT_EQ("", Contains(page, "Revision History</a>"));
    EXPECT_EQ(std::string::npos, page.find(kTableHeading));
    EXPECT_EQ(std::string::npos, page.find("Approved by:"));
    EXPECT_EQ(std::string::npos, page.find("Approve Change"));
  }
  // A posted action beside a view is not run.
  History(history.list, "&view=diff&mLog=" + Row(rows[2]), "action=Rollback&mLog=" + Row(rows[2]));
  EXPECT_EQ("bcd", Stored(history.list));
}

// An unknown list or change shows why and nothing more; a change of another
// list is not taken for one of this list.
TEST_F(ACLHistoryPageTest, UnknownListsAndChangesShowTheirError) {
  ListHistory history = FiveChanges();
  ListHistory other = FiveChanges(ACLListACL, "other");
  const struct {
    int list;
    std::string query;
    std::string error;
  } cases[] = {
      {999999, "", "The requested list could not be loaded, id 999999"},
      {-1, "&view=diff&mLog=" + Row(history.rows[1]), "The requested list could not be loaded, id -1"},
      {history.list, "&view=difflog&mLog=999999&pre=999999", "List Log Entry 999999 could not be loaded"},
      {history.list, "&view=difflog", "List Log Entry -1 could not be loaded"},
      {history.list, "&view=diff&mLog=999999", "List Log Entry 999999 could not be loaded"},
      {history.list, "&view=diff&mLog=" + Row(other.rows[2]),
       "List Log Entry " + Row(other.rows[2]) + " does not belong to list " + Row(history.list)},
      {history.list, "&view=difflog&mLog=" + Row(history.rows[2]) + "&pre=" + Row(other.rows[3]),
       "List Log Entry " + Row(other.rows[3]) + " does not belong to list " + Row(history.list)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::string page = History(c.list, c.query);
    EXPECT_EQ("", Contains(page, kErrorBox + c.error)) << page;
    EXPECT_EQ(std::string::npos, page.find("LONG REPORT"));
    EXPECT_EQ(std::string::npos, page.find("Key</h3>"));
    EXPECT_EQ(std::string::npos, page.find(kTableHeading));
  }
}

// A rollback saves the version before the change as one new change, which
// can itself be rolled back.
TEST_F(ACLHistoryPageTest, RollbackRestoresAndIsRecorded) {
  ListHistory history = FiveChanges();
  std::string page = RollBack(history.list, history.rows[2]);
  EXPECT_EQ("", Contains(page, "The list has been successfully rolled back!"));
  EXPECT_EQ("ab", Stored(history.list));
  EXPECT_EQ("0,1,1,2,1,5", Events(history.list));
  // The table that follows already shows it.
  EXPECT_EQ("", Contains(page, "<td>Rolled Back</td>"));
  std::vector<int> rows = LogIds(history.list);
  RollBack(history.list, rows.back());
  EXPECT_EQ("bcd", Stored(history.list));
  EXPECT_EQ("0,1,1,2,1,5,5", Events(history.list));
}

// A device's own list is named after the device, whose rename changes only
// the list's name column: a rollback to a version saved under the device's
// old name restores the entries and keeps the list named after its device.
TEST_F(ACLHistoryPageTest, RollbackKeepsAnOwnListNamedAfterItsOwner) {
  Device device = SaveDevice("first");
  const int id = device.List();
  AppList list;
  ASSERT_TRUE(Succeeded(list.Load(id)));
  FillLetters(list, "a");
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "added a")));
  device.SetName("second");
  ASSERT_TRUE(Succeeded(device.Save()));
  ASSERT_TRUE(Succeeded(list.Load(id)));
  FillLetters(list, "b");
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "added b")));
  const std::string name = Query("SELECT mName FROM lists WHERE id=" + Row(id));
  ASSERT_NE(std::string::npos, name.find("second")) << name;
  const std::vector<int> rows = LogIds(id);
  EXPECT_EQ("", Contains(RollBack(id, rows.back()), "The list has been successfully rolled back!"));
  EXPECT_EQ("a", Stored(id));
  EXPECT_EQ(name, Query("SELECT mName FROM lists WHERE id=" + Row(id)));
}

// A rollback to a version that included a list which has since come to
// include this one would make the list include itself: it is refused as an
// edit making that include is, and nothing is saved.
TEST_F(ACLHistoryPageTest, RollbackThatWouldIncludeItselfIsRefused) {
  AppList outer;
  ASSERT_TRUE(Succeeded(outer.SetName("outer")));
  FillLetters(outer, "a");
  ASSERT_TRUE(Succeeded(SaveACL(outer, kEventListCreated, "")));
  AppList inner;
  ASSERT_TRUE(Succeeded(inner.SetName("inner")));
  FillLetters(inner, "b");
  ASSERT_TRUE(Succeeded(SaveACL(inner, kEventListCreated, "")));
  ACLEntry include;
  include.mHasSublist = true;
  include.mSublistID = static_cast<unsigned int>(inner.ID());
  outer.Push(new ACLEntry(&include));
  ASSERT_TRUE(Succeeded(SaveACL(outer, kEventEntriesAdded, "included inner")));
  outer.Remove(outer.GetListTail(), true);
  ASSERT_TRUE(Succeeded(SaveACL(outer, kEventEntriesDeleted, "left inner out")));
  include.mSublistID = static_cast<unsigned int>(outer.ID());
  inner.Push(new ACLEntry(&include));
  ASSERT_TRUE(Succeeded(SaveACL(inner, kEventEntriesAdded, "included outer")));
  const std::vector<int> rows = LogIds(outer.ID());
  const std::string events = Events(outer.ID());
  std::string page = RollBack(outer.ID(), rows.back());
  EXPECT_EQ("", Contains(page, kErrorBox + "Sub-list")) << page;
  EXPECT_EQ("", Contains(page, "includes itself"));
  EXPECT_EQ(std::string::npos, page.find("successfully rolled back"));
  EXPECT_EQ(events, Events(outer.ID()));
  EXPECT_EQ("a", Stored(outer.ID()));
}

// A rollback that names no change of this list saves nothing.
TEST_F(ACLHistoryPageTest, RollbackRefusesOtherRows) {
  ListHistory history = FiveChanges();
  ListHistory other = FiveChanges(ACLListACL, "other");
  const struct {
    std::string post;
    std::string error;
  } cases[] = {
      {"action=Rollback&mLog=" + Row(other.rows[2]),
       "List Log Entry " + Row(other.rows[2]) + " does not belong to list " + Row(history.list)},
      {"action=Rollback&mLog=999999", "List Log Entry 999999 could not be loaded"},
      {"action=Rollback", "List Log Entry -1 could not be loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.post);
    std::string page = History(history.list, "", c.post);
    EXPECT_EQ("", Contains(page, kErrorBox + c.error)) << page;
    EXPECT_EQ("", Contains(page, kTableHeading));
    EXPECT_EQ("bcd", Stored(history.list));
    EXPECT_EQ("0,1,1,2,1", Events(history.list));
  }
  EXPECT_EQ("bcd", Stored(other.list));
}

// Without the write right a rollback shows only the refusal; without the
// read right the page shows only the refusal too, not even the list's name.
TEST_F(ACLHistoryPageTest, RightsAreCheckedBeforeThePage) {
  ListHistory history = FiveChanges(ACLListACL, "guarded");
  Grant({"read acl"});
  std::string page = RollBack(history.list, history.rows[2]);
  EXPECT_EQ("", Contains(page, kErrorBox + "Administratively denied"));
  EXPECT_EQ(std::string::npos, page.find(kTableHeading));
  EXPECT_EQ("bcd", Stored(history.list));
  // Reading needs only read, views included.
  EXPECT_EQ("", Contains(History(history.list, "&view=diff&mLog=" + Row(history.rows[2])), "LONG REPORT"));
  Grant({"write device"});
  page = History(history.list);
  EXPECT_EQ("", Contains(page, kErrorBox + "Administratively denied"));
  EXPECT_EQ(std::string::npos, page.find("guarded"));
  EXPECT_EQ(std::string::npos, page.find(kTableHeading));
}

// A deleted list shows so and comes back with a rollback; a list that
// belonged to an interface, device or group comes back as a plain ACL.
TEST_F(ACLHistoryPageTest, RollbackUndeletes) {
  const struct {
    int type;
    int typeAfter;
  } cases[] = {
      {ACLListInterface, ACLListACL}, {ACLListDevice, ACLListACL}, {ACLListGroup, ACLListACL},
      {ACLListACL, ACLListACL},       {ACLListNetwork, ACLListNetwork},
  };
  const char kDeleted[] = "This list has been deleted.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ListHistory history = FiveChanges(c.type);
    ASSERT_TRUE(Succeeded(DeleteACL(history.list, false)));
    ASSERT_TRUE(ListDeleted(history.list));
    EXPECT_EQ("", Contains(History(history.list), kDeleted));
    std::string page = RollBack(history.list, history.rows[4]);
    EXPECT_EQ("", Contains(page, "successfully rolled back"));
    EXPECT_EQ(std::string::npos, page.find(kDeleted));
    EXPECT_FALSE(ListDeleted(history.list));
    EXPECT_EQ(std::to_string(c.typeAfter), Query("SELECT mListType FROM lists WHERE id=" + Row(history.list)));
    EXPECT_EQ("bc", Stored(history.list));
  }
}

// ----- With approval in use, in a process of its own (the setting is read
// once per process) -----

class ACLHistoryApprovalTest : public ACLHistoryPageTest {
 protected:
  void SetUp() override {
    if (getenv("VANTREL_TEST_HISTORY_APPROVAL") == nullptr) GTEST_SKIP() << "run by WithApproval in its own process";
    ACLHistoryPageTest::SetUp();
    gConfig.SetConfigValue("RequireACLApproval", "yes");
    ASSERT_TRUE(UseApproval());
    Grant({"read acl", "write acl", "approve acl"});
  }
  static std::string Pending(int list) {
    std::string id = std::to_string(list);
    return Query("SELECT string_agg(mNeedApproval::text, '' ORDER BY id) FROM list_log WHERE mList=" + id) + "/" +
           Query("SELECT mNeedApproval FROM lists WHERE id=" + id);
  }
  static std::string Approve(int list, int row) {
    return History(list, "&mLog=" + Row(row), "action=Approve+Change");
  }
};

const char kNeedsApprovalIcon[] = "needs_approval.png";
const char kApproveLink[] = "title='Approve Changes' ><img src='/images/approve.png'";

TEST_F(ACLHistoryApprovalTest, Child) {
  ListHistory history = FiveChanges();
  const std::vector<int>& rows = history.rows;
  ASSERT_EQ("11111/1", Pending(history.list));
  Query("UPDATE list_log SET mNeedApproval=0, mApproveUser='<b>carol' WHERE id=" + Row(rows[1]));

  // Eight columns; of the pending changes at the top only the oldest
  // carries the approve link, the others the needs-approval mark.
  std::string page = History(history.list);
  EXPECT_EQ("", Contains(page, "<tr><th>Details</th><th>Approved</th><th>Date</th>"));
  EXPECT_EQ(1, Occurrences(page, kApproveLink));
  EXPECT_EQ("", Contains(page, "href='vantrel?page=aclhistory&#38;aclid=" + Row(history.list) + "&#38;mLog=" +
                                   Row(rows[2]) + "&#38;device=-1&#38;target=-1&#38;view=difflog&#38;pre=" +
                                   Row(rows[3]) + "' title='Approve Changes'"));
  EXPECT_EQ(3, Occurrences(page, "alt='Needs_Approval' title='Needs Approval'") - 1);
  EXPECT_EQ("", Contains(page, "<td>&#60;b&#62;carol</td>"));
  EXPECT_EQ("", Contains(page, kApproveAllButton));
  EXPECT_EQ("", Contains(page, kNeedsApprovalIcon));

  // The Event view of a pending change offers its approval; of an approved
  // one names who made and who approved it.
  page = History(history.list, "&view=difflog&mLog=" + Row(rows[3]) + "&pre=" + Row(rows[4]));
  EXPECT_EQ("", Contains(page, "<input name='action' id='action' type='hidden' value='Approve Change' />"));
  // It posts to the history, which then runs the approval of that change.
  EXPECT_EQ("", Contains(page, "<form action='vantrel?page=aclhistory&#38;aclid=" + Row(history.list) +
                                   "&#38;mLog=" + Row(rows[3]) + "&#38;pre=" + Row(rows[4]) + "' method='post'"));
  page = History(history.list, "&view=difflog&mLog=" + Row(rows[1]) + "&pre=" + Row(rows[2]));
  EXPECT_EQ("", Contains(page, "<h3>Change Made by: alice Approved by: &#60;b&#62;carol</h3>"));
  EXPECT_EQ(std::string::npos, page.find("Approve Change"));

  // Approving a change below the pending newest keeps the list pending.
  page = Approve(history.list, rows[2]);
  EXPECT_EQ("", Contains(page, "List Log Entry Has been approved!"));
  EXPECT_EQ("10011/1", Pending(history.list));
  EXPECT_EQ("", Contains(page, kNeedsApprovalIcon));
  EXPECT_EQ("", Contains(page, kApproveAllButton));
  EXPECT_EQ("alice", Query("SELECT mApproveUser FROM list_log WHERE id=" + Row(rows[2])));
  // An approved change, or one of another list, is not approved again.
  page = Approve(history.list, rows[1]);
  EXPECT_EQ("", Contains(page, "Unable to approve List Log Entry"));
  EXPECT_EQ("<b>carol", Query("SELECT mApproveUser FROM list_log WHERE id=" + Row(rows[1])));
  ListHistory other = FiveChanges(ACLListACL, "other");
  Approve(history.list, other.rows[4]);
  EXPECT_EQ("11111/1", Pending(other.list));

  // Approving the newest approves the list: the mark and the form are gone
  // from the same page.
  page = Approve(history.list, rows[4]);
  EXPECT_EQ("10010/0", Pending(history.list));
  EXPECT_EQ(std::string::npos, page.find(kNeedsApprovalIcon));
  EXPECT_EQ(std::string::npos, page.find(kApproveAllButton));

  // Approve All needs the approve right, then clears every pending change.
  Grant({"read acl", "write acl"});
  page = History(other.list, "", "action=Approve+All");
  EXPECT_EQ("", Contains(page, kErrorBox + "Administratively denied"));
  EXPECT_EQ(std::string::npos, page.find(kTableHeading));
  EXPECT_EQ("11111/1", Pending(other.list));
  Grant({"read acl", "approve acl"});
  page = History(other.list, "", "action=Approve+All");
  EXPECT_EQ("", Contains(page, "All List Modifications have been Approved!"));
  EXPECT_EQ("00000/0", Pending(other.list));
  EXPECT_EQ(std::string::npos, page.find(kApproveAllButton));
}

// Approve All approves the changes the page showed: one saved after the page
// was written stays pending, and so does the list.
TEST_F(ACLHistoryApprovalTest, ApproveAllLeavesLaterChangeChild) {
  ListHistory history = FiveChanges();
  std::string page = History(history.list);
  const std::string newest = "<input name='newest' type='hidden' value='" + Row(history.rows[4]) + "' />";
  EXPECT_EQ("", Contains(page, newest));
  AppList list;
  ASSERT_TRUE(Succeeded(list.Load(history.list)));
  FillLetters(list, "e");
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "added e")));
  ASSERT_EQ("111111/1", Pending(history.list));
  page = History(history.list, "", "action=Approve+All&newest=" + Row(history.rows[4]));
  EXPECT_EQ("000001/1", Pending(history.list));
  EXPECT_EQ(std::string::npos, page.find("All List Modifications have been Approved!"));
  EXPECT_EQ("", Contains(page, kApproveAllButton));
  EXPECT_EQ("", Contains(page, kNeedsApprovalIcon));
}

TEST(ACLHistoryApproval, WithApproval) {
  if (getenv("VANTREL_TEST_HISTORY_APPROVAL") != nullptr) GTEST_SKIP();
  for (const char* child : {"ACLHistoryApprovalTest.Child", "ACLHistoryApprovalTest.ApproveAllLeavesLaterChangeChild"}) {
    std::string text;
    EXPECT_TRUE(PassesInOwnProcess("pages_lists_tests", child, "VANTREL_TEST_HISTORY_APPROVAL", "1", text))
        << child << "\n" << text;
  }
}

}  // namespace
