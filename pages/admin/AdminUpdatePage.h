#ifndef VANTREL_PAGES_ADMIN_ADMINUPDATEPAGE_H
#define VANTREL_PAGES_ADMIN_ADMINUPDATEPAGE_H

class Request;

// How to install a software update ("adminupdate"): where this build's
// latest release, its signed manifest and its release notes are on the
// update server, and the command that installs a downloaded release. Only
// help: the query item "cmd" is logged and changes nothing. Any logged-in
// user may see it.
void AdminUpdatePage(Request& request);

#endif
