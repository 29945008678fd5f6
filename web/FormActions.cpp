#include "web/FormActions.h"

#include <strings.h>

#include "web/CgiPost.h"
#include "web/Pages.h"

namespace {

bool ActionIs(const char* action) { return strcasecmp(gCgiPost.GetItem("action", ""), action) == 0; }

}  // namespace

bool WeAreSaving() { return ActionIs("Save"); }
bool WeAreDeleting() { return ActionIs("Delete"); }
bool WeAreCanceling() { return ActionIs("Cancel"); }
bool WeAreApplying() { return ActionIs("Apply"); }

void PrintSaveButtons(Pages& page, bool withDelete) {
  page.Output("<div id='pageactionsdiv'>\n<input id='savebutton' name='action' type='submit' value='Save' />");
  page.Output("<input id='cancel' name='action' type='submit' value='Cancel' />");
  if (withDelete) page.Output("<input id='delete' name='action' type='submit' class='dangerous' value='Delete' />");
  page.Output("</div> <!--end page actions div-->\n");
}
