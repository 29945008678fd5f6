#ifndef VANTREL_RECORDS_STATUSNOTICES_H
#define VANTREL_RECORDS_STATUSNOTICES_H

#include <string>

#include "base/Result.h"

class cpNumberArray;
class cpStringArray;
class cpStringTable;

// Notices that keep the status daemon's list cache in step with the database.
// Each is one request over the daemon's socket (inside the daemon, a call of
// its handler); a daemon that does not listen simply misses the notice, and
// the caller is never told.

// The daemon's socket: LockDir() followed by "status.sock".
std::string StatusSocketPath();

// One round trip: io holds the command on entry and the reply after success.
// A refused connection is tried once more a second later.
Result SendStatusCommand(cpStringArray& io);

// The process role. The status daemon's server (built by the status layer)
// registers itself just before its socket loop starts and clears the pointer
// when the loop has returned; every child the daemon forks gives the role up
// first thing with SetStatusChild, since it no longer shares the daemon's
// memory. So the pointer is set only in the daemon's own process.
class StatusServer;
extern StatusServer* gStatusServer;
[[nodiscard]] bool IsCacheDaemon();
void SetStatusChild();

// Inside the daemon a status command reaches the server's own handler instead
// of the socket: io holds the command on entry and the reply after success.
// The daemon installs it before it registers; without one, notices raised
// inside the daemon are dropped rather than sent to its own, busy socket.
typedef Result (*StatusCommandHandler)(cpStringArray& io);
void SetStatusCommandHandler(StatusCommandHandler handler);

// Inside the daemon, stored lists are looked up in its cache: the source
// answers the cached copy of a list (loading it when missing), or null. The
// daemon installs it; elsewhere, and without one, CachedList answers null.
class AppList;
typedef AppList* (*CachedListSource)(int listId);
void SetCachedListSource(CachedListSource source);
AppList* CachedList(int listId);

// The one route of every status call: the handler inside the daemon, the
// socket everywhere else.
Result StatusCommand(cpStringArray& io);

void ACLSaved(int listId);
void ACLRolledBack(int listId);
void CacheACLWasDeleted(int listId);
void CacheApproveACL(int listId);
// Makes the daemon drop its cached copy and state of the list.
void UncacheACL(int listId, const std::string& cause = "");
// The newest change time of the list and every list it depends on, with the
// (id, name) rows of those awaiting approval in needApproval. When the daemon
// cannot be asked: 0.0 and the table untouched.
double InterfaceListTime(cpStringTable& needApproval, int listId);
void CacheOverrideMod(const cpNumberArray& listIds);
void DeviceListIncludeRequest(int deviceListId, const cpNumberArray& listIds);

#endif
