#ifndef VANTREL_PAGES_DEPLOY_REPORTSPAGEDEPLOY_H
#define VANTREL_PAGES_DEPLOY_REPORTSPAGEDEPLOY_H

class Request;

// "reportspagedeploy": the deployments matching a filter form (items target,
// device, person, group, start, end; sorted by order and reverse), a screen at
// a time with their details; with a query item exportpage other than 0 the
// same rows, all of them, as the download "report.csv".
void ReportsPageDeploy(Request& request);

#endif
