#ifndef VANTREL_RECORDS_STATUSNOTICES_H
#define VANTREL_RECORDS_STATUSNOTICES_H

#include <string>

#include "base/Result.h"

class cpNumberArray;
class cpStringArray;
class cpStringTable;

// Notices that keep the status daemon's list cache in step with the database.
// Each is one request over the daemon's socket (inside the daemon, a call of
// its server); a daemon that does not listen simply misses the notice, and
// the caller is never told.

// The daemon's socket: LockDir() followed by "status.sock".
std::string StatusSocketPath();

// One round trip: io holds the command on entry and the reply after success.
// A refused connection is tried once more a second later.
Result SendStatusCommand(cpStringArray& io);

// The one route of every status call: the process's status source
// (records/StatusSource.h), the socket unless the daemon installed its own.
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
