/*
 * Finds a page's search text, posted or remembered, and filters a table by it.
 */
#include "web/SearchText.h"

#include "base/cpStringTable.h"
#include "records/Settings.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/Request.h"

void GetCurrentSearchString(const Request& request, std::string& text) {
  std::string key = std::string(request.Env().GetGetItem("page", "")) + "SearchField";
  // Tests for the key, not its text: a posted empty field must overwrite the stored search, or the
  // search could not be ended.
  if (request.Post().HasKey("SearchField")) {
    text = request.Post().GetItem("SearchField", "");
    request.UserSettings().SetConfigValue(key, text);
    request.SettingsChanged();
    return;
  }
  text = request.UserSettings().GetConfigValue(key, "");
}

void FilterTable(const Request& request, cpStringTable& table, int column) {
  std::string search;
  GetCurrentSearchString(request, search);
  if (search.empty()) return;
  // Searching "ab" gives "*ab*", which matches anywhere in the cell.
  std::string pattern = "*" + search + "*";
  table.FilterTableCase(pattern.c_str(), column, /*keep=*/true);
}
