#ifndef VANTREL_PAGES_LISTS_LISTINDEXPAGE_H
#define VANTREL_PAGES_LISTS_LISTINDEXPAGE_H

#include <string>

#include "base/Result.h"

class CgiEnv;
class cpNumberArray;
class cpStringTable;
class Markup;
class Pages;
class Request;

// What tells the index pages of stored lists apart (all ACLs, network
// definitions, service definitions): one body serves them, laying the names
// out in columns with paging, search, change and approval marks, and the
// new-name and rename popups.
struct ListIndexKind {
  int listType;                // the only list type the page lists, creates and renames
  const char* title;           // the heading
  const char* addTitle;        // the title of the plus image beside the heading
  const char* script;          // the page's own browser script
  const char* columnsSetting;  // the user setting of the column count
  const char* editor;          // the page that edits one list
  const char* editTitle;       // the title of a name's link
  int nameLimit;               // names longer than this are cut in their links; 0 shows them whole
  const char* approvalTitle;   // the title of the link to the history of a list awaiting approval
  bool blankInApprovalLink;    // the blank before the approval image is part of its link
  const char* columnHeading;   // the heading of the name columns
  const char* newItemLabel;    // the navigation link of the new-name popup
  // Every row of the page, for kinds whose names are not stored lists; null
  // for lists, which are read a page at a time.
  Result (*load)(cpStringTable& rows);
  // Navigation rows below the popups: link texts and their pages, up to two.
  const char* navText[2];
  const char* navPage[2];
  // Kinds whose names are records other than lists (groups) name the id
  // field of their rename form, build their own cells and store their own
  // names; null for lists (item aclid, ListIndexCell, SaveListName).
  const char* idField;
  Markup (*cell)(Pages& page, const cpStringTable& rows, unsigned row, const cpNumberArray& dirtyLists);
  bool (*saveName)(Request& request, Pages& page);
};

// The most name columns a page lays out; the count read from the request or
// the settings is held to 1..kMaxIndexColumns.
constexpr int kMaxIndexColumns = 10;
constexpr int kDefaultIndexColumns = 3;

// The modified mark of a name whose list has unsaved changes.
inline constexpr char kIndexModifiedMark[] =
    " <img src='/images/modified_small.png' alt='Modified' title='Modified' />";
// The mark as a link to the modified list.
Markup ListModifiedLink(int list);

// The whole index page of the kind for this request.
void ListIndexPage(Request& request, const ListIndexKind& kind);

// The new-name and rename forms of the kind's page (POST action "Save", item
// aclid, -1 or absent for a new list, and mName). True only when a new list
// was stored and the page now holds the redirect to its editor. A rename is
// refused for a list of another type; a name the list cannot store whole is
// refused with its limit. Errors go to the page.
bool SaveListName(Request& request, Pages& page, const ListIndexKind& kind);

// The column count for this request: the query item columns when it is a
// whole positive number (held to the most columns, and stored under the
// setting), else the stored setting when that is a number from 1 to the most
// columns, else the default.
int IndexColumnCount(Request& request, const char* setting);

// The heading row of a name table of the column count: the even column
// tags, the "<<" and ">>" controls that change the count, and the heading
// (text).
Markup IndexColumnHeadings(const CgiEnv& env, int columns, const std::string& heading);

#endif
