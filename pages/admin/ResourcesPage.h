#ifndef VANTREL_PAGES_ADMIN_RESOURCESPAGE_H
#define VANTREL_PAGES_ADMIN_RESOURCESPAGE_H

class Request;

// The files the administrator put below the web document root in
// "custom/resources/" ("resources"), at any depth, as links in three columns,
// sorted without regard to case. Reads no request item; any logged-in user
// may see it.
void ResourcesPage(Request& request);

#endif
