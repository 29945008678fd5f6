#ifndef VANTREL_WEB_SEARCHTEXT_H
#define VANTREL_WEB_SEARCHTEXT_H

#include <string>

class cpStringTable;
class Request;

// The search text in force on the current page: a posted SearchField (also an
// empty one, which ends the search) is stored in the user's settings under the
// page name + "SearchField"; otherwise the stored text.
void GetCurrentSearchString(const Request& request, std::string& text);
// Keeps the rows whose cell in column (any cell for -1) holds the search text,
// letters compared without regard to case, "*" and "?" as wildcards.
void FilterTable(const Request& request, cpStringTable& table, int column);

#endif
