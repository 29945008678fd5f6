#ifndef VANTREL_PAGES_LISTS_COMPAREPAGE_H
#define VANTREL_PAGES_LISTS_COMPAREPAGE_H

class Request;

// The comparison of two stored lists: query item aclid the before list,
// posted item other the after list (device, target and group in the query
// lead the navigation bars). A form posts the pair the other way round. The
// page reads only.
void ComparePage(Request& request);

#endif
