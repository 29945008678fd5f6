#include "pages/common/SettingsPage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "records/LoginState.h"
#include "tests/web/WebTest.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "tests/web/HttpHeader.h"
#include "web/Request.h"

namespace {

const char kTextPageHeader[] = "Content-type: text/plain; charset=utf-8\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES "\n";

struct SettingsCase {
  const char* post;
  const char* query;
  const char* stored;  // the user's settings document before the request
  const char* answer;
  bool changed;
  const char* setting;  // the setting to read afterwards, "name=value"
};

TEST(SettingsPageTest, GetAndSetSingleSettings) {
  const SettingsCase cases[] = {
      {"action=get&id=firstlogin", "", "", "firstlogin=1", false, "SyncRefresh=1"},
      {"id=firstlogin", "", "firstlogin=0", "firstlogin=0", false, "firstlogin=0"},
      {"action=get&id=color", "", "color=blue", "color=blue", false, "color=blue"},
      {"action=get&id=unknown", "", "", "unknown=", false, "unknown="},
      {"action=set&id=x&value=", "", "x=old", "", true, "x="},
      {"action=set&id=x&value=new+one", "", "", "", true, "x=new one"},
      {"action=set&id=x&value=same", "", "x=same", "", false, "x=same"},
      {"action=set&id=x", "", "x=old", "Error: Must specify value", false, "x=old"},
      {"action=Get&id=x", "", "x=old", "Error: Invalid action", false, "x=old"},
      {"action=set&value=1", "", "", "Error: Must specify id", false, "firstlogin="},
      {"", "action=get&id=x", "x=old", "Error: Must specify id", false, "x=old"},
      {"action=set&id=x&value=a%0Afirstlogin%3D0", "", "x=old", "Error: Invalid value", false, "firstlogin="},
      {"action=set&id=firstlogin%3D0&value=1", "", "", "Error: Invalid id", false, "firstlogin="},
  };
  for (const SettingsCase& c : cases) {
    std::string out = StdoutOfChild([&] {
      std::string query = std::string("QUERY_STRING=") + c.query;
      OwnRequest own;
      ParseEnvironment(own.env, {query.c_str()});
      own.post.ParseString(c.post);
      own.settings.ReadConfigFileString(c.stored);
      SettingsPage(own.request);
      std::string setting = c.setting;
      std::string name = setting.substr(0, setting.find('='));
      printf("|%d|%s=%s", own.settingsChanged, name.c_str(), own.settings.GetConfigValue(name, ""));
    });
    EXPECT_EQ(out, std::string(kTextPageHeader) + c.answer + "|" + (c.changed ? "1" : "0") + "|" + c.setting) << c.post;
  }
}

TEST(SettingsPageTest, DefaultsNeverReplaceStoredValues) {
  std::string out = StdoutOfChild([] {
    Settings settings;
    settings.ReadConfigFileString("SyncRefresh=0");
    ApplySettingDefaults(settings);
    printf("%s,%s", settings.GetConfigValue("SyncRefresh", ""), settings.GetConfigValue("firstlogin", ""));
  });
  EXPECT_EQ(out, "0,1");
}

}  // namespace
