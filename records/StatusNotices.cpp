#include "records/StatusNotices.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/InstallPaths.h"
#include "base/cpClient.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "records/LoginState.h"
#include "records/StatusSource.h"

namespace {

const double kStatusTimeout = 60.0;

bool ConnectStatus(cpClient& client) {
  std::string path = StatusSocketPath();
  if (client.ConnectToUnix(path)) return true;
  // A daemon that is restarting or busy answers a moment later. Without its
  // socket none is running, and one just starting reads again, once its
  // socket is open, every list changed while it read the lists, so the
  // pause would only slow the caller.
  struct stat socketFile;
  if (lstat(path.c_str(), &socketFile) != 0 && errno == ENOENT) return false;
  sleep(1);
  return client.ConnectToUnix(path);
}

void Deliver(cpStringArray& command) {
  Result delivered = StatusCommand(command);
  if (!delivered.IsOk()) cpDebug("status notice %s not delivered: %s", command.Get(0), delivered.Message().c_str());
}

// Builds and delivers one notice; the reply carries nothing the caller needs.
// Raised inside a caller's transaction (an owner's deletion, a new override),
// it waits for the outermost commit and goes with a rollback: a daemon told
// earlier reads the lists as they were and keeps them so, and one told of a
// change that was undone changes its copies of lists that were not.
void Notice(std::initializer_list<std::string> words) {
  cpStringArray command;
  for (const std::string& word : words) command.PushCopy(word);
  DBConn* conn = DatabaseConnObj();
  if (conn == nullptr || conn->Depth() == 0) {
    Deliver(command);
    return;
  }
  conn->AfterCommit([command]() mutable { Deliver(command); }, nullptr);
}

std::string Ids(const cpNumberArray& ids) {
  std::string joined;
  ids.Join(joined, ",");
  return joined;
}

}  // namespace

std::string StatusSocketPath() { return LockDir() + "status.sock"; }

Result SendStatusCommand(cpStringArray& io) {
  cpClient client;
  client.SetTimeout(kStatusTimeout);
  if (!ConnectStatus(client)) return Result::Failed("The status daemon does not answer at " + StatusSocketPath());
  client.DoubleWrite(io);
  io.clear();
  if (client.DoubleRead(io)) return Result::Ok();
  return Result::Failed("The status daemon's reply could not be read");
}

Result StatusCommand(cpStringArray& io) { return CurrentStatusSource().Command(io); }

void ACLSaved(int listId) { Notice({"aclsaved", std::to_string(listId)}); }

void ACLRolledBack(int listId) { Notice({"aclrolledback", GetCurrentLoginName(), std::to_string(listId)}); }

void CacheACLWasDeleted(int listId) { Notice({"deleteacl", GetCurrentLoginName(), std::to_string(listId)}); }

void UncacheACL(int listId, const std::string& cause) {
  if (cause.empty()) {
    Notice({"uncacheacl", std::to_string(listId)});
  } else {
    Notice({"uncacheacl", std::to_string(listId), cause});
  }
}

double InterfaceListTime(cpStringTable& needApproval, int listId) {
  cpStringArray io;
  io.PushCopy("listtime");
  io.PushCopy(std::to_string(listId));
  if (!StatusCommand(io).IsOk() || io.size() < 2) return 0.0;
  needApproval.FromCSV(io.Get(1), true);
  return atof(io.Get(0));
}

void CacheApproveACL(int listId) { Notice({"approveacl", std::to_string(listId)}); }

void CacheOverrideMod(const cpNumberArray& listIds) { Notice({"newoverride", GetCurrentLoginName(), Ids(listIds)}); }

void DeviceListIncludeRequest(int deviceListId, const cpNumberArray& listIds) {
  Notice({"devicelistmod", GetCurrentLoginName(), std::to_string(deviceListId), Ids(listIds)});
}
