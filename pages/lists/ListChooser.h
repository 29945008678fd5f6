#ifndef VANTREL_PAGES_LISTS_LISTCHOOSER_H
#define VANTREL_PAGES_LISTS_LISTCHOOSER_H

#include <cstdint>
#include <string>
#include <vector>

#include "base/Result.h"
#include "status/ListMenus.h"
#include "web/Markup.h"

class Pages;
class Request;

// The editor's popups that choose another stored ACL (the sub-list to
// insert, the list to compare with) carry the first lists by name; with
// more lists than that, a search field beside the menu asks the page
// "listchoices" for the lists whose names hold what is typed, so the
// editor's size does not follow the number of lists.
constexpr unsigned kChooserLength = 100;

struct ListChoices {
  ListMenus::Rows rows;          // id, name, approval flag: lists by name
  std::vector<uint32_t> shown;   // the rows offered: the first but exclude
  bool more = false;             // lists beyond those offered exist
  int exclude = -1;    // the edited list, which is never offered
};

// The first kChooserLength ACLs other than exclude; failed when they could
// not be read.
Result LoadListChoices(ListChoices& choices, int exclude);

// Puts the menu's options into the page, with a limit on each name.
void PrintListChoices(Pages& page, const ListChoices& choices, int selected);

// The search field of the menu of that name; empty when the menu holds
// every list.
Markup ListChoicesSearch(const ListChoices& choices, const std::string& menu);

// Page "listchoices": the options (value the list id) of the ACLs whose
// names hold GET search (the index pages' wildcards), without GET exclude,
// the first kChooserLength of them by name and a last disabled option when
// more match.
void ListChoicesPage(Request& request);

#endif
