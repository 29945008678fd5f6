#ifndef VANTREL_PAGES_DEPLOY_SCHEDULESPAGE_H
#define VANTREL_PAGES_DEPLOY_SCHEDULESPAGE_H

class Request;

// The page "schedulespage": every deployment schedule (of one interface with
// the query item target) in a paged, searchable table whose cells lead to the
// schedule editor.
void SchedulesPage(Request& request);

#endif
