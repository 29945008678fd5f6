#ifndef VANTREL_WEB_FORMACTIONS_H
#define VANTREL_WEB_FORMACTIONS_H

class Pages;

// The button an editing form was posted with (POST item action), compared
// without regard to case.
bool WeAreSaving();
bool WeAreDeleting();
bool WeAreCanceling();
bool WeAreApplying();

// Save and Cancel, and Delete when asked, inside the page's own form.
void PrintSaveButtons(Pages& page, bool withDelete);

#endif
