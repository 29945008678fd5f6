#ifndef VANTREL_PAGES_IMPORT_IMPORTERPAGE1_H
#define VANTREL_PAGES_IMPORT_IMPORTERPAGE1_H

class Request;

// The import wizard's first step: where the lists go (a named list, or the
// own list of an interface, device or group) and where they come from (an
// uploaded file or a device's running configuration), with the device login
// popup for devices whose credentials are typed at use. Query items aclid,
// target, device, group and fromdevice; the form posts to the second step.
void ImporterPage1(Request& request);

#endif
