/*
 * Drives the page on which users change their own preferences: the ACL switches and the time zone.
 * Results are checked in three places: the returned HTML, the in-memory gUserSettings that Setting
 * reads, and gUserSettingsChanged, the flag that tells whether a request altered anything. The
 * page sets that flag but the tests clear it, so it must be reset after each request whose effect
 * is checked. Preferences also carry over between requests, and several case rows depend on the
 * row before them.
 */
#include "pages/admin/AdminPrefPage.h"

#include <gtest/gtest.h>

#include <string>

#include "base/cpHostInfo.h"
#include "tests/pages/admin/AdminPagesTest.h"

namespace {

class AdminPrefPageTest : public AdminPagesTest {
 protected:
  void SetUp() override {
    AdminPagesTest::SetUp();
    // Only the user's own record: no right on "admin" is needed.
    Grant({});
    gUserSettingsChanged = false;
  }
  // Rebuilds the markup of one box to the exact space, since Has compares plain text: any change
  // to the page's spacing has to be made here too.
  static std::string Check(const char* key, const char* label, bool checked) {
    return std::string("<label><input type='checkbox' name='") + key + "' id='" + key + "' " +
           (checked ? " checked='checked'" : "") + "  />" + label + "</label>";
  }
  static std::string Setting(const char* key) { return gUserSettings.GetConfigValue(key, "<none>"); }
};

TEST_F(AdminPrefPageTest, DefaultsAndTheZoneList) {
  std::string page = Page("adminpref", "", "");
  EXPECT_TRUE(Has(page, Check("aclprocessing", "Show Possible ACL Problems", true) + "<br/>\n" +
                            Check("prefillaclentry", "Prefill New ACL Entry Fields with previous values", true) +
                            "<br/><input name='action' type='submit' value='Update' />"))
      << page;
  EXPECT_FALSE(Has(page, "autoapproved")) << page;
  EXPECT_TRUE(Has(page, "to the current account: alice</p>")) << page;
  EXPECT_TRUE(Has(page, "aria-label='Choose Timezone'><option value='' selected='selected'>Use Server Time Zone</option>"))
      << page;
  cpStringArray names, paths;
  GetTimezoneOptions(names, paths);
  // Keeps the comparison below meaningful, as an empty zone list would match a page that offers no
  // zones.
  ASSERT_GT(paths.size(), 10u);
  std::string options;
  // Captions are cut with the same LimitText call at 40, while the option value keeps the full
  // path.
  for (uint32_t i = 0; i < paths.size(); ++i)
    options += std::string("<option value='") + paths.Get(i) + "' >" + CgiPage::LimitText(names.Get(i), 40) + "</option>";
  EXPECT_TRUE(Has(page, "Use Server Time Zone</option>" + options + "</select>")) << page;
}

TEST_F(AdminPrefPageTest, SwitchesTakeOnlyExactOnValues) {
  // Set beforehand so that the loop can tell "left alone" from "switched off": the box is not
  // offered here, and its absence from the form must not store 0.
  gUserSettings.SetConfigValue("autoapproved", 1);
  // Only the lower-case on, yes and checked switch a setting on. On and YES store "0", as does a
  // field that is missing.
  const struct {
    const char* form;
    const char* aclprocessing;
    const char* prefill;
  } cases[] = {
      {"prefillaclentry=on", "0", "1"},
      {"aclprocessing=yes&prefillaclentry=checked", "1", "1"},
      {"aclprocessing=On&prefillaclentry=YES", "0", "0"},
      {"", "0", "0"},
  };
  for (const auto& c : cases) {
    std::string page = Page("adminpref", "cmd=aclprocessing", std::string(c.form) + "&action=Update");
    EXPECT_TRUE(Has(page, "Settings Updated")) << c.form << page;
    EXPECT_EQ(c.aclprocessing, Setting("aclprocessing")) << c.form;
    EXPECT_EQ(c.prefill, Setting("prefillaclentry")) << c.form;
    EXPECT_TRUE(Has(page, Check("aclprocessing", "Show Possible ACL Problems", *c.aclprocessing == '1'))) << page;
    // Without approval the automatic approval is neither shown nor changed.
    EXPECT_EQ("1", Setting("autoapproved")) << c.form;
    // The flag is set on every posted save, even in the last case, which stores the same two zeros
    // as the case before it.
    EXPECT_TRUE(gUserSettingsChanged);
    gUserSettingsChanged = false;
  }
  // The same command in a link has no posted form, so the value stays "0" and the flag stays
  // clear.
  Page("adminpref", "cmd=aclprocessing&aclprocessing=on", "");
  EXPECT_EQ("0", Setting("aclprocessing"));
  EXPECT_FALSE(gUserSettingsChanged);
}

TEST_F(AdminPrefPageTest, AutoApprovalIsOfferedWhileApprovalIsRequired) {
  // Approval is read once per process: the check runs in a fresh one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style starts the test binary again for this statement, so the setting is in
  // place before the first page reads it. Results can't come back as values, so the child reports
  // through its exit code: 0 only if the box is first shown unticked, then ticked after the save,
  // and the setting is "1".
  EXPECT_EXIT(
      {
        gConfig.SetConfigValue("RequireACLApproval", "yes");
        std::string shown = Page("adminpref", "", "");
        std::string saved = Page("adminpref", "cmd=aclprocessing", "autoapproved=on&action=Update");
        exit(Has(shown, Check("autoapproved", "Auto Approve my ACL changes", false)) &&
                     Has(saved, Check("autoapproved", "Auto Approve my ACL changes", true)) &&
                     Setting("autoapproved") == "1"
                 ? 0
                 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(AdminPrefPageTest, TimeZoneMustBeOneOffered) {
  cpStringArray names, paths;
  GetTimezoneOptions(names, paths);
  ASSERT_GT(paths.size(), 0u);
  const std::string zone = paths.Get(0);
  // The rows run in order. The first stores the zone; posting it again gives no message and no
  // change; an unknown zone is refused and the stored one kept; the empty value goes back to the
  // server's zone and counts as a change.
  const struct {
    std::string posted;
    const char* shown;
    std::string stored;
    bool changed;
  } cases[] = {
      {zone, "Time zone updated", zone, true},
      {zone, nullptr, zone, false},
      {"/etc/passwd", "Unknown time zone: /etc/passwd", zone, false},
      {"Europe/Nowhere", "Unknown time zone: Europe/Nowhere", zone, false},
      {"", "Time zone updated", "", true},
  };
  for (const auto& c : cases) {
    std::string page = Page("adminpref", "cmd=timezone", "Timezone=" + c.posted + "&action=Change");
    if (c.shown != nullptr) {
      EXPECT_TRUE(Has(page, c.shown)) << c.posted << page;
    }
    // A null shown means that no message cell may appear at all.
    EXPECT_FALSE(c.shown == nullptr && Has(page, "<td id='caption'>")) << page;
    EXPECT_EQ(c.stored, std::string(gUserSettings.GetConfigValue("Timezone", ""))) << c.posted;
    EXPECT_EQ(c.changed, gUserSettingsChanged) << c.posted;
    gUserSettingsChanged = false;
  }
  // The last case left the zone empty, so it is set again directly to check that the form
  // preselects it.
  gUserSettings.SetConfigValue("Timezone", zone);
  std::string page = Page("adminpref", "", "");
  EXPECT_TRUE(Has(page, "<option value='" + zone + "' selected='selected'>")) << page;
}

}  // namespace
