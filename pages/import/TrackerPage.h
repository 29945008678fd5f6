#ifndef VANTREL_PAGES_IMPORT_TRACKERPAGE_H
#define VANTREL_PAGES_IMPORT_TRACKERPAGE_H

#include "web/Markup.h"

class Request;

// The page "tracker": every change tracker (stored list, the device's list it
// follows, the device) in a paged table searchable by the stored list's name,
// and the chooser of the device a new tracker is made for.
void TrackerPage(Request& request);

// The help both tracker pages show.
Markup TrackerHelp();

#endif
