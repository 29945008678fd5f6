#include "pages/common/SettingsPage.h"

#include <cstdio>
#include <string>

#include "base/cpLog.h"
#include "records/LoginState.h"
#include "web/CgiEnv.h"
#include "web/CgiPage.h"
#include "web/CgiPost.h"

namespace {

// The answer to one request, without a line end.
std::string SettingsAnswer(const std::string& action, const std::string& id) {
  if (id.empty()) return "Error: Must specify id";
  if (action == "get") {
    ApplySettingDefaults();
    return id + "=" + gUserSettings.GetConfigValue(id, "");
  }
  if (action != "set") return "Error: Invalid action";
  if (!gCgiPost.HasKey("value") || !gCgiPost.HasKey("id")) return "Error: Must specify value";
  std::string value = gCgiPost.GetItem("value", "");
  // The settings are stored as key=value lines: a line end or a key's "="
  // would read back as other settings.
  if (id.find_first_of("=\r\n") != std::string::npos) return "Error: Invalid id";
  if (value.find_first_of("\r\n") != std::string::npos) return "Error: Invalid value";
  if (value != gUserSettings.GetConfigValue(id, "")) {
    gUserSettings.SetConfigValue(id, value);
    gUserSettingsChanged = true;
  }
  return "";
}

}  // namespace

void ApplySettingDefaults() {
  gUserSettings.OverrideDefault("firstlogin", true);
  gUserSettings.OverrideDefault("SyncRefresh", true);
}

void SettingsPage() {
  cpDebug("Settings javascript Page %s", gCgiEnv.GetItemsForLink("", nullptr).c_str());
  // Plain text: the answer echoes the id and value as they came, and no
  // browser may read them as markup (the header forbids sniffing).
  CgiPage::PrintHttpHeader("text/plain; charset=utf-8", nullptr);
  std::string action = gCgiPost.GetItem("action", "get");
  std::string id = gCgiPost.GetItem("id", "");
  fputs(SettingsAnswer(action, id).c_str(), stdout);
  cpDebug("gUserSettings result %s", "success");
}
