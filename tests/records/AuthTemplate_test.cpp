/*
 * Checks the credentials template, first its fields by name in memory and then its row in the test
 * database. LoadGlobalAuth gives either the stored "defaults" row or an unsaved object of that
 * name, and Save turns the latter into the row. Later objects must then read the same id and
 * credentials, even when two rows carry the name. A template's id stays kNewID until it is saved
 * or loaded.
 */
#include "records/AuthTemplate.h"

#include <gtest/gtest.h>

#include "base/cpStringArray.h"
#include "tests/records/RecordsDatabase.h"
#include "tests/base/ResultAssert.h"

namespace {

TEST(AuthTemplateFields, PasswordsAreHiddenAndUnknownFieldsRefused) {
  AuthTemplate templ;
  cpStringArray names;
  // The entry put in beforehand must be gone: EnumFields replaces the array's content, so the size
  // is 4 and not 5.
  names.push_back("stale");
  templ.EnumFields(names);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_STREQ(names.Get(0), "name");
  EXPECT_STREQ(names.Get(3), "enablepass");
  EXPECT_EQ(templ.SchemaGet("password"), "*****");
  EXPECT_TRUE(Succeeded(templ.SchemaSet("enablepass", "en")));
  EXPECT_EQ(templ.EnablePass(), "en");
  EXPECT_EQ(templ.SchemaGet("enablepass"), "*****");
  EXPECT_EQ(templ.SchemaGet("id"), std::nullopt);
  EXPECT_FALSE(templ.SchemaSet("id", "3").IsOk());
}

class AuthTemplateRecord : public RecordsDatabase {};

TEST_F(AuthTemplateRecord, GlobalTemplateIsCreatedOnceAndReadBack) {
  AuthTemplate first;
  first.LoadGlobalAuth();
  EXPECT_EQ(first.Name(), "defaults");
  EXPECT_EQ(first.ID(), kNewID);
  first.SetLoginName("o'neil");
  first.SetPassword("pw'1");
  first.SetEnablePass("en'2");
  ASSERT_TRUE(Succeeded(first.Save()));
  EXPECT_EQ(CountRows("auth_templates", "mName='defaults'"), 1);
  // Both columns are joined so that one query shows that neither password is stored as typed.
  std::string stored = Query("SELECT mPassword || mEnablePass FROM auth_templates");
  EXPECT_EQ(stored.find("pw'1"), std::string::npos);
  EXPECT_EQ(stored.find("en'2"), std::string::npos);
  EXPECT_EQ(Query("SELECT mLoginName FROM auth_templates"), "o'neil");

  AuthTemplate second;
  second.LoadGlobalAuth();
  EXPECT_EQ(second.ID(), first.ID());
  EXPECT_EQ(second.LoginName(), "o'neil");
  EXPECT_EQ(second.Password(), "pw'1");
  EXPECT_EQ(second.EnablePass(), "en'2");
  second.SetPassword("new");
  ASSERT_TRUE(Succeeded(second.Save()));
  // The save after a load updates the row; an insert would make the count 2.
  EXPECT_EQ(CountRows("auth_templates", "true"), 1);
  AuthTemplate third;
  ASSERT_TRUE(Succeeded(third.Load(first.ID())));
  EXPECT_EQ(third.Password(), "new");
}

// Two first saves at the same time each insert a "defaults" row. Whichever
// the administration page saves, every later read of the global credentials,
// the deployments' among them, finds the same row: what was saved last.
TEST_F(AuthTemplateRecord, TheGlobalCredentialsSavedAreTheOnesReadBack) {
  // Neither object calls LoadGlobalAuth before saving, so each still has kNewID and inserts its
  // own row.
  for (const char* login : {"first", "second"}) {
    AuthTemplate racing;
    racing.SetName("defaults");
    racing.SetLoginName(login);
    racing.SetPassword(std::string(login) + "-pw");
    ASSERT_TRUE(Succeeded(racing.Save()));
  }
  // Several rounds are needed: a read that picked now one row and now the other could pass a
  // single round by luck.
  for (const char* password : {"new-1", "new-2", "new-3"}) {
    AuthTemplate edited;
    edited.LoadGlobalAuth();
    edited.SetLoginName(std::string("admin-") + password);
    edited.SetPassword(password);
    ASSERT_TRUE(Succeeded(edited.Save()));
    AuthTemplate used;
    used.LoadGlobalAuth();
    EXPECT_EQ(used.LoginName(), std::string("admin-") + password);
    EXPECT_EQ(used.Password(), password);
  }
}

TEST_F(AuthTemplateRecord, LoadOfAnUnknownIdLeavesTheRecord) {
  AuthTemplate templ;
  templ.SetName("mine");
  EXPECT_FALSE(templ.Load(999).IsOk());
  EXPECT_EQ(templ.Name(), "mine");
  EXPECT_EQ(templ.ID(), kNewID);
}

}  // namespace
