#ifndef VANTREL_RECORDS_STATUSNOTICES_H
#define VANTREL_RECORDS_STATUSNOTICES_H

#include <string>

class cpNumberArray;
class cpStringArray;

// Notices that keep the status daemon's list cache in step with the database.
// Each is one request over the daemon's socket; a daemon that does not listen
// simply misses the notice, and the caller is never told.

// The daemon's socket: LockDir() followed by "status.sock".
std::string StatusSocketPath();

// One round trip: io holds the command on entry and the reply after true. A
// refused connection is tried once more a second later.
bool SendStatusCommand(cpStringArray& io);

// Inside the status daemon the notices reach its own handler instead of the
// socket; the daemon installs it at start.
typedef void (*StatusNoticeHandler)(const cpStringArray& command);
void SetStatusNoticeHandler(StatusNoticeHandler handler);
bool InCacheDaemon();

void ACLSaved(int listId);
void ACLRolledBack(int listId);
void CacheACLWasDeleted(int listId);
void CacheApproveACL(int listId);
void CacheOverrideMod(const cpNumberArray& listIds);
void DeviceListIncludeRequest(int deviceListId, const cpNumberArray& listIds);

#endif
