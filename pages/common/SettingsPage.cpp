#include "pages/common/SettingsPage.h"

#include <cstdio>
#include <string>

#include "base/cpLog.h"
#include "base/cpString.h"
#include "records/LoginState.h"
#include "web/CgiPage.h"
#include "web/Request.h"


namespace {

bool BlankAtAnEnd(const std::string& text) {
  return !text.empty() && (cpIsWhitespace(text.front()) || cpIsWhitespace(text.back()));
}

// The answer to one request, without a line end.
std::string SettingsAnswer(Request& request, const std::string& action, const std::string& id) {
  if (id.empty()) return "Error: Must specify id";
  if (action == "get") {
    ApplySettingDefaults(request.UserSettings());
    return id + "=" + request.UserSettings().GetConfigValue(id, "");
  }
  if (action != "set") return "Error: Invalid action";
  if (!request.Post().HasKey("value") || !request.Post().HasKey("id")) return "Error: Must specify value";
  std::string value = request.Post().GetItem("value", "");
  // The settings are stored as key=value lines: a line end or a key's "="
  // would read back as other settings, and blanks at either end of a key or
  // a value are trimmed when the line is read back.
  if (id.find_first_of("=\r\n") != std::string::npos || BlankAtAnEnd(id)) return "Error: Invalid id";
  if (value.find_first_of("\r\n") != std::string::npos || BlankAtAnEnd(value)) return "Error: Invalid value";
  if (value != request.UserSettings().GetConfigValue(id, "")) {
    request.UserSettings().SetConfigValue(id, value);
    request.SettingsChanged();
  }
  return "";
}

}  // namespace

void ApplySettingDefaults(Settings& settings) {
  settings.OverrideDefault("firstlogin", true);
  settings.OverrideDefault("SyncRefresh", true);
}

void SettingsPage(Request& request) {
  cpDebug("Settings javascript Page %s", request.Env().GetItemsForLink("", nullptr).c_str());
  // Plain text: the answer echoes the id and value as they came, and no
  // browser may read them as markup (the header forbids sniffing).
  CgiPage::PrintHttpHeader("text/plain; charset=utf-8", nullptr);
  std::string action = request.Post().GetItem("action", "get");
  std::string id = request.Post().GetItem("id", "");
  fputs(SettingsAnswer(request, action, id).c_str(), stdout);
  cpDebug("settings result %s", "success");
}
