/*
 * Checks the conversions between three forms of an account's privileges: the stored text such as
 * "read acl,write *", settings with one key per command and its objects as the value, and the
 * check boxes a form posts. Texts and posts are turned into settings, and from settings come the
 * HTML grid and the text to store, so the tests compare what goes in at one end with what comes
 * out at the other. Approval is read once per process, so cases with it on run in a child process
 * and the rest rely on it being off.
 */
#include "pages/admin/Privileges.h"

#include <gtest/gtest.h>

#include <string>

#include "auth/CommandAllowed.h"
#include "base/RunTime.h"
#include "base/cpStringArray.h"
#include "web/CgiPost.h"
#include "web/Request.h"

namespace {

// "key=value" lines, sorted and joined by ";": the order of the keys
// carries no meaning.
std::string SortedLines(cpStringArray lines) {
  // Only the keys lose their order. The objects within a value keep theirs, so
  // read=acl,device,admin and read=device,acl,admin still differ.
  lines.Sort();
  std::string text;
  lines.Join(text, ";");
  return text;
}
std::string SettingsText(const cpConfig& settings) { return SortedLines(settings); }
std::string SettingsText(const char* lines) {
  cpStringArray split;
  split.AddSplit(lines, ";");
  split.RemoveIfEmpty();
  return SortedLines(split);
}

// The names of the checked boxes of a grid, in grid order.
std::string CheckedBoxes(const std::string& grid) {
  std::string boxes;
  const std::string mark = "<input type='checkbox' name='";
  // The 20 characters compared start at the quote that closes the name, so only a mark directly
  // behind it counts as checked. Each name needs that quote: without it end would be npos and
  // compare would throw.
  for (size_t at = grid.find(mark); at != std::string::npos; at = grid.find(mark, at + 1)) {
    size_t name = at + mark.size();
    size_t end = grid.find('\'', name);
    if (grid.compare(end, 20, "' checked='checked'/") == 0) boxes += (boxes.empty() ? "" : ",") + grid.substr(name, end - name);
  }
  return boxes;
}

TEST(Privileges, OnlySyncDeviceAndApproveAclAmongTheRestrictedCommands) {
  const struct {
    const char* command;
    const char* argument;
    bool valid;
  } cases[] = {
      {"sync", "device", true},   {"sync", "acl", false},   {"sync", "admin", false},
      {"approve", "acl", true},   {"approve", "device", false}, {"approve", "admin", false},
      {"read", "admin", true},    {"write", "device", true}, {"delete", "acl", true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.valid, ValidPrivilegePair(c.command, c.argument)) << c.command << " " << c.argument;
}

// How stored texts read, what the grid shows of them and how they are
// written back.
TEST(Privileges, StoredTextsReadAndWriteBack) {
  // Each row follows one text through settings and grid and back. Words after the second are
  // dropped, and so is a named pair that is not valid, such as sync acl. A command in capitals
  // keeps them in its key, yet the grid and the written text find it. delete acl stays in the
  // settings but is neither shown nor written back. An asterisk alone adds approve=acl too, which
  // the grid leaves out while approval is off.
  const struct {
    const char* extra;
    const char* settings;
    const char* grid;
    const char* written;
  } cases[] = {
      {"*", "read=device,acl,admin;write=device,acl,admin;approve=acl;sync=device",
       "read_device,read_acl,read_admin,write_device,write_acl,write_admin,sync_device",
       "read *,write *,approve acl,sync device"},
      {"read *,write *,approve acl,sync device", "read=device,acl,admin;write=device,acl,admin;approve=acl;sync=device",
       "read_device,read_acl,read_admin,write_device,write_acl,write_admin,sync_device",
       "read *,write *,approve acl,sync device"},
      {"read", "read=device,acl,admin", "read_device,read_acl,read_admin", "read *"},
      {"read *", "read=device,acl,admin", "read_device,read_acl,read_admin", "read *"},
      // The command alone is taken as every object, valid or not; the grid
      // shows the one box there is.
      {"sync *", "sync=device,acl,admin", "sync_device", "sync *"},
      {"  read   acl , ,\twrite\t \tacl ,,", "read=acl;write=acl", "read_acl,write_acl", "read acl,write acl"},
      {"read acl,*,write device", "read=acl,device,admin;write=device,acl,admin;approve=acl;sync=device",
       "read_device,read_acl,read_admin,write_device,write_acl,write_admin,sync_device",
       "read *,write *,approve acl,sync device"},
      {"READ acl", "READ=acl", "read_acl", "read acl"},
      {"read acl extra words,sync acl", "read=acl", "read_acl", "read acl"},
      {"read device,read acl", "read=device,acl", "read_device,read_acl", "read device,read acl"},
      {"delete acl,* acl", "delete=acl;*=acl", "", ""},
      {"", "", "", ""},
      {" \t ", "", "", ""},
  };
  for (const auto& c : cases) {
    cpConfig settings;
    // Leaves something in the settings beforehand, so a conversion that adds to them instead of
    // replacing them fails the first comparison.
    settings.SetConfigValue("stale", "left from before");
    SettingsFromExtra(settings, c.extra);
    EXPECT_EQ(SettingsText(c.settings), SettingsText(settings)) << c.extra;
    EXPECT_EQ(c.grid, CheckedBoxes(HTMLFromSettings(settings).Html())) << c.extra;
    EXPECT_EQ(c.written, ExtraFromSettings(settings)) << c.extra;
  }
}

// Every posted grid is saved as a text that grants exactly its checked
// boxes, as the authentication service reads it.
TEST(Privileges, PostedGridsGrantExactlyTheirBoxes) {
  const char* const boxes[] = {"read_device", "read_acl", "read_admin", "write_device",
                               "write_acl",   "write_admin", "approve_acl", "sync_device"};
  // The eight bits of ticked stand for the eight boxes, so 256 rounds cover every combination. Odd
  // boxes post on and even ones ON: for ticked = 3 the form ends in read_device=ON&read_acl=on.
  for (unsigned ticked = 0; ticked < 256; ++ticked) {
    std::string form = "password=secret";
    for (unsigned box = 0; box < 8; ++box)
      if (ticked & (1u << box)) form += std::string("&") + boxes[box] + (box % 2 ? "=on" : "=ON");
    OwnRequest own;
    own.post.ParseString(form);
    cpConfig settings;
    SettingsFromPost(own.request, settings);
    std::string extra = ExtraFromSettings(settings);
    for (const char* command : kPrivilegeCommands) {
      for (const char* argument : kPrivilegeArguments) {
        std::string name = std::string(command) + "_" + argument;
        bool checked = false;
        // A pair that matches no entry of boxes stays false, so a right granted for a pair without
        // a box counts as a failure.
        for (unsigned box = 0; box < 8; ++box) checked = checked || ((ticked & (1u << box)) && name == boxes[box]);
        cpStringArray asked;
        asked.PushCopy(command);
        asked.PushCopy(argument);
        EXPECT_EQ(checked, CommandAllowed(extra.c_str(), asked)) << form << " -> " << extra << ": " << name;
      }
    }
  }
}

TEST(Privileges, OnlyOnInAnyCaseTicksABox) {
  const struct {
    const char* value;
    bool ticked;
  } cases[] = {{"on", true}, {"ON", true}, {"On", true}, {"1", false}, {"yes", false}, {"checked", false}, {"", false}};
  for (const auto& c : cases) {
    OwnRequest own;
    // The two extra boxes are posted as on but name pairs that are not valid, so they must not
    // reach the text whatever write_acl says.
    own.post.ParseString(std::string("write_acl=") + c.value + "&sync_acl=on&approve_device=on");
    cpConfig settings;
    SettingsFromPost(own.request, settings);
    EXPECT_EQ(c.ticked ? "write acl" : "", ExtraFromSettings(settings)) << c.value;
  }
}

TEST(Privileges, GridLaysOutEveryValidPairOnce) {
  cpConfig settings;
  SettingsFromExtra(settings, "write acl");
  const std::string expected =
      "<table cellspacing='0'>\n<tr><td>&nbsp;</td><th class='authpriv'>device</th><th class='authpriv'>acl</th>"
      "<th class='authpriv'>admin</th></tr><tr><th class='authpriv'>read</th>"
      "<td class='authpriv' align='center'><input type='checkbox' name='read_device'/></td>\n"
      "<td class='authpriv' align='center'><input type='checkbox' name='read_acl'/></td>\n"
      "<td class='authpriv' align='center'><input type='checkbox' name='read_admin'/></td>\n</tr>\n"
      "<tr><th class='authpriv'>write</th>"
      "<td class='authpriv' align='center'><input type='checkbox' name='write_device'/></td>\n"
      "<td class='authpriv' align='center'><input type='checkbox' name='write_acl' checked='checked'/></td>\n"
      "<td class='authpriv' align='center'><input type='checkbox' name='write_admin'/></td>\n</tr>\n";
  const std::string approveRow =
      "<tr><th class='authpriv'>approve</th><td class='authpriv' align='center'>&nbsp;</td>\n"
      "<td class='authpriv' align='center'><input type='checkbox' name='approve_acl'/></td>\n"
      "<td class='authpriv' align='center'>&nbsp;</td>\n</tr>\n";
  const std::string syncRow =
      "<tr><th class='authpriv'>sync</th>"
      "<td class='authpriv' align='center'><input type='checkbox' name='sync_device'/></td>\n"
      "<td class='authpriv' align='center'>&nbsp;</td>\n<td class='authpriv' align='center'>&nbsp;</td>\n</tr>\n"
      "</table>\n";
  // Approval is read once per process, so before the first grid of this
  // one: a fresh process with approval on shows the approve row.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs the test program again for the child instead of only forking, so a
  // setting already read in this process is not carried over. A failed check in the child would
  // not reach the parent, so the result of the comparison travels as the exit code.
  EXPECT_EXIT(
      {
        gConfig.SetConfigValue("RequireACLApproval", "1");
        exit(HTMLFromSettings(settings).Html() == expected + approveRow + syncRow ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // The child's setting does not reach this process, where approval is still off and sync follows
  // write directly.
  EXPECT_EQ(expected + syncRow, HTMLFromSettings(settings).Html());
}

// The approve row is kept from the stored text only while the grid leaves it
// out; shown, its box says what the account holds.
TEST(Privileges, OnlyAnUnshownApproveRowKeepsTheStoredPrivilege) {
  // Plays a save in which only read acl is ticked. The stored "write *" has its row on the grid,
  // so its clear boxes take it away; approve acl is kept only if its row was not shown.
  const auto kept = [] {
    cpConfig posted;
    SettingsFromExtra(posted, "read acl");
    KeepUnshownPrivileges(posted, "write *,approve acl");
    return std::string(ExtraFromSettings(posted));
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        gConfig.SetConfigValue("RequireACLApproval", "1");
        exit(kept() == "read acl" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ("read acl,approve acl", kept());
}

}  // namespace
