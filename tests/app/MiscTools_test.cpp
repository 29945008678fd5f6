/*
 * Runs the program's maintenance commands in child processes and compares exit status, report and
 * error output with tables of expected results. Commands that change data are also checked by
 * querying the database afterwards, since a message alone doesn't prove what was stored. The
 * fixture refills the groups table before each test, and tests on schedules or interfaces replace
 * those rows themselves. Within a test the commands share one database, so in several tables a row
 * starts from what the rows before it stored and their order matters.
 */
#include <string>
#include <vector>

#include "app/MiscTools.h"
#include "base/cpFile.h"
#include "base/cpStringArray.h"
#include "db/InitTables.h"
#include "records/Device.h"
#include "tests/app/AppTest.h"

namespace {

// Compared with the whole error output, so the leading and trailing newlines count too.
const char kRootError[] = "\nError:\nYou must be logged in as root to run this command.\n";
const char kDatabaseHelp[] =
    "\nUsage:\nvantrel database <init|sql>\n\tInitialize database tables.\n\tIf init is specified the database "
    "will be initialized/reset.\n\tIf sql is specified the necessary sql will be printed but not run.\n\n\n";
const char kSetHelp[] =
    "\nUsage:\nvantrel set <objecttype> <objectname|id:objectid> <fieldname> [value]\n\tSet field <fieldname> of "
    "the specified object to [value] or read value from stdin\n\n\n";
// Expected on the report even when the type is unknown; the line naming the bad type goes to the
// error output instead.
const char kTypes[] = "Object types: devices, interfaces, schedules, lists, groups\n";
// Ends without a newline, so whatever the command prints next follows on the same line. The reset
// test therefore joins this text directly to the message after it.
const char kResetPrompt[] = "This will overwrite all data in your current database.\nEnter yes to confirm:[yes/no] ";

class MaintenanceCommandTest : public InstalledProgramTest {
 protected:
  void SetUp() override {
    InstalledProgramTest::SetUp();
    // A skip or fatal failure inside the base SetUp only returns from that function, so without
    // this check the queries below would still run with the installation incomplete.
    if (IsSkipped() || HasFatalFailure()) return;
    // The listing of all groups is compared as a whole, so no other rows may remain.
    Query("DELETE FROM groups");
    // A group whose name is the number of another's id, and one whose name
    // looks like an id argument.
    Query("INSERT INTO groups (id, mName) VALUES (17, 'alpha'), (23, '17'), (31, 'id:23')");
  }
  std::string GroupName(int id) { return Query("SELECT mName FROM groups WHERE id=" + std::to_string(id)); }
};

// A known command with bad words prints its own help with status 2 even for an account that isn't
// root, as "database" run by nobody shows. The root check comes first for a command name that
// isn't known: "Export" gives the usage list to the default caller but kRootError with status 1 to
// nobody.
TEST_F(MaintenanceCommandTest, ArgumentsAreCheckedBeforeTheCaller) {
  std::string wholeList;
  // Stops the test here on failure, because the rows below take their expected text from this
  // list.
  ASSERT_TRUE(cpReadTextFile(wholeList, VANTREL_TEST_DATA "/app/usage.txt"));
  const struct {
    std::vector<std::string> words;
    const char* account;
    int status;
    std::string errors;
  } cases[] = {
      {{"Export", "1", "f"}, nullptr, 2, wholeList},  // words match exactly
      {{"nosuch"}, nullptr, 2, wholeList},
      {{"Export", "1", "f"}, "nobody", 1, kRootError},
      {{"schema"}, "nobody", 1, kRootError},
      {{"database"}, "nobody", 2, kDatabaseHelp},
      {{"database", "Init"}, nullptr, 2, kDatabaseHelp},
      {{"database", "bogus"}, nullptr, 2, kDatabaseHelp},
      {{"set", "groups", "alpha"}, "nobody", 2, kSetHelp},
      {{"set", "groups", "alpha"}, nullptr, 2, kSetHelp},
  };
  for (const auto& c : cases) {
    ChildResult result = Run(c.words, "", c.account);
    EXPECT_EQ(c.status, result.status) << Shown(c.words);
    EXPECT_EQ(c.errors, result.errors) << Shown(c.words);
    EXPECT_EQ("", result.report) << Shown(c.words);
  }
}

// A command that works as the web server's account must not go on as root
// when the switch fails (the account's entry missing, the account service
// unreachable): it would make root's files in folders that account owns.
// The exports, which run as root, still work.
TEST_F(MaintenanceCommandTest, CommandsThatCannotLeaveRootDoNothing) {
  // The list has to exist before the account's entry is removed, so that the csv command below has
  // something to export.
  ASSERT_EQ(0, Run({"createlist", "exported"}).status);
  // Leaves root as the only entry, so looking up webservd finds nothing.
  mPasswordText = "root:x:0:0::/root:/bin/sh\n";
  ChildResult created = Run({"creategroup", "made-as-root"});
  EXPECT_EQ(1, created.status);
  EXPECT_EQ("Cannot run as the account webservd; nothing was done\n", created.errors);
  // The status and message could be right even if the row had been written, so the table itself is
  // asked.
  EXPECT_EQ("0", Query("SELECT count(*) FROM groups WHERE mName = 'made-as-root'"));
  ChildResult exported = Run({"csv", "exported", mDir + "/tmp/exported.csv"});
  EXPECT_EQ(0, exported.status) << exported.errors;
}

// Only the word yes in lower case confirms. Blanks before it are skipped, so "  yes" is accepted
// further down, while "no yes", "YES" and an input that ends at once all cancel with status 1.
TEST_F(MaintenanceCommandTest, DatabaseResetNeedsExactlyYes) {
  for (const char* answer : {"y\n", "YES\n", "", "no yes\n", " \n"}) {
    ChildResult result = Run({"database", "init"}, answer);
    EXPECT_EQ(1, result.status) << answer;
    EXPECT_EQ(std::string(kResetPrompt) + "Reset cancelled.\n", result.report) << answer;
    EXPECT_EQ("alpha", GroupName(17)) << answer;
  }
  ChildResult script = Run({"database", "sql"});
  std::string expected;
  // Built by the function that makes the script, so the expectation follows changes to the tables;
  // the command adds one newline at the end.
  GetInitTablesSQL(expected);
  EXPECT_EQ(0, script.status);
  EXPECT_EQ(expected + "\n", script.report);
  // The sql form prints the script without running it, so the group is still there.
  EXPECT_EQ("alpha", GroupName(17));

  // Comes last because it empties the groups table that the checks above read.
  ChildResult reset = Run({"database", "init"}, "  yes\n");
  EXPECT_EQ(0, reset.status) << reset.errors;
  EXPECT_EQ(std::string(kResetPrompt) + "Resetting database\nDatabase initialized.\n", reset.report);
  EXPECT_EQ("0", Query("SELECT count(*) FROM groups"));
  EXPECT_EQ("0", Query("SELECT count(*) FROM user_auth"));
}

// A type may be shortened, as "gr" and "dev" show, but its case must match: "Groups" is refused.
// An empty word counts as no type and lists them all with status 0.
TEST_F(MaintenanceCommandTest, TypesAndTheirFields) {
  cpStringArray fields;
  // Taken from the record itself, so a new device field needs no change here.
  Device().EnumFields(fields);
  std::string deviceFields;
  fields.Join(deviceFields, ", ");
  const struct {
    std::vector<std::string> words;
    int status;
    std::string report;
    std::string errors;
  } cases[] = {
      {{"schema"}, 0, kTypes, ""},
      {{"get"}, 0, kTypes, ""},
      {{"schema", ""}, 0, kTypes, ""},
      {{"schema", "gr"}, 0, "Schema fields: name\n", ""},
      {{"schema", "dev"}, 0, "Schema fields: " + deviceFields + "\n", ""},
      {{"schema", "bogus"}, 1, kTypes, "No such object type bogus\n"},
      {{"get", "Groups"}, 1, kTypes, "No such object type Groups\n"},
      {{"set", "bogus", "x", "y", "z"}, 1, kTypes, "No such object type bogus\n"},
  };
  for (const auto& c : cases) {
    ChildResult result = Run(c.words);
    EXPECT_EQ(c.status, result.status) << Shown(c.words);
    EXPECT_EQ(c.report, result.report) << Shown(c.words);
    EXPECT_EQ(c.errors, result.errors) << Shown(c.words);
  }
}

// The text 17 is both the id of alpha and the name of group 23. Without a prefix the name wins, so
// the report is group 23's name, 17; with id:17 it is alpha. The text 31 names no group, so it
// falls back to the id. The large numbers are 17 away from a multiple of 2^32: 4294967296 + 17 =
// 4294967313, and -4294967296 + 17 = -4294967279, so cutting them to 32 bits would give 17.
TEST_F(MaintenanceCommandTest, GetFindsRecordsByIdPrefixNameThenNumber) {
  const struct {
    std::vector<std::string> words;
    int status;
    std::string report;
    std::string errorLine;  // the line standard error must hold
  } cases[] = {
      {{"get", "groups"}, 0, "ID Name  \n17 alpha \n23 17    \n31 id:23 \n", ""},
      {{"get", "groups", "id:17"}, 0, "groups(id:17).name=alpha\n", ""},
      {{"get", "gro", "17", "name"}, 0, "groups(17).name=17\n", ""},  // the name first
      // Then the id; the failed lookup by name is not reported, since the
      // command succeeded.
      {{"get", "groups", "23", "name"}, 0, "groups(23).name=17\n", ""},
      {{"get", "groups", "id:23", "name"}, 0, "groups(id:23).name=17\n", ""},  // never by name
      {{"get", "groups", "31", "name"}, 0, "groups(31).name=id:23\n", ""},
      {{"get", "groups", "id:alpha"}, 1, "", "Unable to load groups id:alpha from database.\n"},
      {{"get", "groups", "99"}, 1, "", "Unable to load groups 99 from database.\n"},
      // Numbers past the range of an id name none: wrapped, they named group 17.
      {{"get", "groups", "4294967313", "name"}, 1, "", "Unable to load groups 4294967313 from database.\n"},
      {{"get", "groups", "id:4294967313", "name"}, 1, "", "Unable to load groups id:4294967313 from database.\n"},
      {{"get", "groups", "id:-4294967279", "name"}, 1, "", "Unable to load groups id:-4294967279 from database.\n"},
      {{"get", "lists", "x"}, 1, "", "Unable to load lists x from database.\n"},
      {{"get", "groups", "id:17", "bogus"}, 1, "", "Error getting field: No such field\n"},
  };
  for (const auto& c : cases) {
    ChildResult result = Run(c.words);
    EXPECT_EQ(c.status, result.status) << Shown(c.words);
    EXPECT_EQ(c.report, result.report) << Shown(c.words);
    EXPECT_NE(std::string::npos, result.errors.find(c.errorLine)) << Shown(c.words) << result.errors;
    // A plain number is tried as a name first; when the id then matches, the message of that first
    // failure must not show.
    if (c.status == 0) {
      EXPECT_EQ(std::string::npos, result.errors.find("not found")) << Shown(c.words) << result.errors;
    }
  }
}

// A value given as a word is stored whole, blanks included. From standard input only the first
// word is taken: "  beta gamma" stores beta.
TEST_F(MaintenanceCommandTest, SetSavesOneFieldFromTheWordOrStandardInput) {
  const struct {
    std::vector<std::string> words;
    const char* input;
    int status;
    const char* errorLine;
    const char* stored;  // name of group 17 afterwards
  } cases[] = {
      {{"set", "groups", "alpha", "name", "two words"}, "", 0, "", "two words"},
      {{"set", "groups", "id:17", "name"}, "  beta gamma\n", 0, "", "beta"},
      {{"set", "groups", "id:17", "bogus", "x"}, "", 1, "Error setting field: No such field\n", "beta"},
      {{"set", "groups", "nosuch", "name", "x"}, "", 1, "Unable to load groups nosuch from database.\n", "beta"},
  };
  // The rows run in order on group 17, so the two refused ones expect the beta that the second row
  // stored.
  for (const auto& c : cases) {
    ChildResult result = Run(c.words, c.input);
    EXPECT_EQ(c.status, result.status) << Shown(c.words) << result.errors;
    EXPECT_NE(std::string::npos, result.errors.find(c.errorLine)) << Shown(c.words) << result.errors;
    EXPECT_EQ(c.stored, GroupName(17)) << Shown(c.words);
  }
}

// A recurring schedule set from the command line keeps a time between runs,
// as the schedule form does: without one it would deploy at every pass of
// the schedules.
TEST_F(MaintenanceCommandTest, SetKeepsATimeBetweenARecurringSchedulesRuns) {
  Query("DELETE FROM schedules");
  Query("INSERT INTO schedules (id, mTarget, mRecurring, mWhen, mActivated, mInterval, mName) VALUES "
        "(7, -1, 1, 1900000000, 0, '1 day', 'daily'), (8, -1, 0, 1900000000, 0, '', 'once')");
  // Joins the flag and the interval in one text, so "1 1 day" is recurring with an interval of 1
  // day. In SQL a null operand makes the whole concatenation null, so coalesce keeps the flag
  // visible when there is no interval.
  auto stored = [this](int id) {
    return Query("SELECT mRecurring || ' ' || coalesce(mInterval, '') FROM schedules WHERE id=" + std::to_string(id));
  };
  const struct {
    std::vector<std::string> words;
    int status;
    int id;
    const char* stored;  // recurring and interval of the schedule afterwards
  } cases[] = {
      {{"set", "schedules", "id:7", "interval", "0 min"}, 1, 7, "1 1 day"},
      {{"set", "schedules", "id:7", "interval", ""}, 1, 7, "1 1 day"},
      {{"set", "schedules", "id:8", "recurring", "yes"}, 1, 8, "0 "},
      {{"set", "schedules", "id:7", "interval", "2 hours"}, 0, 7, "1 2 hours"},
      {{"set", "schedules", "id:8", "interval", "1 week"}, 0, 8, "0 1 week"},
      {{"set", "schedules", "id:8", "recurring", "yes"}, 0, 8, "1 1 week"},
  };
  // Order matters for schedule 8: turning recurring on is refused while it has no interval, then
  // accepted once the row before has stored 1 week. An interval may be stored while the schedule
  // isn't recurring.
  for (const auto& c : cases) {
    ChildResult result = Run(c.words);
    EXPECT_EQ(c.status, result.status) << Shown(c.words) << result.errors;
    if (c.status != 0) {
      // Ties the failure to the interval rule, not to some other error with the same status.
      EXPECT_NE(std::string::npos, result.errors.find("time between runs")) << Shown(c.words) << result.errors;
    }
    EXPECT_EQ(c.stored, stored(c.id)) << Shown(c.words);
  }
}

// A schedule deploys the interface it targets, or every one for -1: a target
// that names no interface would run and deploy nothing, so set stores only
// those, as written, and refuses any other text.
TEST_F(MaintenanceCommandTest, SetPointsAScheduleOnlyAtAnInterfaceThatIsThere) {
  Query("DELETE FROM schedules");
  Query("DELETE FROM interfaces");
  Query("INSERT INTO interfaces (id, mName) VALUES (41, 'ge-0/0/1'), (42, 'ge-0/0/2')");
  // Starts at interface 41, which exists, so a refused target can be seen to leave the old value
  // in place.
  Query("INSERT INTO schedules (id, mTarget, mRecurring, mWhen, mActivated, mInterval, mName) VALUES "
        "(7, 41, 0, 1900000000, 0, '', 'once')");
  const struct {
    const char* target;
    int status;
    const char* stored;
  } cases[] = {
      {"abc", 1, "41"}, {"42abc", 1, "41"}, {"", 1, "41"},   {"0", 1, "41"},
      {"999", 1, "41"}, {"-2", 1, "41"},    {"42", 0, "42"}, {"-1", 0, "-1"},
  };
  // The refused targets come before the accepted ones, so each of them expects 41. "42abc" is
  // among them although 42 exists: the whole text must be a number, not just its start.
  for (const auto& c : cases) {
    ChildResult result = Run({"set", "schedules", "id:7", "target", c.target});
    EXPECT_EQ(c.status, result.status) << c.target << result.errors;
    if (c.status != 0) {
      // Position 0 means that the error output begins with this text; the reason after it is left
      // open.
      EXPECT_EQ(0u, result.errors.find("Error setting field: ")) << c.target << result.errors;
    }
    EXPECT_EQ(c.stored, Query("SELECT mTarget FROM schedules WHERE id=7")) << c.target;
  }
}

TEST_F(MaintenanceCommandTest, InterfaceArgumentGivesTheInterfacesId) {
  Query("DELETE FROM interfaces");
  // The second interface is named after the first one's id, so "41" finds 42 by name while "id:41"
  // finds 41.
  Query("INSERT INTO interfaces (id, mName) VALUES (41, 'ge-0/0/1'), (42, '41')");
  const struct {
    const char* text;
    const char* report;
    const char* errors;
  } cases[] = {
      {"ge-0/0/1", "found 41", ""},
      {"41", "found 42", ""},
      {"id:41", "found 41", ""},
      {"nosuch", "not found", "Unable to load interfaces nosuch from database.\n"},
  };
  for (const auto& c : cases) {
    ChildResult result = RunInChild([&] {
      // Not the id of either interface, so a success that left the id unset would show as "found
      // -1".
      int id = -1;
      bool found = InterfaceIdArgument(c.text, id).IsOk();
      return found ? "found " + std::to_string(id) : std::string("not found");
    });
    EXPECT_EQ(c.report, result.report) << c.text;
    // Only the start is compared, so further lines may follow the message.
    EXPECT_EQ(0u, result.errors.find(c.errors)) << c.text << result.errors;
  }
}

}  // namespace
