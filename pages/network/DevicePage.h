#ifndef VANTREL_PAGES_NETWORK_DEVICEPAGE_H
#define VANTREL_PAGES_NETWORK_DEVICEPAGE_H

class Request;

// The page "devicepage": every device whose name or address matches the
// search text (wildcards "*" and "?"), one page of rows at a time in name
// order, each linked to its editor with a mark when the device's own list
// has unsaved changes.
void DevicePage(Request& request);

#endif
