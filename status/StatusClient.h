#ifndef VANTREL_STATUS_STATUSCLIENT_H
#define VANTREL_STATUS_STATUSCLIENT_H

#include <cstdint>
#include <string>

#include "base/Result.h"

class AppList;
class cpBuffer;
class cpClient;
class cpNumberArray;
class cpStringArray;
class Request;

// The status calls of this layer; the list notices live with the records
// (records/StatusNotices.h). Each goes through the process's status source
// (records/StatusSource.h): one command over the socket from a front end,
// the running server itself inside the daemon.

// The longest message either end of the status socket accepts (the
// configuration key StatusMaxFrameLength, default 8 MB).
uint32_t StatusFrameLimit();

// How a front end forwards its request to the daemon.
struct PageForwarding {
  // What the request may change in the daemon's lists: empty lets the daemon
  // judge by the request (a GET reads, a post changes the list its query
  // names); kPageReadsOnly ("read") for a posted request that only reads, or
  // the id of the one list it changes.
  std::string changes;
  // Writes the answer to a request the daemon is too busy to take: "503
  // Service Unavailable" with the line. Null writes it as plain text.
  void (*busy)(const char* line) = nullptr;
};

// Forwards the request to the daemon. True when the daemon took it over
// (its page has been written, the daemon was too busy and the busy answer has
// been written, or the exchange broke after the daemon accepted it): the page
// must return without writing anything. False for a request the daemon
// already runs and when no daemon listens: the page renders here.
bool CacheMode(const Request& request, const PageForwarding& forwarding = PageForwarding());
// A page request's three messages (the command, the environment and the
// posted body) in one write: written one by one, a length word and a text
// each, they woke the daemon up to six times a page.
bool WritePageRequest(cpClient& client, const cpStringArray& command, const cpStringArray& environment,
                      const cpBuffer& post);

// The list to edit, its pending automatic changes done first: the daemon's
// cached copy, owned by the cache. Outside the daemon a database copy that
// lives until the process ends; the reason when it cannot be loaded.
Result LoadCacheNormal(int listId, AppList*& list);
// Why the working copy of the list that a page changed (its copy stamp,
// AppList::CopyStamp) is no longer held: "<cause> at <time>", for a message
// that says so. Empty when nothing is known (outside the daemon).
std::string WorkingCopyLoss(int listId, uint64_t copyStamp);
// The same list, null when it cannot be loaded: for the list edits' lookup
// of the lists an edit refers to.
AppList* CachedListOrNull(int listId);
// The session's selection in the list, changed in place. Outside the daemon
// an empty array of its own, living until the process ends.
cpNumberArray* CacheLoadSelection(const std::string& login, const std::string& session, int listId);
// The selection as the daemon holds it; out is replaced only on an answer.
// Inside the daemon the server answers directly instead of waiting for a
// reply from its own busy socket.
bool LoadSelection(cpNumberArray& out, const std::string& login, const std::string& session, int listId);

void DropSessionSelection(const std::string& login, const std::string& session);
void CacheACLEntryExpired(int listId);

// A front end's calls about what its user sees; inside the daemon, whose own
// pages keep none of it, they do nothing.
void CacheGroupMembershipMod(const cpNumberArray& listIds);
// Appends the ids of the lists with unsaved edits.
void DirtyLists(cpNumberArray& out);
void SetTreeState(cpStringArray& nodes);
void ModTreeState(const std::string& node, bool open);
// The session's open tree nodes; false (out empty) when none were stored.
bool GetTreeState(cpStringArray& out);

#endif
