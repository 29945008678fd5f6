#include <string>

#include "records/LoginState.h"
#include "web/Pages.h"
#include "web/SearchText.h"

namespace {

// The search text in quotes, escaped.
std::string QuotedSearch(const std::string& search) { return HtmlText("\"" + search + "\""); }

}  // namespace

std::string Pages::NavbarHeadingString(const cpStringArray& cells) {
  uint32_t count = cells.size() != 0 ? cells.size() : 1;
  std::string width = " width='" + std::to_string(901u / count) + "px'";
  std::string text = "<div class='navbar-heading'>\n<table>\n<tr>\n";
  for (uint32_t i = 0; i < cells.size(); ++i) {
    text += (i + 1 < cells.size() ? "<td class='dash'" : "<td") + width + ">" + cells.Get(i) + "</td>";
  }
  return text + "</tr>\n</table>\n</div>\n";
}

void Pages::NavbarHeading(const cpStringArray& cells) {
  CloseMiddleDiv();
  Output(NavbarHeadingString(cells));
}

void Pages::NavbarListing(const cpStringArray& cells, unsigned int columns) {
  if (columns == 0) columns = 1;
  std::string width = "width='" + std::to_string(901u / columns) + "px'";
  uint32_t count = cells.size();
  for (uint32_t at = 0; at < count;) {
    std::string row = "<div class='navbar-listing'>\n<table>\n<tr>\n";
    for (unsigned int column = 0; column < columns; ++column) {
      bool dash = at + 1 < count && column + 1 < columns;
      row += (dash ? "<td class='dash' " : "<td ") + width + ">";
      if (at < count) row += cells.Get(at++);
      row += "</td>\n";
    }
    Output(row + "</tr>\n</table>\n</div>\n");
  }
}

void Pages::NavbarSearch() {
  LinkScript("search.js");
  std::string search;
  GetCurrentSearchString(search);
  Output("<div id='searchdiv' class='popupdivclass'>\n<h2>Search</h2>\n<form id='searchform' action='" + Self() +
         "' method='post'><input name='SearchField' id='SearchField' value='" + HtmlText(search) +
         "' size='15' type='text'/><br/><input type='submit' value='Search' /><input id='cancelsearchform' "
         "type='button' value='Cancel' />\n</form></div> <!--end search div-->");
  cpStringArray cells;
  std::string button =
      "<a id='searchbutton' href='#' title='Search' ><img src='/images/search.png' alt='Magnifying Glass Image for "
      "Searching' /> Search</a>";
  if (!search.empty()) button += " - " + QuotedSearch(search);
  cells.PushCopy(button);
  if (!search.empty()) cells.PushCopy("<a id='resetsearchbutton' href='#'>Reset</a>\n");
  NavbarHeading(cells);
}

void Pages::CurrentBar(const std::string& title, bool modified, bool needsApproval, std::string help,
                       std::string prefix, std::string suffix) {
  std::string search;
  GetCurrentSearchString(search);
  // The frame's empty bar for an error keeps the title the page gave its tab.
  if (!title.empty()) SetTabTitle(HtmlText(title));
  std::string text = "<div id='navbar-current'>\n<table width='900px'><tr><td><h1>";
  if (!prefix.empty()) text += prefix + " ";
  text += HtmlText(LimitText(title, 50));
  if (!suffix.empty()) text += "  " + suffix;
  if (modified) text += "  <img src='/images/modified.png' alt='Modified' title='Modified' />\n";
  if (needsApproval) {
    text += "  <img src='/images/needs_approval.png' alt='Needs_Approval' title='Needs Approval' />\n";
  }
  text += "</h1></td>\n";
  if (!help.empty()) {
    LinkScript("help.js");
    text += "<td><div id='HelpIcon'><input type='image' src='/images/HelpIcon.jpg' alt='Clickable Image to show help "
            "message'/></div>\n</td>\n<td>\n<div id='HelpDiv'><span><a id='closehelp' href=\"#\"><strong>Hide</strong>"
            "</a></span><h2>Help</h2>" +
            help + "</div> <!--end help info div-->\n</td>\n";
  }
  text += "</tr></table>\n</div> <!--end current nav item-->\n<!--ERRORS-->\n<!--CAPTION-->\n<div id='middle'>\n";
  if (!search.empty()) {
    text += "<div id='navbarcurrentsearchdiv' class='searchinfo'>\n<p>Search\n <span class='matched'>" +
            QuotedSearch(search) + "</span>\n</p>\n</div> <!-- end current search navbar div -->\n";
  }
  Output(text);
  mMiddleOpen = true;
  mCurrentBarShown = true;
}

void Pages::AccessDenied() { Err(AccessDeniedMessage()); }
