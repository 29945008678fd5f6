#include "deploy/Schedule.h"

#include <climits>
#include <cstdlib>
#include <ctime>

#include "base/RunTime.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "base/cpsHumanTime.h"
#include "base/cpsNumbers.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "records/Interface.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "records/Notify.h"
#include "records/RecordRow.h"

namespace {

const long kDay = 86400;
// A whole-day schedule runs again once the local time of day has passed its
// start by less than this (and at least this long after its last run).
const long kDayWindow = 600;

// The target as written: -1 (every interface) or the id of an interface that
// is there; any other text would make a schedule that deploys nothing.
Result ReadTarget(const std::string& text, int& target) {
  if (!cpsWholeStringIsNumberInRange(text.c_str(), -1, INT_MAX) || atoi(text.c_str()) == 0)
    return Result::Refused("The target \"" + text + "\" is neither an interface id nor -1 for every interface");
  target = atoi(text.c_str());
  if (target == -1) return Result::Ok();
  Interface interface;
  const Result loaded = interface.Load(target);
  if (loaded.GetCode() == Result::Code::kNotFound) return Result::Refused("No interface has the id " + text);
  return loaded;
}

long SecondsIntoLocalDay(time_t when) {
  struct tm local;
  if (localtime_r(&when, &local) == nullptr) return 0;
  return local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
}

// The stored time columns hold seconds with a fraction; the record keeps
// whole seconds.
double WholeSeconds(const char* text) { return static_cast<double>(strtoul(text, nullptr, 10)); }

std::string Decimal(double value) {
  char text[64];
  snprintf(text, sizeof text, "%f", value);
  return text;
}

}  // namespace

Schedule::Schedule() : mWhen(static_cast<double>(time(nullptr))) {}

void Schedule::EnumFields(cpStringArray& names) const {
  names.clear();
  for (const char* name : {"name", "target", "recurring", "when", "interval"}) names.push_back(name);
}

bool Schedule::SetInterval(const std::string& interval) {
  long seconds = 0;
  if (!cpsHumanTextToDuration(seconds, interval.c_str())) return false;
  mInterval = interval;
  return true;
}

bool Schedule::HasTimeBetweenRuns() const {
  long seconds = 0;
  return !mRecurring || (cpsHumanTextToDuration(seconds, mInterval.c_str()) && seconds > 0);
}

std::optional<std::string> Schedule::SchemaGet(const std::string& field) {
  if (field == "name") return mName;
  if (field == "target") return std::to_string(mTarget);
  if (field == "recurring") return mRecurring ? "yes" : "no";
  if (field == "interval") return mInterval;
  if (field == "when") {
    char* text = cpsMakeDateTimeStringFromTimeT(static_cast<long>(mWhen), /*utc=*/false);
    std::string when = text != nullptr ? text : "";
    free(text);
    return when;
  }
  return std::nullopt;
}

Result Schedule::SchemaSet(const std::string& field, const std::string& value) {
  if (field == "name") {
    SetName(value);
  } else if (field == "target") {
    int target = 0;
    const Result read = ReadTarget(value, target);
    if (!read.IsOk()) return read;
    SetTarget(target);
  } else if (field == "recurring") {
    SetRecurring(cpsStringToBool(value));
    if (!HasTimeBetweenRuns()) {
      SetRecurring(false);
      return Result::Refused("A recurring schedule needs an interval that reads as a time between runs: set the "
                             "interval first");
    }
  } else if (field == "when") {
    long stamp = 0;
    if (!cpsParseHumanTextToTimestamp(value.c_str(), stamp, 0, 0, /*emptyMeansNow=*/false)) {
      return Result::Refused("Could not parse time");
    }
    SetWhen(static_cast<double>(stamp));
  } else if (field == "interval") {
    // A refused interval must not look like a change that was made.
    const std::string before = mInterval;
    if (!SetInterval(value)) return Result::Refused("Could not parse interval");
    if (!HasTimeBetweenRuns()) {
      mInterval = before;
      return Result::Refused("The interval \"" + value + "\" of a recurring schedule reads as no time between runs");
    }
  } else {
    return Result::Refused("No such field");
  }
  return Result::Ok();
}

bool Schedule::OnceNotRun(double when, double activated) { return activated != 0 && activated >= when; }

bool Schedule::TimeToActivate() const { return TimeToActivate(Now()); }

bool Schedule::TimeToActivate(double now) const {
  if (!mRecurring) return mWhen < now && !OnceNotRun(mWhen, mActivated);
  // Never run, or given a later start since its last run: it runs first at
  // its start, as one that never ran.
  if (mActivated == 0 || mActivated < mWhen) return mWhen < now;
  // The interval is counted on the calendar from the last run, the time it
  // measures: a day that holds a daylight-saving change is 23 or 25 hours,
  // and one still ahead of now changes nothing.
  const time_t last = static_cast<time_t>(mActivated);
  long interval = 0;
  if (!cpsHumanTextToDuration(interval, mInterval.c_str(), last)) return false;
  double elapsed = now > mActivated ? now - mActivated : 0;
  if (static_cast<double>(interval) < elapsed) return true;
  // A run of whole days that started a little late must not drift later each
  // time: on the last day of its interval it runs again just after its time
  // of day even when the whole interval has not quite passed since the
  // stored activation. Whole days end at the local time of day they began.
  if (interval <= kDay / 2 || SecondsIntoLocalDay(last + interval) != SecondsIntoLocalDay(last)) return false;
  long start = SecondsIntoLocalDay(static_cast<time_t>(mWhen));
  long current = SecondsIntoLocalDay(static_cast<time_t>(now));
  long untilStart = (start + 2 * kDay - current) % kDay;
  return kDay - untilStart < kDayWindow && elapsed > kDayWindow &&
         elapsed > static_cast<double>(interval - kDay + kDayWindow);
}

Result Schedule::Save() {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected.WithMessage("Could not connect to the database: " + connected.Message());
  bool created = New();
  if (created) {
    cpDebug("Saving new schedule");
  } else {
    cpDebug("Saving schedule %d", ID());
  }
  Result saved = InsertOrUpdate();
  if (!saved.IsOk()) {
    saved = saved.WithMessage("Could not save schedule: " + saved.Message());
  } else if (created) {
    NotifyLog(6, kNotifyScheduleCreated, "New schedule \"%s\" id %d created by %s", mName.c_str(), ID(),
              GetCurrentLoginName());
  } else {
    NotifyLog(6, kNotifyScheduleModified, "Schedule \"%s\" id %d modified by %s", mName.c_str(), ID(),
              GetCurrentLoginName());
  }
  cpDebug("SaveSchedule %d return", ID());
  return saved;
}

// Every value is bound, so a name with quotes is stored as typed. An edit
// of a stored schedule (the editor page, the set command) leaves its stored
// activation alone: the schedules pass may have activated it since the edit
// loaded it, and writing the loaded one back would run it again.
Result Schedule::InsertOrUpdate() {
  const bool withActivation = New() || mActivationSet;
  const char* columns = withActivation ? "mName, mTarget, mRecurring, mWhen, mActivated, mInterval"
                                       : "mName, mTarget, mRecurring, mWhen, mInterval";
  cpStringArray values;
  values.push_back(mName);
  values.push_back(std::to_string(mTarget));
  values.push_back(mRecurring ? "1" : "0");
  values.push_back(Decimal(mWhen));
  if (withActivation) values.push_back(Decimal(mActivated));
  values.push_back(mInterval);
  DBConn* db = DatabaseConnObj();
  if (!New()) return UpdateRecordRow(Table(), columns, values, ID(), "Schedule");
  int id = kNewID;
  Result inserted = db->Insert(id, Table(), columns, values);
  if (inserted.IsOk()) SetID(id);
  return inserted;
}

Result Schedule::Load(int id) {
  cpDebug("LoadSchedule %d", id);
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected.WithMessage("Could not connect to the database: " + connected.Message());
  DBConn* db = DatabaseConnObj();
  cpStringTable rows;
  Result selected = db->Select(rows, Table(), "mTarget, mName, mRecurring, mWhen, mActivated, mInterval",
                               "id=" + std::to_string(id), "", 0, 0);
  Result loaded = selected.WithMessage("Could not load schedule: " + selected.Message());
  if (loaded.IsOk() && rows.Height() == 0) {
    loaded = Result::NotFound("Schedule id " + std::to_string(id) + " not found");
  }
  if (loaded.IsOk()) {
    SetID(id);
    mTarget = rows.toi(0, 0);
    mName = rows.Get(1, 0);
    mRecurring = rows.toi(2, 0) != 0;
    mWhen = WholeSeconds(rows.Get(3, 0));
    mActivated = WholeSeconds(rows.Get(4, 0));
    mActivationSet = false;
    SetInterval(rows.Get(5, 0));
    cpDebug("LoadSchedule %d return", id);
  } else {
    gNotify.Log(3, 0, "Unable to load schedule id " + std::to_string(id) + ": " + db->ErrorMsg());
  }
  cpDebug("LoadSchedule return");
  return loaded;
}

Result Schedule::Delete() {
  Result deleted = DeleteSchedule(ID());
  if (deleted.IsOk()) return deleted;
  return deleted.WithMessage("Could not delete schedule: " + deleted.Message());
}

Result Schedule::LoadTable(cpStringTable& out, int target) {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return Result::Failed("Could not connect to the database: " + connected.Message());
  DBConn* db = DatabaseConnObj();
  std::string where = target > 0 ? "mTarget=" + std::to_string(target) : "";
  if (!db->Select(out, "schedules", "id, mTarget, mRecurring, mWhen, mInterval, mName, mActivated", where,
                  "LOWER(mName)", 0, 0)
           .IsOk()) {
    cpDebug("could not load schedule list");
    return Result::Failed("Could not load schedule list from database: " + db->ErrorMsg());
  }
  cpDebug("loaded %u schedules", out.Height());
  for (uint32_t row = 0; row < out.Height(); ++row) out.assign(2, row, out.toi(2, row) != 0 ? "recurring" : "once");
  return Result::Ok();
}
