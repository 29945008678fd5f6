/*
 * Checks the form for the shared device login, kept in the 'defaults' row of auth_templates, and
 * the navigation bar that the administration pages have in common. A test posts through Save and
 * then compares two results: the returned HTML, and the row as GlobalAccount reads it back through
 * the record class. The HTML shows what the user is told, the row what was really stored. Rows
 * live in the database between requests, so a test that expects a value to be kept first saves a
 * known one.
 */
#include "pages/admin/AdminAuthPage.h"

#include <gtest/gtest.h>

#include <string>

#include "pages/admin/AdminFrame.h"
#include "records/AuthTemplate.h"
#include "tests/pages/admin/AdminPagesTest.h"

namespace {

class AdminAuthPageTest : public AdminPagesTest {
 protected:
  // The "defaults" rows as id|login|password|enable, passwords as the record decrypts them.
  static std::string GlobalAccount() {
    // The row count leads the result, so a save that added a second 'defaults' row would show up
    // as "2|..." instead of passing unnoticed.
    std::string rows = Query("SELECT count(*) FROM auth_templates WHERE mName = 'defaults'");
    if (rows == "0") return "<none>";
    AuthTemplate account;
    account.LoadGlobalAuth();
    return rows + "|" + std::to_string(account.ID()) + "|" + account.LoginName() + "|" + account.Password() + "|" +
           account.EnablePass();
  }
  // The appended action also keeps the form non-empty, which is what makes Page add the request
  // token.
  static std::string Save(const std::string& form) { return Page("adminauth", "cmd=globalauth", form + "&action=Save"); }
};

const char kEntryOf[] = "<a href='vantrel?page=%s' title='' >%s</a>";

std::string Entry(const char* page, const char* caption) {
  char text[200];
  snprintf(text, sizeof text, kEntryOf, page, caption);
  return text;
}

// The sub-navigation leaves out the page it stands on, in list order.
TEST_F(AdminAuthPageTest, NavbarListsTheOtherPagesInOrder) {
  const struct {
    const char* page;
    std::string entries;
  } cases[] = {
      {"adminauth", Entry("adminpref", "Preferences") + Entry("adminupdate", "Software Updates") +
                        Entry("adminnotify", "Notifications") + Entry("adminuser", "User Accounts")},
      {"adminpref", Entry("adminupdate", "Software Updates") + Entry("adminnotify", "Notifications") +
                        Entry("adminuser", "User Accounts") + Entry("adminauth", "Global Device Account")},
  };
  for (const auto& c : cases) {
    std::string page = Page(c.page, "", "");
    std::string shown;
    // Each hit is copied from its opening tag through "</a>" (the 4 is that tag's length), and the
    // search resumes one character further on. Joining the links in page order lets one comparison
    // catch a missing, extra or misplaced entry.
    for (size_t at = page.find("<a href='vantrel?page=admin"); at != std::string::npos;
         at = page.find("<a href='vantrel?page=admin", at + 1))
      shown += page.substr(at, page.find("</a>", at) + 4 - at);
    EXPECT_EQ(c.entries, shown) << page;
  }
}

TEST_F(AdminAuthPageTest, NavbarEntryIsLeftOutOnlyOnItsOwnPage) {
  for (const char* current : {"", "adminpref", "adminuser"}) {
    // The lambda captures nothing, so the current page name travels in the query string and is
    // read back through gCgiEnv.
    std::string body = Request(
        [] {
          Pages page(CgiRequest(), "", nullptr);
          AdminNavbarEntry(page, gCgiEnv.GetGetItem("current", ""), "adminuser", "User Accounts");
        },
        std::string("current=") + current, "");
    EXPECT_EQ(std::string(current) != "adminuser", Has(body, Entry("adminuser", "User Accounts"))) << current;
  }
}

TEST_F(AdminAuthPageTest, FormNeverShowsAStoredPassword) {
  // With nothing saved yet, both password fields already hold the five-asterisk placeholder, so
  // the form looks the same whether or not a password exists.
  std::string page = Page("adminauth", "", "");
  EXPECT_TRUE(Has(page, "value=''/></td><td><input name='password' id='password' size='20' type='password' "
                        "value='*****'/></td><td><input name='mEnablePass' id='mEnablePass' size='20' "
                        "type='password' value='*****'/></td>"))
      << page;
  // The login decodes to it's <admin>, which covers a quote and angle brackets inside a quoted
  // attribute; the page must return them as numeric entities.
  Save("mLoginName=it%27s+%3Cadmin%3E&password=s3cret-one&mEnablePass=en-two");
  page = Page("adminauth", "", "");
  EXPECT_TRUE(Has(page, "type='text' value='it&#39;s &#60;admin&#62;'/>")) << page;
  EXPECT_FALSE(Has(page, "s3cret-one")) << page;
  EXPECT_FALSE(Has(page, "en-two")) << page;
  EXPECT_TRUE(Has(page, "type='password' value='*****'/></td><td><input name='mEnablePass' id='mEnablePass' "
                        "size='20' type='password' value='*****'/>"))
      << page;
}

// Each save builds on the stored row; the placeholder keeps a password.
TEST_F(AdminAuthPageTest, SavesKeepWhatThePlaceholderStandsFor) {
  EXPECT_EQ("<none>", GlobalAccount());
  std::string page = Save("mLoginName=netops&password=first&mEnablePass=enable1");
  EXPECT_TRUE(Has(page, "Global device authorization settings updated")) << page;
  // The id is known only after the first insert. Building it into each expected string proves that
  // later saves update this row and do not replace it.
  const std::string id = Query("SELECT id FROM auth_templates WHERE mName = 'defaults'");
  EXPECT_EQ("1|" + id + "|netops|first|enable1", GlobalAccount());
  // Each case starts from login netops, password first, enable password enable1.
  const struct {
    // Only exactly five asterisks keep a password: four or six are stored as typed, and an empty
    // field clears it. The login has no placeholder, so leaving the field out stores an empty
    // login.
    const char* form;
    std::string stored;
  } cases[] = {
      {"mLoginName=deployer&password=*****&mEnablePass=*****", "1|" + id + "|deployer|first|enable1"},
      {"mLoginName=netops&password=second&mEnablePass=*****", "1|" + id + "|netops|second|enable1"},
      {"mLoginName=netops&password=&mEnablePass=*****", "1|" + id + "|netops||enable1"},
      {"password=*****&mEnablePass=*****", "1|" + id + "||first|enable1"},
      {"mLoginName=netops&password=****&mEnablePass=******", "1|" + id + "|netops|****|******"},
  };
  for (const auto& c : cases) {
    // Puts the starting row back, since the case before has changed it.
    Save("mLoginName=netops&password=first&mEnablePass=enable1");
    Save(c.form);
    EXPECT_EQ(c.stored, GlobalAccount()) << c.form;
  }
}

TEST_F(AdminAuthPageTest, ChangesNeedWriteAndAPostedForm) {
  Save("mLoginName=kept&password=pw&mEnablePass=en");
  const std::string kept = GlobalAccount();
  const char kDenied[] = "Administratively denied: Please contact your System Administrator.";
  // The last case has both rights but an empty form, so it goes out without a posted body: the
  // normal form comes back and the command in the query is ignored.
  const struct {
    const char* name;
    std::set<std::string> rights;
    std::string query;
    std::string form;
    const char* shown;
  } cases[] = {
      {"read only", {"read admin"}, "cmd=globalauth", "mLoginName=x&action=Save", kDenied},
      {"read only, other command", {"read admin"}, "cmd=other", "mLoginName=x", kDenied},
      {"no right", {}, "", "", kDenied},
      {"command in a link", {"read admin", "write admin"}, "cmd=globalauth&mLoginName=x", "",
       "Device Login Name"},
  };
  for (const auto& c : cases) {
    Grant(c.rights);
    std::string page = Page("adminauth", c.query, c.form);
    EXPECT_TRUE(Has(page, c.shown)) << c.name << "\n" << page;
    EXPECT_EQ(kept, GlobalAccount()) << c.name;
  }
  // Reading needs no write right as long as no command is sent.
  Grant({"read admin"});
  std::string page = Page("adminauth", "", "");
  EXPECT_TRUE(Has(page, "value='kept'")) << page;
}

TEST_F(AdminAuthPageTest, RefusedSaveSaysSo) {
  RefuseWrites("auth_templates");
  std::string page = Save("mLoginName=netops&password=pw&mEnablePass=en");
  // The trigger belongs to the table, not to the request, so it has to be dropped here or later
  // saves to auth_templates would be refused too.
  AllowWrites("auth_templates");
  EXPECT_TRUE(Has(page, "Error updating global device authorization settings.")) << page;
  EXPECT_EQ("<none>", GlobalAccount());
}

}  // namespace
