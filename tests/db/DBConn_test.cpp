/*
 * Runs DBConn and PostgresDriver through GoogleTest, for the most part against a live PostgreSQL
 * server. The fixture makes a fresh items table and items_seq for a test and connects mConn; the
 * test then writes or reads through mConn and checks the outcome through Query, a second session
 * that sees committed rows only. That split is what tells stored work from work still pending in a
 * transaction. Helpers build the inputs: flat value lists, byte patterns, Base64 text, and writers
 * that hand a value over in pieces. Some tests change the global configuration or kill the server
 * session on purpose, so the order of steps inside them matters.
 */
#include "db/DBConn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/FieldCrypt.h"
#include "base/cpBuffer.h"
#include "base/cpLogOutput.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "db/DBTransaction.h"
#include "db/PostgresDriver.h"
#include "tests/db/TestDatabase.h"

namespace {

// The same flat list serves for column names, for the values of one row, and for several rows laid
// end to end. An empty list gives an empty array, which the tests pass where a statement binds
// nothing.
cpStringArray Values(std::initializer_list<std::string> texts) {
  cpStringArray values;
  for (const std::string& text : texts) values.PushCopy(text);
  return values;
}

// Holds the connection under test and the table it works on. Checks of mConn's own state, such as
// its locks, prepared statements or uncommitted rows, have to go through mConn; checks of what was
// really committed go through Query.
class DBConnTest : public TestDatabase {
 protected:
  void SetUp() override {
    TestDatabase::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so the failure has to
    // be asked for here. Without this the statements below would run with no database prepared.
    if (HasFatalFailure()) return;
    // Table and sequence are both made anew, so the first inserted row of a test gets id 1 and
    // later tests can name rows by number. The sequence has to be called items_seq: an insert into
    // a table draws its id from the table's name plus "_seq".
    Query("DROP TABLE IF EXISTS items; DROP SEQUENCE IF EXISTS items_seq;"
          "CREATE TABLE items (id integer primary key, mName varchar(256), mValue text, mNumber integer);"
          "CREATE SEQUENCE items_seq");
    ASSERT_TRUE(mConn.Connect().IsOk()) << mConn.ErrorMsg();
  }
  void TearDown() override {
    mConn.Finish();
    TestDatabase::TearDown();
  }

  // Checks with EXPECT because a function that returns a value can't use gtest's ASSERT macros; a
  // failed insert is reported and the test goes on. Outside a transaction the row is committed
  // when this returns, inside one it is pending on mConn.
  int AddItem(const std::string& name, const std::string& value = "v", const std::string& number = "1") {
    int id = 0;
    EXPECT_TRUE(mConn.Insert(id, "items", "mName,mValue,mNumber", Values({name, value, number})).IsOk())
        << mConn.ErrorMsg();
    return id;
  }
  // What another session sees: only committed rows.
  std::string CommittedCount() { return Query("SELECT count(*) FROM items"); }
  // The menu-like select a page repeats, as "name=number,..." in name order.
  std::string Names() {
    // Sorting by id after the name keeps rows with equal names in a fixed order, and the two zeros
    // ask for no limit and no offset. The text of this select is the same at each call, which the
    // tests of prepared statements depend on.
    cpStringTable out;
    EXPECT_TRUE(mConn.Select(out, "items", "mName, mNumber", "", "CASESORT(mName), id", 0, 0).IsOk())
        << mConn.ErrorMsg();
    std::string text;
    for (uint32_t row = 0; row < out.Height(); row++) {
      // Get takes the column first and then the row.
      text += std::string(out.Get(0, row)) + "=" + out.Get(1, row) + ",";
    }
    return text;
  }
  // The view pg_prepared_statements lists only the statements of the session that reads it, so
  // this has to ask through mConn; Query would see its own session. The pattern goes into the
  // condition as it is, so it must hold no quote.
  std::string PreparedCount(const std::string& like) {
    cpStringTable out;
    EXPECT_TRUE(mConn.Select(out, "pg_prepared_statements", "count(*)", "statement LIKE '" + like + "'", "", 0, 0)
                    .IsOk());
    return out.Height() == 1 ? out.Get(0, 0) : "";
  }

  DBConn mConn;
};

// SelectText only builds text and needs no server. A zero count or offset leaves its clause out:
// count 0 with offset 5 gives "OFFSET 5" and no LIMIT. CASESORT(x) turns into LOWER(x), and a lock
// without waiting adds NOWAIT after FOR UPDATE, behind any LIMIT.
TEST(PostgresDriverTest, SelectText) {
  struct Case {
    const char* where;
    const char* order;
    unsigned count;
    unsigned offset;
    bool forUpdate;
    bool wait;
    const char* sql;
  } cases[] = {
      {"", "", 0, 0, false, true, "SELECT id FROM t"},
      {"id='7'", "", 0, 0, false, true, "SELECT id FROM t WHERE id='7'"},
      {"", "id", 10, 20, false, true, "SELECT id FROM t ORDER BY id LIMIT 10 OFFSET 20"},
      {"", "", 0, 5, false, true, "SELECT id FROM t OFFSET 5"},
      {"", "CASESORT(mName), id", 0, 0, false, true, "SELECT id FROM t ORDER BY LOWER(mName), id"},
      {"mDevice='5'", "", 0, 0, true, false, "SELECT id FROM t WHERE mDevice='5' FOR UPDATE NOWAIT"},
      {"", "", 3, 0, true, true, "SELECT id FROM t LIMIT 3 FOR UPDATE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.sql, PostgresDriver::SelectText("t", "id", c.where, c.order, c.count, c.offset, c.forUpdate, c.wait));
  }
}

// A driver that never connected answers every call with its own failure,
// which its caller passes on as it is: no call succeeds unseen.
TEST(PostgresDriverTest, UnconnectedCallsFailWithTheirReason) {
  PostgresDriver driver("/nonexistent", "acl", "acl", "");
  cpStringTable out;
  cpBuffer data;
  // Both numbers start at values the driver would not set, so the zeros expected further down
  // prove that the failing calls wrote to them.
  int id = 7;
  int changed = 3;
  // This writer succeeds on its own, so a failure of the two calls that take it can only come from
  // the driver.
  const DataWriter nothing = [](DataStream&) { return Result::Ok(); };
  const struct {
    const char* call;
    std::function<Result()> run;
  } cases[] = {
      {"Select", [&] { return driver.Select(out, "t", "id", "", Values({}), "", 0, 0, false, true); }},
      {"SelectWithData", [&] { return driver.SelectWithData(out, data, "t", "id", "v", "", false, true); }},
      {"RunCommand", [&] { return driver.RunCommand("DELETE FROM t"); }},
      {"Insert", [&] { return driver.Insert(id, "t", "a", Values({"1"})); }},
      {"Update", [&] { return driver.Update("t", "a", Values({"1"}), "", changed); }},
      {"UpdateData", [&] { return driver.UpdateData("t", "v", nothing, ""); }},
      {"InsertWithData", [&] { return driver.InsertWithData(id, "t", "a", Values({"1"}), "v", nothing); }},
      {"Commit", [&] { return driver.Commit(); }},
      {"Rollback", [&] { return driver.Rollback(); }},
      {"DropTable", [&] { return driver.DropTable("t"); }},
  };
  for (const auto& c : cases) {
    Result result = c.run();
    EXPECT_EQ(Result::Code::kFailed, result.GetCode()) << c.call;
    EXPECT_NE(std::string::npos, result.Message().find("Not connected to the database")) << c.call << ": "
                                                                                          << result.Message();
  }
  EXPECT_EQ(0, id) << "no id is drawn without a server";
  EXPECT_EQ(0, changed) << "no row is changed without a server";
  // HasColumn answers with a plain bool and can't pass on a reason, so a missing connection looks
  // the same as a missing column.
  EXPECT_FALSE(driver.HasColumn("t", "id"));
  // The address starts with a slash, which the PostgreSQL client library takes as a socket folder;
  // the refusal names that path, so a wrong setting can be found from the message.
  Result refused = driver.Connect();
  EXPECT_FALSE(refused.IsOk());
  EXPECT_NE(std::string::npos, refused.Message().find("/nonexistent")) << refused.Message();
}

// Forty rows go in as one flat list, odd numbers named "b1", "b3" and even ones "B2", "B4". Count
// 10 with offset 20 skips numbers 1 to 20 and returns 21 to 30; swapped arguments would return 20
// rows from 11 on. The second select sorts b3, B2, b1 downwards, where a sort by character code
// would part the capital from the small letters.
TEST_F(DBConnTest, SelectPagesCountBeforeOffsetAndSortsWithoutCase) {
  cpStringArray values;
  for (int i = 1; i <= 40; i++) {
    values.PushCopy(i % 2 ? "b" + std::to_string(i) : "B" + std::to_string(i));
    values.PushCopy(std::to_string(i));
  }
  cpStringArray columns = Values({"mName", "mNumber"});
  ASSERT_TRUE(mConn.InsertMultiple("items", columns, values).IsOk()) << mConn.ErrorMsg();
  cpStringTable out;
  ASSERT_TRUE(mConn.Select(out, "items", "mNumber, mName", "", "mNumber", 10, 20).IsOk());
  ASSERT_EQ(2u, out.Width());
  ASSERT_EQ(10u, out.Height());
  for (unsigned row = 0; row < 10; row++) EXPECT_EQ(static_cast<int>(21 + row), out.toi(0, row));
  ASSERT_TRUE(mConn.Select(out, "items", "mName", "mNumber < 4", "CASESORT(mName) DESC", 0, 0).IsOk());
  ASSERT_EQ(3u, out.Height());
  EXPECT_STREQ("b3", out.Get(0, 0));
  EXPECT_STREQ("B2", out.Get(0, 1));
  EXPECT_STREQ("b1", out.Get(0, 2));
}

TEST_F(DBConnTest, UpdateAndDeleteAddressTheRightRows) {
  // The ids run from 1 to 8, so the row named "n6" is the one with id 7. The blanks around the
  // column names in the update are there to show that they do no harm.
  for (int i = 0; i < 8; i++) AddItem("n" + std::to_string(i));
  ASSERT_TRUE(mConn.Update("items", " mName , mNumber", Values({"seven", "77"}), 7).IsOk()) << mConn.ErrorMsg();
  ASSERT_TRUE(mConn.UpdateValue("items", "mValue", "changed", 7).IsOk());
  EXPECT_EQ("seven|77|changed", Query("SELECT mName||'|'||mNumber||'|'||mValue FROM items WHERE id=7"));
  EXPECT_EQ("1", Query("SELECT count(*) FROM items WHERE mName='seven'"));

  // This is the ninth row. The three deletes take it, then id 3, then the row numbered 77, which
  // leaves 9 - 3 = 6. The quote in the name would end the literal early if Delete put it into the
  // statement unescaped.
  AddItem("a'b");
  ASSERT_TRUE(mConn.Delete("items", "mName", std::string("a'b")).IsOk()) << mConn.ErrorMsg();
  EXPECT_EQ("0", Query("SELECT count(*) FROM items WHERE mName='a''b'"));
  ASSERT_TRUE(mConn.Delete("items", "id", 3).IsOk());
  ASSERT_TRUE(mConn.DeleteWhere("items", "mNumber='77'").IsOk());
  EXPECT_EQ("6", CommittedCount());
}

// An update tells how many rows it changed: none for a row deleted since it
// was read, which the statement alone reports as done.
TEST_F(DBConnTest, UpdateCountsTheRowsItChanged) {
  for (int i = 0; i < 4; i++) AddItem("n" + std::to_string(i));
  ASSERT_TRUE(mConn.Delete("items", "id", 2).IsOk());
  // With id 2 deleted the rows 1, 3 and 4 remain, so "id>2" changes two. An update that matches no
  // row still succeeds, and only the count tells a caller that the row is gone.
  const struct {
    const char* where;
    int changed;
  } cases[] = {{"id=1", 1}, {"id=2", 0}, {"id>2", 2}, {"id=99", 0}};
  for (const auto& c : cases) {
    int changed = -1;
    ASSERT_TRUE(mConn.Update("items", "mNumber", Values({"5"}), c.where, changed).IsOk()) << mConn.ErrorMsg();
    EXPECT_EQ(c.changed, changed) << c.where;
  }
  int changed = -1;
  // The text "x" can't be an integer, so the server refuses the statement. The count is set to 0
  // even then, and a caller that looks only at the count doesn't read an old value.
  EXPECT_FALSE(mConn.Update("items", "mNumber", Values({"x"}), "id=1", changed).IsOk());
  EXPECT_EQ(0, changed) << "a failed statement changed nothing";
}

TEST_F(DBConnTest, FailedWritesReportAndRollBack) {
  int id = -5;
  Result failed = mConn.Insert(id, "items", "mNoSuchColumn", Values({"x"}));
  EXPECT_EQ(Result::Code::kFailed, failed.GetCode());
  EXPECT_GT(id, 0) << "the drawn id is set before the statement runs";
  // The server folds unquoted names to lower case, which is why mNoSuchColumn comes back as
  // "mnosuchcolumn".
  EXPECT_EQ("Insert failed: column \"mnosuchcolumn\" of relation \"items\" does not exist", failed.Message());
  EXPECT_EQ(failed.Message(), mConn.ErrorMsg()) << "the last failure stays for later reports";
  EXPECT_EQ(0, mConn.Depth());

  // Without a sequence no INSERT is sent.
  EXPECT_EQ("Insert failed: relation \"nothing_seq\" does not exist",
            mConn.Insert(id, "nothing", "mName", Values({"x"})).Message());
  // When the sequence itself is missing there is no id to draw and the caller gets 0, unlike the
  // failure above, where the id was drawn before the INSERT was refused.
  EXPECT_EQ(0, id);

  // The calls run here, in the order they are listed, while the array is being filled. By the time
  // of the loop ErrorMsg holds only the latest failure, so each message is read from its own
  // Result. RunCommand adds no prefix, while the other calls put "Insert failed: ", "Update
  // failed: " or "Delete failed: " in front.
  const struct {
    Result result;
    const char* message;
  } cases[] = {
      {mConn.Insert("items", "id,mNumber", Values({"1", "not a number"})),
       "Insert failed: invalid input syntax for type integer: \"not a number\""},
      {mConn.Update("items", "mNumber", Values({"x"}), "id='1'"),
       "Update failed: invalid input syntax for type integer: \"x\""},
      {mConn.Update("items", "mName,mNumber", Values({"only one"}), 1), "Update failed: more fields than values"},
      {mConn.DeleteWhere("nothing", "id='1'"), "Delete failed: relation \"nothing\" does not exist"},
      {mConn.RunCommand("drop table nothing"), "table \"nothing\" does not exist"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.result.IsOk()) << c.message;
    EXPECT_EQ(c.message, c.result.Message());
  }

  // Nothing was left open: the next write commits on its own.
  AddItem("after");
  EXPECT_EQ("1", CommittedCount());
}

TEST_F(DBConnTest, NestedTransactionsCommitOnceAtTheOutermostEnd) {
  // Ending a transaction when none is open succeeds and leaves the depth at 0 rather than sending
  // it below.
  EXPECT_TRUE(mConn.Commit().IsOk());
  EXPECT_TRUE(mConn.Rollback().IsOk());
  EXPECT_EQ(0, mConn.Depth());

  ASSERT_TRUE(mConn.Begin().IsOk());
  AddItem("outer");
  ASSERT_TRUE(mConn.Begin().IsOk());
  AddItem("inner");
  // The inner End only lowers the depth from 2 to 1 and nothing reaches the server as a commit
  // yet: the other session still counts 0 rows. The outer End takes the depth to 0 and commits
  // both rows at once.
  EXPECT_TRUE(mConn.End(true).IsOk());
  EXPECT_EQ(1, mConn.Depth());
  EXPECT_EQ("0", CommittedCount());
  EXPECT_TRUE(mConn.End(true).IsOk());
  EXPECT_EQ(0, mConn.Depth());
  EXPECT_EQ("2", CommittedCount());

  ASSERT_TRUE(mConn.Begin().IsOk());
  AddItem("dropped");
  EXPECT_TRUE(mConn.End(false).IsOk());
  EXPECT_EQ("2", CommittedCount());
}

TEST_F(DBConnTest, InnerRollbackMakesTheOuterEndRollBack) {
  ASSERT_TRUE(mConn.Begin().IsOk());
  ASSERT_TRUE(mConn.Begin().IsOk());
  AddItem("abandoned");
  // At depth 2 a rollback closes one level and marks the whole transaction as lost. The outer
  // End(true) must then report a failure, otherwise its caller would believe that the abandoned
  // work had been saved.
  EXPECT_TRUE(mConn.Rollback().IsOk());
  EXPECT_EQ(1, mConn.Depth());
  EXPECT_EQ("Transaction rolled back: an inner part of it was rolled back", mConn.End(true).Message());
  EXPECT_EQ(0, mConn.Depth());
  EXPECT_EQ("0", CommittedCount());

  // The next transaction is not doomed.
  ASSERT_TRUE(mConn.Begin().IsOk());
  AddItem("kept");
  EXPECT_TRUE(mConn.End(true).IsOk());
  EXPECT_EQ("1", CommittedCount());
}

// PostgreSQL refuses all further statements of a transaction after one has failed, until it is
// rolled back at least in part. The connection therefore has to confine a failure to the statement
// that caused it; otherwise the second AddItem and the final End would fail too. A failing select
// needs the same care as a failing insert.
TEST_F(DBConnTest, AFailedStatementUndoesOnlyItselfInsideATransaction) {
  ASSERT_TRUE(mConn.Begin().IsOk());
  AddItem("first");
  int id = 0;
  EXPECT_FALSE(mConn.Insert(id, "items", "mNumber", Values({"bad"})).IsOk());
  cpStringTable out;
  EXPECT_FALSE(mConn.Select(out, "nothing", "id", "", "", 0, 0).IsOk());
  AddItem("second");
  EXPECT_TRUE(mConn.End(true).IsOk()) << mConn.ErrorMsg();
  EXPECT_EQ("2", CommittedCount());
}

TEST_F(DBConnTest, PlainSelectsLeaveNoTransactionOpen) {
  // The select below joins items with a one-row subquery, so it gives back no process id unless
  // items holds a row.
  AddItem("one");
  cpStringTable out;
  ASSERT_TRUE(mConn.Select(out, "items, (SELECT pg_backend_pid()) AS b", "pg_backend_pid", "", "", 0, 0).IsOk());
  std::string state = "SELECT state FROM pg_stat_activity WHERE pid = " + std::string(out.Get(0, 0));
  EXPECT_EQ("idle", Query(state));
  // The lock setting stays in force for later selects until it is switched off. A lock lasts only
  // as long as its transaction, so such a select has to leave one open even though the depth is
  // still 0. The Begin and Rollback further down then end that open transaction.
  mConn.SetForUpdate(true, true);
  ASSERT_TRUE(mConn.Select(out, "items", "id", "", "", 0, 0).IsOk());
  EXPECT_EQ("idle in transaction", Query(state)) << "a row lock holds until the transaction ends";
  mConn.SetForUpdate(false, true);
  ASSERT_TRUE(mConn.Begin().IsOk());
  EXPECT_TRUE(mConn.Rollback().IsOk());
  EXPECT_EQ("idle", Query(state));
}

TEST_F(DBConnTest, InsertMultipleTakesWholeRowsOnly) {
  cpStringArray columns = Values({"mName", "mNumber"});
  // Five values for two columns make two whole rows; the fifth, "c", is dropped and the call still
  // succeeds. An empty value list is fine as well, but an empty column list is refused, since no
  // row length can be worked out from it.
  ASSERT_TRUE(mConn.InsertMultiple("items", columns, Values({"a", "1", "b", "2", "c"})).IsOk());
  EXPECT_EQ("2", CommittedCount());
  EXPECT_EQ("a1,b2", Query("SELECT string_agg(mName||mNumber, ',' ORDER BY id) FROM items"));
  EXPECT_TRUE(mConn.InsertMultiple("items", columns, Values({})).IsOk());
  EXPECT_FALSE(mConn.InsertMultiple("items", Values({}), Values({"a"})).IsOk());
  // The row c/3 goes in, d/x fails on the integer column, and e/5 is not tried any more. That
  // makes 2 + 1 = 3 rows; a call that went on after the failure would leave 4.
  EXPECT_FALSE(mConn.InsertMultiple("items", columns, Values({"c", "3", "d", "x", "e", "5"})).IsOk());
  EXPECT_EQ("3", CommittedCount()) << "rows before the failed one stay";
}

TEST_F(DBConnTest, ValuesAreStoredLiterally) {
  std::string big(1 << 20, 'x');
  // Putting a varying letter at every 997th place keeps the megabyte from being one uniform run,
  // so a piece lost or moved on the way changes the text.
  for (size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
  const std::string values[] = {
      big,
      "it's a \\'quoted\\' \\\\ value\"",
      "'; drop table lists; --",
      "$1 ?, :1 %s \\x00 E'\\n'",
      std::string(1000, 'q'),
      std::string(1001, 'r'),
  };
  for (const std::string& value : values) {
    int id = AddItem("name", value);
    std::string stored;
    ASSERT_TRUE(mConn.LookupValue("items", "mValue", "id='" + std::to_string(id) + "'", stored).IsOk());
    EXPECT_EQ(value.size(), stored.size());
    // Compared with EXPECT_TRUE so that a mismatch prints the first 80 characters and not the
    // whole megabyte twice.
    EXPECT_TRUE(value == stored) << value.substr(0, 80);
    // Escaped into a where clause, the same text finds its row.
    int found = 0;
    ASSERT_TRUE(mConn.LookupValue("items", "id", std::string("mValue='") + EscapeField(value) + "'", found).IsOk());
    EXPECT_EQ(id, found);
    // The name column takes at most 256 characters, so the value is cut to 200 before it goes
    // there. It still passes through the same path for bound values.
    ASSERT_TRUE(mConn.UpdateValue("items", "mName", value.substr(0, 200), id).IsOk());
    ASSERT_TRUE(mConn.LookupValue("items", "mName", "id='" + std::to_string(id) + "'", stored).IsOk());
    EXPECT_EQ(value.substr(0, 200), stored);
  }
  EXPECT_EQ(std::to_string(sizeof(values) / sizeof(values[0])), CommittedCount());
}

// Escaped conditions double quotes only; a server or database that reads
// backslashes as escapes by default must not change what they match.
TEST_F(DBConnTest, EscapedConditionsHoldWhereTheServerDefaultsToBackslashEscapes) {
  // A setting made on a database reaches only sessions that start afterwards. mConn keeps the old
  // setting, and the check needs the new connection made below.
  ASSERT_TRUE(AdminQuery("postgres", "ALTER DATABASE " + sName + " SET standard_conforming_strings = off"));
  // The value reads a\' OR 'x'='x. Escaping doubles its quotes and leaves the backslash alone, so
  // a session that took \' as an escaped quote would end the literal in the wrong place. Exactly
  // one row, the right one, must match.
  const std::string value = "a\\' OR 'x'='x";
  int id = AddItem("name", value);
  AddItem("other");
  DBConn fresh;
  ASSERT_TRUE(fresh.Connect().IsOk()) << fresh.ErrorMsg();
  cpStringTable rows;
  ASSERT_TRUE(fresh.Select(rows, "items", "id", std::string("mValue='") + EscapeField(value) + "'", "", 0, 0).IsOk())
      << fresh.ErrorMsg();
  ASSERT_EQ(1u, rows.Height());
  EXPECT_EQ(std::to_string(id), rows.Get(0, 0));
  fresh.Finish();
  // Taken back so that sessions started later on this database don't inherit it.
  EXPECT_TRUE(AdminQuery("postgres", "ALTER DATABASE " + sName + " RESET standard_conforming_strings"));
}

TEST_F(DBConnTest, EmptyValuesAreNullAndReadBackEmpty) {
  // The server would refuse an empty text for the integer column, so the insert can only succeed
  // because empty values are sent as NULL. Reading turns NULL into an empty text again, which
  // means a caller can't tell the two apart.
  int id = AddItem("", "", "");
  EXPECT_EQ("t", Query("SELECT mName IS NULL AND mNumber IS NULL FROM items WHERE id=" + std::to_string(id)));
  std::string first = "unset";
  std::string second = "unset";
  ASSERT_TRUE(
      mConn.Lookup2Values("items", "mName", "mNumber", "id='" + std::to_string(id) + "'", first, second).IsOk());
  EXPECT_EQ("", first);
  EXPECT_EQ("", second);
}

TEST_F(DBConnTest, Lookups) {
  AddItem("one", "t", "10");
  AddItem("two", "TRUE", "20");
  AddItem("three", "yes", "30");
  cpStringTable row;
  ASSERT_TRUE(mConn.SelectRow(row, "items", "mName, mNumber", "mNumber > '5'").IsOk());
  // All three rows satisfy the condition, yet the table comes back with the size of a single row
  // of two columns.
  EXPECT_EQ(2u, row.size());
  ASSERT_FALSE(mConn.SelectRow(row, "items", "mMissing", "").IsOk());
  // A missing row is an ordinary answer with its own code. The message of the real failure just
  // before it has to remain, because later reports still use it.
  const std::string before = mConn.ErrorMsg();
  EXPECT_EQ(Result::Code::kNotFound, mConn.SelectRow(row, "items", "mName", "mNumber > '99'").GetCode());
  EXPECT_EQ(before, mConn.ErrorMsg()) << "no row is no failure of the server";

  int count = -1;
  ASSERT_TRUE(mConn.RowCount("items", "mNumber >= '20'", count).IsOk());
  EXPECT_EQ(2, count);
  // Bound values are compared as they are: a quote is part of the text.
  const struct {
    const char* name;
    int count;
  } bound[] = {{"two", 1}, {"o'neil", 0}, {"x' OR 'a'='a", 0}};
  for (const auto& c : bound) {
    ASSERT_TRUE(mConn.RowCount("items", "mName=$1 AND mNumber >= $2", Values({c.name, "20"}), count).IsOk()) << c.name;
    EXPECT_EQ(c.count, count) << c.name;
  }
  int number = -1;
  EXPECT_EQ(Result::Code::kNotFound, mConn.LookupValue("items", "mNumber", "mName='none'", number).GetCode());
  // The two lookups differ when no row is found: LookupValue resets its number to 0, while
  // Lookup2Values leaves both of its targets as they were, here -1 and -2. A caller of the second
  // one must check the result before using them.
  EXPECT_EQ(0, number);
  int first = -1;
  int second = -2;
  EXPECT_FALSE(mConn.Lookup2Values("items", "mNumber", "id", "mName='none'", first, second).IsOk());
  EXPECT_EQ(-1, first);
  EXPECT_EQ(-2, second);
  ASSERT_TRUE(mConn.Lookup2Values("items", "mNumber", "id", "mName='two'", first, second).IsOk());
  EXPECT_EQ(20, first);
  EXPECT_EQ(2, second);

  struct Case {
    const char* name;
    bool value;
  } cases[] = {{"one", true}, {"two", true}, {"three", false}};
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a lookup that left it untouched would fail.
    // "t" and "TRUE" read as true, "yes" does not.
    bool value = !c.value;
    EXPECT_TRUE(mConn.LookupValue("items", "mValue", std::string("mName='") + c.name + "'", value).IsOk());
    EXPECT_EQ(c.value, value) << c.name;
  }
  EXPECT_TRUE(mConn.HasColumn("items", "mValue"));
  EXPECT_FALSE(mConn.HasColumn("items", "mMissing"));
}

TEST_F(DBConnTest, ConnectsOnceAndReportsTheServersRefusal) {
  cpStringTable out;
  // The server's process id identifies the session: the same number after a second Connect proves
  // that the open session was kept and not replaced.
  ASSERT_TRUE(mConn.Select(out, "(SELECT pg_backend_pid()) AS p", "*", "", "", 0, 0).IsOk());
  std::string before = out.Get(0, 0);
  ASSERT_TRUE(mConn.Connect().IsOk());
  ASSERT_TRUE(mConn.Select(out, "(SELECT pg_backend_pid()) AS p", "*", "", "", 0, 0).IsOk());
  EXPECT_EQ(before, out.Get(0, 0));

  // The configuration is read when a connection is made, so the cases below each change it first
  // and then use a new DBConn. mConn, already connected, plays no part in them.
  PointConfigAt(sName, "wrong password");
  DBConn refused;
  std::string reason = refused.Connect().Message();
  EXPECT_NE(std::string::npos, reason.find("password authentication failed")) << reason;

  gConfig.SetConfigValue("DatabaseAddress", "127.0.0.1:1");
  DBConn elsewhere;
  reason = elsewhere.Connect().Message();
  EXPECT_NE(std::string::npos, reason.find("\"127.0.0.1\", port 1 failed")) << reason;

  gConfig.SetConfigValue("DatabaseType", "oracle");
  DBConn unknown;
  EXPECT_EQ("Could not load database driver: unknown DatabaseType oracle", unknown.Connect().Message());
  // The type name is accepted with a capital letter, and Init succeeds without a call to Connect.
  gConfig.SetConfigValue("DatabaseType", "Postgres");
  DBConn named;
  EXPECT_TRUE(named.Init().IsOk());
  EXPECT_EQ(0, DBConn::GetDatabaseType());
  EXPECT_FALSE(named.DatabaseType());
}

// A socket folder may carry the port of a local server off the usual one;
// anything after its last colon that is not a number is part of the path.
TEST_F(DBConnTest, SocketFolderAddressesMayNameThePort) {
  const struct {
    std::string suffix;
    bool connects;
  } cases[] = {{"", true}, {":5432", true}, {":5433", false}, {":", false}, {":54x", false}};
  for (const auto& c : cases) {
    // Sets the working configuration again in each round and then replaces only the address. With
    // ":5433" the folder is right but holds no socket for that port, while ":" and ":54x" stay
    // part of the folder name and lead to a path that isn't there.
    PointConfigAt(sName, sCluster.password);
    gConfig.SetConfigValue("DatabaseAddress", (sCluster.host + c.suffix).c_str());
    DBConn conn;
    EXPECT_EQ(c.connects, conn.Connect().IsOk()) << c.suffix << ": " << conn.ErrorMsg();
    if (c.suffix == ":5433") { EXPECT_NE(std::string::npos, conn.ErrorMsg().find(".s.PGSQL.5433")) << conn.ErrorMsg(); }
  }
}

TEST_F(DBConnTest, DebugLogsShowStatementsWithoutValues) {
  cpLogCaptureStart(1 << 20);
  // All the values that must stay out of the log contain the same marker text, so one search at
  // the end covers the successful statements and the failed ones alike. Column names and the
  // placeholders $1 to $4 may appear.
  int id = AddItem("router-7", "enable s3cret-pass", "42");
  ASSERT_TRUE(mConn.Update("items", "mValue, mName", Values({"n3w-s3cret", "x'y"}), id).IsOk());
  int missing = 0;
  EXPECT_FALSE(mConn.Insert(missing, "items", "mNoSuchColumn", Values({"failed-s3cret"})).IsOk());
  EXPECT_FALSE(mConn.Update("items", "mNoSuchColumn", Values({"bad-s3cret"}), id).IsOk());
  std::string log = cpLogCaptureString();
  cpLogCaptureStop();
  EXPECT_NE(std::string::npos, log.find("query = INSERT INTO items (id,mName,mValue,mNumber) VALUES ($1,$2,$3,$4)"))
      << log;
  EXPECT_NE(std::string::npos, log.find("Update Failed: UPDATE items SET mNoSuchColumn=$1 WHERE id='")) << log;
  EXPECT_EQ(std::string::npos, log.find("s3cret")) << log;
}

TEST(DBConnDataTest, EscapeDataRoundTripsBinary) {
  unsigned char bytes[256];
  for (int i = 0; i < 256; i++) bytes[i] = static_cast<unsigned char>(255 - i);
  cpBuffer in(bytes, sizeof(bytes));
  cpBuffer text;
  ASSERT_TRUE(DBConn::EscapeData(text, in).IsOk());
  // Base64 turns each started group of three bytes into four characters: 256 bytes make 86 groups,
  // so 344 characters. The text must hold no line break and no quote.
  EXPECT_EQ(344u, text.length());
  EXPECT_EQ(nullptr, strpbrk(text.c_str(), "\r\n'"));
  cpBuffer out;
  ASSERT_TRUE(DBConn::UnescapeData(out, text.c_str()).IsOk());
  EXPECT_TRUE(in == out);
}

// Bytes of the given length that repeat only every 251, so a piece out of
// place shows.
cpBuffer Bytes(uint32_t length) {
  cpBuffer bytes;
  EXPECT_TRUE(bytes.SetSize(length));
  // 251 is prime and divides no piece size made of threes and twos. With pieces of 49152 bytes the
  // second one starts at value 49152 % 251 = 207 and not at 0, so swapped pieces don't look alike.
  for (uint32_t i = 0; i < length; i++) bytes[static_cast<int>(i)] = static_cast<unsigned char>(i % 251);
  return bytes;
}

std::string Base64(const cpBuffer& bytes) {
  cpBuffer text;
  // No bytes give an empty text without calling EscapeData at all.
  EXPECT_TRUE(bytes.length() == 0 || DBConn::EscapeData(text, bytes).IsOk());
  return std::string(text.c_str(), text.length());
}

// The value read in pieces is what reading the whole text and decoding it
// gives, at the edges of a piece, for no value, and for texts with
// whitespace, padding or other characters inside, also where a group runs
// across two pieces; the fields beside it are Select's.
TEST_F(DBConnTest, SelectWithDataDecodesAsTheWholeTextDoes) {
  const uint32_t piece = PostgresDriver::kDataPiece;
  std::vector<std::string> cases;
  for (uint32_t length : {0u, 1u, 2u, 3u, piece - 1, piece, piece + 1, 2 * piece + 5})
    cases.push_back(Base64(Bytes(length)));
  for (const char* odd :
       {"YQ", "Y Q=\n=", "@@@", "YWJj\nZGVm", "YWJj\tZGVm", "YQ==YQ==", "YWJj\r\n", "YWJ=YQ==", "YWJjZGVm    "})
    cases.push_back(odd);
  for (const char* across : {"YW\nJ", "Y=\n", "YQ= "})
    cases.push_back(Base64(Bytes(piece - 2)).insert(piece - 2, across));
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 16) + " (" + std::to_string(text.size()) + " characters)");
    int id = AddItem("it's", text, "-7");
    cpStringTable whole;
    ASSERT_TRUE(mConn.Select(whole, "items", "mName,mNumber,mValue", "id=" + std::to_string(id), "", 0, 0).IsOk());
    // The expected bytes come from decoding the whole text, not from a list written here. What the
    // odd texts decode to is left to UnescapeData; the reading in pieces only has to agree with
    // it.
    cpBuffer expected;
    ASSERT_TRUE(DBConn::UnescapeData(expected, whole.Get(2, 0)).IsOk());
    cpStringTable fields;
    cpBuffer data;
    cpLogCaptureStart(1 << 16);
    ASSERT_TRUE(mConn.SelectWithData(fields, data, "items", "mName, mNumber", "mValue", "id=" + std::to_string(id)).IsOk())
        << mConn.ErrorMsg();
    // If the value had been read whole after all, the comparison below would prove nothing about
    // the pieces, so the log must not mention it.
    EXPECT_EQ(std::string::npos, cpLogCaptureString().find("Reading mValue whole"));
    cpLogCaptureStop();
    ASSERT_EQ(1u, fields.Height());
    EXPECT_STREQ("it's", fields.Get(0, 0));
    EXPECT_STREQ("-7", fields.Get(1, 0));
    EXPECT_TRUE(expected == data) << expected.length() << " bytes expected, " << data.length() << " read";
  }
  cpStringTable none;
  cpBuffer data;
  // No matching row counts as success with an empty table, so callers have to look at Height. A
  // column that doesn't exist still fails, even though no row would have matched.
  EXPECT_TRUE(mConn.SelectWithData(none, data, "items", "mName", "mValue", "id=-1").IsOk()) << mConn.ErrorMsg();
  EXPECT_EQ(0u, none.Height());
  EXPECT_FALSE(mConn.SelectWithData(none, data, "items", "mName", "mNoSuchColumn", "id=-1").IsOk());
  EXPECT_NE(std::string::npos, mConn.ErrorMsg().find("mnosuchcolumn")) << mConn.ErrorMsg();
}

// The text stored in pieces is the Base64 text of the whole, at the edges of
// a piece and for no bytes (NULL); a failure inside a transaction undoes
// only itself, and a rollback takes the new value back.
TEST_F(DBConnTest, UpdateDataStoresTheWholeText) {
  // 49152 bytes are a multiple of three and become exactly 65536 characters without padding. One
  // byte less or more puts the padding or a new group right at the edge.
  const uint32_t piece = 3 * 16384;
  int id = AddItem("data");
  // The same row is overwritten each time, so the long values also check that nothing of the
  // previous one is left. The zero comes last and has to replace five million bytes with NULL.
  for (uint32_t length : {1u, 2u, 3u, piece - 1, piece, piece + 1, 2 * piece + 2, 1500000u, 5000005u, 0u}) {
    SCOPED_TRACE(length);
    ASSERT_TRUE(mConn.UpdateData("items", "mValue", Bytes(length), id).IsOk()) << mConn.ErrorMsg();
    EXPECT_TRUE(Base64(Bytes(length)) == Query("SELECT mValue FROM items WHERE id=" + std::to_string(id)));
    EXPECT_EQ(length == 0 ? "t" : "f", Query("SELECT mValue IS NULL FROM items WHERE id=" + std::to_string(id)));
  }
  ASSERT_TRUE(mConn.UpdateData("items", "mValue", Bytes(5), id).IsOk());
  ASSERT_TRUE(mConn.Begin().IsOk());
  EXPECT_FALSE(mConn.UpdateData("items", "mNoSuchColumn", Bytes(5), id).IsOk());
  EXPECT_NE(std::string::npos, mConn.ErrorMsg().find("Update failed: ")) << mConn.ErrorMsg();
  EXPECT_TRUE(mConn.UpdateData("items", "mValue", Bytes(7), id).IsOk()) << mConn.ErrorMsg();
  cpStringTable fields;
  cpBuffer data;
  // Read through mConn, since the seven new bytes are not committed and only this session can see
  // them. After the rollback the other session finds the five bytes from before the transaction.
  ASSERT_TRUE(mConn.SelectWithData(fields, data, "items", "mName", "mValue", "id=" + std::to_string(id)).IsOk());
  EXPECT_TRUE(Bytes(7) == data);
  ASSERT_TRUE(mConn.Rollback().IsOk());
  EXPECT_EQ(Base64(Bytes(5)), Query("SELECT mValue FROM items WHERE id=" + std::to_string(id)));
}

// Inside a transaction, a read the server refuses to decode leaves the
// transaction usable, and a locking read holds the row until the end.
TEST_F(DBConnTest, SelectWithDataKeepsTheTransactionAndItsLock) {
  // "YQ" lacks its padding, which the server's own Base64 decoding refuses, though the value still
  // has to read as "a".
  int id = AddItem("locked", "YQ");
  ASSERT_TRUE(mConn.Begin().IsOk());
  mConn.SetForUpdate(true, true);
  cpStringTable fields;
  cpBuffer data;
  EXPECT_TRUE(mConn.SelectWithData(fields, data, "items", "mName", "mValue", "id=" + std::to_string(id)).IsOk())
      << mConn.ErrorMsg();
  mConn.SetForUpdate(false, true);
  EXPECT_EQ("a", std::string(data.c_str(), data.length()));
  std::string error;
  // NOWAIT makes the second session fail at once. A plain FOR UPDATE would wait for a lock that
  // this same test only gives up further down, and it would hang.
  EXPECT_FALSE(AdminQuery(sName, "SELECT id FROM items WHERE id=" + std::to_string(id) + " FOR UPDATE NOWAIT",
                          nullptr, &error));
  AddItem("after");
  ASSERT_TRUE(mConn.Commit().IsOk()) << mConn.ErrorMsg();
  EXPECT_EQ("2", CommittedCount());
}

TEST_F(DBConnTest, RepeatedStatementsArePreparedOnceAndSeeNewRows) {
  AddItem("b", "v", "2");
  EXPECT_EQ("b=2,", Names());
  AddItem("A", "v", "1");
  EXPECT_EQ("A=1,b=2,", Names());
  AddItem("c", "v", "3");
  EXPECT_EQ("A=1,b=2,c=3,", Names());
  // The select ran three times with one text and the inserts differ only in their bound values, so
  // each counts as one statement. The counting select starts with "SELECT count(*)" and doesn't
  // match either pattern.
  EXPECT_EQ("1", PreparedCount("SELECT mName, mNumber FROM items%"));
  EXPECT_EQ("1", PreparedCount("INSERT INTO items%")) << "inserts repeat with other values";
}

// What may happen to a prepared statement between two pages; each time the
// same select answers the current rows, inside a transaction that still
// commits afterwards.
TEST_F(DBConnTest, StatementsSurviveWhatHappensToTheSession) {
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* names;
  } cases[] = {
      {"the transaction that prepared it rolled back",
       [&] {
         ASSERT_TRUE(mConn.Begin().IsOk());
         EXPECT_EQ("a=1,", Names());
         EXPECT_TRUE(mConn.Rollback().IsOk());
       },
       "a=1,"},
      {"the session dropped its statements, as a pooler's reset does",
       [&] { ASSERT_TRUE(mConn.RunCommand("DEALLOCATE ALL").IsOk()) << mConn.ErrorMsg(); }, "a=1,"},
      {"a column changed its type", [&] { Query("ALTER TABLE items ALTER COLUMN mNumber TYPE varchar(10)"); }, "a=1,"},
      {"the table was made anew",
       [&] {
         Query("DROP TABLE items;"
               "CREATE TABLE items (id integer primary key, mNumber bigint, mName text, mValue text);"
               "INSERT INTO items VALUES (7, 5, 'a')");
       },
       "a=5,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Id 7 keeps clear of the sequence, which gives one id per round and so reaches only 4. The
    // changes made through Query need mConn to hold no open transaction, or ALTER TABLE and DROP
    // TABLE would wait for its locks.
    Query("DELETE FROM items; INSERT INTO items (id, mName, mNumber) VALUES (7, 'a', 1)");
    EXPECT_EQ("a=1,", Names());
    EXPECT_EQ("a=1,", Names());
    c.change();
    // The changed statement is met inside a transaction on purpose: there a refusal by the server
    // would spoil everything after it unless the connection recovers from it before it tries
    // again.
    ASSERT_TRUE(mConn.Begin().IsOk());
    AddItem("z", "v", "9");
    EXPECT_EQ(std::string(c.names) + "z=9,", Names());
    EXPECT_TRUE(mConn.End(true).IsOk()) << mConn.ErrorMsg();
    EXPECT_EQ("2", CommittedCount());
  }
}

TEST_F(DBConnTest, AFailingStatementStaysAFailureAndLeavesTheTransactionUsable) {
  cpStringTable out;
  ASSERT_TRUE(mConn.Begin().IsOk());
  // Repeated so that the same failing text is met again after its first failure. Each round must
  // give the server's reason anew and still let the insert after it succeed.
  for (int i = 0; i < 3; i++) {
    EXPECT_FALSE(mConn.Select(out, "nothing", "id", "", "", 0, 0).IsOk());
    EXPECT_NE(std::string::npos, mConn.ErrorMsg().find("nothing")) << mConn.ErrorMsg();
    AddItem("n" + std::to_string(i));
  }
  EXPECT_TRUE(mConn.End(true).IsOk()) << mConn.ErrorMsg();
  EXPECT_EQ("3", CommittedCount());
}


// The scoped guard: committed work stays, anything else is rolled back when
// the guard ends or leaves its scope, and inner guards share the outermost
// transaction.
TEST_F(DBConnTest, TransactionGuardsRollBackUnlessCommitted) {
  {
    DBTransaction kept(mConn);
    ASSERT_TRUE(kept.Begun());
    AddItem("kept");
    EXPECT_TRUE(kept.Commit().IsOk()) << mConn.ErrorMsg();
  }
  {
    // Goes out of scope without Commit, so the end of the guard rolls the row back and brings the
    // depth to 0.
    DBTransaction left(mConn);
    AddItem("left without a commit");
  }
  EXPECT_EQ(0, mConn.Depth());
  EXPECT_EQ("1", CommittedCount());
  {
    DBTransaction outer(mConn);
    AddItem("outer");
    {
      DBTransaction inner(mConn);
      AddItem("inner");
      const Result failed = mConn.RunCommand("UPDATE items SET mMissing = 1");
      ASSERT_FALSE(failed.IsOk());
      const std::string reason = mConn.ErrorMsg();
      // End given a failure rolls back and hands the same failure on, and the rollback must not
      // replace ErrorMsg either. The outer guard then can't commit: "outer" and "inner" are both
      // lost and only "kept" remains.
      EXPECT_EQ(reason, inner.End(failed).Message());
      EXPECT_EQ(reason, mConn.ErrorMsg());
    }
    EXPECT_EQ("Transaction rolled back: an inner part of it was rolled back", outer.Commit().Message());
  }
  EXPECT_EQ(0, mConn.Depth());
  EXPECT_EQ("1", CommittedCount());
}

// A Begin that fails is reported with its reason and leaves no level open;
// a session lost in the middle of a guarded transaction reports the loss,
// and the next statement after the rollback goes on a new session.
TEST_F(DBConnTest, FailuresInsideAGuardKeepTheirReason) {
  // This connection was not opened, so the guard's Begin fails. The guard keeps that reason, and a
  // later Commit returns it, so a caller that skips Begun still learns why nothing was saved.
  DBConn never;
  {
    DBTransaction none(never);
    EXPECT_FALSE(none.Begun());
    EXPECT_EQ("Begin failed: Not connected to the database", none.Commit().Message());
  }
  EXPECT_EQ(0, never.Depth());

  cpStringTable out;
  ASSERT_TRUE(mConn.Select(out, "(SELECT pg_backend_pid()) AS p", "*", "", "", 0, 0).IsOk());
  {
    DBTransaction lost(mConn);
    AddItem("before the loss");
    // Ends mConn's session from outside while its transaction is open. The row added before goes
    // with it, so the next insert must fail: run on a new session, it would be saved without the
    // first half of its transaction.
    Query("SELECT pg_terminate_backend(" + std::string(out.Get(0, 0)) + ")");
    int id = 0;
    const Result inserted = mConn.Insert(id, "items", "mName", Values({"lost"}));
    EXPECT_FALSE(inserted.IsOk());
    std::string reason = mConn.ErrorMsg();
    EXPECT_EQ("Insert failed: The database is not reachable", reason);
    EXPECT_EQ(reason, lost.End(inserted).Message()) << "the failure says more than the rollback";
    EXPECT_EQ(reason, mConn.ErrorMsg());
  }
  EXPECT_EQ(0, mConn.Depth());
  EXPECT_EQ("0", CommittedCount());
  AddItem("after the loss");
  EXPECT_EQ("1", CommittedCount());
}

// A session the server dropped between statements (a restart, an
// administrator's kill) is made anew: the next statement runs as if nothing
// happened, prepared statements included.
TEST_F(DBConnTest, ASessionTheServerDroppedIsMadeAgainForTheNextStatement) {
  // The second round kills the session that replaced the first one, so making it anew has to work
  // more than once. The select has the same text throughout, though a new session knows none of
  // the statements prepared before.
  for (int round = 0; round < 2; ++round) {
    cpStringTable out;
    ASSERT_TRUE(mConn.Select(out, "(SELECT pg_backend_pid()) AS p", "*", "", "", 0, 0).IsOk());
    Query("SELECT pg_terminate_backend(" + std::string(out.Get(0, 0)) + ")");
    cpStringTable again;
    EXPECT_TRUE(mConn.Select(again, "(SELECT pg_backend_pid()) AS p", "*", "", "", 0, 0).IsOk()) << mConn.ErrorMsg();
    EXPECT_NE(std::string(out.Get(0, 0)), std::string(again.Get(0, 0)));
  }
}

// A writer that gives the length of bytes and then the bytes in pieces of
// the given size.
DataWriter InPieces(const cpBuffer& bytes, uint32_t pieceSize) {
  // Holds the buffer by reference, so it must outlive the writer. The piece size has to be above
  // 0, or the loop would not move on. The last piece is cut to what is left: 7 bytes in pieces of
  // 2 go out as 2, 2, 2 and 1. The first failure stops the loop and is returned.
  return [&bytes, pieceSize](DataStream& stream) {
    Result sent = stream.Start(bytes.length());
    for (uint32_t at = 0; at < bytes.length() && sent.IsOk(); at += pieceSize)
      sent = stream.Write(bytes.c_str() + at, std::min(pieceSize, bytes.length() - at));
    return sent;
  };
}

// A value given in pieces of any size is stored as the Base64 text of the
// whole: pieces that split groups of three, pieces across the sending
// buffer's edge, one large piece. A writer that gives nothing leaves no row.
TEST_F(DBConnTest, InsertWithDataStoresTheWholeTextOfItsPieces) {
  const uint32_t piece = 3 * 16384;
  // In the case of piece + 1 bytes the first write is 49151 long and the second is 2, so it
  // crosses the edge at 49152. Sizes 1, 2, 5 and 7 leave groups of three unfinished between
  // writes, and the rest must be carried over.
  const struct {
    uint32_t length;
    uint32_t pieceSize;
  } cases[] = {{1, 1}, {2, 1}, {7, 2}, {8, 5}, {piece + 1, piece - 1}, {2 * piece + 2, 7}, {1500000, 1500000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + "/" + std::to_string(c.pieceSize));
    const cpBuffer bytes = Bytes(c.length);
    int id = 0;
    ASSERT_TRUE(mConn.InsertWithData(id, "items", "mName", Values({"pieces"}), "mValue", InPieces(bytes, c.pieceSize))
                    .IsOk())
        << mConn.ErrorMsg();
    ASSERT_NE(0, id);
    EXPECT_TRUE(Base64(bytes) == Query("SELECT mValue FROM items WHERE id=" + std::to_string(id)));
    EXPECT_EQ("pieces", Query("SELECT mName FROM items WHERE id=" + std::to_string(id)));
  }
  for (const DataWriter& none : {DataWriter([](DataStream&) { return Result::Ok(); }),
                                 DataWriter([](DataStream& stream) { return stream.Start(0); })}) {
    // Starts at -1 so that the expected 0 is known to be set by the call. A caller recognizes
    // "nothing stored" by a good result together with id 0.
    int id = -1;
    ASSERT_TRUE(mConn.InsertWithData(id, "items", "mName", Values({"none"}), "mValue", none).IsOk());
    EXPECT_EQ(0, id);
  }
  EXPECT_EQ("0", Query("SELECT count(*) FROM items WHERE mName='none'"));
}

// A writer that fails, or whose bytes do not come to the length it gave,
// leaves no row, not even part of one, says why, and leaves the transaction
// usable for the next value.
TEST_F(DBConnTest, AValueNotWrittenWholeLeavesNoRow) {
  // 70 times 49152 is 3440640 bytes, sent in writes of 1000, enough for a good part to have left
  // before the writer gives up. That part has to be withdrawn as well.
  const cpBuffer many = Bytes(70 * 3 * 16384);
  const struct {
    const char* what;
    DataWriter writer;
    const char* message;
  } cases[] = {
      {"gave up after a piece",
       [](DataStream& stream) {
         // Eight bytes are promised and four written, but the writer's own reason must be reported
         // and not the shortfall of four that also exists.
         Result sent = stream.Start(8);
         if (sent.IsOk()) sent = stream.Write("abcd", 4);
         return sent.IsOk() ? Result::Refused("the value ran dry") : sent;
       },
       "Insert failed: the value ran dry"},
      {"gave up after many pieces went out",
       [&many](DataStream& stream) {
         Result sent = InPieces(many, 1000)(stream);
         return sent.IsOk() ? Result::Refused("the value ran dry") : sent;
       },
       "Insert failed: the value ran dry"},
      {"came short",
       [](DataStream& stream) {
         Result sent = stream.Start(5);
         return sent.IsOk() ? stream.Write("abcd", 4) : sent;
       },
       "Insert failed: The value came short of its length by 1 bytes"},
      {"ran over",
       [](DataStream& stream) {
         Result sent = stream.Start(3);
         return sent.IsOk() ? stream.Write("abcd", 4) : sent;
       },
       "Insert failed: The value came to more than its 3 bytes"},
      {"gave no length", [](DataStream& stream) { return stream.Write("abcd", 4); },
       "Insert failed: The value's bytes came before its length"},
      {"gave two lengths",
       [](DataStream& stream) {
         Result sent = stream.Start(4);
         if (sent.IsOk()) sent = stream.Write("ab", 2);
         return sent.IsOk() ? stream.Start(2) : sent;
       },
       "Insert failed: The value's length was given twice"},
  };
  // One transaction spans all the cases, so each refusal has to undo just its own value; otherwise
  // the next case or the final commit would fail with another message.
  ASSERT_TRUE(mConn.Begin().IsOk());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int id = -1;
    const Result refused = mConn.InsertWithData(id, "items", "mName", Values({"broken"}), "mValue", c.writer);
    EXPECT_FALSE(refused.IsOk());
    EXPECT_EQ(c.message, refused.Message());
    // Unlike a refused plain Insert, which leaves the drawn id in place, a refused value sets the
    // id to 0.
    EXPECT_EQ(0, id);
  }
  const cpBuffer next("abcd", 4);
  int id = 0;
  ASSERT_TRUE(mConn.InsertWithData(id, "items", "mName", Values({"next"}), "mValue", InPieces(next, 4)).IsOk())
      << mConn.ErrorMsg();
  AddItem("after");
  ASSERT_TRUE(mConn.Commit().IsOk()) << mConn.ErrorMsg();
  // "abc" encodes to YWJj and the single "d" left over to ZA==.
  EXPECT_EQ("YWJjZA==", Query("SELECT mValue FROM items WHERE mName='next'"));
  EXPECT_EQ("0", Query("SELECT count(*) FROM items WHERE mName='broken'"));
  EXPECT_EQ("1", Query("SELECT count(*) FROM items WHERE mName='after'"));
}

// A large value is compressed with lz4 where the server offers it, on the
// way in and kept so by the insert or update that takes it, and reads back
// as it was written; elsewhere it is stored as before.
TEST_F(DBConnTest, LargeValuesAreStoredWithTheFastCompression) {
  const bool offered = Query("SELECT 'lz4' = ANY (enumvals) FROM pg_settings "
                             "WHERE name = 'default_toast_compression'") == "t";
  const std::string expected = offered ? "lz4" : "pglz";
  // The pattern repeats every 251 bytes, so its Base64 text repeats every 1004 characters and
  // compresses well. That matters because the server keeps a value uncompressed when compressing
  // saves nothing, and then there would be no method to compare.
  const cpBuffer bytes = Bytes(3000000);
  const DataWriter whole = InPieces(bytes, bytes.length());
  int id = 0;
  ASSERT_TRUE(mConn.InsertWithData(id, "items", "mName", Values({"big"}), "mValue", whole).IsOk())
      << mConn.ErrorMsg();
  const std::string where = " FROM items WHERE id=" + std::to_string(id);
  EXPECT_EQ(expected, Query("SELECT pg_column_compression(mValue)" + where));
  // Replaces the large value with a tiny one first, so the next check sees the compression chosen
  // by the update and not what the insert left behind.
  ASSERT_TRUE(mConn.UpdateData("items", "mValue", Bytes(5), id).IsOk()) << mConn.ErrorMsg();
  ASSERT_TRUE(mConn.UpdateData("items", "mValue", whole, id).IsOk()) << mConn.ErrorMsg();
  EXPECT_EQ(expected, Query("SELECT pg_column_compression(mValue)" + where));
  // The comparison runs in the server, which sends back one letter in place of four million
  // characters.
  EXPECT_EQ("t", Query("SELECT mValue = '" + Base64(bytes) + "'" + where));
  cpStringTable fields;
  cpBuffer data;
  ASSERT_TRUE(mConn.SelectWithData(fields, data, "items", "mName", "mValue", "id=" + std::to_string(id)).IsOk());
  EXPECT_TRUE(bytes == data);
}

}  // namespace
