/*
 * Gives the administration pages their shared command handling and their links to each other. A
 * page calls AdminCommand before its content, which also writes the title bar, and AdminNavbar
 * after it.
 */
#include "pages/admin/AdminFrame.h"

#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "web/CgiEnv.h"
#include "web/Pages.h"
#include "web/Request.h"
#include "web/RequestRights.h"

namespace {

struct AdminEntry {
  const char* name;
  const char* caption;
};

// Sub-navigation order.
const AdminEntry kAdminEntries[] = {
    {"adminpref", "Preferences"},
    {"adminupdate", "Software Updates"},
    {"adminnotify", "Notifications"},
    {"adminuser", "User Accounts"},
    {"adminauth", "Global Device Account"},
};

}  // namespace

void AdminNavbarEntry(Pages& page, const std::string& current, const char* name, const char* caption) {
  // A page gets no link to itself.
  if (current == name) return;
  MarkupCells cells;
  cells.emplace_back(Pages::Link(Pages::cgi(name), caption));
  page.NavbarHeading(cells);
}

void AdminNavbar(Request& request, Pages& page) {
  const std::string current = request.Env().GetGetItem("page", "");
  for (const AdminEntry& entry : kAdminEntries) AdminNavbarEntry(page, current, entry.name, entry.caption);
}

std::string AdminCommand(Request& request, Pages& page, const char* logPrefix, const char* title) {
  std::string command = request.Env().GetGetItem("cmd", "");
  cpLog(7, "%s%s", logPrefix, command.c_str());
  page.CurrentBar(title, false, false);
  if (!command.empty() && !RequestIsPost(request)) {
    cpDebug("command %s ignored: not posted", command.c_str());
    // An empty command is what a plain view of the page has, so callers need no separate case for
    // a dropped one.
    command.clear();
  }
  return command;
}

