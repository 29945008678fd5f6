#ifndef VANTREL_PAGES_DEPLOY_EXPORTPAGE_H
#define VANTREL_PAGES_DEPLOY_EXPORTPAGE_H

class Request;

// "exportpage", "exportcsv", "exportxml": the stored list "aclid" as a
// download. CSV and XML keep its references to other lists and objects; the
// native export ("bin" yes, the default: the binary store; else the text
// listing) unrolls them into plain entries.
void ExportPage(Request& request);

#endif
