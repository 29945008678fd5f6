#ifndef VANTREL_PAGES_IMPORT_EDITTRACKER_H
#define VANTREL_PAGES_IMPORT_EDITTRACKER_H

class Pages;
class Request;
class Tracker;

// The page "edittracker": the form of a new tracker for a device (query item
// device, or the posted one of the tracker page's chooser) or of a stored one
// (query item tracker). Save, Delete and Cancel as posted in action.
void EditTracker(Request& request);

// Reads the posted names into the tracker: the device's list name always,
// the stored list's name only for a new tracker, whose list is made when it
// is saved. False, with the reasons on the page, when a needed name is empty.
bool ReadTrackerForm(Request& request, Pages& page, Tracker& tracker);

#endif
