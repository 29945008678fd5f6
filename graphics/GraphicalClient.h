#ifndef VANTREL_GRAPHICS_GRAPHICALCLIENT_H
#define VANTREL_GRAPHICS_GRAPHICALCLIENT_H

#include <string>
#include <vector>

#include "graphics/GraphicalServer.h"

class cpBuffer;
class cpStringArray;

// The graphical page's calls to the graphical daemon: one request over one
// connection each. Calls that answer numbers or texts turn a failure into 0,
// false or the empty text.

// One exchange: the request out, the reply array and the picture back. A
// daemon that cannot be reached is tried once more a second later.
bool GraphicalRequest(cpBuffer& out, cpStringArray& reply, const cpStringArray& request);

// The view is switched on by the configuration key daemon-graphical.
extern const char kGraphicalSwitchedOff[];
// What the page says when no daemon listens on the socket.
extern const char kGraphicalNotRunning[];
bool GraphicalSwitchedOn();
// Why the view cannot be shown now, in words for the page: the view is
// switched off, or the daemon's error; empty while the daemon answers.
std::string GraphicalViewProblem();

enum GraphicalPictureKind { kPictureViewport = 0, kPicturePanTool = 1, kPictureTool = 2 };
// One picture of the daemon (tool: the button's number) into out; answers
// why there is none (switched off, the daemon's error, an empty picture),
// or the empty text.
std::string GraphicalPicture(cpBuffer& out, GraphicalPictureKind kind, int tool);

bool GraphicalViewportImage(cpBuffer& out);
bool GraphicalPanToolImage(cpBuffer& out);
bool GraphicalToolImage(cpBuffer& out, int tool);
// True when the daemon reloaded the stored scene (saved it); a daemon that
// failed keeps its scene as it was.
bool GraphicalReload();
bool GraphicalSave();
void GraphicalPanToolClick(bool& changed, int x, int y);
// What a click on the view did: whether the view changed, and the Entry List
// when the click selected another icon with that tool. A daemon that does
// not answer changed nothing.
struct ViewportClick {
  bool changed = false;
  bool listed = false;
  std::vector<EntryListRow> entryList;
};
ViewportClick GraphicalViewportClick(int x, int y);
int GetGraphicalPushToolButton();
// Makes the tool current; answers the tool current before.
int GraphicalPushToolButton(int tool);
void SetAccessFilter(const std::string& filter);
std::string GetAccessFilter();
void SetServiceFilter(const std::string& filter);
std::string GetServiceFilter();
// Hands the raw POST body of this page request to the daemon's Entry List;
// false when it was not applied (it lists flows of a scene since loaded
// again, or the daemon did not answer).
bool TabularViewSubmit();
// "Error" when the daemon does not answer.
std::string GraphicalDataDump();
// The title of a tool button; the empty text outside 0..7.
std::string GraphicalToolImageTitle(int tool);

#endif
