#include <string>

#include "records/LoginState.h"
#include "web/Pages.h"
#include "web/SearchText.h"

namespace {

// The search in force in quotes, as text.
std::string QuotedSearch(const std::string& search) { return "\"" + search + "\""; }

}  // namespace

Markup Pages::NavbarHeadingString(const MarkupCells& cells) {
  const size_t count = cells.empty() ? 1 : cells.size();
  const std::string width = std::to_string(901u / count);
  Markup text("<div class='navbar-heading'>\n<table>\n<tr>\n");
  for (size_t i = 0; i < cells.size(); ++i) {
    text += (i + 1 < cells.size() ? Markup("<td class='dash'") : Markup("<td")) + " width='" + width + "px'>" +
            cells[i] + "</td>";
  }
  return text + "</tr>\n</table>\n</div>\n";
}

void Pages::NavbarHeading(const MarkupCells& cells) {
  CloseMiddleDiv();
  Output(NavbarHeadingString(cells));
}

void Pages::NavbarListing(const MarkupCells& cells, unsigned int columns) {
  if (columns == 0) columns = 1;
  const std::string width = std::to_string(901u / columns);
  const size_t count = cells.size();
  for (size_t at = 0; at < count;) {
    Markup row("<div class='navbar-listing'>\n<table>\n<tr>\n");
    for (unsigned int column = 0; column < columns; ++column) {
      const bool dash = at + 1 < count && column + 1 < columns;
      row += (dash ? Markup("<td class='dash' ") : Markup("<td ")) + "width='" + width + "px'>";
      if (at < count) row += cells[at++];
      row += "</td>\n";
    }
    Output(row + "</tr>\n</table>\n</div>\n");
  }
}

void Pages::NavbarSearch() {
  LinkScript("search.js");
  std::string search;
  GetCurrentSearchString(mRequest, search);
  Output(Markup("<div id='searchdiv' class='popupdivclass'>\n<h2>Search</h2>\n<form id='searchform' action='") +
         Markup(Self(mRequest.Env())) + "' method='post'><input name='SearchField' id='SearchField' value='" + search +
         "' size='15' type='text'/><br/><input type='submit' value='Search' /><input id='cancelsearchform' "
         "type='button' value='Cancel' />\n</form></div> <!--end search div-->");
  Markup button(
      "<a id='searchbutton' href='#' title='Search' ><img src='/images/search.png' alt='Magnifying Glass Image for "
      "Searching' /> Search</a>");
  if (!search.empty()) button += Markup(" - ") + QuotedSearch(search);
  MarkupCells cells = {button};
  if (!search.empty()) cells.emplace_back("<a id='resetsearchbutton' href='#'>Reset</a>\n");
  NavbarHeading(cells);
}

void Pages::CurrentBar(const std::string& title, bool modified, bool needsApproval, const Markup& help,
                       const Markup& prefix, const Markup& suffix) {
  std::string search;
  GetCurrentSearchString(mRequest, search);
  // The frame's empty bar for an error keeps the title the page gave its tab.
  if (!title.empty()) SetTabTitle(HtmlText(title));
  Markup text("<div id='navbar-current'>\n<table width='900px'><tr><td><h1>");
  if (!prefix.empty()) text += prefix + " ";
  text += LimitText(title, 50);
  if (!suffix.empty()) text += Markup("  ") + suffix;
  if (modified) text += "  <img src='/images/modified.png' alt='Modified' title='Modified' />\n";
  if (needsApproval) {
    text += "  <img src='/images/needs_approval.png' alt='Needs_Approval' title='Needs Approval' />\n";
  }
  text += "</h1></td>\n";
  if (!help.empty()) {
    LinkScript("help.js");
    text += Markup(
                "<td><div id='HelpIcon'><input type='image' src='/images/HelpIcon.jpg' alt='Clickable Image to show "
                "help message'/></div>\n</td>\n<td>\n<div id='HelpDiv'><span><a id='closehelp' href=\"#\"><strong>"
                "Hide</strong></a></span><h2>Help</h2>") +
            help + "</div> <!--end help info div-->\n</td>\n";
  }
  text += "</tr></table>\n</div> <!--end current nav item-->\n<!--ERRORS-->\n<!--CAPTION-->\n<div id='middle'>\n";
  if (!search.empty()) {
    text += Markup("<div id='navbarcurrentsearchdiv' class='searchinfo'>\n<p>Search\n <span class='matched'>") +
            QuotedSearch(search) + "</span>\n</p>\n</div> <!-- end current search navbar div -->\n";
  }
  Output(text);
  mMiddleOpen = true;
  mCurrentBarShown = true;
}

void Pages::AccessDenied() { Err(AccessDeniedMessage()); }
