/*
 * Turns the outcome of a scheduled deployment into the fate of its schedules. Settle and
 * SettleAbsent sort the runs: one that deployed, or whose interface is gone, goes to Ran, which
 * deletes a one-time schedule from the database; one refused on each matching interface goes to
 * NotRun, which only logs. Database errors end in the log, as nothing is returned.
 */
#include "deploy/ScheduledRuns.h"

#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "records/ListStorage.h"

NotDeployed NotDeployedAll(const cpNumberArray& ids, const std::string& why) {
  NotDeployed all;
  for (uint32_t i = 0; i < ids.size(); ++i) all.emplace(ids.Get(i), why);
  return all;
}

cpNumberArray ScheduledRuns::Targets() const {
  cpNumberArray targets;
  for (const Run& run : mRuns) targets.Push(run.target);
  return targets;
}

void ScheduledRuns::Settle(const cpNumberArray& ids, const NotDeployed& notDeployed) const {
  for (const Run& run : mRuns) {
    const std::string* why = nullptr;
    bool deployed = false;
    // With ids 4 and 7 and only 4 in notDeployed, a run for -1 notes 4's reason, then finds 7
    // deployed and goes to Ran. A run for 9 matches neither, so why stays null and the schedule is
    // left untouched.
    for (uint32_t i = 0; i < ids.size() && !deployed; ++i) {
      if (run.target != -1 && run.target != ids.Get(i)) continue;
      auto found = notDeployed.find(ids.Get(i));
      deployed = found == notDeployed.end();
      if (!deployed && why == nullptr) why = &found->second;
    }
    if (deployed) {
      Ran(run.schedule);
    } else if (why != nullptr) {
      NotRun(run.schedule, *why);
    }
  }
}

void ScheduledRuns::SettleAbsent(const cpNumberArray& present) const {
  for (const Run& run : mRuns)
    if (run.target == -1 ? present.empty() : !present.HasNumber(run.target)) Ran(run.schedule);
}

void ScheduledRuns::NotRun(int schedule, const std::string& why) {
  cpLog(4, "Schedule %d not run: %s", schedule, why.c_str());
}

void ScheduledRuns::Ran(int schedule) {
  // Only a one-time schedule is used up, and only once: another deployment
  // of it may have done so. One given a new time since its activation (as
  // Schedule::OnceNotRun reads the whole seconds) waits for that time.
  cpStringArray id;
  id.push_back(std::to_string(schedule));
  int stored = 0;
  Result counted = DatabaseConnect();
  if (counted.IsOk())
    counted = DatabaseConnObj()->RowCount(
        "schedules", "id=$1 AND mRecurring=0 AND mActivated <> 0 AND trunc(mActivated) >= trunc(mWhen)", id, stored);
  if (!counted.IsOk()) {
    cpLog(3, "Error removing completed schedule %d: %s", schedule, counted.Message().c_str());
    return;
  }
  // An mWhen of 1000.7 and an mActivated of 1000.2 both truncate to 1000, so the row counts; moved
  // to 2000, it no longer does and stays. Recurring or already deleted schedules also give 0.
  if (stored == 0) return;
  Result deleted = DeleteSchedule(schedule);
  if (deleted.IsOk()) {
    cpLog(6, "Removed one time schedule %d", schedule);
  } else {
    cpLog(3, "Error removing completed schedule %d: %s", schedule, deleted.Message().c_str());
  }
}
