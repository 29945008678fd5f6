#include <string>

#include "web/CgiPost.h"
#include "web/FormFields.h"
#include "web/Pages.h"

// The popups open and close through popup.js, search.js and advanced.js; the
// page only writes their markup.

namespace {

// The popup's opening tag, shown at once when it comes back after a refusal.
std::string PopupOpen(const char* id, bool reopened) {
  return std::string("<div id='") + id + "' class='popupdivclass'" + (reopened ? " style='display:block'" : "") + ">";
}

std::string TypedValue(bool reopened, const std::string& field) {
  return reopened ? HtmlText(gCgiPost.GetItem(field, "")) : "";
}

}  // namespace

void Pages::NewItemBar(const std::string& label) {
  LinkScript("popup.js");
  cpStringArray cells;
  cells.PushCopy("<a href='#' id='newitemlink' title='Add New Item' >" + label + "</a>");
  NavbarHeading(cells);
  const bool reopened = mReopenNameForm == kReopenNew;
  Output(PopupOpen("newnamediv", reopened) + "\n<h2>Enter Name of New Item</h2>\n<form action='" + Self() +
         "' method='post' name='newnameform' id='newnameform' >\n<input name='mName' id='newName' size='35' "
         "type='text' value='" +
         TypedValue(reopened, "mName") +
         "' aria-label='Name of New Item'/>\n<br/>\n<input name='action' type='submit' "
         "value='Save' />\n<input id='newitemcancel' type='button' value='Cancel' />\n</form>\n</div>\n");
}

void Pages::EditNameDiv(const std::string& idField) {
  LinkScript("popup.js");
  std::string field = HtmlText(idField);
  const bool reopened = mReopenNameForm == kReopenRename;
  const std::string typed = reopened ? " value='" + TypedValue(true, "mName") + "'" : "";
  const std::string id = reopened ? " value='" + TypedValue(true, idField) + "'" : "";
  Output(PopupOpen("editnamediv", reopened) +
         "\n<h2>Edit Name</h2>\n<form action='" + Self() +
         "' method='post' name='editnameform' id='editnameform'>\n<input name='mName' id='mName' size='35' "
         "type='text'" +
         typed + " />\n<input name='" + field + "' id='" + field + "' type='hidden'" + id +
         " />\n<br/>\n<input name='action' type='submit' id='save' value='Save' />\n"
         "<input id='editnamedivcancel' type='button' value='Cancel' />\n</form>\n</div>\n");
}

void Pages::AdvancedBar() {
  LinkScript("advanced.js");
  cpStringArray cells;
  cells.PushCopy("<a id='AdvancedButton' href='#' title='' >Advanced</a>");
  NavbarHeading(cells);
}

void Pages::AdvancedDiv(const std::string& current, const std::string& defaults) {
  Output(
      "<div id='advanceddiv'>\n<h2>Advanced</h2>\n<input type='hidden' id='defaultdata' name='defaultdata' "
      "value='" +
      EscapeJSHTMLString(defaults) + "'/>\n<input type='hidden' id='currentdata' name='currentdata' value='" +
      EscapeJSHTMLString(current) +
      "'/>\n<textarea rows='24' cols='60' id='advdata' name='advdata' aria-label='Advanced Configuration Data'>" +
      HtmlText(current) +
      "</textarea><input name='action' type='submit' value='Save Advanced' />\n"
      "<input id='CancelAdvanced' type='button' value='Cancel' /><br/>\n"
      "<input type='button' id='ResetAdvanced' value='Reset Defaults' />\n</div> <!--end advanced div-->\n");
}
