#include <string>
#include <vector>

#include "tests/app/AppTest.h"
#include "tests/base/LocalClock.h"

namespace {

const char kAsked[] = "name: interface: recurring [y/n]: when MM/DD/YYYY [HH:MM]: ";

// The stored start of a local time, as the child (same TZ) reads it.
std::string LocalStamp(const char* text) { return std::to_string(static_cast<long>(LocalTime(text))); }

class RecordCommandTest : public InstalledProgramTest {
 protected:
  void SetUp() override {
    InstalledProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Query("TRUNCATE schedules, lists, list_log, groups, interfaces CASCADE");
    Query("INSERT INTO interfaces (id, mName) VALUES (41, 'ge-0/0/1')");
  }
  static std::string Schedules() {
    return Query(
        "SELECT coalesce(string_agg(mName||'|'||mTarget||'|'||mRecurring||'|'||mWhen::bigint||'|'||coalesce(mInterval, ''), ';' "
        "ORDER BY id), '') FROM schedules");
  }
};

TEST_F(RecordCommandTest, AddScheduleAsksAgainUntilEachAnswerIsUsable) {
  std::string input =
      "\nnightly 'run'\n999\nabc\n4294967337\n41\nyes\ny\nnext blursday\n07/04/2031 09:30\nsometimes\n2 hours\n";
  ChildResult result = Run({"addschedule"}, input);
  EXPECT_EQ(0, result.status) << result.errors;
  std::string id = Query("SELECT max(id) FROM schedules");
  EXPECT_EQ(
      "name: name: interface: interface: interface: interface: recurring [y/n]: recurring [y/n]: "
      "when MM/DD/YYYY [HH:MM]: "
      "when MM/DD/YYYY [HH:MM]: Interval: Interval: Schedule added as id " + id + "\n",
      result.report);
  // A number past an int's range is no id, whatever it would wrap to (41).
  EXPECT_EQ(0u, result.errors.find("Not a valid interface id\nNot a valid interface id\nNot a valid interface id\n"
                                   "Could not parse time\n"
                                   "Could not parse interval\n"))
      << result.errors;
  EXPECT_EQ("nightly 'run'|41|1|" + LocalStamp("2031-07-04 09:30:00") + "|2 hours", Schedules());
}

// An interval of no time would deploy at every pass of the schedules.
TEST_F(RecordCommandTest, AddScheduleAsksAgainForAnIntervalOfNoTime) {
  ChildResult result = Run({"addschedule"}, "x\n41\ny\n07/04/2031 09:30\n0 min\n1 day\n");
  EXPECT_EQ(0, result.status) << result.errors;
  EXPECT_EQ("The interval is no time between runs\n", result.errors);
  EXPECT_EQ("x|41|1|" + LocalStamp("2031-07-04 09:30:00") + "|1 day", Schedules());
}

TEST_F(RecordCommandTest, OneTimeScheduleIsNotAskedForAnInterval) {
  ChildResult result = Run({"addschedule", "ignored"}, "once\n41\nn\n07/04/2031\n");
  EXPECT_EQ(0, result.status) << result.errors;
  EXPECT_EQ(std::string(kAsked) + "Schedule added as id " + Query("SELECT max(id) FROM schedules") + "\n",
            result.report);
  EXPECT_EQ("once|41|0|" + LocalStamp("2031-07-04 00:00:00") + "|", Schedules());
}

// A script written with CR LF line ends gives the same schedule: the CR ends
// the answer and is not kept in the name.
TEST_F(RecordCommandTest, AddScheduleReadsLinesEndedByCrLf) {
  ChildResult result = Run({"addschedule"}, "nightly\r\n41\r\ny\r\n07/04/2031 09:30\r\n2 hours\r\n");
  EXPECT_EQ(0, result.status) << result.errors;
  EXPECT_EQ("nightly|41|1|" + LocalStamp("2031-07-04 09:30:00") + "|2 hours", Schedules());
}

TEST_F(RecordCommandTest, EndOfInputFailsAddScheduleAtEveryQuestion) {
  for (const char* input : {"", "\n\n", "x\n", "x\nabc\n", "x\n41\nmaybe\n", "x\n41\ny\nsoon\n",
                            "x\n41\ny\n07/04/2031\n", "x\n41\ny\n07/04/2031\n\nsometimes\n"}) {
    ChildResult result = Run({"addschedule"}, input);
    EXPECT_EQ(1, result.status) << input;
    EXPECT_NE(std::string::npos, result.errors.find("End of input: no schedule added\n")) << input << result.errors;
    EXPECT_EQ(std::string::npos, result.report.find("Schedule added")) << input;
  }
  EXPECT_EQ("", Schedules());
}

TEST_F(RecordCommandTest, CreateAndDeleteRecords) {
  std::string longName(200, 'n');
  longName[0] = 'L';
  ChildResult created = Run({"createlist", longName});
  EXPECT_EQ(0, created.status) << created.errors;
  EXPECT_EQ("", created.report);
  std::string acl = Query("SELECT id FROM lists WHERE mListType=0");
  EXPECT_EQ(longName.substr(0, 127), Query("SELECT mName FROM lists WHERE id=" + acl));

  ChildResult network = Run({"createnetwork", "servers"});
  EXPECT_EQ(0, network.status) << network.errors;
  EXPECT_EQ(Query("SELECT id FROM lists WHERE mName='servers' AND mListType=1"), network.report);  // no line end

  ChildResult group = Run({"creategroup", "edge"});
  EXPECT_EQ(0, group.status) << group.errors;
  EXPECT_EQ("", group.report);
  EXPECT_EQ("1", Query("SELECT count(*) FROM groups WHERE mName='edge'"));

  Query("INSERT INTO schedules (id, mTarget, mRecurring, mWhen, mActivated, mInterval, mName) "
        "VALUES (5, 41, 1, 0, 0, '1 day', 'daily')");
  const struct {
    std::vector<std::string> words;
    int status;
    std::string report;
    std::string errorLine;
  } cases[] = {
      // A list of another type than ACL is no ACL, and the command says so.
      {{"deletelist", "servers"}, 1, "",
       "List " + network.report + " \"servers\" is a Network list, not an ACL: deletelist deletes only ACLs, so "
       "nothing was deleted.\n"},
      {{"deletelist", "id:" + network.report}, 1, "", "\"servers\" is a Network list, not an ACL"},
      {{"deletelist", "nosuch"}, 1, "", "Unable to load lists nosuch from database.\n"},
      {{"deletelist", "id:" + acl}, 0, "Deleting list " + acl + "\n", ""},
      {{"deletelist", "id:" + acl}, 1, "Deleting list " + acl + "\n", "Error deleting list\n"},  // already gone
      {{"delschedule", "id:99"}, 1, "", "Unable to load schedules id:99 from database.\nSchedule id 99 not found\n"},
      {{"delschedule", "daily"}, 0, "", ""},
      {{"delschedule"}, 2, "", "delschedule <schedulename|id:scheduleid>"},
  };
  for (const auto& c : cases) {
    ChildResult result = Run(c.words);
    EXPECT_EQ(c.status, result.status) << Shown(c.words) << result.errors;
    EXPECT_EQ(c.report, result.report) << Shown(c.words);
    EXPECT_NE(std::string::npos, result.errors.find(c.errorLine)) << Shown(c.words) << result.errors;
  }
  EXPECT_EQ("0", Query("SELECT deleted FROM lists WHERE mName='servers'"));
  EXPECT_EQ("0", Query("SELECT count(*) FROM schedules"));
}

}  // namespace
