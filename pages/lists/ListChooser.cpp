/*
 * Offers stored ACLs as menu options, both when an editor page is built and when a later search
 * request asks for more. Either way a loaded table goes through TakeChoices, which keeps the whole
 * table and notes the row indexes to offer. The printing code then reads only those indexes. For
 * the editor, LoadListChoices has to come before the two functions that write the menu and its
 * search field.
 */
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
#include "web/Request.h"

namespace {

const int kNameLimit = 100;
const char kMoreText[] = "(more lists: type more of a name)";

// Offers the first kChooserLength rows other than the excluded list.
void TakeChoices(ListChoices& choices, ListMenus::Rows rows) {
  choices.rows = std::move(rows);
  // The flag more is only raised below, never lowered, so callers pass it in as false.
  choices.shown.clear();
  for (uint32_t row = 0; row < choices.rows->Height(); ++row) {
    // Skipped before the length test, so the excluded list neither takes a place nor counts as one
    // left out: 101 rows including it give 100 choices and more stays false.
    if (choices.rows->toi(0, row) == choices.exclude) continue;
    if (choices.shown.size() == kChooserLength) {
      choices.more = true;
      return;
    }
    choices.shown.push_back(row);
  }
}

std::string Option(int value, const std::string& name) {
  return OptionTag(std::to_string(value), name, false, kNameLimit).Html();
}

}  // namespace

Result LoadListChoices(ListChoices& choices, int exclude) {
  choices.exclude = exclude;
  choices.more = false;
  ListMenus::Rows rows;
  // One more than is shown, and one for the excluded list, tells whether
  // any list is left out.
  Result loaded = LoadListMenu("listchoices", [](cpStringTable& out) {
    // With 102 rows read and the excluded list among them, 101 remain: 100 are offered and the
    // last raises more.
    return LoadListsOfTypePage(out, ACLListACL, kChooserLength + 2, 0);
  }, rows);
  // After a failed load rows and shown keep their earlier contents; in a fresh ListChoices shown
  // is empty, so no option is printed.
  if (loaded.IsOk()) TakeChoices(choices, std::move(rows));
  return loaded;
}

void PrintListChoices(Pages& page, const ListChoices& choices, int selected) {
  for (const uint32_t row : choices.shown)
    page.PrintOption(choices.rows->toi(0, row), choices.rows->Get(1, row), selected, kNameLimit);
}

Markup ListChoicesSearch(const ListChoices& choices, const std::string& menu) {
  if (!choices.more) return Markup();
  return Markup("<input type='text' class='listchoicesearch' size='30' title='Find a list by its name' data-menu='") +
         menu + "' data-exclude='" + std::to_string(choices.exclude) + "' /><br/>\n";
}

void ListChoicesPage(Request& request) {
  const std::string search = request.Env().GetGetItem("search", "");
  auto rows = std::make_shared<cpStringTable>();
  // Sent before the load, so that a failure message also follows a header.
  CgiPage::PrintHttpHeader("text/html", nullptr);
  Result loaded = LoadListsOfTypeMatching(*rows, ACLListACL, search);
  if (!loaded.IsOk()) {
    CgiPage::OutputText(loaded.Message());
    return;
  }
  const std::string pattern = "*" + search + "*";
  rows->FilterTableCase(pattern.c_str(), 1, /*keep=*/true);
  ListChoices choices;
  choices.exclude = request.Env().GetGetItem("exclude", -1);
  TakeChoices(choices, std::move(rows));
  std::string out;
  for (const uint32_t row : choices.shown) out += Option(choices.rows->toi(0, row), choices.rows->Get(1, row));
  if (choices.more) out += std::string("<option value='' disabled='disabled' >") + kMoreText + "</option>";
  fputs(out.c_str(), stdout);
}
