/*
 * Checks the SQL script that creates the tables and the reset that runs it. The script test only
 * reads text and needs no database. The others start from an emptied public schema, run
 * ResetDatabaseTables with both output streams captured, and compare the result, the printed text
 * and what the database holds afterwards. Those checks go through the fixture's own connection, so
 * they see only what the reset has committed.
 */
#include "db/InitTables.h"

#include <gtest/gtest.h>

#include <string>

#include "base/cpConfig.h"
#include "base/cpStringArray.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "tests/db/TestDatabase.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Resumes one character after each hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
size_t Count(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) count++;
  return count;
}

// What one reset returned and printed, kept together so that a test can compare the streams after
// the capture has ended.
struct ResetRun {
  bool ok;
  std::string message;
  std::string out;
  std::string err;
};

// Reading the captured text also ends the capture and restores the stream. Both must be read on
// each run, because googletest allows only one capture per stream at a time.
ResetRun Reset() {
  CaptureStdout();
  CaptureStderr();
  Result reset = ResetDatabaseTables();
  return {reset.IsOk(), reset.Message(), GetCapturedStdout(), GetCapturedStderr()};
}

class InitTablesTest : public TestDatabase {
 protected:
  void SetUp() override {
    TestDatabase::SetUp();
    if (HasFatalFailure()) return;
    // The suite shares one database, so tables, views and sequences left by the test before are
    // dropped with the schema.
    Query("DROP SCHEMA public CASCADE; CREATE SCHEMA public");
  }
  std::string Tables() {
    // pg_tables leaves out views and sequences. With no tables string_agg gives null, which Query
    // answers as an empty string.
    return Query("SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables WHERE schemaname='public'");
  }
};

TEST(InitTablesScriptTest, ScriptHasTheDriversTypes) {
  std::string script;
  GetInitTablesSQL(script);
  // A remaining "{{" would be a placeholder that was not replaced by one of the driver's types.
  EXPECT_EQ(std::string::npos, script.find("{{"));
  EXPECT_EQ(19u, Count(script, "create table "));
  EXPECT_EQ(19u, Count(script, "\tid integer primary key,"));
  EXPECT_EQ(0u, script.find("create table lists ( \n\tid integer primary key,\n\tmCtime double precision,\n"));
  EXPECT_NE(std::string::npos, script.find("\tmData text,\n\tdeleted integer default 0,"));
  EXPECT_NE(std::string::npos, script.find("create table user_pref ( \n\tid integer primary key,\n\tmName "
                                           "varchar(256),\n\tmData text\n);\n"));
  EXPECT_NE(std::string::npos,
            script.find("insert into result_strings (id, mName) values (0, 'Complete');\n"
                        "insert into result_strings (id, mName) values (2, 'In Progress');\n"
                        "insert into result_strings (id, mName) values (3, 'Failed');\n"));

  // The type has to be removed again below, since gConfig is shared with the tests that follow in
  // this process.
  gConfig.SetConfigValue("DatabaseType", "oracle");
  std::string kept = "kept";
  GetInitTablesSQL(kept);
  EXPECT_EQ("kept", kept) << "no driver, no script";
  gConfig.RemoveKey("DatabaseType");

  cpStringArray tables;
  GetAllTables(tables);
  std::string names;
  tables.Join(names, ",");
  // Comparing the joined text fixes the order of the names as well as the nineteen names
  // themselves.
  EXPECT_EQ("deploy_log,list_log,group_interface,group_device,group_group,groups,interfaces,devices,lists,"
            "schedules,trackers,testreport,device_overrides,interface_overrides,auth_templates,user_auth,"
            "user_pref,result_strings,locks",
            names);
}

TEST_F(InitTablesTest, ResetsAnEmptyAndAPopulatedDatabase) {
  ResetRun first = Reset();
  EXPECT_TRUE(first.ok);
  EXPECT_EQ("Database initialized.\n", first.out);
  EXPECT_EQ("", first.err);
  // The nineteen tables, and the list counts that follow lists.
  EXPECT_EQ("auth_templates,deploy_log,device_overrides,devices,group_device,group_group,group_interface,groups,"
            "interface_overrides,interfaces,list_counts,list_log,lists,locks,result_strings,schedules,testreport,"
            "trackers,user_auth,user_pref",
            Tables());
  EXPECT_EQ("0:Complete,2:In Progress,3:Failed",
            Query("SELECT string_agg(id||':'||mName, ',' ORDER BY id) FROM result_strings"));

  ASSERT_TRUE(DatabaseConnect().IsOk());
  DBConn* conn = DatabaseConnObj();
  cpStringArray values;
  values.PushCopy("acl one");
  values.PushCopy("0");
  // Insert writes the new row's id here; the first value of a fresh sequence is 1, and the device
  // below refers to it.
  int list = 0;
  ASSERT_TRUE(conn->Insert(list, "lists", "mName,mListType", values).IsOk()) << conn->ErrorMsg();
  EXPECT_EQ(1, list);
  // PushCopy appends, so without this the list's two values would come before the device's.
  values.clear();
  values.PushCopy("router");
  values.PushCopy(std::to_string(list));
  int device = 0;
  ASSERT_TRUE(conn->Insert(device, "devices", "mName,mList", values).IsOk()) << conn->ErrorMsg();
  DatabaseFinish();
  const std::string counts = "SELECT string_agg(mListType||':'||mCount, ',') FROM list_counts";
  // The test never writes list_counts itself. The one list has mListType 0, so the expected row
  // reads type 0, count 1.
  EXPECT_EQ("0:1", Query(counts));

  ResetRun second = Reset();
  EXPECT_TRUE(second.ok) << second.err;
  EXPECT_EQ("Database initialized.\n", second.out);
  EXPECT_EQ("", second.err);
  EXPECT_EQ("0", Query("SELECT count(*) FROM lists"));
  EXPECT_EQ("0", Query("SELECT count(*) FROM devices"));
  // No rows are left to aggregate, which again arrives as an empty string.
  EXPECT_EQ("", Query(counts));
  EXPECT_EQ("1", Query("SELECT nextval('lists_seq')")) << "sequences start again";
}

TEST_F(InitTablesTest, ReportsEveryFailure) {
  struct Case {
    const char* obstacle;
    const char* err;
  } cases[] = {
      // A view where a table belongs can neither be dropped as a table nor created over.
      {"CREATE VIEW testreport AS SELECT 1 AS id",
       "\"testreport\" is not a table\n"
       "ERROR ON COMMAND: create table testreport ( \tid integer primary key,\tmName varchar(256),"
       "\tmTestOption integer,\tmListOption integer,\tmTests varchar(2048),\tmLists varchar(2048))\n"
       "relation \"testreport\" already exists\n"
       "There were errors during initialization\n"},
      // Something of a sequence's name that is no sequence survives the drops;
      // a table without its sequence can take no row, so the run fails.
      {"CREATE TABLE locks_seq (id integer)",
       "ERROR ADDING SEQUENCE:\nrelation \"locks_seq\" already exists\n"
       "There were errors during initialization\n"},
  };
  for (const Case& c : cases) {
    // Each case needs a clean schema, or the obstacle of the case before would add its own errors.
    Query("DROP SCHEMA public CASCADE; CREATE SCHEMA public");
    Query(c.obstacle);
    ResetRun run = Reset();
    EXPECT_FALSE(run.ok);
    EXPECT_EQ("There were errors during initialization", run.message);
    EXPECT_EQ("", run.out);
    // Comparing the whole text shows that the run goes on after an error, as the first case
    // reports both the failed drop and the failed create, and that no other statement complained.
    EXPECT_EQ(c.err, run.err);
  }
}

TEST_F(InitTablesTest, ConnectionFailureIsReportedAlone) {
  PointConfigAt(sName, "wrong");
  ResetRun run = Reset();
  EXPECT_FALSE(run.ok);
  EXPECT_EQ("", run.out);
  EXPECT_NE(std::string::npos, run.err.find("password authentication failed")) << run.err;
  EXPECT_EQ(run.message + "\n", run.err);
  // Together with the line above this shows that the message itself holds no line break.
  EXPECT_EQ(1u, Count(run.err, "\n"));
  EXPECT_EQ(std::string::npos, run.err.find("There were errors"));
}

}  // namespace
