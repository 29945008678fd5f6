#ifndef VANTREL_PAGES_LISTS_ALGSEARCHPAGE_H
#define VANTREL_PAGES_LISTS_ALGSEARCHPAGE_H

class ACLSearch;
class Pages;
class Request;

// The Advanced Search form of one stored list (query items aclid, and for
// the navigation bars target, device and group): the user's saved search
// pattern shown in its fields, posted with "Match All" to the list editor,
// which runs the search. The page stores nothing.
void AlgSearchPage(Request& request);

// The protocol select ("mProto", id "protocolselect"): any, the common
// protocols, then every other number up to 255; the pattern's protocol is
// selected.
void PrintProtoSelect(Pages& page, const ACLSearch& search);

#endif
