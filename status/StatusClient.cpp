/*
 * Hands a front end's page request to the status daemon over its Unix socket, and wraps the
 * daemon's smaller commands in plain functions. A forwarded page goes out as command, environment
 * and posted body, and the single frame that comes back is copied to standard output. The small
 * calls put a command word and its arguments in a string array that the reply then replaces, so
 * the order of the strings must match what the daemon's handlers read by position. Calls that only
 * notify log a failed delivery and carry on.
 */
#include "status/StatusClient.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "base/cpBuffer.h"
#include "base/cpClient.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "records/AppList.h"
#include "records/LoginState.h"
#include "records/StatusNotices.h"
#include "records/StatusSource.h"
#include "status/StatusFrames.h"
#include "web/CgiPage.h"
#include "web/Request.h"

extern char** environ;

namespace {

const double kCommandTimeout = 60.0;
const double kPageTimeout = 120.0;
// How long a page waits for room in the daemon's full queue of connections
// before it is answered busy: the daemon answers a burst it cannot take at
// once, so a full queue means it is far behind.
const double kPageConnectWait = 0.5;
const char kDaemonBusy[] = "The status daemon has more requests than it can take at once; ask again in a moment.\n";
const char kDaemonStopped[] =
    "The status daemon stopped while it served this request, so whether it was carried out is not known: open the "
    "page again to see what is stored.\n";

cpStringArray Command(std::initializer_list<std::string> words) {
  cpStringArray command;
  for (const std::string& word : words) command.PushCopy(word);
  return command;
}

std::string Ids(const cpNumberArray& ids) {
  std::string joined;
  ids.Join(joined, ",");
  return joined;
}

// A call without an answer for its caller: a daemon that misses it is no
// failure here.
void Delivered(const Result& delivered, const cpStringArray& command) {
  if (!delivered.IsOk()) cpDebug("status notice %s not delivered: %s", command.Get(0), delivered.Message().c_str());
}

// Takes its own copy because StatusCommand uses the same array for the request and the reply.
void Notice(cpStringArray command) { Delivered(StatusCommand(command), command); }

void FrontEndNotice(cpStringArray command) { Delivered(CurrentStatusSource().FrontEndCommand(command), command); }

// An empty body still adds its four length bytes, so a request without posted data keeps its third
// frame, which the daemon waits for. A 5-byte body adds 9 bytes.
bool AppendFrame(cpBuffer& out, const cpBuffer& body) {
  unsigned char word[4];
  cpBuffer::Write32(word, body.length());
  return out.append(word, sizeof word) && out.append(body);
}

// "503 Service Unavailable" with the line, in the caller's own form.
void WriteUnavailable(const PageForwarding& forwarding, const char* line) {
  if (forwarding.busy != nullptr) {
    forwarding.busy(line);
  } else {
    CgiPage::PrintHttpHeader("text/plain", "Status: 503 Service Unavailable\n");
    fputs(line, stdout);
  }
  fflush(stdout);
}

void WriteBusyAnswer(const PageForwarding& forwarding) {
  cpWarning("forwarded page %s: the status daemon is too busy to take it", GetCurrentLoginName());
  WriteUnavailable(forwarding, kDaemonBusy);
}

// The page back from the daemon; false when the exchange broke.
bool ReadForwardedPage(cpClient& client, const PageForwarding& forwarding) {
  // The wait now covers the rendering of a page, so 120 replaces the 60 set for handing the
  // request over.
  client.SetTimeout(kPageTimeout);
  client.SetMaxFrameLength(StatusFrameLimit());
  cpBuffer page;
  if (!client.DoubleRead(page)) return false;
  // A busy answer is a completed exchange: the 503 has been written, so the caller gets true and
  // must not print more.
  if (IsBusyAnswer(page)) {
    WriteBusyAnswer(forwarding);
    return true;
  }
  fwrite(page.data(), 1, page.length(), stdout);
  fflush(stdout);
  return true;
}

// The daemon reads these strings by position, with the declared changes fifth. The token is
// therefore sent even when empty, and the changes are left off when there are none to declare.
cpStringArray PageCommand(const PageForwarding& forwarding) {
  cpStringArray command = Command({"page", GetCurrentLoginName(), GetCurrentSession(), GetCurrentCSRFToken()});
  if (!forwarding.changes.empty()) command.PushCopy(forwarding.changes);
  return command;
}

}  // namespace

uint32_t StatusFrameLimit() {
  const unsigned long limit =
      gConfig.GetConfigValue("StatusMaxFrameLength", static_cast<unsigned long>(kDefaultMaxFrameLength));
  // Without the cap a larger setting would wrap in the cast: 4294967296 would become a limit of 0.
  return limit > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(limit);
}

bool WritePageRequest(cpClient& client, const cpStringArray& command, const cpStringArray& environment,
                      const cpBuffer& post) {
  cpBuffer packedCommand, packedEnvironment, request;
  // Packing and framing come before the write, so a failure in them sends nothing.
  return command.Pack(packedCommand) && environment.Pack(packedEnvironment) &&
         AppendFrame(request, packedCommand) && AppendFrame(request, packedEnvironment) &&
         AppendFrame(request, post) && client.Write(request);
}

bool CacheMode(const Request& request, const PageForwarding& forwarding) {
  // A page already running for the daemon must render here; forwarding it again would send it
  // round in a circle.
  if (request.Forwarded()) return false;
  cpClient client;
  client.SetTimeout(kCommandTimeout);
  client.SetConnectTimeout(kPageConnectWait);
  if (!client.ConnectToUnix(StatusSocketPath())) {
    // A full queue means a daemon is there but behind, so the client is told to ask again. Any
    // other failure to connect lets the page render in this process.
    if (!client.ServerFull()) return false;
    WriteBusyAnswer(forwarding);
    return true;
  }
  // The session's CSRF token travels along, so that the forms of the page
  // carry it as they would from this process.
  cpStringArray environment;
  environment.PushCopy(const_cast<const char**>(environ));
  // The daemon runs a page only once its third frame has arrived, so a request cut short here has
  // not been carried out and can still be rendered locally.
  if (!WritePageRequest(client, PageCommand(forwarding), environment, request.Post().GetRawPostData())) return false;
  if (ReadForwardedPage(client, forwarding)) return true;
  // The request was handed over and may have been carried out: the caller
  // is told so, not given an empty answer the web server turns into an error.
  cpWarning("forwarded page %s: the status daemon did not answer", GetCurrentLoginName());
  // ReadForwardedPage fails only before it has printed anything, so this answer is the first
  // output.
  WriteUnavailable(forwarding, kDaemonStopped);
  return true;
}

Result LoadCacheNormal(int listId, AppList*& list) { return CurrentStatusSource().LoadList(listId, list); }

std::string WorkingCopyLoss(int listId, uint64_t copyStamp) {
  return CurrentStatusSource().WorkingCopyLoss(listId, copyStamp);
}

AppList* CachedListOrNull(int listId) {
  AppList* list = nullptr;
  (void)LoadCacheNormal(listId, list);
  return list;
}

cpNumberArray* CacheLoadSelection(const std::string& login, const std::string& session, int listId) {
  return CurrentStatusSource().Selection(login, session, listId);
}

bool LoadSelection(cpNumberArray& out, const std::string& login, const std::string& session, int listId) {
  cpStringArray io = Command({"selection", login, session, std::to_string(listId)});
  // The reply takes the place of the command in io, its first string being the joined ids, such as
  // "4,7". Until that has arrived, out keeps its old content.
  if (!StatusCommand(io).IsOk() || io.empty()) return false;
  out.clear();
  return out.AddSplit(io.Get(0), ",");
}

void DropSessionSelection(const std::string& login, const std::string& session) {
  Notice(Command({"deleteselection", login, session}));
}

void CacheACLEntryExpired(int listId) { Notice(Command({"entryexpired", std::to_string(listId)})); }

// Ids 3 and 8 travel as the one string "3,8"; for each id the daemon queues an automatic change
// and drops its cached working copy.
void CacheGroupMembershipMod(const cpNumberArray& listIds) {
  FrontEndNotice(Command({"groupmembershipmod", GetCurrentLoginName(), Ids(listIds)}));
}

void DirtyLists(cpNumberArray& out) {
  cpStringArray io = Command({"dirtylist"});
  // A full answer is the joined ids followed by "ok". A lone string, such as "unrecognized
  // command", must not be split as ids.
  if (CurrentStatusSource().FrontEndCommand(io).IsOk() && io.size() >= 2) out.AddSplit(io.Get(0), ",");
}

void SetTreeState(cpStringArray& nodes) {
  cpStringArray io = Command({"settreestate", GetCurrentLoginName(), GetCurrentSession()});
  // The nodes follow the three fixed strings, where the daemon starts reading them. An empty array
  // still marks the state as set, so GetTreeState then returns true with no nodes.
  io.PushCopy(nodes);
  FrontEndNotice(io);
}

void ModTreeState(const std::string& node, bool open) {
  FrontEndNotice(Command({"modtreestate", GetCurrentLoginName(), GetCurrentSession(), node, open ? "1" : "0"}));
}

bool GetTreeState(cpStringArray& out) {
  out.clear();
  cpStringArray io = Command({"gettreestate", GetCurrentLoginName(), GetCurrentSession()});
  // This reply ends with a flag instead of "ok": "a", "b", "1" gives the nodes a and b, while a
  // last string of "0" means no state was stored for the session.
  if (CurrentStatusSource().FrontEndCommand(io).IsOk() && !io.empty() && atoi(io.back()) != 0) {
    io.pop_back();
    out = io;
    return true;
  }
  out.clear();
  return false;
}
