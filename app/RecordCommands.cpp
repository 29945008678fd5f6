#include "app/RecordCommands.h"

#include <climits>
#include <cstdlib>

#include "app/MiscTools.h"
#include "app/Prompter.h"
#include "base/cpsHumanTime.h"
#include "base/cpsNumbers.h"
#include "base/cpString.h"
#include "deploy/Schedule.h"
#include "records/AppList.h"
#include "records/Group.h"
#include "records/Interface.h"
#include "records/ListStorage.h"

namespace {

bool AskName(Prompter& prompter, Schedule& schedule) {
  std::string name;
  do {
    if (!prompter.Ask("name: ", name)) return false;
  } while (name.empty());
  schedule.SetName(name);
  return true;
}

bool AskInterface(Prompter& prompter, Schedule& schedule) {
  for (;;) {
    std::string word;
    if (!prompter.AskWord("interface: ", word)) return false;
    Interface interface;
    // A number past an int's range is no id: cut down to one, it names another.
    if (cpsWholeStringIsNumberInRange(word.c_str(), 0, INT_MAX) && interface.Load(atoi(word.c_str())).IsOk()) {
      schedule.SetTarget(interface.ID());
      return true;
    }
    fputs("Not a valid interface id\n", stderr);
  }
}

bool AskRecurring(Prompter& prompter, Schedule& schedule) {
  std::string word;
  do {
    if (!prompter.AskWord("recurring [y/n]: ", word)) return false;
  } while (word != "y" && word != "n");
  schedule.SetRecurring(word == "y");
  return true;
}

bool AskWhen(Prompter& prompter, Schedule& schedule) {
  for (;;) {
    std::string line;
    if (!prompter.Ask("when MM/DD/YYYY [HH:MM]: ", line)) return false;
    long when = 0;
    if (cpsParseHumanTextToTimestamp(line.c_str(), when, 0, 0, /*emptyMeansNow=*/false)) {
      schedule.SetWhen(static_cast<double>(when));
      return true;
    }
    fputs("Could not parse time\n", stderr);
  }
}

// The whole line: a duration has blanks in it ("30 min"), and its first word
// alone would be read as another, shorter duration. A blank answer is asked
// again, as it would make a schedule that runs at every pass. A one-time
// schedule gets the empty interval, which it never uses.
bool AskInterval(Prompter& prompter, Schedule& schedule) {
  if (!schedule.IsRecurring()) return schedule.SetInterval("");
  for (;;) {
    cpString line;
    if (!prompter.Ask("Interval: ", line)) return false;
    line.StripLeadingSpaces();
    line.StripTrailingSpaces();
    if (line.empty()) continue;
    if (!schedule.SetInterval(line)) {
      fputs("Could not parse interval\n", stderr);
    } else if (!schedule.HasTimeBetweenRuns()) {
      fputs("The interval is no time between runs\n", stderr);
    } else {
      return true;
    }
  }
}

}  // namespace

Result CreateListCommand(const std::string& name, bool network) {
  AppList list;
  list.clear();
  list.SetComment(name);
  list.SetID(0);
  if (network) list.SetListType(ACLListNetwork);
  Result saved = SaveACL(list, 0, "");
  if (!saved.IsOk()) {
    fprintf(stderr, "%s\n%s\n", network ? "Error creating network" : "Error creating list", saved.Message().c_str());
    return Reported();
  }
  if (network) printf("%d", list.ID());
  return Result::Ok();
}

Result CreateGroupCommand(const std::string& name) {
  Group group;
  group.SetName(name);
  Result saved = group.Save();
  if (!saved.IsOk()) fputs("Error creating group\n", stderr);
  return saved;
}

Result DeleteListCommand(const std::string& text) {
  AppList list;
  Result loaded = LoadRecordArgument(list, text, /*quiet=*/false);
  if (!loaded.IsOk()) return loaded;
  if (list.GetListType() != ACLListACL) {
    fprintf(stderr, "List %d \"%s\" is a %s list, not an ACL: deletelist deletes only ACLs, so nothing was deleted.\n",
            list.ID(), list.GetComment(), ACLList::ListTypeName(list.GetListType()));
    return Reported();
  }
  printf("Deleting list %d\n", list.ID());
  Result deleted = DeleteACL(list.ID(), false);
  if (deleted.IsOk()) return deleted;
  fprintf(stderr, "Error deleting list\n%s\n", deleted.Message().c_str());
  return Reported();
}

Result DeleteScheduleCommand(const std::string& text) {
  Schedule schedule;
  Result loaded = LoadRecordArgument(schedule, text, /*quiet=*/false);
  if (!loaded.IsOk()) return loaded;
  Result deleted = DeleteSchedule(schedule.ID());
  if (deleted.IsOk()) return deleted;
  fprintf(stderr, "Unable to delete schedule %d\n%s\n", schedule.ID(), deleted.Message().c_str());
  return Reported();
}

Result AddScheduleCommand(FILE* in) {
  Prompter prompter(in, "no schedule added");
  Schedule schedule;
  if (!AskName(prompter, schedule) || !AskInterface(prompter, schedule) || !AskRecurring(prompter, schedule) ||
      !AskWhen(prompter, schedule) || !AskInterval(prompter, schedule)) {
    return Reported();
  }
  Result saved = schedule.Save();
  if (!saved.IsOk()) {
    fprintf(stderr, "Unable to save schedule\n%s\n", saved.Message().c_str());
    return Reported();
  }
  printf("Schedule added as id %d\n", schedule.ID());
  return Result::Ok();
}
