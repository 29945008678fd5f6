/*
 * Runs the installed program's deployment commands and checks their exit status, both output
 * streams and the rows they leave in deploy_log. The fixture starts each test with emptied tables,
 * one device and one interface; tests add further records directly and finished runs by SQL. A
 * sync only starts a background worker and returns, so tests that look for its rows or traces wait
 * first, and the teardown waits before the installation goes away. Input comes as prepared text,
 * or as a pipe and a pseudo-terminal where the source of the password matters.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/cpFile.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/app/AppTest.h"
#include "tests/base/ResultAssert.h"

namespace {

// Devices of this family take their configuration from tmp/dummyConfig<id>, so no real device is
// needed. With kAuthPrompt they ask for an enable password too, unlike kJuniperType.
constexpr int kDummyType = 7;
constexpr int kJuniperType = 1;  // a kind without an enable password

// The deployment commands of the installed program on one device of the
// dummy family ("edge") with one interface ("eth0").
class DeployCommandTest : public InstalledProgramTest {
 protected:
  void SetUp() override {
    InstalledProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Several tests count over the whole of deploy_log, so rows of an earlier test must not
    // survive. CASCADE also empties tables that refer to these four.
    Query("TRUNCATE deploy_log, interfaces, devices, lists CASCADE");
    mDevice = SaveDevice("edge", kDummyType, kAuthStatic);
    mInterface = SaveInterface("eth0", mDevice);
  }
  void TearDown() override {
    // Must come before the base class's teardown: a worker still running uses this installation
    // and its database.
    WaitForDeployments();
    InstalledProgramTest::TearDown();
  }

  // Uses EXPECT because gtest's ASSERT macros only work in functions that return void. A failed
  // save is recorded as a failure, yet the caller still gets whatever ID the object holds.
  static int SaveDevice(const std::string& name, int type, int authType) {
    Device device;
    device.SetName(name);
    device.SetType(type);
    device.SetAuthType(authType);
    device.SetAddress("127.0.0.1");
    EXPECT_TRUE(Succeeded(device.Save()));
    return device.ID();
  }
  static int SaveInterface(const std::string& name, int device) {
    Interface interface;
    interface.SetName(name);
    interface.SetParent(device);
    EXPECT_TRUE(Succeeded(interface.Save()));
    return interface.ID();
  }
  // A finished deployment of the interface, started at start.
  static void LogDeployment(int interface, double start, int result, const std::string& note,
                            const std::string& transcript) {
    // note and transcript go into the SQL text as they are, so they must hold no single quote;
    // double quotes are fine. The transcript is stored as base64, and the debug command is
    // expected to print it decoded. The finish time is one second after start.
    Query("INSERT INTO deploy_log (id, mTarget, mCtime, mResult, mFinishTime, mUser, mNote, mMessage, "
          "mSessionDump) VALUES (nextval('deploy_log_seq'), " +
          std::to_string(interface) + ", " + std::to_string(start) + ", " + std::to_string(result) + ", " +
          std::to_string(start + 1) + ", 'root', '" + note + "', 'done', encode(convert_to('" + transcript +
          "', 'UTF8'), 'base64'))");
  }
  // The background workers a sync started leave a finished row each.
  void WaitForDeployments() {
    // A row with mResult=2 is a run not yet finished. The wait is bounded at 100 rounds of 100 ms,
    // about ten seconds, and then ends without a failure of its own; the checks that follow have
    // to notice.
    for (int i = 0; i < 100 && Count("deploy_log", "mResult=2") > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // where is a raw SQL condition; "true" counts the whole table.
  int Count(const std::string& table, const std::string& where) {
    return std::stoi(Query("SELECT count(*) FROM " + table + " WHERE " + where));
  }
  // Whether text stands in any file of the installation or in the log table.
  bool WrittenAnywhere(const std::string& text) {
    // Any file named vantrel is passed over, and so is what is not a regular file, such as a
    // folder or socket. A file that cannot be read counts as not holding the text.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mDir)) {
      if (!entry.is_regular_file() || entry.path().filename() == "vantrel") continue;
      std::string content;
      if (cpReadTextFile(content, entry.path().c_str()) && content.find(text) != std::string::npos) return true;
    }
    return Query("SELECT count(*) FROM deploy_log WHERE mNote || mMessage || coalesce(mSessionDump, '') LIKE '%" +
                 text + "%'") != "0";
  }
  // The commands take a record's name or this form with its number, which picks exactly the record
  // a test has just saved.
  std::string Id(int id) { return "id:" + std::to_string(id); }

  int mDevice = -1;
  int mInterface = -1;
};

// The whole report is compared, so a missing, extra or misplaced prompt fails. A static device
// asks for the comment alone; the asking dummy device wants login, password, enable password and
// comment; the Juniper one skips the enable password, so its third line is already the comment.
// The password prompt itself does not show in the report.
TEST_F(DeployCommandTest, SyncAsksForTheCredentialsTheDeviceWantsAsked) {
  int prompted = SaveDevice("asked", kDummyType, kAuthPrompt);
  int remote = SaveInterface("eth1", prompted);
  int juniper = SaveInterface("ge-0/0/0", SaveDevice("srx", kJuniperType, kAuthPrompt));
  int windows = SaveInterface("eth2", SaveDevice("asked-crlf", kDummyType, kAuthPrompt));
  const std::string started = "Synchronization started for interface ";
  struct Case {
    int interface;
    std::string input;
    std::string report;
  };
  const Case cases[] = {
      {mInterface, "first deploy\nnot read\n", "Sync Comment: " + started + std::to_string(mInterface) + "\n"},
      // Without a terminal the password comes from standard input; the next
      // line is the enable password, not a line to skip.
      {remote, "alice\nPw-secret-1\nEn-secret-2\nnote\n",
       "Device Login Name: Enable Password: Sync Comment: " + started + std::to_string(remote) + "\n"},
      {juniper, "bob\nPw-secret-1\nnote\n",
       "Device Login Name: Sync Comment: " + started + std::to_string(juniper) + "\n"},
      // Lines of a script written with CR LF ends: the password stops at the
      // CR, so each answer must too, or the enable password is taken for the
      // comment.
      {windows, "carol\r\nPw-secret-1\r\nEn-secret-2\r\nnote\r\n",
       "Device Login Name: Enable Password: Sync Comment: " + started + std::to_string(windows) + "\n"},
  };
  for (const Case& c : cases) {
    ChildResult result = Run({"sync", Id(c.interface)}, c.input);
    EXPECT_EQ(0, result.status) << result.errors;
    EXPECT_EQ(c.report, result.report);
  }
  WaitForDeployments();
  // The comment is the last answer, so finding it as mNote shows that each earlier line went to
  // its own prompt. For the CR LF input it also shows that the CR was cut off, since "note\r"
  // would not match.
  EXPECT_EQ(1, Count("deploy_log", "mNote='note' AND mTarget=" + std::to_string(remote)));
  EXPECT_EQ(1, Count("deploy_log", "mNote='note' AND mTarget=" + std::to_string(juniper)));
  EXPECT_EQ(1, Count("deploy_log", "mNote='note' AND mTarget=" + std::to_string(windows)));
  EXPECT_FALSE(WrittenAnywhere("Pw-secret-1"));
  EXPECT_FALSE(WrittenAnywhere("En-secret-2"));
}

// A run still alive is never reported as started again; once its worker is
// gone (the marker it held is free) its row is closed and a sync starts.
TEST_F(DeployCommandTest, SyncOfAnInterfaceWhoseRunIsAliveRefusesAndStartsOnceItIsGone) {
  // A row without an end, as a run in progress leaves it. Whether that run is alive is decided by
  // the lock on the marker file below, not by the row.
  Query("INSERT INTO deploy_log (id, mTarget, mCtime, mResult) VALUES (nextval('deploy_log_seq'), " +
        std::to_string(mInterface) + ", 100, 2)");
  std::string marker = mDir + "/lock/deploy-interface-" + std::to_string(mInterface);
  // Close-on-exec matters: an flock lock belongs to the open file, so a copy of the descriptor
  // inherited by the program would keep the lock after the close() below.
  int held = open(marker.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  // The umask may have cut the mode given to open(); this sets exactly 0644.
  ASSERT_EQ(fchmod(held, 0644), 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  ChildResult alive = Run({"sync", Id(mInterface)}, "note\n");
  EXPECT_NE(alive.status, 0);
  EXPECT_NE(alive.errors.find("still being synchronized"), std::string::npos) << alive.errors;
  EXPECT_EQ(alive.report.find("started"), std::string::npos) << alive.report;
  EXPECT_EQ(Count("deploy_log", "mResult=2"), 1);
  // Closing the only descriptor frees the lock while the row still says mResult=2, which is the
  // state a vanished worker leaves. The next sync must turn that row into mResult=3 and then start
  // its own run.
  close(held);
  ChildResult gone = Run({"sync", Id(mInterface)}, "note\n");
  EXPECT_EQ(gone.status, 0) << gone.errors;
  EXPECT_EQ(gone.report, "Sync Comment: Synchronization started for interface " + std::to_string(mInterface) + "\n");
  EXPECT_EQ(Count("deploy_log", "mResult=3 AND mMessage='Deployment ended unexpectedly'"), 1);
  // The started run is the background worker's: its row comes in a moment.
  for (int i = 0; i < 100 && Count("deploy_log", "mNote='note' AND mResult<>2") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Count("deploy_log", "mNote='note' AND mResult<>2"), 1);
}

TEST_F(DeployCommandTest, SyncReadsThePasswordFromTheTerminal) {
  int prompted = SaveDevice("asked", kDummyType, kAuthPrompt);
  int remote = SaveInterface("eth1", prompted);
  int master = -1;
  int terminal = -1;
  ASSERT_EQ(0, openpty(&master, &terminal, nullptr, nullptr, nullptr));
  int in[2];
  ASSERT_EQ(0, pipe(in));
  // The password is missing here on purpose. Were it read from standard input, En-secret-2 would
  // be used up as the password and the later answers would move up by one. The 23 bytes fit in the
  // pipe, so writing them before anyone reads does not block.
  const std::string answers = "alice\nEn-secret-2\nnote\n";
  ASSERT_EQ(static_cast<ssize_t>(answers.size()), write(in[1], answers.data(), answers.size()));
  close(in[1]);
  // The terminal side answers the password prompt once it shows.
  std::string shown;
  // A thread is needed because RunWithInput comes back only after the program has ended, and the
  // program waits for the password meanwhile. shown belongs to the thread until join().
  std::thread user([&] {
    char buffer[256];
    pollfd wait = {master, POLLIN, 0};
    // Output may arrive in pieces, so the prompt is searched in all that has come so far. After
    // ten seconds without output the password is sent anyway.
    while (shown.find("Password:") == std::string::npos && poll(&wait, 1, 10000) == 1) {
      ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) return;
      shown.append(buffer, got);
    }
    (void)!write(master, "Pw-secret-1\n", 12);
    // Reads on until the terminal has been quiet for two seconds, so that an echo of the password
    // would land in shown.
    while (poll(&wait, 1, 2000) == 1) {
      ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) return;
      shown.append(buffer, got);
    }
  });
  ChildResult result = RunWithInput({"sync", Id(remote)}, in[0], nullptr, terminal);
  // With the program gone, this is the last descriptor of the terminal side; on Linux reading the
  // master then fails, which ends the thread early. The master must stay open until the thread is
  // joined, as it still reads there.
  close(terminal);
  user.join();
  close(master);
  close(in[0]);
  EXPECT_EQ(0, result.status) << result.errors;
  EXPECT_EQ("Device Login Name: Enable Password: Sync Comment: Synchronization started for interface " +
                std::to_string(remote) + "\n",
            result.report);
  // The password is not echoed.
  EXPECT_EQ(std::string::npos, shown.find("Pw-secret")) << shown;
  WaitForDeployments();
  EXPECT_FALSE(WrittenAnywhere("Pw-secret-1"));
}

TEST_F(DeployCommandTest, SyncFailsWhenAnAnswerIsMissing) {
  int prompted = SaveDevice("asked", kDummyType, kAuthPrompt);
  int remote = SaveInterface("eth1", prompted);
  struct Case {
    int interface;
    std::string input;
  };
  // Each input stops before the last answer its device wants: the static one needs one line, the
  // asking one four, given here with none to three of them.
  const Case cases[] = {
      {mInterface, ""},
      {remote, ""},
      {remote, "alice\n"},
      {remote, "alice\nsecret\n"},
      {remote, "alice\nsecret\nenable\n"},
  };
  for (const Case& c : cases) {
    ChildResult result = Run({"sync", Id(c.interface)}, c.input);
    EXPECT_EQ(1, result.status) << c.input;
    EXPECT_EQ(std::string::npos, result.report.find("Synchronization started")) << c.input;
  }
  // The end of the input must be noticed before a run is logged, not after.
  EXPECT_EQ(0, Count("deploy_log", "true"));
}

TEST_F(DeployCommandTest, PasswordReadErrorEndsWithStatusFour) {
  int prompted = SaveDevice("asked", kDummyType, kAuthPrompt);
  int remote = SaveInterface("eth1", prompted);
  // A pipe that stays open and empty after the login name: reading on
  // gives an error instead of the end of the input.
  int in[2];
  ASSERT_EQ(0, pipe2(in, O_NONBLOCK));
  ASSERT_EQ(6, write(in[1], "alice\n", 6));
  // The writing end in[1] has to stay open during the run. Closed, it would give the end of the
  // input, which is the "alice\n" case of the test above and ends with status 1 instead of 4.
  ChildResult result = RunWithInput({"sync", Id(remote)}, in[0]);
  close(in[0]);
  close(in[1]);
  EXPECT_EQ(4, result.status);
  EXPECT_NE(std::string::npos, result.errors.find("Need password!\n")) << result.errors;
  EXPECT_EQ(0, Count("deploy_log", "true"));
}

TEST_F(DeployCommandTest, UnknownRecordsFailBeforeAnyPrompt) {
  const struct {
    std::vector<std::string> words;
    std::string errors;
  } cases[] = {
      {{"sync", "nosuch"}, "Unable to load interfaces nosuch from database.\n"},
      {{"preview", "id:999999"}, "Unable to load interfaces id:999999 from database.\n"},
      {{"syncall", "nosuch"}, "Unable to load devices nosuch from database.\n"},
      {{"syncstatus", "nosuch"}, "Unable to load devices nosuch from database.\n"},
      {{"getconfig", "nosuch"}, "Unable to load devices nosuch from database.\n"},
      {{"log", "nosuch"}, "Unable to load interfaces nosuch from database.\nNo such interface nosuch\n"},
      {{"debug", "nosuch", "0"}, "Unable to load interfaces nosuch from database.\nNo such interface nosuch\n"},
  };
  for (const auto& c : cases) {
    ChildResult result = Run(c.words, "comment\n");
    EXPECT_EQ(1, result.status) << Shown(c.words);
    // The common ending adds the database's own text after the message.
    EXPECT_EQ(0u, result.errors.find(c.errors)) << Shown(c.words) << result.errors;
    // A comment was offered on standard input, but an empty report shows that no prompt was
    // printed: the record is looked up first.
    EXPECT_EQ("", result.report) << Shown(c.words);
  }
}

TEST_F(DeployCommandTest, SyncAllStartsWhatIsOutOfSync) {
  int other = SaveInterface("eth2", mDevice);
  // Deployed after every change: left alone.
  LogDeployment(mInterface, 4e9, 0, "x", "");
  // Only the form that names a device reports the start; without one the prompt is the whole
  // output.
  const struct {
    std::vector<std::string> words;
    std::string report;
  } cases[] = {
      {{"syncall", "edge"}, "Sync Comment: Synchronization started!\n"},
      {{"syncall"}, "Sync Comment: "},
  };
  for (const auto& c : cases) {
    ChildResult result = Run(c.words, "all of them\n");
    EXPECT_EQ(0, result.status) << result.errors;
    EXPECT_EQ(c.report, result.report);
    // Waiting inside the loop keeps the first run from being still alive when the second command
    // starts, since a live run makes a sync refuse.
    WaitForDeployments();
  }
  // Two rows, because eth2 is still out of sync after the first run and the second command starts
  // it again.
  EXPECT_EQ(2, Count("deploy_log", "mNote='all of them' AND mTarget=" + std::to_string(other)));
  EXPECT_EQ(0, Count("deploy_log", "mNote='all of them' AND mTarget=" + std::to_string(mInterface)));
  ChildResult ended = Run({"syncall"}, "");
  EXPECT_EQ(1, ended.status);
}

TEST_F(DeployCommandTest, SyncStatusTellsEachInterface) {
  int other = SaveInterface("eth2", mDevice);
  int empty = SaveDevice("bare", kDummyType, kAuthStatic);
  // Deployed after every change: in sync.
  LogDeployment(mInterface, 4e9, 0, "x", "");
  // As recent as the row above, but with result 3, which the log command prints as Failed: a late
  // deployment counts only if it worked.
  LogDeployment(other, 4e9, 3, "x", "");
  ChildResult result = Run({"syncstatus", "edge"});
  EXPECT_EQ(0, result.status) << result.errors;
  EXPECT_EQ("Interface " + std::to_string(mInterface) + ": eth0 in sync\nInterface " + std::to_string(other) +
                ": eth2 NOT in sync\n",
            result.report);
  ChildResult all = Run({"syncstatus"});
  // The device without interfaces adds nothing to standard output when all devices are listed;
  // only asking for it by itself is an error.
  EXPECT_EQ(result.report, all.report);
  ChildResult none = Run({"syncstatus", Id(empty)});
  EXPECT_EQ(1, none.status);
  EXPECT_EQ("", none.report);
  EXPECT_EQ("Device " + std::to_string(empty) + " \"bare\" has no interfaces\n", none.errors);
}

// The steps build on each other: an empty list is refused, the same list with one entry is
// printed, and after the device has become a router a second entry is left out. The interface
// without a device is a case apart.
TEST_F(DeployCommandTest, PreviewPrintsTheCommandsOrWhyNot) {
  ChildResult failed = Run({"preview", "eth0"});
  EXPECT_EQ(1, failed.status);
  EXPECT_EQ(0u, failed.errors.find("Unable to convert ACL for interface " + std::to_string(mInterface) +
                                   "\nEmpty ACL Sync is not allowed.\nPlease Add entries to the Interface's ACL.\n"))
      << failed.errors;
  EXPECT_EQ("", failed.report);

  Interface interface;
  ASSERT_TRUE(Succeeded(interface.Load(mInterface)));
  AppList list;
  ASSERT_TRUE(Succeeded(list.LoadNormal(interface.List())));
  list.Push(new ACLEntry(Rule(ACLPermit, 6, "10.1.2.3", 32, "10.9.9.9", 32, 80, 80)));
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
  ChildResult result = Run({"preview", "eth0"});
  EXPECT_EQ(0, result.status) << result.errors;
  EXPECT_NE(std::string::npos, result.report.find("10.1.2.3")) << result.report;
  EXPECT_EQ('\n', result.report.back());
  // A preview that worked must not count as a deployment.
  EXPECT_EQ(0, Count("deploy_log", "true"));

  int odd = SaveInterface("eth9", mDevice);

  // Done in SQL because SaveInterface sets a parent on whatever it saves.
  Query("UPDATE interfaces SET mParent=NULL WHERE id=" + std::to_string(odd));
  ChildResult orphan = Run({"preview", Id(odd)});
  EXPECT_EQ(1, orphan.status);
  EXPECT_EQ(0u, orphan.errors.find("Unable to load device\n")) << orphan.errors;

  // On a router, which has no rate limit in a list: the entry is named on
  // standard error, and standard output holds the commands alone.
  Device router;
  ASSERT_TRUE(Succeeded(router.Load(mDevice)));
  router.SetType(0);
  ASSERT_TRUE(Succeeded(router.Save()));
  interface.SetFilters("edge");
  ASSERT_TRUE(Succeeded(interface.Save()));
  // The list object still holds the entry pushed earlier, so this one is second, and "Left out
  // entry 2" below refers to it. Leaving it out is a notice, not a failure: the status stays 0 and
  // the first entry is still printed.
  list.Push(new ACLEntry(Rule(ACLRatelimit, 6, "10.7.7.7", 32, "10.9.9.9", 32, 80, 80)));
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
  ChildResult narrower = Run({"preview", "eth0"});
  EXPECT_EQ(0, narrower.status) << narrower.errors;
  EXPECT_EQ(0u, narrower.errors.find("Left out entry 2 (")) << narrower.errors;
  EXPECT_NE(std::string::npos, narrower.errors.find("): the device has no rate limit in a list.\n")) << narrower.errors;
  EXPECT_NE(std::string::npos, narrower.report.find("10.1.2.3")) << narrower.report;
  EXPECT_EQ(std::string::npos, narrower.report.find("10.7.7.7")) << narrower.report;
}

TEST_F(DeployCommandTest, GetConfigPrintsTheDeviceConfiguration) {
  // The file name carries the device's ID, so this text belongs to the edge device alone.
  std::string file = mDir + "/tmp/dummyConfig" + std::to_string(mDevice);
  ASSERT_TRUE(cpWriteTextFile(file.c_str(), "hostname edge\ninterface eth0\n"));
  chmod(file.c_str(), 0644);
  ChildResult result = Run({"getconfig", "edge"});
  EXPECT_EQ(0, result.status) << result.errors;
  EXPECT_NE(std::string::npos, result.report.find("hostname edge\ninterface eth0\n")) << result.report;

  // An IOS device the test's account cannot log in to.
  SaveDevice("ios", 0, kAuthStatic);
  ChildResult failed = Run({"getconfig", "ios"});
  EXPECT_EQ(1, failed.status);
  EXPECT_EQ(0u, failed.errors.find("Failed to load device configuration\n")) << failed.errors;
  // The message and an empty line are not enough: some reason has to follow.
  EXPECT_GT(failed.errors.size(), std::string("Failed to load device configuration\n\n").size()) << failed.errors;
  EXPECT_EQ("", failed.report);
}

TEST_F(DeployCommandTest, LogPrintsEveryRowAndDebugTheChosenTranscript) {
  int other = SaveInterface("eth2", mDevice);
  LogDeployment(mInterface, 1000, 0, "older", "first transcript");
  LogDeployment(mInterface, 2000, 3, "say \"hi\"", "second transcript");
  LogDeployment(other, 1500, 0, "other", "third");
  ChildResult all = Run({"log"});
  EXPECT_EQ(0, all.status) << all.errors;
  std::vector<std::string> lines;
  // Cuts the report at each newline; text after the last one would be dropped.
  for (size_t start = 0, end; (end = all.report.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(all.report.substr(start, end - start));
  }
  ASSERT_EQ(3u, lines.size()) << all.report;
  // Quotes inside a note are printed as they are, without escaping. Only the beginning and the end
  // of the line are compared, leaving the part between them open.
  EXPECT_EQ(0u, lines[0].find("\"eth0\", edge, root, \"say \"hi\"\", ")) << lines[0];
  EXPECT_EQ(lines[0].size() - std::string(", Failed, \"done\"").size(), lines[0].rfind(", Failed, \"done\""));
  EXPECT_EQ(0u, lines[1].find("\"eth2\", edge, root, \"other\", ")) << lines[1];
  EXPECT_EQ(0u, lines[2].find("\"eth0\", edge, root, \"older\", ")) << lines[2];

  ChildResult one = Run({"log", "eth2"});
  EXPECT_EQ(lines[1] + "\n", one.report);
  int quiet = SaveInterface("eth3", mDevice);
  ChildResult none = Run({"log", Id(quiet)});
  // An interface without runs is no error for log, while debug below fails for it, having no
  // transcript to print.
  EXPECT_EQ(0, none.status);
  EXPECT_EQ("", none.report);

  // The number counts back from the newest run and defaults to 0. For eth0, 0 is the run started
  // at 2000 and 1 the one at 1000; 2 is past the last. The eth2 run at 1500 is not counted. The
  // transcript is printed with no newline added.
  const struct {
    std::vector<std::string> words;
    int status;
    std::string report;
  } debugCases[] = {
      {{"debug", "eth0"}, 0, "second transcript"},
      {{"debug", "eth0", "1"}, 0, "first transcript"},
      {{"debug", "eth0", "2"}, 1, ""},
      {{"debug", Id(quiet)}, 1, ""},
  };
  for (const auto& c : debugCases) {
    ChildResult result = Run(c.words);
    EXPECT_EQ(c.status, result.status) << Shown(c.words);
    EXPECT_EQ(c.report, result.report) << Shown(c.words);
    if (c.status != 0) {
      EXPECT_EQ("Could not load the requested debug information\n", result.errors) << Shown(c.words);
    }
  }
}

}  // namespace
