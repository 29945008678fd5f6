#ifndef VANTREL_RECORDS_NETWORKOVERRIDE_H
#define VANTREL_RECORDS_NETWORKOVERRIDE_H

#include "base/Result.h"

class AppList;

// Creating and removing a device's or interface's local copy of a global
// network. Both close the process connection when done unless a caller's
// transaction is open; inside one, their writes join it, so a failure undoes
// the caller's work too.

// Stores local (new, id 0) as an override list and its relation row for the
// device, or for the interface when device is -1, in one transaction; then
// tells the status daemon which interface lists now use the copy.
Result SaveNewOverride(AppList& local, int global, int device, int iface);

// Deletes a network, global or local, with every override row naming it and,
// for a global one, its local copies. When the override rows cannot all be
// deleted nothing is deleted and the answer says why.
Result DeleteNetwork(int id);

#endif
