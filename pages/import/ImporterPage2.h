#ifndef VANTREL_PAGES_IMPORT_IMPORTERPAGE2_H
#define VANTREL_PAGES_IMPORT_IMPORTERPAGE2_H

class Request;

// The import wizard's second step: reads the uploaded file (importfile) or
// the running configuration of the device fromdevice, scans it, keeps it in
// the session's import file and offers the lists, networks and services
// found. Posted items device, target, group; query item aclid.
void ImporterPage2(Request& request);

#endif
