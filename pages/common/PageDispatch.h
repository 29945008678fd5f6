#ifndef VANTREL_PAGES_COMMON_PAGEDISPATCH_H
#define VANTREL_PAGES_COMMON_PAGEDISPATCH_H

#include <string>

#include "pages/common/PageRow.h"

class Request;

// Joins the rows of one area of pages. False, with nothing joined, when a
// name is already taken.
bool JoinPageRows(const PageRows& rows);
// The rows of every area, joined when a page is first looked up or rows
// are joined (a command that shows no page never joins them); a name taken
// twice among them is logged then, and nothing of them joined.
void JoinPageRowsAtFirstUse(PageRows (*rows)());
// Forgets every joined row and rows still to join; for tests.
void ClearPageRows();
// The row of the name (compared exactly); null when none is joined.
const PageRow* FindPageRow(const std::string& name);

// Runs the page of the name for the request: establishes the login (a page
// not public needs one), loads the user's settings, runs the row and saves
// settings the page changed. Every unknown name shows the welcome page.
void DispatchPage(Request& request, const std::string& name);

// For a logged-in request: refuses a request token that is missing or not
// the session's, refuses an account without every right the row names for
// the request's verb (in the page's own form when the row has one), forwards
// a cache mode page to the status daemon, and otherwise runs the entry. No
// page runs before these checks.
void RunPageRow(Request& request, const PageRow& row);

// The plain answer to a request that needs a login it does not have but
// cannot show a login form: a script's call or a download.
void ErrorLoadingPage();

#endif
