#ifndef VANTREL_DEPLOY_SCHEDULE_H
#define VANTREL_DEPLOY_SCHEDULE_H

#include <optional>
#include <string>

#include "base/Result.h"
#include "db/Schema.h"

class cpStringTable;

// One stored deployment schedule (table schedules): which interface to deploy
// (-1 for all), when first, whether it repeats and how often. The supervisor's
// schedules pass asks TimeToActivate, records the activation and deploys.
class Schedule : public Schema {
 public:
  Schedule();
  ~Schedule() override {}

  // An empty record of this type for the registry; it copies nothing.
  Schema* Clone() override { return new Schedule(); }
  void EnumFields(cpStringArray& names) const override;
  const char* Table() const override { return "schedules"; }
  Result Save() override;
  Result Load(int id) override;
  using Schema::Load;
  // Removes the stored schedule.
  Result Delete();
  std::optional<std::string> SchemaGet(const std::string& field) override;
  Result SchemaSet(const std::string& field, const std::string& value) override;

  // Every schedule (of one interface when target > 0) by lower-cased name:
  // id, target, "recurring" or "once", start time, interval, name, time of
  // the last activation (0 for none).
  static Result LoadTable(cpStringTable& out, int target);

  const std::string& Name() const { return mName; }
  const std::string& Interval() const { return mInterval; }
  int Interface() const { return mTarget; }
  bool IsRecurring() const { return mRecurring; }
  double When() const { return mWhen; }
  double Activated() const { return mActivated; }

  void SetName(const std::string& name) { mName = name; }
  void SetTarget(int target) { mTarget = target; }
  void SetRecurring(bool recurring) { mRecurring = recurring; }
  void SetWhen(double when) { mWhen = when; }
  // Only an activation set here is saved over a stored schedule's: one that
  // the schedules pass stored after this copy was loaded stays.
  void SetActivated(double activated) {
    mActivated = activated;
    mActivationSet = true;
  }
  // Keeps the text only when it reads as a duration; otherwise the interval
  // stays as it was and the answer is false.
  bool SetInterval(const std::string& interval);
  // False for a recurring schedule whose interval reads as no time: it would
  // deploy at every pass of the schedules.
  bool HasTimeBetweenRuns() const;

  // A one-time schedule that was activated at or after its time and is still
  // stored: its deployment was refused, and it waits for a new time.
  static bool OnceNotRun(double when, double activated);
  // Whether the schedule is due at the moment now (seconds since the epoch).
  bool TimeToActivate() const;
  bool TimeToActivate(double now) const;

 private:
  Result InsertOrUpdate();

  int mTarget = -1;
  std::string mName;
  bool mRecurring = true;
  double mWhen;
  double mActivated = 0;
  bool mActivationSet = false;
  std::string mInterval = "30 min";
};

#endif
