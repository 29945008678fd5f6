#ifndef VANTREL_PAGES_IMPORT_IMPORTERPAGE3_H
#define VANTREL_PAGES_IMPORT_IMPORTERPAGE3_H

class Request;

// The import wizard's last step: takes the text the second step kept (the
// session's import file, removed at once), scans it again and imports the
// ticked lists, networks and services, one result row each. Posted items
// device, target, group, fromdevice, unroll_group, importfile.filename,
// acl and the choices of each found item; query item aclid.
void ImporterPage3(Request& request);

#endif
