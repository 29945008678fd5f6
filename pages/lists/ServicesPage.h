#ifndef VANTREL_PAGES_LISTS_SERVICESPAGE_H
#define VANTREL_PAGES_LISTS_SERVICESPAGE_H

class Pages;
class Request;

// The page "servicespage": every service definition by name in columns,
// paged and searchable, with change and approval marks; creates a definition
// (then opens it in "editservice") and renames one.
void ServicesPage(Request& request);

// The page's new-name and rename forms; true when the page holds the
// redirect to a new definition's editor.
bool SaveServiceName(Request& request, Pages& page);

#endif
