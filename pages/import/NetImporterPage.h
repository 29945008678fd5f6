#ifndef VANTREL_PAGES_IMPORT_NETIMPORTERPAGE_H
#define VANTREL_PAGES_IMPORT_NETIMPORTERPAGE_H

#include <string>

class NetImporter;
class Pages;
class Request;

// Writes the outcome of one network import above the form: the caption or
// the errors, then the created, modified or failed network. True when it
// wrote a failed name.
bool ShowNetImportResult(Pages &page, bool ok, int id,
                         const NetImporter &importer);

// The network import page: a posted CSV file ("importfile") becomes the
// network list named by "import_name" when "action" is "Import".
void NetImporterPage(Request& request);

#endif
