#ifndef VANTREL_IMPORT_CHANGETRACKER_H
#define VANTREL_IMPORT_CHANGETRACKER_H

#include <string>

class Device;
class Importer;
class cpBuffer;
class cpStringTable;

// The change tracker: one cycle re-imports every tracked access list of each
// device whose tracker interval has passed, reading and scanning the device's
// running configuration once per device. Unchanged lists are not written; a
// changed one is saved as an "Import" under the login "change-tracker".

// One cycle as the supervisor's child or the daemon command: sets the
// process title, becomes the web-server account and runs the cycle. 0 once
// every device child has been started, 1 when the trackers cannot be read.
int ChangeTrackerProcess();
// The cycle itself, in the calling process's identity: device children are
// forked (five alive at most) and not waited for.
int ChangeTrackerCycle();
// One device's work, in its own process: trackerRows are the rows of every
// tracker, firstRow the device's first. True when the device was checked and
// its trackers were run.
bool RunDeviceTrackers(const cpStringTable& trackerRows, unsigned int firstRow, int deviceId);
// Imports the access list remoteName of the device's configuration text into
// the stored list, with the importer that scanned the text (scanned: whether
// the scan found anything); true when it was stored or found unchanged.
bool AutoImportTracker(Device& device, Importer& importer, bool scanned, const cpBuffer& text,
                       const std::string& remoteName, int listId);

#endif
