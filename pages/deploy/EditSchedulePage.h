#ifndef VANTREL_PAGES_DEPLOY_EDITSCHEDULEPAGE_H
#define VANTREL_PAGES_DEPLOY_EDITSCHEDULEPAGE_H

#include "base/Result.h"

class Request;
class Schedule;

// The page "editschedule": creates (query item schedule absent), edits and
// deletes one deployment schedule, then returns to the schedules list.
void EditSchedulePage(Request& request);

// Copies the posted form into the record. A name, date, time or interval
// that cannot be read is named in the refusal; the record then holds what
// could be read, to show the form again.
Result ReadScheduleForm(Request& request, Schedule& schedule);

#endif
