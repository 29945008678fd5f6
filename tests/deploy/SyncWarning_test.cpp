/*
 * Checks the advice text that SyncWarningMessage gives for interfaces about to be deployed, and
 * the two helpers that read dates and digit runs out of file names. The helper tests are plain
 * string tables; the others store devices, lists and interfaces through a database fixture and
 * hand over nothing but interface ids, so the warnings must come from the stored rows. Rows are
 * saved in order of need: a used list first, then the list that uses it, then the interface,
 * because each takes the id of the one before. Table-driven database tests empty the tables before
 * each case.
 */
#include "deploy/SyncWarning.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "base/cpNumberArray.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "tests/acl/ACLTestUtil.h"
#include "web/CgiPage.h"
#include "tests/records/RecordsDatabase.h"
#include "tests/base/ResultAssert.h"

namespace {

// A date is a run of exactly four digits, then a month and a day of one or two digits, joined by
// hyphens. Longer runs are refused at either end, as in 12023-05-07 and 2023-05-071. The year
// starts at 1970, the month must be 1 to 12 and the day 1 to 31. A refused candidate does not end
// the search: old-2024-13-01-new-2025-1-2 still gives 2025-1-2.
TEST(FindFileNameDateTest, FindsTheFirstPlausibleDate) {
  struct Case {
    const char* text;
    bool found;
    int year, month, day;
  };
  const Case cases[] = {
      {"acl-2024-07-04.txt", true, 2024, 7, 4},
      {"2023-5-7", true, 2023, 5, 7},
      {"2024-2-31", true, 2024, 2, 31},  // months' lengths are not checked
      {"x2024-13-01", false, 0, 0, 0},
      {"20240-7-4", false, 0, 0, 0},
      {"12023-05-07", false, 0, 0, 0},
      {"2023-05-071", false, 0, 0, 0},
      {"1969-01-01", false, 0, 0, 0},
      {"1969-12-31", false, 0, 0, 0},
      {"2024-00-10", false, 0, 0, 0},
      {"2024-01-32", false, 0, 0, 0},
      {"2024-01", false, 0, 0, 0},
      {"acl.txt", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"old-2024-13-01-new-2025-1-2", true, 2025, 1, 2},
      {"1970-01-01_2020-2-2", true, 1970, 1, 1},
  };
  for (const Case& c : cases) {
    FileNameDate date;
    ASSERT_EQ(c.found, FindFileNameDate(c.text, date)) << c.text;
    // The zeros in the rows without a date are only fillers; what the call leaves in date after a
    // failure is not tested.
    if (!c.found) continue;
    EXPECT_EQ(c.year, date.year) << c.text;
    EXPECT_EQ(c.month, date.month) << c.text;
    EXPECT_EQ(c.day, date.day) << c.text;
  }
}

// The second argument is an index into the text. Index 7 of the seven-character ab2024- is its
// end, which must count 0 rather than read on; 999 shows a run that stops at the end of the text.
TEST(CountLeadingDigitsTest, CountsTheRunAtThePosition) {
  EXPECT_EQ(4u, CountLeadingDigits("ab2024-", 2));
  EXPECT_EQ(0u, CountLeadingDigits("ab2024-", 0));
  EXPECT_EQ(0u, CountLeadingDigits("ab2024-", 7));
  EXPECT_EQ(3u, CountLeadingDigits("999", 0));
}

// Gives the date in UTC, as the warning does, so the tests don't depend on the machine's time
// zone. Month and day are padded to two digits.
std::string Today(int addDays = 0) {
  time_t now = time(nullptr) + addDays * 86400;
  struct tm parts = {};
  gmtime_r(&now, &parts);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return text;
}

const char kIndent[] = "&nbsp&nbsp&nbsp";

// Builds the four detail lines that follow a warning about an imported list. The arguments go in
// as they are, so a caller passes names already escaped. The space after the list name's opening
// tag is part of the expected text, which is compared character by character.
std::string Details(const std::string& device, const std::string& interface, const std::string& list,
                    const std::string& file) {
  return std::string(kIndent) + "Device:<b>" + device + "</b><br/>" + kIndent + "Interface:<b>" + interface +
         "</b><br/>" + kIndent + "Imported list name:<b> " + list + "</b><br/>" + kIndent + "Imported file name:<b>" +
         file + "</b><br/><br/>";
}

const char kWarningA[] = "Imported ACL does not have IPv6 in filename. Interface is configured as IPv6.<br/>";
const char kWarningB[] = "Imported ACL has IPv6 in filename. Interface is configured as IPv4.<br/>";
// A function rather than a constant like the other two, because the text holds the current date.
std::string WarningC() {
  return std::string("Imported ACL has a date in the filename that does not match today's date (UTC).<br/>") +
         kIndent + "Today(UTC):<b>" + Today() + "</b><br/>";
}

class SyncWarningTest : public RecordsDatabase {
 protected:
  void SetUp() override {
    RecordsDatabase::SetUp();
    // The double quote in the name makes a message that leaves the device name unescaped fail the
    // comparison.
    mDevice = SaveDevice("edge\"1");
  }
  // Clears what the previous case stored. The fixture's device goes with the rest, so it is saved
  // again and mDevice takes its new id; ids kept from before the call are no longer valid.
  void Reset() {
    Query("TRUNCATE interfaces, devices, lists CASCADE");
    mDevice = SaveDevice("edge\"1");
  }

  // A stored list using the lists of uses (ids), imported from file.
  static int SaveList(const std::string& name, const std::string& file, const std::vector<int>& uses = {}) {
    std::string packed;
    // Joins the ids with commas, with none in front of the first: lists 4 and 7 give "4,7", which
    // the insert stores in base64 as NCw3. No uses gives an empty text.
    for (int id : uses) packed += (packed.empty() ? "" : ",") + std::to_string(id);
    // Both texts are pasted between single quotes in the SQL, so neither name nor file may contain
    // one.
    return std::stoi(Insert("lists", "mName, mMtime, deleted, mDependencies, mImportFilename",
                            "'" + name + "', 1, 0, encode(convert_to('" + packed + "', 'UTF8'), 'base64'), '" + file +
                                "'"));
  }
  int SaveInterface(const std::string& name, int list, bool v6) {
    Interface interface;
    interface.SetName(name);
    interface.SetParent(mDevice);
    interface.SetV6Flag(v6);
    // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which a function
    // returning int cannot do.
    EXPECT_TRUE(Succeeded(interface.Save()));
    // A new interface is given a list of its own; point it at the test's.
    Query("UPDATE interfaces SET mList=" + std::to_string(list) + " WHERE id=" + std::to_string(interface.ID()));
    return interface.ID();
  }
  // Replaces message with the result for these interfaces, in the order given, and tells whether
  // there is anything to show: an empty text means no warning.
  static bool Warn(std::string& message, const std::vector<int>& interfaces) {
    cpNumberArray ids;
    for (int id : interfaces) ids.Push(id);
    message = SyncWarningMessage(ids);
    return !message.empty();
  }

  int mDevice = -1;
};

TEST_F(SyncWarningTest, EachMismatchRaisesItsWarningWithTheDetailLines) {
  const std::string old = "acl-2020-01-15.txt";
  struct Case {
    std::string file;
    bool v6;
    std::string expected;  // after the heading
  };
  // An IPv6 mark in the name must agree with the interface's flag, and V6 counts like v6. A name
  // without a date, such as plain.txt, raises no date warning; one with today's date passes. The
  // bar in the last row marks where the first warning's detail lines belong.
  const std::vector<Case> cases = {
      {"acl-v6-" + Today() + ".txt", true, ""},
      {"plain.txt", false, ""},
      {"plain.txt", true, kWarningA},
      {"acl-V6.txt", false, kWarningB},
      {"ACLv6", false, kWarningB},
      {old, false, WarningC()},
      // One list with both mismatches raises two warnings.
      {"acl-v6-2020-01-15.txt", false, std::string(kWarningB) + "|" + WarningC()},
  };
  for (const Case& c : cases) {
    Reset();
    int used = SaveList("imp<1>", c.file);
    // The interface's own list has a file name that would raise both warnings on an IPv4
    // interface. The cases expecting none therefore also show that only the lists it uses are
    // examined.
    int own = SaveList("own", "own-2001-01-01-v6.txt", {used});
    int interface = SaveInterface("eth'0", own, c.v6);
    std::string message;
    bool warned = Warn(message, {interface});
    ASSERT_EQ(!c.expected.empty(), warned) << c.file;
    if (c.expected.empty()) {
      EXPECT_EQ("", message) << c.file;
      continue;
    }
    // The device, interface and list names are expected escaped; the file name is given as stored,
    // and the names in the table have nothing to escape.
    std::string details = Details(CgiPage::EscapeJSHTMLString("edge\"1"), CgiPage::EscapeJSHTMLString("eth'0"),
                                  CgiPage::EscapeJSHTMLString("imp<1>"), c.file);
    EXPECT_EQ(std::string::npos, message.find("imp<1>"));
    std::string expected = c.expected;
    // Puts the detail lines between two warnings; the last warning's lines are appended in the
    // comparison below. "B|C" thus becomes B, details, C, details: each warning repeats the lines
    // even when both concern one list.
    for (size_t bar = expected.find('|'); bar != std::string::npos; bar = expected.find('|')) {
      expected.replace(bar, 1, details);
    }
    EXPECT_EQ("Please Be Advised!<br/><br/>" + expected + details, message) << c.file;
  }
}

TEST_F(SyncWarningTest, OnlyTheFirstThreeWarningsAreWrittenAndTheRestCounted) {
  struct Case {
    int lists;  // each raises B and C
    std::string tail;
  };
  // Three warnings are shown. Two lists raise 2 x 2 = 4, leaving 1 and the singular wording; three
  // raise 6, leaving 3 and the plural.
  const Case cases[] = {
      {2, "There is 1 additional message not shown<br/><br/>"},
      {3, "There are 3 additional messages not shown<br/><br/>"},
  };
  for (const Case& c : cases) {
    Reset();
    std::vector<int> used;
    for (int i = 0; i < c.lists; ++i) used.push_back(SaveList("imp" + std::to_string(i), "v6-2020-01-15"));
    int interface = SaveInterface("eth0", SaveList("own", "", used), false);
    std::string message;
    ASSERT_TRUE(Warn(message, {interface}));
    EXPECT_EQ(0u, message.find("Please Be Advised!<br/><br/>" + std::string(kWarningB)));
    size_t shown = 0;
    // Both warnings raised here begin with "Imported ACL", while the detail lines say "Imported
    // list" or "Imported file", so each hit is one warning.
    for (size_t at = message.find("Imported ACL"); at != std::string::npos; at = message.find("Imported ACL", at + 1)) {
      ++shown;
    }
    EXPECT_EQ(3u, shown) << message;
    EXPECT_EQ(message.size() - c.tail.size(), message.rfind(c.tail)) << message;
    // The three shown are imp0's two and then imp1's first, so imp1's details must stand directly
    // before the count, whether two or three lists are used.
    EXPECT_NE(std::string::npos, message.find(Details(CgiPage::EscapeJSHTMLString("edge\"1"), "eth0", "imp1",
                                                      "v6-2020-01-15") +
                                              c.tail));
  }
}

TEST_F(SyncWarningTest, InterfacesAreCheckedInTurnAndUnusableOnesPassedOver) {
  int notImported = SaveList("typed", "");
  int dated = SaveList("dated", "2020-01-15.acl");
  // This list's own file name would raise warnings, but it uses no other list, so there is nothing
  // to examine.
  int withoutUses = SaveInterface("alone", SaveList("self", "v6-2020-01-15.txt"), false);
  int clean = SaveInterface("clean", SaveList("own", "", {notImported}), false);
  int warned = SaveInterface("warned", SaveList("own2", "", {notImported, dated}), false);
  std::string message;
  // The first id belongs to no interface saved here. It and the two quiet interfaces must not stop
  // the check before it reaches the last one, whose first used list has no import file and whose
  // second has an old date.
  ASSERT_TRUE(Warn(message, {987654, withoutUses, clean, warned}));
  EXPECT_EQ("Please Be Advised!<br/><br/>" + WarningC() +
                Details(CgiPage::EscapeJSHTMLString("edge\"1"), "warned", "dated", "2020-01-15.acl"),
            message);
  message.clear();
  EXPECT_FALSE(Warn(message, {withoutUses, clean}));
  EXPECT_EQ("", message);
}

// Where the interface's own setup puts it at risk the deployment is warned
// of, whatever lists it uses: a device that cannot switch to a second list
// first, or a numbered list in use under the one name, filters nothing while
// the list is typed again.
TEST_F(SyncWarningTest, TargetsTheirDeviceCannotDeploySafelyAreWarnedOf) {
  const std::string kOneSlot =
      "The interface has one filter name, in use: the device cannot hold the new list beside it, so the interface "
      "filters nothing while the list is typed again. Give the interface a second filter name to avoid this.<br/>";
  const std::string kNumbered =
      "The interface has one filter name, a number, in use: a numbered list cannot be typed under a second name "
      "first, so the interface filters nothing while the list is typed again. Give the interface a second filter "
      "name to avoid this.<br/>";
  // The risk needs a single filter name that is also the last one deployed. With "12,13" and last
  // "12", 13 is free for the new list; with an empty last, 12 is not in use yet. On types 0 and 2
  // the name must also be a number: 101 is warned of, but edge_a on type 0 is not.
  const struct {
    const char* name;
    int type;
    const char* filters;
    const char* last;
    int direction;
    std::string warning;  // "" for none
  } cases[] = {
      {"SFTOS, one number in use", 9, "12", "12", kDirectionIn, kOneSlot},
      {"SFTOS, two numbers", 9, "12,13", "12", kDirectionIn, ""},
      {"SFTOS, the number not deployed yet", 9, "12", "", kDirectionIn, ""},
      {"PIX stages the list", 3, "edge_a", "edge_a", kDirectionIn, ""},
      {"IOS stages the list", 0, "edge_a", "edge_a", kDirectionIn, ""},
      {"IOS, one number in use", 0, "101", "101", kDirectionIn, kNumbered},
      {"Catalyst 6500, one number in use", 2, "101", "101", kDirectionIn, kNumbered},
      {"IOS, two numbers", 0, "101,102", "101", kDirectionIn, ""},
      {"ASA stages the list", 5, "edge_a", "edge_a", kDirectionBoth, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Device device;
    device.SetName("fw<1>");
    device.SetType(c.type);
    ASSERT_TRUE(Succeeded(device.Save()));
    Interface interface;
    interface.SetName("eth'0");
    interface.SetParent(device.ID());
    interface.SetFilters(c.filters);
    interface.SetLastFilter(c.last);
    interface.SetDirection(c.direction);
    ASSERT_TRUE(Succeeded(interface.Save()));
    std::string message;
    EXPECT_EQ(!c.warning.empty(), Warn(message, {interface.ID()}));
    if (c.warning.empty()) {
      EXPECT_EQ("", message);
      continue;
    }
    // This warning concerns the interface itself, so its detail lines stop at the interface, with
    // no list or file name, and Details does not fit.
    EXPECT_EQ("Please Be Advised!<br/><br/>" + c.warning + kIndent + "Device:<b>" +
                  CgiPage::EscapeJSHTMLString("fw<1>") + "</b><br/>" + kIndent + "Interface:<b>" +
                  CgiPage::EscapeJSHTMLString("eth'0") + "</b><br/><br/>",
              message);
  }
}

// A Linux host's list is read as the host reads it, first match: a list
// that would drop this system's ssh session with the host (from the address
// routing picks, here the loopback) is warned of, and with direction Both
// the host's answers count too.
TEST_F(SyncWarningTest, AHostListThatDropsTheManagementSessionIsWarnedOf) {
  const ACLEntry permitAll = Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0);
  // Covers only the way in, to port 22. The host's answers go to the port the client happened to
  // get, so this rule does not match them, which the cases with outbound traffic rely on.
  const ACLEntry toSsh = Rule(ACLPermit, 6, "127.0.0.1", 32, "127.0.0.1", 32, 22, 22);
  const ACLEntry web = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 80, 80);
  const ACLEntry denySsh = Rule(ACLDeny, 6, "0.0.0.0", 0, "0.0.0.0", 0, 22, 22);
  // Its expiry has passed: the deployment does not send it.
  ACLEntry expiredToSsh = toSsh;
  expiredToSsh.SetExpiration(static_cast<uint32_t>(time(nullptr)) - 60);
  // The parenthesis opened here is closed by kEnd. What stands between them follows the direction,
  // not the packets that are dropped: nothing for inbound, ", and its answers" for both, ": its
  // answers" for outbound. The both-ways case permits the way in and still gets the wording for
  // both.
  const std::string kDrops = "The host's rules would drop, or may drop, this system's ssh session with the host "
                             "(from 127.0.0.1 to its port 22";
  const std::string kEnd = "): the host then restores its previous rules by itself, and the deployment fails. "
                           "Permit the session above the rules that drop it.<br/>";
  // A packet no rule matches counts as dropped, so permitting only the web is enough for a
  // warning. Order matters too: denySsh above permitAll drops the session although the later rule
  // would let it through.
  const struct {
    const char* name;
    std::vector<ACLEntry> rules;
    int direction;
    std::string warning;  // "" for none
  } cases[] = {
      {"the session permitted", {toSsh, web}, kDirectionIn, ""},
      {"only the web permitted", {web}, kDirectionIn, kDrops + kEnd},
      {"the session permitted by an expired rule", {expiredToSsh, web}, kDirectionIn, kDrops + kEnd},
      {"ssh dropped before everything is permitted", {denySsh, permitAll}, kDirectionIn, kDrops + kEnd},
      {"both ways, the answers dropped", {toSsh}, kDirectionBoth, kDrops + ", and its answers" + kEnd},
      {"both ways, everything permitted", {permitAll}, kDirectionBoth, ""},
      {"outbound only, the answers dropped", {toSsh}, kDirectionOut, kDrops + ": its answers" + kEnd},
      {"outbound only, everything permitted", {permitAll}, kDirectionOut, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Device device;
    device.SetName("host");
    device.SetType(11);
    device.SetAddress("127.0.0.1");
    ASSERT_TRUE(Succeeded(device.Save()));
    Interface interface;
    interface.SetName("lan");
    interface.SetParent(device.ID());
    interface.SetDirection(c.direction);
    ASSERT_TRUE(Succeeded(interface.Save()));
    AppList list;
    // Saving the interface gave it the list loaded here. The rules are added to that list and must
    // be saved before Warn, which receives only the interface's id.
    ASSERT_TRUE(Succeeded(list.LoadNormal(interface.List())));
    for (const ACLEntry& rule : c.rules) Add(list, rule);
    ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
    std::string message;
    EXPECT_EQ(!c.warning.empty(), Warn(message, {interface.ID()})) << message;
    if (c.warning.empty()) continue;
    EXPECT_EQ("Please Be Advised!<br/><br/>" + c.warning + kIndent + "Device:<b>host</b><br/>" + kIndent +
                  "Interface:<b>lan</b><br/><br/>",
              message);
  }
}

}  // namespace
