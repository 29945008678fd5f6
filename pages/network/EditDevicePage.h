#ifndef VANTREL_PAGES_NETWORK_EDITDEVICEPAGE_H
#define VANTREL_PAGES_NETWORK_EDITDEVICEPAGE_H

class Request;

// The device editor: creates, edits and deletes one device and leads to
// everything that hangs off it. Query items: device (-1 or absent: a new
// device), depth (with device: a new device in the folder of that device's
// first depth path components).
void EditDevicePage(Request& request);

#endif
