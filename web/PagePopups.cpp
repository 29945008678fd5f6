/*
 * Writes the markup of the two name popups, one for a new item and one for a rename, and of the
 * advanced settings box, along with the navbar links for new items and advanced settings. Both
 * name forms post the field mName, so mReopenNameForm decides which of them comes back open with
 * what the user typed. AdvancedDiv links no script itself; AdvancedBar does that.
 */
#include <string>

#include "web/CgiPost.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

// The popups open and close through popup.js, search.js and advanced.js; the
// page only writes their markup.

namespace {

// The popup's opening tag, shown at once when it comes back after a refusal.
Markup PopupOpen(const std::string& id, bool reopened) {
  return Markup("<div id='") + id + "' class='popupdivclass'" +
         (reopened ? Markup(" style='display:block'") : Markup()) + ">";
}

// What the user typed into the field, as text; nothing unless reopened.
std::string TypedValue(const Request& request, bool reopened, const std::string& field) {
  return reopened ? request.Post().GetItem(field, "") : "";
}

}  // namespace

void Pages::NewItemBar(const std::string& label) {
  LinkScript("popup.js");
  NavbarHeading({Markup("<a href='#' id='newitemlink' title='Add New Item' >") + label + "</a>"});
  const bool reopened = mReopenNameForm == kReopenNew;
  Output(PopupOpen("newnamediv", reopened) + "\n<h2>Enter Name of New Item</h2>\n<form action='" +
      Markup(Self(mRequest.Env())) +
         "' method='post' name='newnameform' id='newnameform' >\n<input name='mName' id='newName' size='35' "
         "type='text' value='" +
         TypedValue(mRequest, reopened, "mName") +
         "' aria-label='Name of New Item'/>\n<br/>\n<input name='action' type='submit' "
         "value='Save' />\n<input id='newitemcancel' type='button' value='Cancel' />\n</form>\n</div>\n");
}

// The names here are shared with the script that SetupRenameButton writes: a click shows
// editnamediv and fills mName and the hidden id field of editnameform. The kind given there must
// therefore equal idField, or the id is not filled in.
void Pages::EditNameDiv(const std::string& idField) {
  LinkScript("popup.js");
  const bool reopened = mReopenNameForm == kReopenRename;
  // Only a reopened form gets its values here, since no click on a rename button fills it this
  // time. The id has to come back with the name, or Save would post a name without its item.
  const Markup typed = reopened ? Markup(" value='") + TypedValue(mRequest, true, "mName") + "'" : Markup();
  const Markup id = reopened ? Markup(" value='") + TypedValue(mRequest, true, idField) + "'" : Markup();
  Output(PopupOpen("editnamediv", reopened) + "\n<h2>Edit Name</h2>\n<form action='" + Markup(Self(mRequest.Env())) +
         "' method='post' name='editnameform' id='editnameform'>\n<input name='mName' id='mName' size='35' "
         "type='text'" +
         typed + " />\n<input name='" + idField + "' id='" + idField + "' type='hidden'" + id +
         " />\n<br/>\n<input name='action' type='submit' id='save' value='Save' />\n"
         "<input id='editnamedivcancel' type='button' value='Cancel' />\n</form>\n</div>\n");
}

void Pages::AdvancedBar() {
  LinkScript("advanced.js");
  NavbarHeading({Markup("<a id='AdvancedButton' href='#' title='' >Advanced</a>")});
}

// Opens no form of its own, so the textarea and its submit button belong to the form the caller
// has open around them. The current data goes in twice: as a script string and as the text to
// edit.
void Pages::AdvancedDiv(const std::string& current, const std::string& defaults) {
  // The hidden copies are read by advanced.js as script strings.
  Output(Markup("<div id='advanceddiv'>\n<h2>Advanced</h2>\n<input type='hidden' id='defaultdata' name='defaultdata' "
                "value='") +
         Markup(EscapeJSHTMLString(defaults)) +
         "'/>\n<input type='hidden' id='currentdata' name='currentdata' value='" + Markup(EscapeJSHTMLString(current)) +
         "'/>\n<textarea rows='24' cols='60' id='advdata' name='advdata' aria-label='Advanced Configuration Data'>" +
         current +
         "</textarea><input name='action' type='submit' value='Save Advanced' />\n"
         "<input id='CancelAdvanced' type='button' value='Cancel' /><br/>\n"
         "<input type='button' id='ResetAdvanced' value='Reset Defaults' />\n</div> <!--end advanced div-->\n");
}
