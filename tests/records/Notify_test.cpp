/*
 * Checks that a notification reaches the log, the mail recipients and the trap receivers as the
 * stored settings and its level decide. NotifyTest runs against a real exim4 and snmptrapd that
 * the whole suite shares: a test saves settings, raises an event, then reads what the peers
 * received. Mail has arrived when the call returns, but traps come in on their own time, so they
 * are read through TrapsSoFar(), which waits for a marker trap. The tests at the end need no peers
 * and cover the address list and the event names.
 */
#include "records/Notify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/RunTime.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpLogOutput.h"
#include "base/cpPipeChild.h"
#include "base/cpStringArray.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/ListStorage.h"
#include "records/Settings.h"
#include "tests/records/NotifyPeers.h"
#include "tests/records/RecordsDatabase.h"
#include "tests/records/RecordsTest.h"
#include "tests/base/ResultAssert.h"

namespace {

using notifypeers::Mail;
using notifypeers::Trap;

// Every log line, with its priority.
class LogRecorder : public LogOutput {
 public:
  // Lines are captured only while the recorder lives. The destructor sets the capture to null
  // whatever was there before, so two recorders must not overlap.
  LogRecorder() : LogOutput(cpConfig()) { cpLogSetCaptureOutput(this); }
  ~LogRecorder() override { cpLogSetCaptureOutput(nullptr); }
  void OutputMsg(int priority, const std::string& message) override {
    mLines.push_back(std::to_string(priority) + " " + message);
  }
  // Compares the whole line, priority included, as in "4 Not mailing to invalid address -oi".
  bool Has(const std::string& line) const { return std::find(mLines.begin(), mLines.end(), line) != mLines.end(); }
  bool Mentions(const std::string& text) const {
    for (const std::string& line : mLines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  int CountPrefix(const std::string& prefix) const {
    int n = 0;
    // Searching backwards from position 0 can only match at the start of the line, so each line
    // adds 1 or 0.
    for (const std::string& line : mLines) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  std::vector<std::string> mLines;
};

std::string Product() {
  // The expected name comes from the same branding step the program uses, so the tests hold for
  // any product name.
  std::string name = "<!--PRODUCTNAME-->";
  BrandStrings(name);
  return name;
}

class NotifyTest : public RecordsTest {
 protected:
  static void SetUpTestSuite() {
    RecordsTest::SetUpTestSuite();
    // Without root no peer is started and both pointers stay null; SetUp() then skips each test
    // before it uses them.
    if (geteuid() != 0) return;
    // The installation's MIB module, where the program tells snmptrap to look.
    std::string snmp = TestBaseDir() + "snmp";
    mkdir(snmp.c_str(), 0755);
    // The module has to be in the folder before the trap peer starts, because snmptrapd loads it
    // at startup.
    std::filesystem::copy_file(std::string(VANTREL_TEST_DATA) + "/../../snmp/HALVORN-SNMP-MIB.txt",
                               snmp + "/HALVORN-SNMP-MIB.txt", std::filesystem::copy_options::overwrite_existing);
    sMail = new notifypeers::MailPeers();
    sTraps = new notifypeers::TrapPeer(snmp);
  }
  static void TearDownTestSuite() {
    delete sMail;
    delete sTraps;
    sMail = nullptr;
    sTraps = nullptr;
  }
  void SetUp() override {
    // exim takes a configuration of the test's own only from root.
    if (geteuid() != 0) GTEST_SKIP() << "the mail and trap peers need root";
    RecordsTest::SetUp();
    ASSERT_TRUE(sMail->Ready()) << sMail->Diagnostics();
    ASSERT_TRUE(sTraps->Ready()) << sTraps->Diagnostics();
    // Tests change gConfig freely, for example the path of sendmail; TearDown() puts this copy
    // back so that the next test starts from the same values.
    mSavedConfig = gConfig;
    gConfig.SetConfigValue("sendmail", sMail->Sendmail());
    gConfig.SetConfigValue("SNMPHost", "127.0.0.1:" + std::to_string(sTraps->Port(0)));
    Query("TRUNCATE user_pref");
    // The program must point snmptrap at its own MIB folder, whatever it inherits.
    setenv("MIBDIRS", "/nonexistent", 1);
    sMail->Clear();
    // The receiver's log keeps the traps of earlier tests. This count is the index at which the
    // test's own traps begin.
    mTrapsBefore = sTraps->Traps().size();
  }
  void TearDown() override {
    // TearDown() also runs after a skipped SetUp(). Nothing was saved then, and the empty
    // mSavedConfig must not replace gConfig.
    if (geteuid() != 0) return;
    gConfig = mSavedConfig;
    RecordsTest::TearDown();
  }

  static void SaveSystemSettings(const std::string& lines) {
    Settings settings;
    // A failed assertion in here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(Succeeded(settings.ReadSettings("system settings")));
    settings.ReadConfigFileString(lines);
    ASSERT_TRUE(Succeeded(settings.SaveSettings()));
  }

  // The traps raised since the test began: a trap of our own goes last, so
  // once it is in, every earlier one is too. The peer outlives each test, so
  // the marker is numbered across the suite and matched with its quotes: an
  // earlier test's "marker 1" (or "marker 10") is not this one.
  std::vector<Trap> TrapsSoFar() {
    std::string marker = "marker " + std::to_string(++sMarkers);
    std::string receiver = "127.0.0.1:" + std::to_string(sTraps->Port(0));
    PipeChild trap;
    std::string mibs = "+" + TestBaseDir() + "snmp";
    for (const char* arg : {"/usr/bin/snmptrap", "-M", mibs.c_str(), "-v", "2c", "-c", "public", receiver.c_str(), "",
                            "HALVORN-SNMP-MIB::aclEvent", "HALVORN-SNMP-MIB::halvornTraps.1", "s", marker.c_str()})
      trap.PushCopy(arg);
    EXPECT_EQ(0, trap.Run());
    std::vector<Trap> traps;
    bool seen = notifypeers::WaitFor([&] {
      traps = sTraps->Traps();
      // The size is tested first, so back() is never called on an empty list. The marker has to be
      // the last trap in the log.
      return traps.size() > mTrapsBefore && traps.back().bindings.find('"' + marker + '"') != std::string::npos;
    });
    EXPECT_TRUE(seen) << sTraps->Diagnostics();
    if (!seen) return {};
    // Cuts off the earlier tests' traps in front and the marker at the end: with mTrapsBefore 4
    // and 7 traps logged, those at index 4 and 5 are returned. mTrapsBefore itself is not moved
    // on, so a second call would also return the first call's marker.
    return std::vector<Trap>(traps.begin() + mTrapsBefore, traps.end() - 1);
  }

  static notifypeers::MailPeers* sMail;
  static notifypeers::TrapPeer* sTraps;
  cpConfig mSavedConfig;
  size_t mTrapsBefore = 0;
  static int sMarkers;
};

notifypeers::MailPeers* NotifyTest::sMail = nullptr;
notifypeers::TrapPeer* NotifyTest::sTraps = nullptr;
int NotifyTest::sMarkers = 0;

// The binding of the one variable as snmptrapd shows it.
std::string Binding(const std::string& text) { return "HALVORN-SNMP-MIB::aclEventText = STRING: \"" + text + "\""; }

TEST_F(NotifyTest, MailArrivesWithSubjectLineBreaksSenderAndEveryRecipient) {
  // A list edited by hand: the item that is no address never reaches sendmail.
  SaveSystemSettings("EmailNotificationList= b@two.example , -oi,a@one.example,,\n");
  LogRecorder log;
  NotifyLog(6, kNotifyACLModified, "ACL id %d modified by %s\nsecond line\n.\nafter the dot\nX-Injected: %s", 7,
            "tester", "no");

  std::vector<Mail> mails = sMail->Messages();
  ASSERT_EQ(1u, mails.size()) << sMail->Diagnostics();
  Mail& mail = mails[0];
  EXPECT_EQ(Product() + " Notification: ACL Modified", mail.headers["Subject"]);
  // The line holding a single dot arrives as two dots and does not end the message: the text after
  // it is still there. The line that looks like a header stays in the body as well.
  EXPECT_EQ("ACL id 7 modified by tester\nsecond line\n..\nafter the dot\nX-Injected: no\n", mail.body);
  EXPECT_EQ(0u, mail.headers.count("X-Injected"));
  // The sink adds X-MailFrom and X-RcptTo from the SMTP envelope, so they show the real sender and
  // recipients rather than what the message claims.
  EXPECT_EQ(Product() + "@vantrel.test", mail.headers["X-MailFrom"]);
  // The order is that of the setting, not sorted; blanks, empty items and the invalid item are
  // gone.
  EXPECT_EQ("b@two.example, a@one.example", mail.headers["X-RcptTo"]);
  // The log gets the text as one line, each line break turned into a blank.
  EXPECT_TRUE(log.Has("6 ACL id 7 modified by tester second line . after the dot X-Injected: no"));
  EXPECT_TRUE(log.Has("4 Not mailing to invalid address -oi"));
}

TEST_F(NotifyTest, TestMessageGoesToTheOneAddress) {
  // A stored recipient is present on purpose: the test message must go to the given address and
  // not to this one.
  SaveSystemSettings("EmailNotificationList=a@one.example\n");
  EXPECT_TRUE(Notify::TestEmailAddress("c@three.example"));
  // The refused address sends nothing, which the count of one message below confirms.
  EXPECT_FALSE(Notify::TestEmailAddress("-oi not an address"));

  std::vector<Mail> mails = sMail->Messages();
  ASSERT_EQ(1u, mails.size()) << sMail->Diagnostics();
  EXPECT_EQ(Product() + " Test Message: Test Message", mails[0].headers["Subject"]);
  EXPECT_EQ("This is a test message from " + Product() + "\n", mails[0].body);
  EXPECT_EQ("c@three.example", mails[0].headers["X-RcptTo"]);
  EXPECT_EQ(Product() + "@vantrel.test", mails[0].headers["X-MailFrom"]);
}

// Three receivers written with a comma, a blank and a semicolon: one trap each,
// in order, the text reaching the receiver as one argument no shell has read.
TEST_F(NotifyTest, TrapPerReceiverInOrderWithTheTextAsItStands) {
  SaveSystemSettings("SendSNMPNotify=yes\n");
  // The receivers are named in the order 1, 2, 0, so traps sent in the order of the port numbers'
  // index would not pass.
  gConfig.SetConfigValue("SNMPHost", "127.0.0.1:" + std::to_string(sTraps->Port(1)) +
                                         ", 127.0.0.1:" + std::to_string(sTraps->Port(2)) +
                                         ";127.0.0.1:" + std::to_string(sTraps->Port(0)));
  LogRecorder log;
  // The text is formatted once: %%n becomes %n, and the argument "%s" goes in as it is without
  // being read as a format again. The trap then lacks both kinds of quotes, so "edge's" arrives as
  // edges, and the line break is a blank. The $(id) and the backquotes arrive untouched.
  NotifyLog(6, kNotifyDeviceCreated, "Device \"edge's\" $(id) `id` %s %%n;\nnext line | x", "%s");

  std::vector<Trap> traps = TrapsSoFar();
  ASSERT_EQ(3u, traps.size()) << sTraps->Diagnostics();
  const int order[] = {1, 2, 0};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sTraps->Port(order[i]), traps[i].port);
    EXPECT_NE(std::string::npos, traps[i].bindings.find("OID: HALVORN-SNMP-MIB::aclEvent\t")) << traps[i].bindings;
    // The first and the last string binding are the same one, so the text was not split into
    // several.
    EXPECT_EQ(traps[i].bindings.find("= STRING: "), traps[i].bindings.rfind("= STRING: ")) << traps[i].bindings;
    EXPECT_NE(std::string::npos,
              traps[i].bindings.find(Binding("Device Created: Device edges $(id) `id` %s %n; next line | x")))
        << traps[i].bindings;
  }
  // The community is the receiver's password: the log never shows it.
  EXPECT_EQ(3, log.CountPrefix("7 snmptrap cmd sent: /usr/bin/snmptrap -v 2c -c ***** 127.0.0.1:"));
  EXPECT_FALSE(log.Mentions("tovask"));
}

struct MaskCase {
  const char* name;
  const char* settings;
  int level;
  int event;
  const char* text;
  bool sending;         // a notification is being sent already
  const char* subject;  // null: no mail
  bool trapped;
  bool logged;
};

TEST_F(NotifyTest, SettingsAndLevelChooseTheChannels) {
  // Appended after each case's own lines. The case with SendSNMPNotify=false still expects no
  // trap, so it relies on the first of two lines with the same key being the one that counts.
  const char kAll[] = "EmailNotificationList=a@one.example\nSendSNMPNotify=on\n";
  // Event n is tested against bit n of the mask: event 1 needs the value 2, event 2 the value 4.
  // Event 33 wraps around to bit 1 (33 - 32) and so passes mask 2, though its name is only "Other
  // Event". A mask of -1 has every bit set. Cases that name no mask are sent on both channels
  // unless their level or a running notification prevents it.
  const MaskCase kCases[] = {
      {"mask 2 mails event 1", "EmailNotifications=2\nSNMPNotifications=0\n", 6, 1, "one", false, "ACL Modified", false,
       true},
      {"mask 2 leaves event 2", "EmailNotifications=2\nSNMPNotifications=0\n", 6, 2, "two", false, nullptr, false,
       true},
      {"event 33 tests bit 1", "EmailNotifications=2\nSNMPNotifications=2\n", 6, 33, "other", false, "Other Event",
       true, true},
      {"trap mask of its own", "EmailNotifications=0\nSNMPNotifications=4\n", 6, 2, "made", false, nullptr, true, true},
      {"traps off whatever the mask", "SendSNMPNotify=false\nSNMPNotifications=-1\n", 6, 3, "gone", false,
       "ACL Deleted", false, true},
      {"debug only logs", "", 7, 1, "quiet", false, nullptr, false, true},
      {"Error: is not logged but sent", "", 3, 5, "  Error: ", false, "Sync Started", true, false},
      {"an empty text is sent", "", 4, 6, "", false, "Sync Finished", true, false},
      {"raised while sending only logs", "", 6, 1, "inner", true, nullptr, false, true},
  };
  for (const MaskCase& test : kCases) {
    SCOPED_TRACE(test.name);
    Query("TRUNCATE user_pref");
    SaveSystemSettings(std::string(test.settings) + kAll);
    sMail->Clear();
    // Moved on for each case, since the marker trap of the case before is in the log by now.
    mTrapsBefore = sTraps->Traps().size();
    // Created after the settings are saved, so a query on user_pref found in it was run by
    // NotifyLog().
    LogRecorder log;
    // Set by hand to act as if a notification were under way, and cleared at once so that it
    // cannot silence the next case.
    gNotifySending = test.sending;
    NotifyLog(test.level, test.event, "%s", test.text);
    gNotifySending = false;

    std::vector<Mail> mails = sMail->Messages();
    ASSERT_EQ(test.subject ? 1u : 0u, mails.size()) << sMail->Diagnostics();
    if (test.subject) {
      EXPECT_EQ(Product() + " Notification: " + test.subject, mails[0].headers["Subject"]);
    }
    EXPECT_EQ(test.trapped ? 1u : 0u, TrapsSoFar().size());
    EXPECT_EQ(test.logged, log.Has(std::to_string(test.level) + " " + test.text));
    // The database layer logs every query it runs.
    EXPECT_EQ(test.level != 7, log.Mentions("FROM user_pref"));
  }
}

// A sendmail or snmptrap that fails leaves its log line; the operation that
// raised the event still succeeds.
TEST_F(NotifyTest, FailingProgramsDoNotFailTheOperation) {
  SaveSystemSettings("EmailNotificationList=a@one.example\nSendSNMPNotify=yes\n");
  notifypeers::Folder folder("vantrel-fail");
  // The script reads its whole input before it fails, so the error comes from the exit status and
  // not from a broken pipe.
  notifypeers::WriteWhole(folder / "sendmail", "#!/bin/sh\ncat >/dev/null\nexit 75\n", 0755);
  gConfig.SetConfigValue("sendmail", folder / "sendmail");
  gConfig.SetConfigValue("SNMPtrapPath", "/bin/false");
  // Inserted with plain SQL so that the only operation under test is the delete.
  Query("INSERT INTO schedules (id, mTarget, mRecurring, mName) VALUES (4711, -1, 0, 'nightly')");

  LogRecorder log;
  EXPECT_TRUE(Succeeded(DeleteSchedule(4711)));
  EXPECT_EQ(0, CountRows("schedules", "id = 4711"));
  EXPECT_TRUE(log.Has("4 Error from sendmail while delivering email notifications"));
  EXPECT_EQ(1, log.CountPrefix("7 snmptrap cmd failed: /bin/false -v 2c -c ***** 127.0.0.1:"));
  // Here the failure is the answer itself: the address is valid, but sendmail did not take the
  // message.
  EXPECT_FALSE(Notify::TestEmailAddress("a@one.example"));
}

// The deletes of a device's interfaces run inside the device's transaction:
// when the device itself cannot go, they are undone with it, and nobody is
// told of them. Once the device goes, each deletion is told once, in order.
TEST_F(NotifyTest, ChangesTheirTransactionUndoesAreNeverAnnounced) {
  Device device;
  device.SetName("undone");
  ASSERT_TRUE(Succeeded(device.Save()));
  Interface iface;
  iface.SetParent(device.ID());
  iface.SetName("ge0");
  ASSERT_TRUE(Succeeded(iface.Save()));
  SaveSystemSettings("EmailNotificationList=a@one.example\nSendSNMPNotify=yes\n");
  // Saving the device and its interface may have sent notifications of its own; from here on only
  // the deletes count.
  sMail->Clear();
  mTrapsBefore = sTraps->Traps().size();
  RecordsDatabase::RefuseDeletes("devices", "undone");

  EXPECT_FALSE(device.Delete().IsOk());
  RecordsDatabase::AllowDeletes("devices");
  // The interface's row is back, and the checks below find neither mail nor trap about its
  // deletion.
  EXPECT_EQ(1, CountRows("interfaces", "id=" + std::to_string(iface.ID())));
  EXPECT_EQ(0u, sMail->Messages().size()) << sMail->Diagnostics();
  EXPECT_EQ(0u, TrapsSoFar().size());

  // The marker sent by TrapsSoFar() above is in the log now and would otherwise be counted as a
  // seventh trap.
  mTrapsBefore = sTraps->Traps().size();
  ASSERT_TRUE(Succeeded(device.Delete()));
  // The interface with its list goes first, then a second list, and the device comes last.
  const std::vector<std::string> told = {"ACL Modified", "ACL Deleted",  "Interface Deleted",
                                         "ACL Modified", "ACL Deleted", "Device Deleted"};
  std::vector<Mail> mails = sMail->Messages();
  ASSERT_EQ(told.size(), mails.size()) << sMail->Diagnostics();
  // Messages() returns the oldest first, so index i is the i-th event told.
  for (size_t i = 0; i < told.size(); ++i) EXPECT_EQ(Product() + " Notification: " + told[i], mails[i].headers["Subject"]);
  EXPECT_EQ(told.size(), TrapsSoFar().size());
}

struct AddressCase {
  const char* name;
  const char* stored;  // the list before; null for no key
  bool add;            // add the input, else remove it
  const char* input;
  bool answer;
  const char* after;  // the stored value after
  // Only adding reports a text; for a removal this is empty, as RemoveEmailAddress() answers just
  // true or false.
  const char* error;
};

TEST(NotifyAddressTest, AddAndRemoveKeepTheListSortedAndUnique) {
  // One valid new address is enough for success, and the list is then rewritten sorted, without
  // blanks or duplicates. If nothing is added, the error tells an address already present from an
  // invalid one. A removal that finds nothing leaves the stored text exactly as it was, blanks
  // included, and upper and lower case count as different.
  const AddressCase kCases[] = {
      {"the same address twice in one input", nullptr, true, "b@x.example; b@x.example", true, "b@x.example", ""},
      {"valid and invalid", "c@x.example", true, "a@x.example, not an address", true, "a@x.example,c@x.example", ""},
      {"adding again", "a@x.example", true, "a@x.example", false, "a@x.example", "Could not add email address"},
      {"only invalid", "", true, "nobody", false, "", "Invalid Email Address"},
      {"a list with blanks and duplicates", " b@x.example , b@x.example,,", true, "a@x.example", true,
       "a@x.example,b@x.example", ""},
      {"removing an absent address", " a@x.example, b@x.example", false, "c@x.example", false,
       " a@x.example, b@x.example", ""},
      {"removing compares case", "a@x.example", false, "A@x.example", false, "a@x.example", ""},
      {"removing every copy", "a@x.example, b@x.example,b@x.example", false, "b@x.example", true, "a@x.example", ""},
  };
  for (const AddressCase& test : kCases) {
    SCOPED_TRACE(test.name);
    cpConfig settings;
    // A null leaves the key unset, which is a different start from an empty list.
    if (test.stored) settings.SetConfigValue("EmailNotificationList", test.stored);
    std::string error;
    bool answer = false;
    if (test.add) {
      Result added = Notify::AddEmailAddress(settings, test.input);
      answer = added.IsOk();
      error = added.Message();
    } else {
      answer = Notify::RemoveEmailAddress(settings, test.input);
    }
    EXPECT_EQ(test.answer, answer);
    EXPECT_STREQ(test.after, settings.GetConfigValue("EmailNotificationList", ""));
    EXPECT_EQ(test.error, error);
  }
}

TEST(NotifyAddressTest, RecipientsAreTrimmedAndEmptyItemsDropped) {
  cpConfig settings;
  settings.SetConfigValue("EmailNotificationList", " a@x.example ,, b@y.example ,");
  cpStringArray out;
  // Put in beforehand to show that the call replaces the array's content rather than adding to it.
  out.PushCopy("left over");
  ASSERT_TRUE(Notify::GetEmailAddresses(out, settings));
  ASSERT_EQ(2u, out.size());
  EXPECT_STREQ("a@x.example", out.Get(0));
  EXPECT_STREQ("b@y.example", out.Get(1));
}

TEST(NotifyEventTest, NamesAndSettingKeys) {
  // Covers both ends of the range: 1 and 31 have names of their own, while 0, 32, 33 and -1 share
  // the fallback.
  const struct {
    int event;
    const char* name;
  } kCases[] = {{1, "ACL Modified"},      {4, "ACL Entry Expired"}, {7, "Sync Failed"}, {10, "User Deleted"},
                {20, "Network Modified"}, {31, "Tracker Deleted"},  {0, "Other Event"}, {32, "Other Event"},
                {33, "Other Event"},      {-1, "Other Event"}};
  for (const auto& test : kCases) EXPECT_STREQ(test.name, Notify::EventName(test.event)) << test.event;
  EXPECT_EQ("Event12", Notify::EventSettingName(12));
  EXPECT_EQ(32, Notify::NEvents());
  // All bits set, so by default each event passes the mask.
  EXPECT_EQ(-1, Notify::EventSettingsDefault());
}

}  // namespace
