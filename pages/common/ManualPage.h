#ifndef VANTREL_PAGES_COMMON_MANUALPAGE_H
#define VANTREL_PAGES_COMMON_MANUALPAGE_H

#include <string>

class Request;

// The user manual: a short guide of the pages and their tasks, kept as
// templates/manual.html of the installation and shown in the page frame.
void ManualPage(Request& request);

// Where the manual's text is read from.
std::string ManualPath();

#endif
