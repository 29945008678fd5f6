/*
 * Shows the form of one schedule and applies what it posts. The order is fixed: Cancel leaves
 * before anything is loaded, then an existing schedule is loaded, and only then are the posted
 * fields laid over it and saved, or the schedule deleted. Success redirects to the schedules list.
 * A refusal falls through to the form, which prints from the same record and so shows the values
 * that could be read. The start travels as two texts, and ReadStart compares them with what the
 * form would show to recognise one left alone.
 */
#include "pages/deploy/EditSchedulePage.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "acl/acltext.h"
#include "base/Result.h"
#include "base/RunTime.h"
#include "base/cpLog.h"
#include "base/cpStringTable.h"
#include "base/cpsHumanTime.h"
#include "db/DBSession.h"
#include "deploy/Schedule.h"
#include "records/FieldText.h"
#include "records/Interface.h"
#include "records/ListStorage.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormActions.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

std::string LocalText(double when, const char* format) {
  time_t stamp = static_cast<time_t>(when);
  struct tm local;
  // The text starts empty because localtime_r answers null for a stamp it cannot convert; the
  // field is then shown blank.
  char text[200] = "";
  if (localtime_r(&stamp, &local) != nullptr) strftime(text, sizeof text, format, &local);
  return text;
}

// PrintForm and ReadStart must use the same two formats, or a start left alone would no longer be
// recognised. They are also the forms in which date and time inputs take and send their values.
const char kDateShown[] = "%Y-%m-%d";
const char kTimeShown[] = "%H:%M";

// The start as posted by the date and time inputs; both empty mean now.
Result ReadStart(Request& request, Schedule& schedule) {
  std::string date = request.Post().GetItem("mWhenDate", "");
  std::string time = request.Post().GetItem("mWhenTime", "");
  // The form shows the start to the minute, and an hour repeated when the
  // clocks go back shows the same either time: a start posted as it was
  // shown is the stored one, its seconds and its hour kept.
  if (!schedule.New() && date == LocalText(schedule.When(), kDateShown) &&
      time == LocalText(schedule.When(), kTimeShown)) {
    return Result::Ok();
  }
  long when = static_cast<long>(::time(nullptr));
  // With both fields empty this block is skipped and the current time stands.
  if (!date.empty() || !time.empty()) {
    // The date input sends 2031-05-17; typed text in another form is read as it stands.
    if (!date.empty()) FixupDateForParsing(date);
    std::string text = date + " " + time;
    if (!ACLTextToExpiration(when, text.c_str())) {
      return Result::Refused("Could not read the date and time \"" + text + "\".");
    }
  }
  // Reached with a start that was read or with both fields empty; a refusal returns earlier and
  // leaves the record's start as it was.
  schedule.SetWhen(static_cast<double>(when));
  return Result::Ok();
}

void PrintInterfaceChoice(Pages& page, const Schedule& schedule) {
  std::vector<SelectOption> options = {{"-1", "All Interfaces"}};
  cpStringTable interfaces;
  const std::string target = std::to_string(schedule.Interface());
  // The first option already covers -1, so a schedule for all interfaces needs no extra entry.
  // Otherwise the flag turns true when a loaded row has the schedule's interface id.
  bool listed = schedule.Interface() == -1;
  if (Interface::LoadTable(interfaces, -1).IsOk()) {
    for (uint32_t row = 0; row < interfaces.Height(); ++row) {
      options.push_back({interfaces.Get(0, row), interfaces.Get(1, row)});
      listed = listed || target == interfaces.Get(0, row);
    }
  } else {
    page.Err("Could not load interfaces");
  }
  // An interface gone (or not read) stays the one chosen, as the schedules
  // list names it, so that a Save of the form as shown does not turn the
  // schedule into one for all interfaces.
  if (!listed) options.push_back({target, "Unknown"});
  page.Output(Markup("<td>") + SelectField("target", options, std::to_string(schedule.Interface()), 0) +
              "</td></tr><tr>");
}

// The caller passes the opening tag, with a colspan where needed; only the closing tag is added
// here.
void PrintHeading(Pages& page, const Markup& cell, const Markup& label, const char* help) {
  page.Output(cell + CgiPage::AddHelp(label, help) + "</th>");
}

void PrintForm(Pages& page, const Schedule& schedule, int id, int target) {
  // The id goes into the form's address, so the post comes back to the same schedule; a new one
  // posts -1 and is again taken as new.
  page.Output(Markup("<form action='") + Pages::cgi("editschedule", "schedule", id, "target", target) +
              "' method='post' name='update' id='update'>\n<table width='99%'><tr>");
  PrintHeading(page, Markup("<th>"), LabelFor("mName", "Schedule Name"), "Enter a name for this schedule.");
  PrintHeading(page, Markup("<th>"), LabelFor("target", "Interface"),
               "Select the interface to be synchronized at the selected time(s).");
  page.Output("</tr><tr>");
  page.Output(Markup("<td>") + TextField("mName", schedule.Name(), 35) + "</td>");
  PrintInterfaceChoice(page, schedule);
  PrintHeading(page, Markup("<th colspan='2'>"),
               LabelFor("mWhenDate", "Date") + "/" + LabelFor("mWhenTime", "Time") + " (First if recurring.)",
               "Date and time for the synchronization to occur");
  page.Output(Markup("</tr><tr><td align='left' colspan='2'><input name='mWhenDate' id='mWhenDate' size='40' "
                     "type='date' value='") +
              LocalText(schedule.When(), kDateShown) +
              "'/><input name='mWhenTime' id='mWhenTime'size='40' type='time' value='" +
              LocalText(schedule.When(), kTimeShown) + "'/></td></tr>\n<tr>");
  PrintHeading(page, Markup("<th>"), Markup("Recurring"),
               "If this is checked recurring synchronizations will be scheduled, otherwise the the synchronization "
               "will only occur once.");
  PrintHeading(page, Markup("<th>"), LabelFor("mInterval", "Interval"),
               "Select the interval at which the synchronization will reoccur.");
  page.Output("</tr><tr><td><label><input id='mRecurring' name='mRecurring' size='20' type='checkbox' ");
  if (schedule.IsRecurring()) page.Output("checked='checked'");
  page.Output("/>Recurring Schedule</label></td>");
  page.Output(Markup("<td>Every ") + TextField("mInterval", schedule.Interval(), 15) + "</td></tr></table>\n");
  PrintSaveButtons(page, id > 0);
  page.Output("<br/><div class='helpinfo'>");
  if (schedule.Activated() == 0) {
    page.Output("This schedule has not yet synchronized");
  } else {
    // The returned string belongs to the caller and is freed below. A null result prints as
    // nothing, and free accepts null.
    char* last = cpsMakeDateTimeStringFromTimeT(static_cast<long>(schedule.Activated()), /*utc=*/false);
    page.AppendText(std::string("The schedule was last synchronized at: ") + (last != nullptr ? last : ""));
    free(last);
  }
  page.Output("</div> <!-- end helpinfo div -->\n</form> <!--end update form-->\n");
}

// Save or Delete as posted; true when the page is done (sent back to the list).
bool ApplyAction(Request& request, Pages& page, Schedule& schedule) {
  if (WeAreSaving(request)) {
    // A refused form does not reach Save: the stored schedule keeps its values although the record
    // in memory already holds some of the posted ones.
    if (page.ShowFailure(ReadScheduleForm(request, schedule))) return false;
    if (!page.ShowFailure(schedule.Save())) {
      page.Redirect(Pages::cgi("schedulespage"));
      return true;
    }
  } else if (WeAreDeleting(request)) {
    const Result deleted = schedule.Delete();
    if (deleted.IsOk()) {
      page.Redirect(Pages::cgi("schedulespage"));
      return true;
    }
    page.Err(deleted.Message());
  }
  return false;
}

}  // namespace

// Goes on after a field fails, so that one refusal names every problem and the readable fields
// still reach the record. The name is set before it is checked, so a refused name is shown again
// for correction.
Result ReadScheduleForm(Request& request, Schedule& schedule) {
  std::string errors;
  schedule.SetName(request.Post().GetItem("mName", ""));
  Result named = CheckFieldTexts({{"Schedule Name", schedule.Name(), kNameColumnWidth, true}});
  bool ok = named.IsOk();
  if (!ok) errors += named.Message() + ". ";
  int target = request.Post().GetItem("target", 0);
  // An absent item gives 0, and 0 like a negative number becomes -1, which stands for all
  // interfaces.
  schedule.SetTarget(target > 0 ? target : -1);
  // A checked box without a value attribute posts "on" and an unchecked one posts nothing, so an
  // absent item means not recurring.
  schedule.SetRecurring(std::string(request.Post().GetItem("mRecurring", "0")) == "on");
  const Result start = ReadStart(request, schedule);
  if (!start.IsOk()) {
    errors += start.Message() + " ";
    ok = false;
  }
  std::string interval = request.Post().GetItem("mInterval", "");
  // The second test looks at the record, so it is asked only after SetInterval has accepted the
  // text. An interval can be readable and still be refused there, with a message of its own.
  if (!schedule.SetInterval(interval)) {
    errors += "Could not read the interval \"" + interval + "\". ";
    ok = false;
  } else if (!schedule.HasTimeBetweenRuns()) {
    errors += "Could not read the interval \"" + interval + "\" as a time between runs. ";
    ok = false;
  }
  if (!ok) return Result::Refused(errors + "Nothing was saved.");
  return Result::Ok();
}

void EditSchedulePage(Request& request) {
  Pages page(request, "", nullptr);
  Schedule schedule;
  int id = request.Env().GetGetItem("schedule", -1);
  int target = request.Env().GetGetItem("target", -1);
  // Looked at before the load, so that leaving the form works even when the schedule can no longer
  // be loaded.
  if (WeAreCanceling(request)) {
    page.Redirect(Pages::cgi("schedulespage"));
    return;
  }
  page.LinkScript("editschedule.js");
  // A failed load ends the page before any action is applied, so a post for a schedule that is
  // gone is not saved as a new one.
  if (id >= 0 && page.ShowFailure(schedule.Load(id))) {
    return;
  }
  page.AllSchedulesBar();
  // Built before the post is applied, so the bar names the schedule as it was loaded, not as it
  // was just typed.
  page.CurrentBar(id < 0 ? "Add New Schedule" : "Schedule Setup: " + schedule.Name(), false, false);
  if (ApplyAction(request, page, schedule)) return;
  PrintForm(page, schedule, id, target);
}
