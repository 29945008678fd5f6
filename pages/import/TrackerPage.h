#ifndef VANTREL_PAGES_IMPORT_TRACKERPAGE_H
#define VANTREL_PAGES_IMPORT_TRACKERPAGE_H

// The page "tracker": every change tracker (stored list, the device's list it
// follows, the device) in a paged table searchable by the stored list's name,
// and the chooser of the device a new tracker is made for.
void TrackerPage();

#include "web/Markup.h"

// The help both tracker pages show.
Markup TrackerHelp();

#endif
