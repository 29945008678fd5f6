#ifndef VANTREL_PAGES_DEPLOY_DEPBROWSERPAGE_H
#define VANTREL_PAGES_DEPLOY_DEPBROWSERPAGE_H

class Request;

// The page "depbrowser": for the stored list "aclid", the lists it uses
// (directly or through other lists) and the lists that use it, each linked
// to its editor. Finding the users walks every stored list, so the first
// request shows the list's bars and a progress picture and starts a
// background run; the page's polls (item "token") bring the two tables in
// place of the picture. Items "device", "target" and "group" only shape the
// navigation bar.
void DepBrowserPage(Request& request);

#endif
