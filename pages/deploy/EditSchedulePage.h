#ifndef VANTREL_PAGES_DEPLOY_EDITSCHEDULEPAGE_H
#define VANTREL_PAGES_DEPLOY_EDITSCHEDULEPAGE_H

class Schedule;

// The page "editschedule": creates (query item schedule absent), edits and
// deletes one deployment schedule, then returns to the schedules list.
void EditSchedulePage();

// Copies the posted form into the record. A date, time or interval that
// cannot be read is named in the record's message and the answer is false;
// the record then holds what could be read, to show the form again.
bool ReadScheduleForm(Schedule& schedule);

#endif
