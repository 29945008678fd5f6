#include "app/PeriodicChildren.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/InstallPaths.h"
#include "base/RunTime.h"
#include "base/WebUser.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpProcess.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "deploy/DeployRefusal.h"
#include "deploy/Schedule.h"
#include "deploy/ScheduledRuns.h"
#include "deploy/SyncLaunch.h"
#include "devices/Inetd.h"
#include "devices/TFTPControl.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/LoginState.h"
#include "status/StatusClient.h"

namespace {

constexpr long kFileMaxAge = 86400;
constexpr long kMinimumRetention = 2592000;
constexpr long kDeletedListGrace = 604800;
constexpr const char* kTranscriptAge = "1209600";
// The newest deployment row of every interface, which its status is read
// from: without it the times a failed or running deployment stamped on the
// interface read as a success.
constexpr const char* kNewestDeployments =
    "SELECT DISTINCT ON (mTarget) id FROM deploy_log WHERE mTarget IN (SELECT id FROM interfaces) "
    "ORDER BY mTarget, mCtime DESC, id DESC";

std::string Seconds(double value) {
  char text[64];
  snprintf(text, sizeof(text), "%f", value);
  return text;
}

// Walks the open folder dirFd; takes ownership of it.
void CleanupFolder(int dirFd, time_t now) {
  DIR* dir = fdopendir(dirFd);
  if (dir == nullptr) {
    close(dirFd);
    return;
  }
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    struct stat status;
    if (fstatat(dirfd(dir), name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) CleanupFolder(sub, now);
    } else {
      RemoveFileIfOld(dirfd(dir), name, status, now);
    }
  }
  closedir(dir);
}

void RunLogged(DBConn& conn, const std::string& sql, const char* failure) {
  if (!conn.RunCommand(sql).IsOk()) cpLog(3, "%s", failure);
}

}  // namespace

void RemoveFileIfOld(int dirFd, const char* name, const struct stat& status, time_t now) {
  if (!S_ISREG(status.st_mode)) return;
  long age = now > status.st_mtime ? static_cast<long>(now - status.st_mtime) : 0;
  if (age > kFileMaxAge) unlinkat(dirFd, name, 0);
}

void CleanupDirectory(const std::string& directory, time_t now) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) CleanupFolder(fd, now);
}

void CleanupDirectory(const std::string& directory) { CleanupDirectory(directory, time(nullptr)); }

double LogRetention(const char* key) {
  if (!gConfig.HasKeyValue(key)) return 0;
  long value = gConfig.GetConfigDurationValue(key, 0);
  if (value == 0) return 0;
  if (value < kMinimumRetention) {
    cpLog(4, "Config value: %s set below minimum 30 days", key);
    value = kMinimumRetention;
  }
  return static_cast<double>(value);
}

void CleanupDatabase() {
  if (!DatabaseConnect().IsOk()) return;
  DBConn& conn = *DatabaseConnObj();
  std::string now = NowExpr();
  double lists = LogRetention("ListLogRetention");
  if (lists != 0) {
    RunLogged(conn, "DELETE FROM list_log where " + now + " - mctime > '" + Seconds(lists) + "'",
              "Unable to delete expired list log entries");
    RunLogged(conn,
              "DELETE FROM lists where deleted='1' AND " + now + " - mMTime > '" +
                  Seconds(lists + kDeletedListGrace) + "'",
              "Unable to remove deleted lists from the database");
  }
  double deploys = LogRetention("DeployLogRetention");
  if (deploys != 0) {
    RunLogged(conn,
              "DELETE FROM deploy_log where " + now + " - mctime > '" + Seconds(deploys) + "' AND id NOT IN (" +
                  kNewestDeployments + ")",
              "Unable to delete expired deploy log entries");
  }
  cpStringArray empty;
  empty.PushCopy("");
  if (!conn.Update("deploy_log", "mSessionDump", empty, now + " - mctime > '" + kTranscriptAge + "'").IsOk()) {
    cpLog(3, "Unable to delete expired session information");
  }
}

int CleanupProcess() {
  PortProcTitle("vantrel daemon cleanup");
  CleanupDirectory(GetSCPDir());
  CleanupDirectory(TempDir());
  CleanupDirectory(TFTPStageDir());
  CleanupDatabase();
  return 0;
}

namespace {

// A schedule this pass activated.
struct ActivatedSchedule {
  int id;
  int target;
};

// Whether the schedule's deployment may start. One that may not is said in
// the deployment log and by the failure notification; a one-time schedule
// then stays, its activation showing that it did not run. An interface that
// no longer exists is the deployment's to settle (it uses such a schedule
// up); one that cannot be read now keeps the schedule.
bool MayDeploy(const ActivatedSchedule& schedule) {
  if (schedule.target <= 0) return true;
  Interface iface;
  const Result loaded = iface.Load(schedule.target);
  if (loaded.GetCode() == Result::Code::kNotFound) return true;
  if (!loaded.IsOk()) {
    const std::string why = "Interface " + std::to_string(schedule.target) + " could not be loaded: " +
                            loaded.Message() + "; nothing synchronized";
    RecordUnstartedDeployment(schedule.target, kScheduledNote, why);
    ScheduledRuns::NotRun(schedule.id, why);
    return false;
  }
  Device device;
  if (!device.Load(iface.GetParent()).IsOk()) cpDebug("schedule %d: device of interface %d not loaded", schedule.id, schedule.target);
  Result refused = DeployRefusal(iface);
  // Nobody is there to type the credentials such a device asks for.
  if (refused.IsOk() && device.AuthType() == kAuthPrompt) {
    refused = Result::Refused("Device " + device.Name() +
                              " asks for its credentials at each deployment, which a schedule cannot give; nothing "
                              "synchronized");
  }
  if (refused.IsOk()) return true;
  RecordRefusedDeployment(iface, device.Name(), kScheduledNote, refused.Message());
  ScheduledRuns::NotRun(schedule.id, refused.Message());
  return false;
}

// Activates one due schedule inside its own transaction, its row locked
// without waiting; true, with what it deploys in activated, when it is due.
// The activation alone keeps the schedule from running again before its
// time: later passes may remove it outside the lock.
bool ActivateSchedule(DBConn& conn, int id, ActivatedSchedule& activated) {
  if (!conn.Begin().IsOk()) {
    cpLog(4, "Unable to start db transaction");
    (void)conn.Rollback();
    return false;
  }
  Schedule schedule;
  bool saved = false;
  Result loaded = schedule.Load(id);
  if (!loaded.IsOk()) {
    cpLog(4, "Could not load schedule id %d: %s", id, loaded.Message().c_str());
  } else if (schedule.TimeToActivate()) {
    schedule.SetActivated(static_cast<double>(time(nullptr)));
    Result stored = schedule.Save();
    saved = stored.IsOk();
    if (!saved) cpLog(4, "Could not update schedule id %d: %s", id, stored.Message().c_str());
  }
  if (!saved) {
    (void)conn.Rollback();
    return false;
  }
  activated = {id, schedule.Interface()};
  Result committed = conn.End(true);
  if (!committed.IsOk()) {
    cpLog(3, "Unable to commit schedule id %d: %s", id, committed.Message().c_str());
    return false;
  }
  return true;
}

// Holds the supervisor's stop (SIGQUIT, or SIGINT and SIGTERM) back while it
// lives, then lets a stop that came meanwhile act. A schedule activated but
// not yet handed to its deployment would stay as not run, a one-time one for
// good, with nothing in the deployment log to say why.
class StopHeldBack {
 public:
  StopHeldBack() {
    const sigset_t stop = StopSignals();
    mHeld = sigprocmask(SIG_BLOCK, &stop, &mBefore) == 0;
  }
  ~StopHeldBack() {
    if (mHeld) sigprocmask(SIG_SETMASK, &mBefore, nullptr);
  }
  StopHeldBack(const StopHeldBack&) = delete;
  StopHeldBack& operator=(const StopHeldBack&) = delete;

 private:
  sigset_t mBefore;
  bool mHeld = false;
};

}  // namespace

bool CollectDueSchedules(ScheduledRuns& due) {
  cpStringTable ids;
  const Result loaded = Schedule::LoadTable(ids, 0);
  if (!loaded.IsOk()) {
    cpLog(3, "Unable to load schedules from database: %s", loaded.Message().c_str());
    return false;
  }
  if (!DatabaseConnect().IsOk()) return false;
  DBConn& conn = *DatabaseConnObj();
  conn.SetForUpdate(true, false);  // a row locked elsewhere is skipped
  std::vector<ActivatedSchedule> activated;
  for (uint32_t row = 0; row < ids.Height(); ++row) {
    ActivatedSchedule schedule{};
    if (ActivateSchedule(conn, ids.toi(0, row), schedule)) activated.push_back(schedule);
  }
  conn.SetForUpdate(false, true);
  // A one-time schedule is used up by its deployment, not here: one the
  // deployment refuses stays, shown as not run.
  for (const ActivatedSchedule& schedule : activated)
    if (MayDeploy(schedule)) due.Add(schedule.id, schedule.target);
  DatabaseFinish();
  return true;
}

int ScheduleProcess() {
  PortProcTitle("vantrel daemon sync schedules");
  if (!LeaveRootForWork("scheduled synchronizations")) return 1;
  cpLog(7, "Scheduler Process");
  OverrideLogin("scheduler");
  {
    // From the first activation until every deployment is forked.
    StopHeldBack held;
    ScheduledRuns due;
    if (!CollectDueSchedules(due)) return 1;
    const Result started = SyncScheduled(due, kScheduledNote);
    if (!started.IsOk()) cpWarning("Scheduled synchronization not started: %s", started.Message().c_str());
  }
  return GetExitCode();
}

bool LoadExpiredLists(cpStringTable& ids) {
  if (!DatabaseConnect().IsOk()) return false;
  DBConn& conn = *DatabaseConnObj();
  // In whole seconds, as the removal counts them: an entry that expires in
  // the current second is not expired for it yet, and a list reported for
  // that entry would be stored again unchanged, as a new version.
  const std::string now = Seconds(static_cast<double>(time(nullptr)));
  if (!conn.Select(ids, "lists", "id", "mExpTime < " + now + " AND mExpTime > '0'", "", 0, 0).IsOk()) {
    cpLog(3, "Could not load expire list from database: %s", conn.ErrorMsg().c_str());
    return false;
  }
  return true;
}

void ReportExpiredList(char* id) { CacheACLEntryExpired(atoi(id)); }

int ExpireProcess() {
  PortProcTitle("vantrel daemon expirations");
  if (!LeaveRootForWork("entry expirations")) return 1;
  OverrideLogin("auto-expire");
  cpStringTable ids;
  if (!LoadExpiredLists(ids)) return 1;
  ids.IterateColumn(0, ReportExpiredList);
  return 0;
}

int TftpProcess() {
  char name[] = "vantrel";
  char* args[] = {name, nullptr};
  inetdmain(1, args);
}
