#ifndef VANTREL_PAGES_DEPLOY_REPORTSPAGELIST_H
#define VANTREL_PAGES_DEPLOY_REPORTSPAGELIST_H

class Request;

// "reportspagelist": the change history of the stored lists matching a filter
// form (items aclid, person, start, end; sorted by order and reverse), a
// screen at a time with each change's details; with a query item exportpage
// other than 0 every matching change as the download "report.csv".
void ReportsPageList(Request& request);

#endif
