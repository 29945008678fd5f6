#include "records/DeployLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/FieldCrypt.h"
#include "base/InstallPaths.h"
#include "base/RunTime.h"
#include "base/cpBase64.h"
#include "base/cpBuffer.h"
#include "base/cpFile.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSearch.h"
#include "db/DBSession.h"
#include "db/DBTransaction.h"
#include "db/DeployLock.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/ListLookup.h"
#include "records/LoginState.h"
#include "records/Notify.h"
#include "records/TranscriptPacking.h"

namespace {

// Notification events of a deployment.
const int kEventSyncStarted = 5;
const int kEventSyncFinished = 6;
const int kEventSyncFailed = 7;
const size_t kMessageLimit = 511;

// Cut to the column's limit, never inside a UTF-8 character: the database
// refuses a broken character and the whole row would stay unfinished.
std::string CutMessage(const std::string& message) {
  if (message.size() <= kMessageLimit) return message;
  size_t cut = kMessageLimit;
  while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
  return message.substr(0, cut);
}

std::string TimeText(double when) {
  char text[64];
  snprintf(text, sizeof(text), "%f", when);
  return text;
}

// The device's transcript, read whole; a planted link is neither read nor
// followed. The file stays until the row that takes it is stored.
bool ReadTranscript(cpBuffer& out, const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  FILE* stream = fdopen(fd, "rb");
  if (stream == nullptr) {
    close(fd);
    return false;
  }
  bool ok = cpReadWholeStream(out, stream);
  fclose(stream);
  return ok;
}

// The transcript as stored: compressed, encrypted, then Base64; empty when
// there is none.
std::string StoredTranscript(const std::string& path, bool& read) {
  cpBuffer plain;
  read = ReadTranscript(plain, path);
  if (!read) return "";
  // Unpacked, it still reads back: a row's text without the mark is taken as it is.
  cpBuffer packed;
  const cpBuffer& kept = PackTranscript(packed, plain).IsOk() ? packed : plain;
  cpBuffer encrypted;
  EncryptField(encrypted, kept);
  cpBuffer text;
  if (!DBConn::EscapeData(text, encrypted).IsOk()) return "";
  return std::string(text.c_str(), text.length());
}

std::string CancelledCondition() {
  return "mResult=" + std::to_string(kDeployFailed) + " AND mMessage='" + EscapeField(kDeployCancelled) + "'";
}

// A row that a user cancelled keeps its result: the update skips it.
std::string OpenRowCondition(int id) {
  return "id=" + std::to_string(id) + " AND NOT COALESCE(" + CancelledCondition() + ", false)";
}

bool IsCancelledRow(int id) {
  int rows = 0;
  return DatabaseCountTable(rows, DeployLog::Table(), "id=" + std::to_string(id) + " AND " + CancelledCondition())
             .IsOk() &&
         rows > 0;
}

}  // namespace

const char kDeployCancelled[] = "Cancelled";
const char kDeployEndedUnexpectedly[] = "Deployment ended unexpectedly";

std::string DeployRunMarkerFile(int interfaceId) { return LockDir() + "deploy-interface-" + std::to_string(interfaceId); }

// A lock on the open file, never inherited by the programs the worker runs
// (an ssh outliving a killed worker must not keep it). The empty file is
// readable by all: root's commands and the web account's pages both test it.
Result DeployRunMarker::Take(int interfaceId) {
  if (mFd >= 0) return Result::Ok();
  std::string path = DeployRunMarkerFile(interfaceId);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  // Without the lock folder the deployment still runs; only its row cannot
  // be told from one whose worker is gone.
  if (fd < 0) {
    cpWarning("Cannot open %s: %s; the deployment runs unmarked", path.c_str(), strerror(errno));
    return Result::Ok();
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return Result::Conflict("Interface " + std::to_string(interfaceId) + " is being deployed by another worker");
  }
  mFd = fd;
  return Result::Ok();
}

DeployRunMarker::~DeployRunMarker() {
  if (mFd >= 0) close(mFd);
}

// No marker file means no worker ever took it. A file that cannot be opened
// for another reason counts as held: a row is never closed on a guess.
bool DeploymentRunning(int interfaceId) {
  int fd = open(DeployRunMarkerFile(interfaceId).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno != ENOENT;
  bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

::Result DeployLog::LoadRunningStarts(std::map<int, double>& starts, const std::string& note, double since) {
  starts.clear();
  cpStringArray values;
  for (const std::string& value : {std::to_string(kDeployInProgress), note, TimeText(since)}) values.push_back(value);
  cpStringTable rows;
  ::Result loaded = DatabaseConnect();
  if (loaded.IsOk())
    loaded = DatabaseConnObj()->Select(rows, Table(), "mTarget, mCtime", "mResult=$1 AND mNote=$2 AND mCtime>=$3",
                                       values, "", 0, 0);
  if (!loaded.IsOk()) return loaded;
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    const int target = rows.toi(0, row);
    if (!DeploymentRunning(target)) continue;
    double& newest = starts[target];
    newest = std::max(newest, rows.tof(1, row));
  }
  return loaded;
}

bool DeployLog::FinishAbandoned(int logId, Interface& iface) {
  if (DeploymentRunning(iface.ID())) return false;
  DeployLog log;
  // Loaded again: the worker may have finished it since the caller read it.
  if (!log.Load(logId).IsOk() || log.Result() != kDeployInProgress) return false;
  cpWarning("Deploy log %d of interface %d has no worker left; closing it as failed", log.ID(), iface.ID());
  log.SetResult(kDeployFailed);
  cpStringTable rows;
  std::string note;
  if (DatabaseConnObj()->Select(rows, Table(), "mMessage", "id=" + std::to_string(logId), "", 0, 0).IsOk() &&
      rows.Height() > 0 && rows.Get(0, 0) != nullptr)
    note = rows.Get(0, 0);
  // The device's transcript is the gone worker's only while no deployment
  // holds the device; one that does is writing its own session there. Held
  // meanwhile, the device starts no deployment's session during the read.
  DeployLock probe;
  const bool deviceFree = probe.LockDevice(iface.GetParent()).IsOk();
  ::Result finished =
      log.Close(std::string(kDeployEndedUnexpectedly) + (note.empty() ? "" : ". " + note), iface, deviceFree);
  probe.Unlock();
  if (finished.IsOk()) return true;
  // The row may be closed though the interface's stamp after it failed; the
  // row is what the interface's status reads.
  DeployLog stored;
  const bool closed = stored.Load(logId).IsOk() && stored.Result() != kDeployInProgress;
  cpWarning(closed ? "Deploy log %d closed, its interface not stamped: %s" : "Deploy log %d not closed: %s", log.ID(),
            finished.Message().c_str());
  return closed;
}

::Result DeployLog::SetAbandonNote(const std::string& note) {
  cpStringArray values;
  values.push_back(CutMessage(note));
  ::Result noted = DatabaseConnect();
  if (noted.IsOk())
    noted = DatabaseConnObj()->Update(Table(), "mMessage", values,
                                      "id=" + std::to_string(ID()) + " AND mResult=" + std::to_string(kDeployInProgress));
  return noted;
}

void DeployLog::SetResult(int result) {
  if (result == kDeployComplete || result == kDeployInProgress || result == kDeployFailed) mResult = result;
}

::Result DeployLog::Create(int interfaceId, const std::string& interfaceName, const std::string& deviceName,
                           const std::string& note) {
  ::Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  DBConn* conn = DatabaseConnObj();
  cpStringArray failed;
  failed.push_back(std::to_string(kDeployFailed));
  failed.push_back(TimeText(Now()));
  failed.push_back(kDeployEndedUnexpectedly);
  std::string inProgress =
      "mResult=" + std::to_string(kDeployInProgress) + " AND mTarget=" + std::to_string(interfaceId);
  std::string now = TimeText(Now());
  std::string login = GetCurrentLoginName();
  cpStringArray values;
  for (const std::string& value : {std::to_string(interfaceId), std::to_string(kDeployInProgress), now, note, login,
                                   interfaceName, deviceName})
    values.push_back(value);
  int id = -1;
  cpStringArray start;
  start.push_back(now);
  // One transaction: a row whose opening failed part way would stay in
  // progress with no worker to finish it.
  ::Result opened = InTransaction(*conn, [&] {
    ::Result done = conn->Update(Table(), "mResult, mFinishTime, mMessage", failed, inProgress);
    if (done.IsOk())
      done = conn->Insert(id, Table(), "mTarget, mResult, mCtime, mNote, mUser, mTargetName, mDeviceName", values);
    if (done.IsOk()) done = conn->Update("interfaces", "mStartTime", start, interfaceId);
    return done;
  });
  if (!opened.IsOk()) return opened;
  NotifyLog(6, kEventSyncStarted, "Sync target \"%s\" id %d of device %s by %s note=\"%s\" started: assigned id %d",
            interfaceName.c_str(), interfaceId, deviceName.c_str(), login.c_str(), note.c_str(), id);
  return Load(id);
}

::Result DeployLog::Load(int id) {
  ::Result read = DatabaseConnect();
  cpStringTable rows;
  if (read.IsOk())
    read = DatabaseConnObj()->Select(rows, Table(), "id, mResult, mCTime, mFinishTime", "id=" + std::to_string(id), "",
                                     0, 0);
  if (!read.IsOk()) return read;
  if (rows.Height() == 0) return ::Result::NotFound("Deploy log id " + std::to_string(id) + " not found");
  mID = rows.toi(0, 0);
  SetResult(rows.toi(1, 0));
  mStartTime = rows.tof(2, 0);
  mFinishTime = rows.tof(3, 0);
  return ::Result::Ok();
}

::Result DeployLog::Finish(const std::string& message, Interface& iface) { return Close(message, iface, true); }

void DeployLog::FinishWith(const ::Result& outcome, Interface& iface) {
  mOutcome = outcome;
  SetResult(outcome.IsOk() ? kDeployComplete : kDeployFailed);
  ::Result finished = Finish(outcome.Message(), iface);
  if (!finished.IsOk()) cpWarning("Unable to complete deploy log: %s", finished.Message().c_str());
}

::Result DeployLog::Refuse(const std::string& message, Interface& iface) {
  SetResult(kDeployFailed);
  return Close(message, iface, false);
}

::Result DeployLog::Close(const std::string& message, Interface& iface, bool takeTranscript) {
  Device device;
  if (!device.Load(iface.GetParent()).IsOk()) cpDebug("deploy log: device %d of the interface not loaded", iface.GetParent());
  std::string text = CutMessage(message);
  std::string dumpFile = DeviceDumpFile(iface.GetParent());
  bool haveTranscript = false;
  std::string transcript = takeTranscript ? StoredTranscript(dumpFile, haveTranscript) : std::string();
  double now = Now();
  cpStringArray values;
  for (const std::string& value :
       {std::to_string(Result()), TimeText(now), text, TimeText(GetStartTime()), transcript})
    values.push_back(value);
  ::Result finished = DatabaseConnect();
  if (finished.IsOk())
    finished = DatabaseConnObj()->Update(Table(), "mResult, mFinishTime, mMessage, mCTime, mSessionDump", values,
                                         OpenRowCondition(ID()));
  if (finished.IsOk() && text != kDeployCancelled && IsCancelledRow(ID())) {
    cpDebug("deploy log %d was cancelled; left as it is", ID());
    return ::Result::Ok();
  }
  if (finished.IsOk()) {
    if (haveTranscript) unlink(dumpFile.c_str());
    NotifyLog(6, Result() == kDeployComplete ? kEventSyncFinished : kEventSyncFailed,
              "Sync device: %s id: %d interface: %s id: %d has finished, message=\"%s\"", device.Name().c_str(),
              device.ID(), iface.GetName().c_str(), ID(), text.c_str());
    cpStringArray times;
    times.push_back(TimeText(GetStartTime()));
    times.push_back(TimeText(now));
    finished = DatabaseConnObj()->Update(iface.Table(), "mStartTime, mFinishTime", times, iface.ID());
  }
  cpDebug("FinishDeployLog returning");
  return finished;
}

namespace {

std::string DeviceInterfaceCondition(int device) {
  cpStringTable rows;
  std::string ids;
  if (Interface::LoadTable(rows, device).IsOk()) {
    for (uint32_t row = 0; row < rows.Height(); ++row) ids += (ids.empty() ? "" : ",") + std::to_string(rows.toi(0, row));
  }
  if (ids.empty()) ids = "-1";
  return "mTarget in (" + ids + ")";
}

std::string SearchCondition(const std::string& search) {
  std::string pattern = search;
  TranslateWildcardsForSQL(pattern);
  std::string quoted = EscapeField(pattern);
  std::string condition;
  for (const char* column : {"mnote", "muser", "mtargetname", "mdevicename", "mmessage"})
    condition += std::string(condition.empty() ? "" : " OR ") + "LOWER(" + column + ") LIKE '" + quoted + "'";
  return "(" + condition + ")";
}

// The group's direct members: its interfaces and the interfaces of its
// devices, as one set the interface index can look rows up by (a test per
// log row would read the membership tables once for every deployment).
std::string GroupCondition(int group) {
  const std::string id = std::to_string(group);
  return "mTarget IN (SELECT child FROM group_interface WHERE parent=" + id +
         " UNION SELECT id FROM interfaces WHERE mParent IN (SELECT child FROM group_device WHERE parent=" + id + "))";
}

// The conditions of a filter, joined with AND; empty for no filter.
std::string BuildDeployLogFilter(const std::string& search, int target, int device, const std::string& user, int group,
                                 long start, long end) {
  cpStringArray parts;
  if (target > 0) {
    parts.PushCopy("mTarget=" + std::to_string(target));
  } else if (device > 0) {
    parts.PushCopy(DeviceInterfaceCondition(device));
  }
  if (!user.empty()) parts.PushCopy(std::string("mUser='") + EscapeField(user) + "'");
  if (group > 0) parts.PushCopy(GroupCondition(group));
  if (start != 0) parts.PushCopy("mctime > " + std::to_string(start));
  if (end != 0) parts.PushCopy("mctime < " + std::to_string(end));
  if (!search.empty()) parts.PushCopy(SearchCondition(search));
  std::string where;
  parts.Join(where, " AND ");
  return where;
}

const char kInterfaceName[] = "(SELECT mName FROM interfaces WHERE id=mTarget)";
const char kDeviceName[] = "(SELECT mName FROM devices WHERE id=(SELECT mparent FROM interfaces WHERE id=mTarget))";
const char kResultName[] = "(SELECT mName FROM result_strings WHERE ID=mResult)";

// The server cannot sort by an expression over an output name, so the named
// columns sort by their own expressions. Rows that tie keep the id order.
std::string DeployLogOrder(const std::string& sortKey, bool reverse) {
  static const struct {
    const char* key;
    std::string order;
  } kOrders[] = {
      {"target", std::string("CASESORT(") + kInterfaceName + ")"},
      {"device", std::string("CASESORT(") + kDeviceName + ")"},
      {"person", "LOWER(mUser)"},
      {"note", "LOWER(mNote)"},
      {"end", "mfinishtime"},
      {"result", kResultName},
      {"message", "LOWER(mMessage)"},
  };
  std::string order = "mCTime";
  for (const auto& row : kOrders)
    if (sortKey == row.key) order = row.order;
  const char* direction = reverse ? "" : " DESC";
  return order + direction + ", id" + direction;
}

// The columns of DeployLogColumn.
std::string LogFields() {
  return std::string("id, mctime, mUser, mNote, mResult, mfinishtime, ") + kInterfaceName + " as targetName, " +
         kDeviceName + " as deviceName, mMessage, " + kResultName + " as resultName, mTarget";
}

}  // namespace

::Result DeployLog::LoadFilteredTable(cpStringTable& out, const std::string& search, int target, int device,
                                      const std::string& user, int group, long start, long end,
                                      const std::string& sortKey, bool reverse, unsigned count, unsigned offset,
                                      bool dates) {
  cpDebug("LoadFilteredTable: targetID %d, deviceID %d, user %s, groupID %dstart %ld, end %ld, orderBy %s, reverse %d",
          target, device, user.c_str(), group, start, end, sortKey.c_str(), reverse ? 1 : 0);
  ::Result loaded = DatabaseConnect();
  if (!loaded.IsOk()) return loaded;
  std::string where = BuildDeployLogFilter(search, target, device, user, group, start, end);
  loaded = DatabaseConnObj()->Select(out, Table(), LogFields(), where, DeployLogOrder(sortKey, reverse), count, offset);
  if (!loaded.IsOk()) return loaded;
  if (dates) {
    out.IterateColumn(kLogColumnStart, TimestampToDate);
    out.IterateColumn(kLogColumnFinish, TimestampToDate);
  }
  return ::Result::Ok();
}

::Result DeployLog::CountFilteredTable(int& count, const std::string& search, int target, int device,
                                       const std::string& user, int group, long start, long end) {
  ::Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  return DatabaseCountTable(count, Table(), BuildDeployLogFilter(search, target, device, user, group, start, end));
}

// The matching ids first, in order (a number per row), then the rows a
// batch of ids at a time: the batch's rows sorted alike come in the same
// order as in the whole report, since ties are broken by id.
::Result DeployLog::ForEachFilteredBatch(const std::string& search, int target, int device, const std::string& user,
                                         int group, long start, long end, const std::string& sortKey, bool reverse,
                                         unsigned batch, const std::function<bool(const cpStringTable&)>& each) {
  ::Result read = DatabaseConnect();
  if (!read.IsOk()) return read;
  const std::string order = DeployLogOrder(sortKey, reverse);
  cpNumberArray ids;
  {
    cpStringTable rows;
    const std::string where = BuildDeployLogFilter(search, target, device, user, group, start, end);
    read = DatabaseConnObj()->Select(rows, Table(), "id", where, order, 0, 0);
    if (!read.IsOk()) return read;
    for (uint32_t row = 0; row < rows.Height(); ++row) ids.Push(rows.toi(0, row));
  }
  if (batch == 0) batch = 1;
  for (uint32_t first = 0; first < ids.size(); first += batch) {
    std::string listed;
    for (uint32_t i = first; i < ids.size() && i - first < batch; ++i)
      listed += (i == first ? "" : ",") + std::to_string(ids.Get(i));
    cpStringTable rows;
    read = DatabaseConnObj()->Select(rows, Table(), LogFields(), "id IN (" + listed + ")", order, 0, 0);
    if (!read.IsOk()) return read;
    rows.IterateColumn(kLogColumnStart, TimestampToDate);
    rows.IterateColumn(kLogColumnFinish, TimestampToDate);
    if (!each(rows)) return ::Result::Failed("The deployment rows were not taken");
  }
  return ::Result::Ok();
}

::Result DeployLog::LoadTable(cpStringTable& out, const std::string& search, int target, unsigned count,
                              unsigned offset) {
  return LoadFilteredTable(out, search, target, -1, "", -1, 0, 0, "", false, count, offset, true);
}

// Sorted: report forms name a user by its position in this list, and the
// request that applies the choice must see the same order. The names are
// found one after another through the index by person, a step per name,
// instead of reading every row of the log.
::Result DeployLog::LoadUsers(cpStringTable& out) {
  ::Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  const std::string people =
      "(WITH RECURSIVE people(name) AS (SELECT min(mUser) FROM deploy_log WHERE mUser <> '' UNION ALL SELECT "
      "(SELECT min(mUser) FROM deploy_log WHERE mUser > name) FROM people WHERE name IS NOT NULL) SELECT name FROM "
      "people) AS people";
  return DatabaseConnObj()->Select(out, people, "name", "name IS NOT NULL", "name", 0, 0);
}

::Result DeployLog::LoadDump(cpBuffer& out, int target, unsigned n) {
  ::Result read = DatabaseConnect();
  cpStringTable rows;
  if (read.IsOk())
    read = DatabaseConnObj()->Select(rows, Table(), "mSessionDump", "mtarget=" + std::to_string(target),
                                     "mctime DESC, id DESC", 1, n);
  if (!read.IsOk()) return read;
  cpBuffer stored;
  if (rows.Height() == 0 || !DBConn::UnescapeData(stored, rows.Get(0, 0)).IsOk())
    return ::Result::NotFound("No transcript of deployment " + std::to_string(n) + " of interface " +
                              std::to_string(target));
  cpBuffer packed;
  DecryptField(packed, stored);
  return UnpackTranscript(out, packed);
}

void DeployLog::EscapeTable(cpStringTable& table) {
  for (uint32_t column : {kLogColumnUser, kLogColumnNote, kLogColumnResult, kLogColumnTargetName,
                          kLogColumnDeviceName, kLogColumnMessage, kLogColumnResultName})
    table.IterateColumn(column, cpsEscapeTextForHtml);
}
