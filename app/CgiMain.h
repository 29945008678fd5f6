#ifndef VANTREL_APP_CGIMAIN_H
#define VANTREL_APP_CGIMAIN_H

#include "pages/common/PageRow.h"

// Joins the web parts that live in different layers: the areas' page rows to
// the dispatcher, the login state to the page frame, the records' rights checks,
// the status daemon's logout calls and its page dispatcher. Every process
// makes it once at start.
void InstallWebParts();

// Every page row of every area, as InstallWebParts joins them.
PageRows AllPageRows();

// A web-service request (page "wsapi") run by the web server lowers its own
// scheduling priority before any other work, so that under a burst of them
// the web server, which starts every request's process, and the pages people
// wait on come first.
void LowerWebServicePriority();

// One web request: reads the request, runs its page, closes the database.
// A request still running after 600 seconds is ended by the alarm.
int cgimain(int argc, char** argv, char const** envp);

#endif
