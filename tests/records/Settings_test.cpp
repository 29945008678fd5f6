#include "records/Settings.h"

#include <gtest/gtest.h>

#include <string>

#include "db/DBSession.h"
#include "tests/base/ResultAssert.h"
#include "tests/records/RecordsTest.h"

namespace {

class SettingsTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    Query("TRUNCATE user_pref");
  }
  static int Rows(const std::string& name) { return CountRows("user_pref", "mName = '" + name + "'"); }
  // A fresh document read from the database.
  static std::string Reread(const std::string& name, const std::string& key) {
    Settings settings;
    EXPECT_TRUE(Succeeded(settings.ReadSettings(name)));
    return settings.GetConfigValue(key, "absent");
  }
};

TEST_F(SettingsTest, MissingRowReadsEmptyAndTheSameObjectInsertsOnceThenUpdates) {
  Settings settings;
  ASSERT_TRUE(Succeeded(settings.ReadSettings("alice")));
  EXPECT_TRUE(settings.ReadOK());
  EXPECT_FALSE(settings.RowExists());
  EXPECT_EQ(0u, settings.size());
  settings.SetConfigValue("alicelistsperpage", 25);
  ASSERT_TRUE(Succeeded(settings.SaveSettings()));
  settings.SetConfigValue("alicelistsperpage", 50);
  ASSERT_TRUE(Succeeded(settings.SaveSettings()));
  EXPECT_EQ(1, Rows("alice"));
  EXPECT_EQ("50", Reread("alice", "alicelistsperpage"));
}

TEST_F(SettingsTest, EmptyNameIsTheSystemSettingsRow) {
  Settings settings;
  ASSERT_TRUE(Succeeded(settings.ReadSettings("")));
  EXPECT_EQ("system settings", settings.Name());
  settings.SetConfigValue("EmailNotifications", "yes");
  ASSERT_TRUE(Succeeded(settings.SaveSettings()));
  EXPECT_EQ(1, Rows("system settings"));
  EXPECT_EQ("yes", Reread("system settings", "EmailNotifications"));
}

// The document's text form survives the database: "=" inside values, blanks
// around the first "=" dropped, the most recently set key first.
TEST_F(SettingsTest, ValuesKeepTheirEqualsSignsAndOrder) {
  Settings settings;
  ASSERT_TRUE(Succeeded(settings.ReadSettings("bob")));
  settings.SetConfigValue("Filter", "a=b=c");
  settings.SetConfigValue("Timezone", "Europe/Berlin");
  settings.ReadConfigFileString("Padded   =   x = y\n");
  ASSERT_TRUE(Succeeded(settings.SaveSettings()));
  Settings again;
  ASSERT_TRUE(Succeeded(again.ReadSettings("bob")));
  EXPECT_TRUE(again.RowExists());
  std::string text;
  again.WriteConfigToString(text);
  EXPECT_EQ("Timezone=Europe/Berlin\nFilter=a=b=c\nPadded=x = y\n", text);
}

TEST_F(SettingsTest, SaveIsRefusedWithoutASuccessfulRead) {
  Settings never;
  never.SetConfigValue("k", "v");
  EXPECT_EQ(Result::Code::kRefused, never.SaveSettings().GetCode());
  // A read whose select fails leaves the document unsaveable too.
  Settings failed;
  Query("ALTER TABLE user_pref RENAME TO user_pref_away");
  EXPECT_FALSE(failed.ReadSettings("carol").IsOk());
  Query("ALTER TABLE user_pref_away RENAME TO user_pref");
  failed.SetConfigValue("k", "v");
  EXPECT_EQ(Result::Code::kRefused, failed.SaveSettings().GetCode());
  EXPECT_EQ(0, CountRows("user_pref", "true"));
}

// Names come from posted login forms before anyone is logged in: a quote in
// one is an ordinary character, never SQL.
TEST_F(SettingsTest, NamesWithQuotesAreRowsLikeAnyOther) {
  const char* const names[] = {"o'neil", "x' OR '1'='1", "back\\slash"};
  for (const char* name : names) {
    Settings settings;
    ASSERT_TRUE(Succeeded(settings.ReadSettings(name))) << name;
    settings.SetConfigValue("owner", name);
    ASSERT_TRUE(Succeeded(settings.SaveSettings())) << name;
  }
  EXPECT_EQ(3, CountRows("user_pref", "true"));
  for (const char* name : names) EXPECT_EQ(name, Reread(name, "owner")) << name;
}

// One document read for several users in turn (as a daemon that renders
// pages for several logins does) saves each user's own row.
TEST_F(SettingsTest, ReadingAnotherNameStartsAfresh) {
  Settings first;
  ASSERT_TRUE(Succeeded(first.ReadSettings("dave")));
  first.SetConfigValue("Timezone", "UTC");
  ASSERT_TRUE(Succeeded(first.SaveSettings()));
  Settings shared;
  ASSERT_TRUE(Succeeded(shared.ReadSettings("dave")));
  EXPECT_TRUE(shared.RowExists());
  ASSERT_TRUE(Succeeded(shared.ReadSettings("erin")));
  EXPECT_FALSE(shared.RowExists());
  EXPECT_EQ(0u, shared.size());
  shared.SetConfigValue("Timezone", "Asia/Tokyo");
  ASSERT_TRUE(Succeeded(shared.SaveSettings()));
  EXPECT_EQ("Asia/Tokyo", Reread("erin", "Timezone"));
  EXPECT_EQ("UTC", Reread("dave", "Timezone"));
}

}  // namespace
