#include "pages/lists/ListChooser.h"

#include <cstdio>

#include "acl/ACLList.h"
#include "db/DBSession.h"
#include "records/ListLookup.h"
#include "status/ListMenus.h"
#include "web/CgiEnv.h"
#include "web/CgiPage.h"
#include "web/FormFields.h"
#include "web/Pages.h"

namespace {

const int kNameLimit = 100;
const char kMoreText[] = "(more lists: type more of a name)";

// Keeps the first kChooserLength rows other than the excluded list.
void TakeChoices(ListChoices& choices, const cpStringTable& rows) {
  choices.rows.clear();
  choices.rows.SetWidth(rows.Width());
  unsigned taken = 0;
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    if (rows.toi(0, row) == choices.exclude) continue;
    if (taken == kChooserLength) {
      choices.more = true;
      return;
    }
    for (uint32_t column = 0; column < rows.Width(); ++column) choices.rows.PushCopy(rows.Get(column, row));
    ++taken;
  }
}

std::string Option(int value, const std::string& name) {
  return OptionTag(std::to_string(value), name, false, kNameLimit).Html();
}

}  // namespace

Result LoadListChoices(ListChoices& choices, int exclude) {
  choices.exclude = exclude;
  choices.more = false;
  cpStringTable rows;
  // One more than is shown, and one for the excluded list, tells whether
  // any list is left out.
  Result loaded = LoadListMenu("listchoices", [](cpStringTable& out) {
    return LoadListsOfTypePage(out, ACLListACL, kChooserLength + 2, 0);
  }, rows);
  if (loaded.IsOk()) TakeChoices(choices, rows);
  return loaded;
}

void PrintListChoices(Pages& page, const ListChoices& choices, int selected) {
  for (uint32_t row = 0; row < choices.rows.Height(); ++row)
    page.PrintOption(choices.rows.toi(0, row), choices.rows.Get(1, row), selected, kNameLimit);
}

Markup ListChoicesSearch(const ListChoices& choices, const std::string& menu) {
  if (!choices.more) return Markup();
  return Markup("<input type='text' class='listchoicesearch' size='30' title='Find a list by its name' data-menu='") +
         menu + "' data-exclude='" + std::to_string(choices.exclude) + "' /><br/>\n";
}

void ListChoicesPage() {
  const std::string search = gCgiEnv.GetGetItem("search", "");
  cpStringTable rows;
  CgiPage::PrintHttpHeader("text/html", nullptr);
  Result loaded = LoadListsOfTypeMatching(rows, ACLListACL, search);
  if (!loaded.IsOk()) {
    CgiPage::OutputText(loaded.Message());
    return;
  }
  const std::string pattern = "*" + search + "*";
  rows.FilterTableCase(pattern.c_str(), 1, /*keep=*/true);
  ListChoices choices;
  choices.exclude = gCgiEnv.GetGetItem("exclude", -1);
  TakeChoices(choices, rows);
  std::string out;
  for (uint32_t row = 0; row < choices.rows.Height(); ++row)
    out += Option(choices.rows.toi(0, row), choices.rows.Get(1, row));
  if (choices.more) out += std::string("<option value='' disabled='disabled' >") + kMoreText + "</option>";
  fputs(out.c_str(), stdout);
}
