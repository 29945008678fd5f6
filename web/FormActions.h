#ifndef VANTREL_WEB_FORMACTIONS_H
#define VANTREL_WEB_FORMACTIONS_H

class Pages;
class Request;

// The button an editing form was posted with (POST item action), compared
// without regard to case.
bool WeAreSaving(const Request& request);
bool WeAreDeleting(const Request& request);
bool WeAreCanceling(const Request& request);
bool WeAreApplying(const Request& request);

// Save and Cancel, and Delete when asked, inside the page's own form.
void PrintSaveButtons(Pages& page, bool withDelete);

#endif
