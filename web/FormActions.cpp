#include "web/FormActions.h"

#include <strings.h>

#include "web/CgiPost.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

bool ActionIs(const Request& request, const char* action) {
  return strcasecmp(request.Post().GetItem("action", ""), action) == 0;
}

}  // namespace

bool WeAreSaving(const Request& request) { return ActionIs(request, "Save"); }
bool WeAreDeleting(const Request& request) { return ActionIs(request, "Delete"); }
bool WeAreCanceling(const Request& request) { return ActionIs(request, "Cancel"); }
bool WeAreApplying(const Request& request) { return ActionIs(request, "Apply"); }

void PrintSaveButtons(Pages& page, bool withDelete) {
  page.Output("<div id='pageactionsdiv'>\n<input id='savebutton' name='action' type='submit' value='Save' />");
  page.Output("<input id='cancel' name='action' type='submit' value='Cancel' />");
  if (withDelete) page.Output("<input id='delete' name='action' type='submit' class='dangerous' value='Delete' />");
  page.Output("</div> <!--end page actions div-->\n");
}
