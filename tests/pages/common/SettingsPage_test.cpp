/*
 * Checks settings requests from the posted form to the plain-text answer and the settings left
 * behind. The page tests fill an OwnRequest inside StdoutOfChild, call SettingsPage and print the
 * resulting state behind a '|', so the expectations outside work on one captured string. The first
 * test compares that string whole, the second reads the saved settings into a fresh config, and
 * the last calls ApplySettingDefaults without a page.
 */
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
  // Posted text is form-encoded: a%0Afirstlogin%3D0 decodes to "a", a line break and
  // "firstlogin=0", so that row checks that firstlogin cannot be set by way of x. A get with
  // nothing stored answers the default 1 for firstlogin and still counts as no change, as does a
  // set to the value already stored.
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
      // The name is the text before '=', which gives the print the same form as the expectation:
      // "firstlogin=" looks up firstlogin and prints "firstlogin=" when it has no value.
      std::string setting = c.setting;
      std::string name = setting.substr(0, setting.find('='));
      printf("|%d|%s=%s", own.settingsChanged, name.c_str(), own.settings.GetConfigValue(name, ""));
    });
    EXPECT_EQ(out, std::string(kTextPageHeader) + c.answer + "|" + (c.changed ? "1" : "0") + "|" + c.setting) << c.post;
  }
}

// A set the page answers without an error is stored: the user's document,
// written out as the dispatcher saves it and read back as the next request
// reads it, gives the setting the value sent. What would not read back so is
// refused in words.
TEST(SettingsPageTest, AnAcceptedSetReadsBackAsSent) {
  const struct {
    const char* post;
    const char* id;
    const char* value;
    const char* refusal;  // null when the set is accepted
  } cases[] = {
      {"id=x&value=%C3%A9t%C3%A9+%3Cscript%3E%27%22", "x", "été <script>'\"", nullptr},
      {"id=x&value=a%3Db+c", "x", "a=b c", nullptr},
      {"id=Panel+State&value=open", "Panel State", "open", nullptr},
      {"id=x&value=+padded+", "x", " padded ", "Error: Invalid value"},
      {"id=x&value=tab%09", "x", "tab\t", "Error: Invalid value"},
      {"id=+x&value=1", " x", "1", "Error: Invalid id"},
      {"id=x%09&value=1", "x\t", "1", "Error: Invalid id"},
  };
  for (const auto& c : cases) {
    std::string out = StdoutOfChild([&] {
      OwnRequest own;
      ParseEnvironment(own.env, {"QUERY_STRING="});
      own.post.ParseString(std::string("action=set&") + c.post);
      SettingsPage(own.request);
      std::string saved;
      own.settings.WriteConfigToString(saved);
      cpConfig next;
      next.ReadConfigFileString(saved);
      printf("|%s", next.GetConfigValue(c.id, "<none>"));
    });
    // Drops the header by its length without comparing it. An accepted set answers with no text,
    // so the rest then starts at the '|' before the value read back.
    const std::string answer = out.substr(std::string(kTextPageHeader).size());
    if (c.refusal == nullptr) {
      EXPECT_EQ("|" + std::string(c.value), answer) << c.post;
    } else {
      EXPECT_EQ(std::string(c.refusal) + "|<none>", answer) << c.post;
    }
  }
}

// SyncRefresh is stored as 0 and firstlogin is absent, so "0,1" shows one value kept and one
// filled in.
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
