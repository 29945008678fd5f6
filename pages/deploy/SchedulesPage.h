#ifndef VANTREL_PAGES_DEPLOY_SCHEDULESPAGE_H
#define VANTREL_PAGES_DEPLOY_SCHEDULESPAGE_H

// The page "schedulespage": every deployment schedule (of one interface with
// the query item target) in a paged, searchable table whose cells lead to the
// schedule editor.
void SchedulesPage();

#endif
