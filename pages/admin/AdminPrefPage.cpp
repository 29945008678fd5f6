/*
 * Shows and saves the logged-in user's own preferences as two separate forms, one for the on/off
 * switches and one for the display time zone. AdminPrefPage applies the posted command first and
 * draws the forms afterwards, so they already show what was just stored. One table of switches
 * drives both saving and drawing, and the same filter decides in both places which switch takes
 * part. The values are kept in the request's user settings, and SettingsChanged is called once new
 * ones have been set.
 */
#include "pages/admin/AdminPrefPage.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "base/RunTime.h"
#include "base/cpHostInfo.h"
#include "base/cpStringArray.h"
#include "pages/admin/AdminFrame.h"
#include "records/LoginState.h"
#include "web/CgiPost.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

struct Switch {
  const char* key;
  const char* label;
  int defaultValue;
};

// The key serves as both the form field's name and the setting's name, so renaming one loses the
// values users have already stored. The default counts only while the user has no stored value.
const Switch kSwitches[] = {
    {"aclprocessing", "Show Possible ACL Problems", 1},
    {"prefillaclentry", "Prefill New ACL Entry Fields with previous values", 1},
    {"autoapproved", "Auto Approve my ACL changes", 0},
};

// Automatic approval matters, and is offered, only while approval is required.
bool Shown(const Switch& setting) { return strcmp(setting.key, "autoapproved") != 0 || UseApproval(); }

// Exactly what browsers and the older forms post; "On" is not among them.
bool ExactlyOn(Request& request, const char* key) {
  // A browser posts nothing for an unticked box, so a missing item reads as "no" and the switch is
  // stored as 0.
  const std::string value = request.Post().GetItem(key, "no");
  return value == "checked" || value == "yes" || value == "on";
}

void SaveSwitches(Request& request, Pages& page) {
  for (const Switch& setting : kSwitches) {
    // A switch that was not offered must be skipped: its box is missing from the post, which would
    // otherwise read as off and overwrite the user's stored choice.
    if (Shown(setting)) request.UserSettings().SetConfigValue(setting.key, ExactlyOn(request, setting.key) ? 1 : 0);
  }
  request.SettingsChanged();
  page.PushCaption("Settings Updated");
}

bool ZoneOffered(const std::string& zone) {
  // Empty is the "Use Server Time Zone" option, which is not in the list of paths.
  if (zone.empty()) return true;
  cpStringArray names, paths;
  GetTimezoneOptions(names, paths);
  for (uint32_t i = 0; i < paths.size(); ++i)
    if (zone == paths.Get(i)) return true;
  return false;
}

void PrintZoneChoice(Request& request, Pages& page) {
  const std::string stored = request.UserSettings().GetConfigValue("Timezone", "");
  page.Output(Markup("<tr><td><select name='Timezone' ") + page.NextTabIndex(0) + " aria-label='Choose Timezone'>");
  page.Output(OptionTag("", "Use Server Time Zone", stored.empty(), 40));
  cpStringArray names, paths;
  GetTimezoneOptions(names, paths);
  for (uint32_t i = 0; i < paths.size(); ++i)
    page.Output(OptionTag(paths.Get(i), names.Get(i), strcasecmp(stored.c_str(), paths.Get(i)) == 0, 40));
  page.Output("</select></td></tr>\n");
}

}  // namespace

void SaveTimezone(Request& request, Pages& page) {
  const std::string stored = request.UserSettings().GetConfigValue("Timezone", "");
  // A post without the item falls back to the stored zone and so counts as no change.
  const std::string posted = request.Post().GetItem("Timezone", stored.c_str());
  if (posted == stored) return;
  if (!ZoneOffered(posted)) {
    page.Err("Unknown time zone: " + posted);
    return;
  }
  request.UserSettings().SetConfigValue("Timezone", posted);
  request.SettingsChanged();
  page.PushCaption("Time zone updated");
}

void PreferencesForm(Request& request, Pages& page) {
  page.Output(Markup("<div>\n<hr/>\n<form name='aclprocessing' method='post' action='") +
              Pages::cgi("adminpref", "cmd", "aclprocessing") + "'>\n");
  bool first = true;
  for (const Switch& setting : kSwitches) {
    if (!Shown(setting)) continue;
    if (!first) page.Output("<br/>\n");
    first = false;
    page.PrintCheck(setting.key, setting.key, request.UserSettings().GetConfigValue(setting.key, setting.defaultValue) != 0,
                    Markup(), setting.label);
  }
  page.Output("<br/><input name='action' type='submit' value='Update' /></form> <!--end acl processing form-->\n");
  page.Output(Markup("<hr/>\n<form name='timezone' method='post' action='") +
              Pages::cgi("adminpref", "cmd", "timezone") +
              "'>\n<p>This is the time zone used for displaying history, logs, etc.</p><p>This change only "
              "applies to the current account: " +
              GetCurrentLoginName() + "</p><table>\n");
  PrintZoneChoice(request, page);
  page.Output("<tr><td><input id='timezone' name='action' type='submit'  value='Change Time Zone Setting' /></td>"
              "</tr>\n</table>\n</form> <!--end timezone form-->\n</div>\n");
}

void AdminPrefPage(Request& request) {
  Pages page(request, "", nullptr);
  std::string command = AdminCommand(request, page, "AdminPrefPage: cmd is: ", "User Preferences");
  if (command == "timezone") SaveTimezone(request, page);
  if (command == "aclprocessing") SaveSwitches(request, page);
  PreferencesForm(request, page);
  AdminNavbar(request, page);
}
