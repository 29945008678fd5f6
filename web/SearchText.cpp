#include "web/SearchText.h"

#include "base/cpStringTable.h"
#include "records/LoginState.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"

void GetCurrentSearchString(std::string& text) {
  std::string key = std::string(gCgiEnv.GetGetItem("page", "")) + "SearchField";
  if (gCgiPost.HasKey("SearchField")) {
    text = gCgiPost.GetItem("SearchField", "");
    gUserSettings.SetConfigValue(key, text);
    gUserSettingsChanged = true;
    return;
  }
  text = gUserSettings.GetConfigValue(key, "");
}

void FilterTable(cpStringTable& table, int column) {
  std::string search;
  GetCurrentSearchString(search);
  if (search.empty()) return;
  std::string pattern = "*" + search + "*";
  table.FilterTableCase(pattern.c_str(), column, /*keep=*/true);
}
