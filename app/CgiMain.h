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

// One web request: reads the request, runs its page, closes the database.
// A request still running after 600 seconds is ended by the alarm.
int cgimain(int argc, char** argv, char const** envp);

#endif
