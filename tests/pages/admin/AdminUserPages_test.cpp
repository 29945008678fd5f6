/*
 * Sends requests to the account list and its edit form, then checks both the HTML that comes back
 * and what the account store holds afterwards. Many of the tests repeat their steps with AuthType
 * set to db and then to unix and expect the same answers. The store is read back through an object
 * of the test's own, made after the request, so a check sees what was stored and not what the page
 * claims. Those readers look at AuthType when they are called, so UseStore has to come before
 * them.
 */
#include "pages/admin/AdminUserPage.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "auth/DBAuth.h"
#include "auth/PasswordFile.h"
#include "base/RunTime.h"
#include "pages/admin/AdminUserEditPage.h"
#include "tests/pages/admin/AdminPagesTest.h"

namespace {

// The account pages over the store of an AuthType, "unix" with a password
// file in a folder of the test's own.
class AdminUserPagesTest : public AdminPagesTest {
 protected:
  void SetUp() override {
    AdminPagesTest::SetUp();
    char pattern[] = "/tmp/vantrel-accounts.XXXXXX";
    // mkdtemp writes the folder's final name over the X's, so the pattern must be a writable
    // array, not a pointer to a literal.
    ASSERT_NE(nullptr, mkdtemp(pattern));
    mFolder = pattern;
    gConfig.SetConfigValue("UnixPasswordFile", mFolder + "/passwd");
    UseStore("db");
  }
  void TearDown() override {
    std::filesystem::remove_all(mFolder);
    AdminPagesTest::TearDown();
  }
  static void UseStore(const char* type) { gConfig.SetConfigValue("AuthType", type); }

  // Makes a new object at each call, so the password file is read again after a page has written
  // it. DBAuth is handed out as a PasswordFile, which lets callers treat both stores alike. A type
  // other than db gets the file.
  std::unique_ptr<PasswordFile> Accounts() const {
    if (std::string(gConfig.GetConfigValue("AuthType", "")) == "db") return std::make_unique<DBAuth>();
    auto file = std::make_unique<PasswordFile>();
    file->Read(mFolder + "/passwd");
    return file;
  }
  // name:privileges of every account, in store order, and whether the
  // password logs the account in.
  std::string Listed() const {
    cpStringArray names;
    auto accounts = Accounts();
    accounts->GetUserList(names);
    std::string text;
    // Each account ends with a semicolon, so one account gives "hank:read *;" and an empty store
    // an empty string. Comparing the whole text therefore also proves that no other account was
    // added.
    for (uint32_t i = 0; i < names.size(); ++i) text += std::string(names.Get(i)) + ":" + accounts->GetUserExtra(names.Get(i)) + ";";
    return text;
  }
  // The file checks a password itself; for the database the stored hash is fetched and then
  // compared. GetRecord has to come first in the condition because it fills hash, and a name it
  // does not find gives false.
  bool PasswordIs(const std::string& name, const std::string& password) const {
    if (std::string(gConfig.GetConfigValue("AuthType", "")) != "db") {
      PasswordFile file;
      file.Read(mFolder + "/passwd");
      return file.PasswordMatches(name, password);
    }
    std::string hash, commands;
    return DBAuth().GetRecord(hash, commands, name) && PasswordFile::HashMatches(password, hash);
  }
  // Gives the whole password file. One that cannot be opened gives an empty string, so a missing
  // file and an empty one look the same to a caller.
  std::string FileText() const {
    std::ifstream in(mFolder + "/passwd");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::string Save(const std::string& form) { return Page("adminuser", "", form + "&action=Save"); }
  // Cuts out the page's message with the markup inside it, or gives an empty string when there is
  // none. If the closing tag were missing, the count would be huge and substr would return the
  // rest of the page.
  static std::string Caption(const std::string& page) {
    const std::string start = "<td id='caption'><h2>";
    size_t at = page.find(start);
    if (at == std::string::npos) return "";
    at += start.size();
    return page.substr(at, page.find("</h2>", at) - at);
  }

  std::string mFolder;
};

// An account's life through the pages, the same for both stores.
TEST_F(AdminUserPagesTest, AccountsAreCreatedModifiedAndDeletedInEitherStore) {
  for (const char* type : {"db", "unix"}) {
    UseStore(type);
    std::string page = Save("mName=carol&password=pw-one&mPasswordConfirm=pw-one&adding=1&read_acl=on&write_acl=on");
    EXPECT_EQ("Account Created<br/>", Caption(page)) << type << page;
    EXPECT_EQ("carol:read acl,write acl;", Listed()) << type;
    EXPECT_TRUE(PasswordIs("carol", "pw-one")) << type;
    EXPECT_EQ("read acl,write acl", std::string(gUserSettings.GetConfigValue("NewUserRoles", "")));

    // A name taken: refused, yet the posted privileges become the next start.
    page = Save("mName=carol&password=other&adding=1&read_device=on");
    EXPECT_TRUE(Has(page, "Username carol taken; please enter a different username")) << type << page;
    EXPECT_EQ("read device", std::string(gUserSettings.GetConfigValue("NewUserRoles", "")));
    EXPECT_TRUE(PasswordIs("carol", "pw-one")) << type;

    // The rows build on each other, each starting from the account the one before it left. Five
    // asterisks keep the password, and the caption names only what changed: the first row posts
    // the privileges carol already has and gets none, the third changes both things, the fourth
    // repeats sync device and reports the password alone. In the second row the three read boxes
    // are folded into "read *".
    const struct {
      const char* form;
      const char* caption;
      const char* listed;
      const char* password;
    } modifies[] = {
        {"password=*****&read_acl=on&write_acl=on", "", "carol:read acl,write acl;", "pw-one"},
        {"password=*****&read_acl=on&read_device=On&read_admin=on", "User Updated<br/>", "carol:read *;", "pw-one"},
        {"password=pw-two&sync_device=on", "Password changed<br/>User Updated<br/>", "carol:sync device;", "pw-two"},
        {"password=pw-three&sync_device=on", "Password changed<br/>", "carol:sync device;", "pw-three"},
    };
    for (const auto& m : modifies) {
      page = Save(std::string("mName=carol&adding=0&") + m.form);
      EXPECT_EQ(m.caption, Caption(page)) << type << " " << m.form << page;
      EXPECT_EQ(m.listed, Listed()) << type << " " << m.form;
      EXPECT_TRUE(PasswordIs("carol", m.password)) << type << " " << m.form;
    }

    page = Page("adminuser", "", "");
    EXPECT_TRUE(Has(page, "<a href='vantrel?page=adminuseredit&#38;mName=carol' title='' >carol</a>")) << page;

    page = Page("adminuser", "", "mName=carol&action=Delete");
    EXPECT_EQ("Account carol deleted", Caption(page)) << type << page;
    EXPECT_EQ("", Listed()) << type;
    EXPECT_FALSE(Has(page, ">carol</a>")) << page;
  }
}

// The requests run as alice, so her own form has Save but no Delete, while the other account's
// form offers Delete.
TEST_F(AdminUserPagesTest, EditFormOffersDeleteOnlyForOtherAccounts) {
  for (const char* type : {"db", "unix"}) {
    UseStore(type);
    auto accounts = Accounts();
    ASSERT_TRUE(accounts->CreateAccount("alice", "pw", "*"));
    // The quote and angle brackets show whether the form escapes the name: left raw, the quote
    // would end the attribute it stands in.
    ASSERT_TRUE(accounts->CreateAccount("o'<b>", "pw", "read device,write acl"));
    std::string own = Page("adminuseredit", "mName=alice", "");
    EXPECT_TRUE(Has(own, "<h2>Modify User</h2>")) << own;
    EXPECT_TRUE(Has(own, "<input id='save' name='action' type='submit'  value='Save' />")) << own;
    EXPECT_FALSE(Has(own, "id='delete'")) << own;
    std::string other = Page("adminuseredit", "mName=o%27%3Cb%3E", "");
    EXPECT_TRUE(Has(other, "<input value='o&#39;&#60;b&#62;' type='hidden' name='mName'/><b>o&#39;&#60;b&#62;</b>"))
        << other;
    EXPECT_TRUE(Has(other, "name='read_device' checked='checked'/>")) << other;
    EXPECT_TRUE(Has(other, "name='write_acl' checked='checked'/>")) << other;
    EXPECT_FALSE(Has(other, "name='read_acl' checked")) << other;
    EXPECT_TRUE(Has(other, "class='dangerous' value='Delete' />")) << other;
    EXPECT_TRUE(Has(other, "action='vantrel?page=adminuser&#38;mName=o%27&#60;b&#62;'")) << other;
    // The list page deletes even the account in use when asked.
    EXPECT_TRUE(Has(Page("adminuser", "", "mName=alice&action=Delete"), "Account alice deleted"));
    ASSERT_TRUE(Accounts()->DeleteAccount("o'<b>"));
  }
  // A new account starts from the roles of the last create, "*" before any.
  std::string fresh = Page("adminuseredit", "", "");
  // The accounts above were put into the store directly, not through the page, so no create has
  // recorded any roles and the form starts with every privilege, which is why sync_device is
  // ticked.
  EXPECT_TRUE(Has(fresh, "<h2>Create New User</h2>")) << fresh;
  EXPECT_TRUE(Has(fresh, "<td><input value='' type='text' name='mName'/></td>")) << fresh;
  EXPECT_TRUE(Has(fresh, "name='sync_device' checked='checked'/>")) << fresh;
  EXPECT_TRUE(Has(fresh, "src=\"../script/adminuseredit.js\"")) << fresh;
}

// The list links every account to its own edit form: a "+" or "#" in a
// name reaches the form as typed, so the form shows and saves that account's
// privileges, not another's or none.
TEST_F(AdminUserPagesTest, EachAccountsLinkOpensThatAccount) {
  // Each name would change in a link that did not encode it: in a query a plus decodes to a blank,
  // a number sign starts the fragment, and %2B decodes to a plus.
  for (const char* name : {"ops+admin", "team#2", "a%2Bb"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Accounts()->CreateAccount(name, "pw", "read device"));
    const std::string list = Page("adminuser", "", "");
    const std::string text = std::string("' title='' >") + name + "</a>";
    // The link's text is found first and its href is then searched backwards from there, so the
    // match is this account's link and not an earlier one.
    const size_t end = list.find(text);
    ASSERT_NE(std::string::npos, end) << list;
    const std::string start = "href='vantrel?page=adminuseredit&#38;";
    const size_t at = list.rfind(start, end);
    ASSERT_NE(std::string::npos, at) << list;
    // What a browser asks for: the entities read, the fragment left behind.
    std::string query = list.substr(at + start.size(), end - at - start.size());
    // A number sign left raw in team#2 would be cut here, leaving the name as team, and the form
    // checks below would fail. The ampersand entity contains one too, but it belongs to start and
    // was skipped above.
    query = query.substr(0, query.find('#'));
    const std::string form = Page("adminuseredit", query, "");
    EXPECT_TRUE(Has(form, std::string("<input value='") + name + "' type='hidden' name='mName'/>")) << form;
    EXPECT_TRUE(Has(form, "name='read_device' checked='checked'/>")) << form;
    ASSERT_TRUE(Accounts()->DeleteAccount(name));
  }
}

// Names that would break the password file or the privilege texts, and
// passwords that could never log in, are refused before any store sees them.
TEST_F(AdminUserPagesTest, UnusableNamesAndPasswordsAreRefused) {
  for (const char* type : {"db", "unix"}) {
    UseStore(type);
    ASSERT_TRUE(Accounts()->CreateAccount("dave", "pw-dave", "read *"));
    const std::string before = FileText();
    // The forms are URL-encoded: %3A is a colon, %0A a newline, which would begin a second line in
    // the password file, and "+%09+" a password of blanks and a tab that counts as empty. Five
    // asterisks are refused for a new account, which has no password to keep. The too long
    // password has 32 characters, one over the limit.
    const struct {
      const char* form;
      const char* error;
    } cases[] = {
        {"mName=&password=pw&adding=1", "Username not specified."},
        {"mName=a%3Ab&password=pw&adding=1", "Username cannot contain &#39;:&#39;."},
        {"mName=dave%3A&password=pw&adding=0", "Username cannot contain &#39;:&#39;."},
        {"mName=eve%0Aroot&password=pw&adding=1", "Username cannot contain control characters."},
        {"mName=eve+smith&password=pw&adding=1", "Username cannot contain blanks."},
        {"mName=eve%09x&password=pw&adding=1", "Username cannot contain control characters."},
        {"mName=eve%2Cx&password=pw&adding=1", "Username cannot contain &#39;,&#39;."},
        // The history records its author in 64 characters.
        {"mName=eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee&password=pw&adding=1",
         "Username is longer than 64 characters."},
        {"mName=eve&password=*****&adding=1", "Enter a password for the new account."},
        {"mName=eve&password=&adding=1", "Password cannot be empty"},
        {"mName=eve&password=+%09+&adding=1", "Password cannot be empty"},
        {"mName=eve&password=12345678901234567890123456789012&adding=1",
         "Password cannot be longer than 31 characters"},
        {"mName=dave&password=&adding=0&read_device=on&read_acl=on&read_admin=on",
         "Password cannot be empty"},
    };
    for (const auto& c : cases) {
      std::string page = Save(c.form);
      EXPECT_TRUE(Has(page, c.error)) << type << " " << c.form << "\n" << page;
      EXPECT_EQ("dave:read *;", Listed()) << type << " " << c.form;
      EXPECT_EQ(before, FileText()) << type << " " << c.form;
    }
    EXPECT_TRUE(PasswordIs("dave", "pw-dave"));
    // Exactly 31 characters can log in.
    EXPECT_EQ("Account Created<br/>", Caption(Save("mName=eve&password=1234567890123456789012345678901&adding=1")));
    EXPECT_TRUE(PasswordIs("eve", "1234567890123456789012345678901"));
    for (const char* name : {"dave", "eve"}) ASSERT_TRUE(Accounts()->DeleteAccount(name));
  }
}

// A form saved for an account that is gone (deleted from another window
// since the form was opened) changes nothing, and says so in either store:
// the database store's update of no row must not read as a change made.
TEST_F(AdminUserPagesTest, ChangesToAMissingAccountAreReportedAsFailed) {
  for (const char* type : {"db", "unix"}) {
    UseStore(type);
    ASSERT_TRUE(Accounts()->CreateAccount("hank", "pw-hank", "read *"));
    // Each row reaches a different write. The first fails at the new password; the second keeps
    // the password with five asterisks, so it gets as far as the privileges; the third deletes.
    const struct {
      const char* form;
      const char* error;
    } cases[] = {
        {"mName=ghost&adding=0&action=Save&password=pw-new", "Error changing password"},
        {"mName=ghost&adding=0&action=Save&password=*****&read_acl=on", "Error updating user"},
        {"mName=ghost&action=Delete", "Error deleting account"},
    };
    for (const auto& c : cases) {
      const std::string page = Page("adminuser", "", c.form);
      EXPECT_TRUE(Has(page, c.error)) << type << " " << c.form << "\n" << page;
      EXPECT_EQ("", Caption(page)) << type << " " << c.form;
      EXPECT_EQ("hank:read *;", Listed()) << type << " " << c.form;
    }
    // Asks the table itself, so a row inserted for the missing name would show in the unix pass
    // too.
    EXPECT_EQ("0", Query("SELECT count(*) FROM user_auth WHERE mName = 'ghost'"));
    ASSERT_TRUE(Accounts()->DeleteAccount("hank"));
  }
}

// Without approval in use the grid has no approve row: a save of the form
// keeps the approve privilege the account holds, which it needs again the
// day approval is turned on.
TEST_F(AdminUserPagesTest, PrivilegesTheGridDoesNotShowAreKept) {
  // With approval on, the grid would have the row, and an unticked approve box would mean that the
  // privilege is taken away.
  ASSERT_FALSE(UseApproval());
  for (const char* type : {"db", "unix"}) {
    UseStore(type);
    ASSERT_TRUE(Accounts()->CreateAccount("ivy", "pw-ivy", "read acl,approve acl"));
    const std::string form = Page("adminuseredit", "mName=ivy", "");
    ASSERT_FALSE(Has(form, "approve_acl")) << form;
    // The rows run in order on one account. The first posts read acl alone, yet only the password
    // is reported: with approve acl kept, the privileges equal the stored ones. The last ticks
    // nothing and still leaves approve acl.
    const struct {
      const char* form;
      const char* caption;
      const char* listed;
    } cases[] = {
        {"password=pw-new&read_acl=on", "Password changed<br/>", "ivy:read acl,approve acl;"},
        {"password=*****&read_acl=on&write_acl=on", "User Updated<br/>", "ivy:read acl,write acl,approve acl;"},
        {"password=*****", "User Updated<br/>", "ivy:approve acl;"},
    };
    for (const auto& c : cases) {
      const std::string page = Save(std::string("mName=ivy&adding=0&") + c.form);
      EXPECT_EQ(c.caption, Caption(page)) << type << " " << c.form << "\n" << page;
      EXPECT_EQ(c.listed, Listed()) << type << " " << c.form;
    }
    ASSERT_TRUE(Accounts()->DeleteAccount("ivy"));
  }
}

TEST_F(AdminUserPagesTest, OtherAuthenticationTypesKeepNoAccountsHere) {
  UseStore("none");
  std::string page = Page("adminuser", "", "");
  EXPECT_TRUE(Has(page, "Authentication is Administratively Turned Off!")) << page;
  EXPECT_FALSE(Has(page, "Create New User")) << page;
  EXPECT_FALSE(Has(Page("adminuseredit", "", ""), "<form")) << page;

  // The type is given in capitals while the page names it in lower case. Create, password change
  // and delete each fail with a message of their own.
  UseStore("RADIUS");
  page = Save("mName=frank&password=pw&adding=1&read_acl=on");
  EXPECT_TRUE(Has(page, "Error creating account")) << page;
  EXPECT_TRUE(Has(page, "<b>Using radius authentication.</b>")) << page;
  EXPECT_TRUE(Has(page, "<b>Commands Are: read,write,sync</b>")) << page;
  EXPECT_FALSE(Has(page, "Create New User")) << page;
  EXPECT_TRUE(Has(Save("mName=frank&password=pw&adding=0"), "Error changing password"));
  EXPECT_TRUE(Has(Page("adminuser", "", "mName=frank&action=Delete"), "Error deleting account"));
  EXPECT_FALSE(Has(Page("adminuseredit", "", ""), "<form"));
  EXPECT_FALSE(std::filesystem::exists(mFolder + "/passwd"));
}

TEST_F(AdminUserPagesTest, ActionsNeedTheRightToWriteAdmin) {
  ASSERT_TRUE(Accounts()->CreateAccount("gina", "pw", "read *"));
  const char kDenied[] = "Administratively denied: Please contact your System Administrator.";
  // A reader may see the list, but even Cancel, which changes nothing, is refused without write
  // admin, and so is the edit form. The row with no rights follows rows that had some, so Grant
  // has to replace the earlier rights and not add to them.
  const struct {
    const char* name;
    std::set<std::string> rights;
    const char* page;
    const char* form;
    bool denied;
  } cases[] = {
      {"list, reader", {"read admin"}, "adminuser", "", false},
      {"cancel, reader", {"read admin"}, "adminuser", "mName=gina&action=Cancel", true},
      {"delete, reader", {"read admin"}, "adminuser", "mName=gina&action=Delete", true},
      {"list, nobody", {}, "adminuser", "", true},
      {"form, reader", {"read admin"}, "adminuseredit", "", true},
      {"cancel, writer", {"read admin", "write admin"}, "adminuser", "mName=gina&action=Cancel", false},
  };
  for (const auto& c : cases) {
    Grant(c.rights);
    std::string page = Page(c.page, "", c.form);
    EXPECT_EQ(c.denied, Has(page, kDenied)) << c.name << "\n" << page;
    // gina must survive the refused delete too: a denial shown after the store was changed would
    // fail here.
    EXPECT_EQ("gina:read *;", Listed()) << c.name;
  }
}

}  // namespace
