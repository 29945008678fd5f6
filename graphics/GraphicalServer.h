#ifndef VANTREL_GRAPHICS_GRAPHICALSERVER_H
#define VANTREL_GRAPHICS_GRAPHICALSERVER_H

#include <cstdint>
#include <string>
#include <vector>

#include "base/cpAsyncServer.h"
#include "base/cpBuffer.h"
#include "base/cpStringArray.h"
#include "graphics/GraphicalEngine.h"

// The graphical daemon's socket: the lock folder's "graphical.sock".
std::string GraphicalSocketPath();
// The longest message either end of that socket accepts (the configuration
// key GraphicalMaxFrameLength).
uint32_t GraphicalFrameLimit();

// One flow of the Entry List as the daemon hands it over: the page draws
// the table and its form, whose fields carry the flow's id.
struct EntryListRow {
  std::string id;
  std::string access;  // as the flow holds it: "Permit" or "Deny"
  int proto = 0;       // 6 TCP, 17 UDP
  std::string source, destination, service;
  int priority = 0;

  bool operator==(const EntryListRow& other) const;
};

// The rows on the socket: appended to a reply as seven texts each, and read
// back from the reply's item from on; false for a reply cut short.
void PushEntryList(cpStringArray& reply, const std::vector<EntryListRow>& rows);
bool ReadEntryList(std::vector<EntryListRow>& rows, const cpStringArray& reply, uint32_t from);

// The graphical daemon: one scene for every user, one command per connection.
// The socket is 0660 and admits root, the daemon's own account and the
// web-server account (the CGI side of the graphical page).
class GraphicalServer : public cpAsyncServer, public GraphicalEngine {
 public:
  // Starts with an empty scene: every request but "reload" first loads the
  // stored scene when it changed since it was loaded (or never was), unless
  // edits not yet saved are held.
  GraphicalServer();
  ~GraphicalServer() override {}

  bool InitConnection(cpConnectionManager& connection) override;
  bool UpdateConnection(cpConnectionManager& connection, long now) override;
  void DestroyConnection(cpConnectionManager& connection) override;
  bool InterfaceHook() override { return true; }

  bool ProcessCommand(cpConnectionManager& connection);
  // Runs one command of the table; false when the request lacks a required
  // argument and is closed without a reply.
  bool Execute(const cpStringArray& request, cpStringArray& reply, cpBuffer& picture);
  // The Entry List of the selected icon's flows, or of every flow; routes
  // are never listed.
  std::vector<EntryListRow> EntryList() const;
  // Applies a posted Entry List form (in gCgiPost) to the flows.
  void HandleTabularSubmit();
  // Loads the stored scene; a failed load keeps the scene as it was.
  bool ReloadScene();
  // Loads the stored scene when it changed, as every request does first.
  void RefreshScene();
  bool HasUnsavedEdits() const { return mUnsavedEdits; }

 private:
  void EncodeViewport(cpBuffer& picture);
  // What a save stores of the scene (every icon's place, every flow), as a
  // text that changes with any of them: a command that leaves it as it was
  // edited nothing.
  std::string EditableState() const;
  // Edits held over changes made elsewhere were drawn on the networks,
  // devices and services as they were loaded. Before they are stored they are
  // laid over those tables as they are now, as a reload would show them: a
  // flow takes its ends' present addresses, and a flow whose end or service
  // is gone goes with it. False when the tables cannot be read.
  bool LayEditsOverStoredTables();
  // False when the posted Entry List (in gCgiPost) names a flow the scene
  // does not have: it was shown before the scene was loaded again.
  bool PostedFlowsExist() const;

  // The stored scene's change stamp when it was loaded or saved; empty
  // before the first load.
  std::string mSceneStamp;
  // The version of the stored list the scene was loaded as or last saved to;
  // a save over a newer one is refused.
  double mSceneVersion = 0;
  bool mUnsavedEdits = false;
};

struct GraphicalDaemonOptions {
  // A daemon started as root serves as the web-server account.
  bool switchToWebUser = true;
};

// The body of the supervisor's "graphical" child.
int GraphicalDaemon();
int RunGraphicalDaemon(const GraphicalDaemonOptions& options);

#endif
