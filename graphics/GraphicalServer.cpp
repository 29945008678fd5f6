/*
 * Serves the scene to clients over a local socket, with one command per connection.
 * UpdateConnection hands the request to ProcessCommand, Execute runs it against the inherited
 * engine, and the client gets a list of texts followed by a picture, either of which may be empty.
 * Three members tie the scene to the database: mSceneStamp says which stored state was loaded,
 * mSceneVersion goes along with a save, and mUnsavedEdits keeps RefreshScene from replacing edits
 * that only memory holds. RunGraphicalDaemon sets the account and the login before it starts
 * serving.
 */
#include "graphics/GraphicalServer.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "acl/acltext.h"
#include "base/InstallPaths.h"
#include "base/WebUser.h"
#include "base/cpBase64.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpProcess.h"
#include "db/DBSession.h"
#include "graphics/GraphicalStorage.h"
#include "graphics/draw/cpImageFile.h"
#include "records/ListLookup.h"
#include "records/LoginState.h"
#include "web/CgiPost.h"

namespace {

const int kMaxConnections = 50;
const long kReplyDeadline = 60;
const int kResolution = 72;

// One connection's progress through its one command.
class GraphicalConnState {
 public:
  virtual ~GraphicalConnState() {}
  // Set once both parts of the reply were sent, so that a later update does not run the command
  // again.
  bool answered = false;
};

// The state is made by InitConnection and freed by DestroyConnection, which also sets the pointer
// to null.
GraphicalConnState* StateOf(cpConnectionManager& connection) {
  return static_cast<GraphicalConnState*>(connection.GetUserData());
}

bool EncodePNG(cpBuffer& picture, const cpRawImage& image) {
  return RawImageToPNGFileBuffer(picture, image, kResolution);
}

}  // namespace

std::string GraphicalSocketPath() { return LockDir() + "graphical.sock"; }

uint32_t GraphicalFrameLimit() {
  const unsigned long limit =
      gConfig.GetConfigValue("GraphicalMaxFrameLength", static_cast<unsigned long>(kDefaultMaxFrameLength));
  // Where long has 64 bits, a configured 4294967296 would turn into 0 in the cast; the limit
  // prevents that.
  return limit > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(limit);
}

// The daemon may start before the database answers or holds anything: the
// scene is loaded by the first request instead.
GraphicalServer::GraphicalServer() {}

// Compares the stored change stamp with that of the loaded scene and loads only on a difference.
// When the stamp cannot be read, the request is served from the scene at hand.
void GraphicalServer::RefreshScene() {
  std::string stamp;
  const Result read = LoadChangeStamp(stamp);
  if (!read.IsOk()) {
    cpWarning("graphical daemon: changes to the scene not looked for: %s", read.Message().c_str());
    return;
  }
  if (stamp == mSceneStamp) return;
  // Moves and connections not yet saved are kept; the next Save stores them
  // over the stored scene as it always has.
  if (mUnsavedEdits) return;
  // A failed load leaves mSceneStamp as it was, so the next request tries again.
  if (!ReloadScene()) cpWarning("graphical daemon: the stored scene could not be loaded");
}

std::string GraphicalServer::EditableState() const {
  std::vector<std::string> parts;
  for (uint32_t i = 0; i < IconCount(); ++i) {
    char place[64];
    // Nine digits are ample: one pixel at the deepest zoom is 1 / 11520 of the scene, about
    // 0.00009.
    snprintf(place, sizeof place, "@%.9g,%.9g", Icon(i)->GetX(), Icon(i)->GetY());
    parts.push_back(Icon(i)->UniqueID() + place);
  }
  for (uint32_t i = 0; i < LineCount(); ++i) {
    const GLineSprite* line = Line(i);
    parts.push_back(line->GetA()->UniqueID() + ">" + line->GetB()->UniqueID() + "," + line->GetService() + "," +
                    line->GetAccess() + "," + std::to_string(line->GetPriority()) + "," +
                    std::to_string(line->GetProto()));
  }
  // The drawing reorders the flows; their order is not what a save keeps.
  std::sort(parts.begin(), parts.end());
  std::string state;
  for (const std::string& part : parts) state += part + "\n";
  return state;
}

// The posted data alternates names and values, so only every second item is looked at. The rest of
// a name after its prefix is a flow's unique id: "EntPri42" needs a flow "42". Fields with other
// names are ignored.
bool GraphicalServer::PostedFlowsExist() const {
  const cpStringArray& items = gCgiPost.GetStringData();
  for (uint32_t i = 0; i < items.size(); i += 2) {
    const char* name = items.Get(i);
    for (const char* prefix : {"EntProto", "EntPri"}) {
      const size_t length = strlen(prefix);
      if (strncasecmp(name, prefix, length) != 0) continue;
      bool found = false;
      for (uint32_t line = 0; line < LineCount() && !found; ++line)
        found = Line(line)->UniqueID() == name + length;
      if (!found) return false;
      break;
    }
  }
  return true;
}

// Brings the tables up to date before a save without losing the user's edits. With an unchanged
// stamp there is nothing to do. mSceneStamp is left alone, so the request after the save still
// sees a difference and loads the scene in full.
bool GraphicalServer::LayEditsOverStoredTables() {
  std::string stamp;
  if (!LoadChangeStamp(stamp).IsOk()) return false;
  if (stamp == mSceneStamp) return true;
  // Loaded into locals first, so a failure leaves the scene and its edits untouched.
  cpStringTable networks, devices, services;
  if (!LoadGraphicalTables(networks, devices, services)) return false;
  Save();  // the edited flows as rule comments, the icons' places in the coordinates
  mNetworks = networks;
  mDevices = devices;
  mServices = services;
  // Must follow Save, since it frees the sprites and rebuilds them from what Save wrote. Flows
  // whose icon or service is gone from the new tables drop out here.
  Reload();
  return true;
}

// Loads everything into locals and replaces the scene only on success; unsaved edits are then
// gone. If the stamp cannot be read afterwards it is emptied, so that the next request finds a
// difference and loads again.
bool GraphicalServer::ReloadScene() {
  ACLList list;
  cpConfig coords;
  cpStringTable networks, devices, services;
  double version = 0;
  if (!LoadGraphicalData(list, coords, networks, devices, services, &version)) return false;
  mSceneVersion = version;
  mList = list;
  mCoords = coords;
  mNetworks = networks;
  mDevices = devices;
  mServices = services;
  Reload();
  // Read after the load, which makes the group's list on its first run.
  if (!LoadChangeStamp(mSceneStamp).IsOk()) mSceneStamp.clear();
  mUnsavedEdits = false;
  return true;
}

bool GraphicalServer::InitConnection(cpConnectionManager& connection) {
  connection.SetUserData(new GraphicalConnState);
  // The limit is set before the read is requested, so that it holds for the request itself.
  connection.SetMaxFrameLength(GraphicalFrameLimit());
  return connection.RequestDoubleRead(0);
}

bool GraphicalServer::UpdateConnection(cpConnectionManager& connection, long) {
  GraphicalConnState* state = StateOf(connection);
  if (state == nullptr || state->answered) return false;
  return ProcessCommand(connection);
}

// The database session does not outlast a connection; a changed scene is
// drawn now rather than while the next client waits.
void GraphicalServer::DestroyConnection(cpConnectionManager& connection) {
  DatabaseFinish();
  delete StateOf(connection);
  connection.SetUserData(nullptr);
  GenerateViewport();
}

// A request that could not be read is handed on as an empty one. When Execute refuses, nothing is
// sent; otherwise both parts go out in the same order, even when empty, so the client can count on
// two.
bool GraphicalServer::ProcessCommand(cpConnectionManager& connection) {
  cpStringArray request;
  if (!connection.GetDoubleReadData(request)) request.clear();
  cpStringArray reply;
  cpBuffer picture;
  if (!Execute(request, reply, picture)) return false;
  connection.Send(reply, kReplyDeadline);
  connection.Send(picture, kReplyDeadline);
  StateOf(connection)->answered = true;
  return true;
}

void GraphicalServer::EncodeViewport(cpBuffer& picture) {
  GenerateViewport();
  // At zoom 0 the world is exactly the 720 x 544 viewport and is encoded without a copy. Deeper
  // levels need the crop, at zoom 2 a quarter of the width and height.
  if (mZoomLevel == 0) {
    (void)EncodePNG(picture, *mWorld.GetImagePtr());
    return;
  }
  int left = 0, top = 0, width = 0, height = 0;
  GetVisibleViewportArea(left, top, width, height);
  cpRawImage visible;
  if (visible.Copy(*mWorld.GetImagePtr(), left, top, width, height)) (void)EncodePNG(picture, visible);
}

// Answers false only when a command lacks arguments it needs. A load or save that fails is
// reported as "failed" in the reply and still answers true, as does an unknown command, with an
// empty reply.
bool GraphicalServer::Execute(const cpStringArray& request, cpStringArray& reply, cpBuffer& picture) {
  const std::string command = request.SafeGet(0);
  const uint32_t count = request.size();
  // A reload reads the database anyway, so looking for changes first would load twice.
  if (command != "reload") RefreshScene();
  if (command == "dump") {
    reply.PushCopy("Dumping current state");
  } else if (command == "tool") {
    if (count < 2) return false;
    // Limited to the valid codes, so it can index both button arrays.
    const int tool = std::clamp(request.toi(1), 0, kToolCount - 1);
    const cpBuffer* button =
        tool == mTool ? mToolSelectedImages.GetBuffer(tool) : mToolImages.GetBuffer(tool);
    if (button != nullptr) picture = *button;
  } else if (command == "pantool") {
    GeneratePanTool();
    (void)EncodePNG(picture, *mPanTool.GetImagePtr());
  } else if (command == "viewimage") {
    EncodeViewport(picture);
  } else if (command == "reload") {
    // A failed load keeps the scene: rebuilding it from nothing would let the
    // next save erase the stored rules.
    if (!ReloadScene()) reply.PushCopy("failed");
  } else if (command == "save") {
    // Without edits the scene is saved as it stands. With edits the current tables come first, and
    // if they cannot be read nothing is stored and the edits stay.
    if (mUnsavedEdits && !LayEditsOverStoredTables()) {
      reply.PushCopy("failed");
      return true;
    }
    Save();
    // A list another writer stored since the scene was loaded is kept: the
    // user reloads to see it and makes the edits again.
    if (!SaveGraphicalData(mList, mCoords, &mSceneVersion)) {
      reply.PushCopy("failed");
    } else {
      // The next request loads what was saved with what others changed meanwhile.
      mUnsavedEdits = false;
    }
  } else if (command == "pushtool") {
    // Written before SetTool, so the reply names the tool that was current until now.
    reply.PushCopy(std::to_string(mTool));
    if (count >= 2) SetTool(request.toi(1));
  } else if (command == "vpclick") {
    if (count <= 2) return false;
    GImageSprite* before = mMoveSprite;
    const std::string state = EditableState();
    bool changed = false;
    HandleViewportClick(changed, request.toi(1), request.toi(2));
    // The changed flag will not do here, as it is also raised by zooming, panning and selecting,
    // which leave nothing to save. Counting those as edits would stop RefreshScene from loading
    // what others stored.
    if (EditableState() != state) mUnsavedEdits = true;
    reply.PushCopy(changed ? "1" : "0");
    // Then "1" and the Entry List when the click selected another icon with
    // that tool, or an empty text.
    const bool listed = mTool == kToolEntryList && mMoveSprite != before;
    reply.PushCopy(listed ? "1" : "");
    // A click on empty ground after an icon also counts as another selection; it is null then, and
    // the list holds the flows of the whole scene.
    if (listed) PushEntryList(reply, EntryList());
  } else if (command == "ptclick") {
    if (count <= 2) return false;
    bool changed = false;
    // Moves only the view, so there is no edit to look for.
    HandlePanToolClick(changed, request.toi(1), request.toi(2));
    reply.PushCopy(changed ? "1" : "0");
  } else if (command == "setaccess") {
    // Without an argument the command only reads the filter back.
    if (count >= 2) SetAccessFilter(request.Get(1));
    reply.PushCopy(mAccessFilter);
  } else if (command == "setservice") {
    if (count >= 2) SetServiceFilter(request.Get(1));
    reply.PushCopy(mServiceFilter);
  } else if (command == "tabviewsubmit") {
    if (count <= 1) return false;
    // Fills the global that both PostedFlowsExist and HandleTabularSubmit read, so it has to come
    // first.
    gCgiPost.ParseString(request.Get(1));
    // Rows of a scene since loaded again would be dropped unseen.
    if (!PostedFlowsExist()) {
      reply.PushCopy("failed");
      return true;
    }
    const std::string state = EditableState();
    HandleTabularSubmit();
    if (EditableState() != state) mUnsavedEdits = true;
  }
  return true;
}

namespace {

// Has to match the number of fields PushEntryList writes and the offsets 0 to 6 in ReadEntryList.
const uint32_t kEntryListFields = 7;

}  // namespace

bool EntryListRow::operator==(const EntryListRow& other) const {
  return id == other.id && access == other.access && proto == other.proto && source == other.source &&
         destination == other.destination && service == other.service && priority == other.priority;
}

// Appends the rows flat, with no separator or count; the reader finds them by the fixed number of
// fields.
void PushEntryList(cpStringArray& reply, const std::vector<EntryListRow>& rows) {
  for (const EntryListRow& row : rows) {
    for (const std::string& field : {row.id, row.access, std::to_string(row.proto), row.source, row.destination,
                                     row.service, std::to_string(row.priority)}) {
      reply.PushCopy(field);
    }
  }
}

// from skips the texts ahead of the rows. The reply to a viewport click has two of them, so with
// 16 texts and from 2 the other 14 make two rows. An incomplete row gives false and no rows, while
// nothing after from is a valid empty list.
bool ReadEntryList(std::vector<EntryListRow>& rows, const cpStringArray& reply, uint32_t from) {
  rows.clear();
  // The comparison comes first because the unsigned subtraction would wrap if from were past the
  // end.
  if (from > reply.size() || (reply.size() - from) % kEntryListFields != 0) return false;
  for (uint32_t at = from; at < reply.size(); at += kEntryListFields) {
    rows.push_back({reply.SafeGet(at), reply.SafeGet(at + 1), reply.toi(at + 2), reply.SafeGet(at + 3), reply.SafeGet(at + 4),
                    reply.SafeGet(at + 5), reply.toi(at + 6)});
  }
  return true;
}

// Lists the flows that start or end at the selected icon, or all flows when none is selected. The
// two filters play no part, and the order is whatever the last sort of mLines left.
std::vector<EntryListRow> GraphicalServer::EntryList() const {
  std::vector<EntryListRow> rows;
  for (uint32_t i = 0; i < LineCount(); ++i) {
    const GLineSprite* line = Line(i);
    if (line->IsRoute()) continue;
    if (mMoveSprite != nullptr && line->GetA() != mMoveSprite && line->GetB() != mMoveSprite) continue;
    rows.push_back({line->UniqueID(), line->GetAccess(), line->GetProto(), line->GetA()->GetName(),
                    line->GetB()->GetName(), line->GetName(), line->GetPriority()});
  }
  return rows;
}

// A field that is missing or empty leaves its flow's value alone, so a form may post only some
// rows. Routes are passed over because their rule comments store neither value.
void GraphicalServer::HandleTabularSubmit() {
  for (uint32_t i = 0; i < LineCount(); ++i) {
    GLineSprite* line = Line(i);
    if (line->IsRoute()) continue;
    const std::string proto = gCgiPost.GetItem("EntProto" + line->UniqueID(), std::string());
    const std::string priority = gCgiPost.GetItem("EntPri" + line->UniqueID(), std::string());
    // Text that is not a number reads as 0. For a numbered service, FlowEntries later treats a
    // protocol other than 17 as 6.
    if (!proto.empty()) line->SetProto(atoi(proto.c_str()));
    if (!priority.empty()) line->SetPriority(atoi(priority.c_str()));
  }
}

int GraphicalDaemon() { return RunGraphicalDaemon(GraphicalDaemonOptions()); }

int RunGraphicalDaemon(const GraphicalDaemonOptions& options) {
  PortProcTitle("vantrel daemon graphical");
  // Done before the server is made, so that the button images are read and the socket is opened
  // under the web account. Only root can switch; another account goes on as it is.
  if (options.switchToWebUser && IsRoot() && !SetWebUser()) {
    cpLogError("graphical daemon not started: cannot act as the account %s", WebUser().c_str());
    return 0;
  }
  GraphicalServer server;
  OverrideLogin("graphical");
  server.SetMaxFrameLength(GraphicalFrameLimit());
  // A missing account is only warned about, and the daemon still runs.
  if (!WebUser().empty() && !server.AllowPeerAccount(WebUser()))
    cpWarning("graphical daemon: no account %s to let in", WebUser().c_str());
  server.Run(GraphicalSocketPath(), kMaxConnections);
  return 0;
}
