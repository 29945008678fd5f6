#ifndef VANTREL_PAGES_ADMIN_ADMINFRAME_H
#define VANTREL_PAGES_ADMIN_ADMINFRAME_H

#include <string>

class Pages;
class Request;

// The frame the administration pages share: the sub-navigation at the foot
// of each page and the handling of the command of the query item "cmd".

// The entries of every administration page but the one the query item
// "page" names, as navigation headings below the content.
void AdminNavbar(Request& request, Pages& page);
// The entry of the page name with the caption, unless current equals name;
// an empty current always writes it.
void AdminNavbarEntry(Pages& page, const std::string& current, const char* name, const char* caption);

// Reads "cmd", logs it after the page's prefix at debug priority and writes
// the title bar. Answers the command a page may act on: a command changes
// settings, so it counts only in a POST request, whose request token the
// dispatcher has checked; in a link it is logged and dropped.
std::string AdminCommand(Request& request, Pages& page, const char* logPrefix, const char* title);

#endif
