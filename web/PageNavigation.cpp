#include <cctype>
#include <string>

#include "base/cpConfig.h"
#include "records/LoginState.h"
#include "web/Pages.h"

namespace {

const char kReleaseNotesURL[] = "https://www.quorvex.com/support/release-notes/";

struct SubNavEntry {
  const char* page;
  const char* text;
};

const SubNavEntry kNetworkPages[] = {
    {"tree", "Network Tree"}, {"devicepage", "Devices"}, {"interfacepage", "Interfaces"},
    {"schedulespage", "Schedules"}, {nullptr, nullptr}};
const SubNavEntry kReportPages[] = {{"testreport", "List Test Reports"},
                                    {"reportspagelist", "List Change Reports"},
                                    {"reportspagedeploy", "Deployment Reports"},
                                    {"logspage", "Deployment Logs"},
                                    {nullptr, nullptr}};
const SubNavEntry kAdminPages[] = {{"adminpref", "Preferences"},
                                   {"adminupdate", "Software Updates"},
                                   {"adminnotify", "Notifications"},
                                   {"adminuser", "User Accounts"},
                                   {"adminauth", "Global Device Account"},
                                   {"logoutpage", "Logout"},
                                   {nullptr, nullptr}};
const SubNavEntry kListPages[] = {
    {"listspage", "Defined ACLs"}, {"tracker", "Change Tracking"}, {"importerpage1", "Import ACLs"}, {nullptr, nullptr}};
const SubNavEntry kDefinitionPages[] = {
    {"networkspage", "Networks"}, {"servicespage", "Services"}, {"groupspage", "Groups"}, {nullptr, nullptr}};

Markup SubNavLinks(const SubNavEntry* entries) {
  Markup text;
  for (const SubNavEntry* entry = entries; entry->page != nullptr; ++entry) {
    text += "   <a href=\"" + Pages::cgi(entry->page) + "\">" + entry->text + "</a>\n";
  }
  return text;
}

Markup SubNavGroup(const char* id, const SubNavEntry* entries) {
  return Markup("<div id='") + id + "'>\n" + SubNavLinks(entries) + "</div>\n";
}

// A scheme of letters, digits, "+", "-" and "." that starts with a letter.
bool IsScheme(const std::string& text) {
  if (text.empty() || !isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A configured address as it goes into the link: the scheme and "://" as
// they stand, the rest link-escaped. A "scheme" that is none (a quote in it,
// say) is escaped with the rest, so the address stays inside its attribute.
std::string ConfiguredAddress(const std::string& address) {
  size_t separator = address.find("://");
  if (separator == std::string::npos || !IsScheme(address.substr(0, separator))) {
    return CgiPage::EscapeTextForLink(address);
  }
  return address.substr(0, separator + 3) + CgiPage::EscapeTextForLink(address.substr(separator + 3));
}

// Link1, Link2, ... : an empty key is skipped, and reading ends at the first
// empty key past the last one set (Link1 and Link2 are always read).
Markup ConfiguredLinks() {
  Markup text;
  for (int n = 1, last = 1; n <= last + 1; ++n) {
    std::string address = gConfig.GetConfigValueWithPrefix("Link", n, false, "");
    if (address.empty()) continue;
    last = n;
    std::string name = gConfig.GetConfigValueWithPrefix("LinkName", n, false, "");
    if (name.empty()) name = "LinkName" + std::to_string(n);
    text += Pages::Link(Markup() + ConfiguredAddress(address), name);
  }
  return text;
}

Markup ReferenceGroup() {
  return Markup("<div id='L3'>\n") + "   <a href=\"" + Pages::cgi("manual") + "\">User Manual</a>\n" +
         "   <a href=\"" + Markup(kReleaseNotesURL) +
         "\" target='blank' rel='noopener noreferrer'>Release Notes (Online)</a>\n" + ConfiguredLinks() +
         "   <a href=\"" + Pages::cgi("resources") + "\">Additional Resources</a>\n</div>\n";
}

// The page the first tab opens: the graphical view when it is on and the
// account may use it (it changes lists, so it needs write on them), else the
// device tree; an account that may read neither opens the lists, or at last
// its own preferences. A first click must never land on a refusal.
const char* NetworkTabPage() {
  const bool lists = HasRight("read", "acl");
  if (gConfig.GetConfigBoolValue("daemon-graphical", false) && lists && HasRight("write", "acl")) return "graphical";
  if (HasRight("read", "device")) return "tree";
  return lists ? "listspage" : "adminpref";
}

}  // namespace

std::string Pages::AddNavDiv() {
  const char* network = NetworkTabPage();
  return ("<div id=\"nav\">\n<a id=\"nav_01\" href=\"" + cgi(network) +
         "\" ><span> </span>Network</a>\n<a id=\"nav_02\" href=\"" + cgi("listspage") +
         "\" ><span> </span>ACLs</a>\n"
         "<a id=\"nav_03\" href=\"javascript:;\" ><span> </span>Definitions</a>\n"
         "<a id=\"nav_04\" href=\"javascript:;\" ><span> </span>Reporting</a>\n"
         "<a id=\"nav_05\" href=\"javascript:;\" ><span> </span>Reference</a>\n"
         "<a id=\"nav_06\" href=\"javascript:;\" ><span> </span>Admin</a>\n</div>\n")
      .Html();
}

std::string Pages::AddSubNavDiv() {
  return ("<div id='sub_nav' role='navigation'>\n" + SubNavGroup("L1", kNetworkPages) +
         SubNavGroup("L2", kReportPages) + ReferenceGroup() + SubNavGroup("L4", kAdminPages) +
         SubNavGroup("L5", kListPages) + SubNavGroup("L6", kDefinitionPages) + "</div>\n <!-- end sub_nav div -->")
      .Html();
}
