/*
 * Runs the installed program with a list of commands that cannot succeed and checks that each
 * exits non-zero and prints something. The fixture first creates the rows and files those commands
 * refer to, then the whole list runs against the working database. After that the configuration is
 * pointed at a missing database and the same list runs again. The order matters, because the later
 * steps remove what the earlier ones need.
 */
#include <string>
#include <vector>

#include "base/cpFile.h"
#include "tests/app/AppTest.h"

namespace {

// Every command's failure paths, with the database there and without it: a
// command that fails says why, never exits non-zero with nothing printed.
class CommandFailureTest : public InstalledProgramTest {
 protected:
  void SetUp() override {
    InstalledProgramTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // looked for here before the database and program are used.
    if (IsSkipped() || HasFatalFailure()) return;
    Query("TRUNCATE schedules, lists, list_log, groups, interfaces, devices, deploy_log CASCADE");
    ASSERT_EQ(0, Run({"createlist", "edge-in"}).status);
    ASSERT_EQ(0, Run({"createnetwork", "servers"}).status);
    // The ids are fixed because the commands name rows by them, as in id:81. Device 81 has no
    // interface, while 82 owns interface 91.
    Query("INSERT INTO devices (id, mName, mType, mAuthType) VALUES (81, 'bare', 7, 0), (82, 'dummy', 7, 0)");
    Query("INSERT INTO interfaces (id, mName, mParent) VALUES (91, 'wan', 82)");
    Query("INSERT INTO groups (id, mName) VALUES (61, 'core')");
    ASSERT_TRUE(cpWriteTextFile((mDir + "/tmp/garbage").c_str(), "this is no list\n"));
    ASSERT_TRUE(cpWriteTextFile((mDir + "/tmp/empty").c_str(), ""));
  }

  // The configuration naming a database the cluster does not hold.
  void LoseTheDatabase() {
    // Only the database name differs from what WriteConfig("") writes. Each Run starts a new
    // process, so the next command already meets the changed file.
    const std::string text = "ProductName=Testbrand\nDatabaseType=postgres\nDatabaseAddress=" + mDir +
                             "/pgsock\nDatabaseName=nosuchdatabase\nDatabaseUser=" + sCluster.user +
                             "\nDatabasePassword=" + sCluster.password + "\n";
    ASSERT_TRUE(cpWriteTextFile((mDir + "/vantrel.conf").c_str(), text.c_str()));
  }

  // Many entries depend on SetUp: "servers" exists but was made by createnetwork, and deletelist
  // must still fail on it. A command added here has to fail both with the database and without it.
  std::vector<std::vector<std::string>> FailingCommands() const {
    const std::string garbage = mDir + "/tmp/garbage";
    const std::string empty = mDir + "/tmp/empty";
    const std::string nowhere = mDir + "/nosuch/folder/file";
    return {
        {"deletelist", "nosuch"}, {"deletelist", "id:999"}, {"deletelist", "servers"}, {"delschedule", "nosuch"},
        {"export", "999", mDir + "/tmp/x"}, {"export", "edge-in", nowhere}, {"csv", "edge-in", nowhere},
        {"xml", "edge-in", nowhere}, {"import", nowhere, "x"}, {"import", empty, "x"}, {"importover", garbage, "edge-in"},
        {"print", nowhere}, {"print", garbage}, {"schema", "nosuch"}, {"get", "nosuch"}, {"get", "devices", "nosuch"},
        {"get", "devices", "id:81", "nosuch"}, {"set", "devices", "id:81", "nosuch", "x"},
        {"set", "devices", "id:82", "type", "abc"}, {"sync", "nosuch"}, {"sync", "id:91"}, {"preview", "id:91"},
        {"syncall", "nosuch"}, {"syncall"}, {"syncstatus", "nosuch"}, {"syncstatus", "id:81"},
        {"getconfig", "nosuch"}, {"log", "nosuch"}, {"debug", "id:91", "5"}, {"addschedule"}, {"daemon", "bogus"},
        {"daemon", "stop"}, {"user", "bogus"}, {"user", "del", "nosuch"}, {"user", "show", "nosuch"},
        {"user", "modify", "nosuch", "read acl"}, {"user", "add", "nosuch"}, {"importdevices", nowhere},
        {"help", "nosuch"},
    };
  }

  void ExpectEveryFailureSaysWhy(const char* when) {
    for (const auto& words : FailingCommands()) {
      // Standard input is empty, so a command that asks for something meets the end of input
      // instead of waiting.
      ChildResult result = Run(words, "");
      EXPECT_NE(0, result.status) << when << Shown(words);
      // A reason in either output is enough.
      EXPECT_FALSE(result.errors.empty() && result.report.empty()) << when << Shown(words);
    }
  }
};

TEST_F(CommandFailureTest, EveryFailureSaysWhy) {
  ExpectEveryFailureSaysWhy("database there: ");
  // An interface table with nothing to show is said, not left silent.
  Query("DELETE FROM interfaces");
  // This needs the emptied table but a working database, so it stands between the two passes. The
  // first pass still needs interface 91.
  ChildResult none = Run({"syncstatus"});
  EXPECT_EQ(1, none.status);
  EXPECT_EQ("There are no interfaces\n", none.errors);

  LoseTheDatabase();
  ExpectEveryFailureSaysWhy("database gone: ");
  // Starting the daemon is not in the shared list, so it is tried only now that the database is
  // gone.
  ChildResult start = Run({"daemon", "start"});
  EXPECT_EQ(1, start.status);
  EXPECT_NE(std::string::npos, start.errors.find("Could not start daemon: Could not connect to database: "))
      << start.errors;
  // The account commands name the database, never an unknown account.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"user", "del", "alice"}, {"user", "show"}, {"user", "add", "alice"}}) {
    // The password is given twice for the prompts of "user add", which read standard input when
    // there is no terminal.
    ChildResult result = Run(words, "pass-Word1\npass-Word1\n");
    EXPECT_EQ(1, result.status) << Shown(words);
    // Position 0 means the message begins with this text, with nothing printed before it.
    EXPECT_EQ(0u, result.errors.find("The account database cannot be reached: ")) << Shown(words) << result.errors;
    EXPECT_EQ("", result.report) << Shown(words);
  }
}

}  // namespace
