/*
 * Turns each call of the page into a list of words, a command followed by its arguments, and sends
 * it to the daemon over a new Unix socket connection. Exchange does this for all of them and reads
 * back two frames, the reply array and then the picture. Ask serves callers that want only the
 * array, ImageRequest those that want only the picture. No state is kept here between calls, so
 * the current tool, the filters and the scene are asked for each time.
 */
#include "graphics/GraphicalClient.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "base/cpBuffer.h"
#include "base/cpClient.h"
#include "base/cpConfig.h"
#include "base/cpStringArray.h"
#include "graphics/GraphicalServer.h"
#include "web/CgiPost.h"

namespace {

const double kTimeout = 60.0;

cpStringArray Words(std::initializer_list<std::string> words) {
  cpStringArray array;
  for (const std::string& word : words) array.PushCopy(word);
  return array;
}

// The reply array of one request whose picture is of no interest.
cpStringArray Ask(std::initializer_list<std::string> words, bool* ok = nullptr) {
  cpBuffer out;
  cpStringArray reply;
  const bool answered = GraphicalRequest(out, reply, Words(words));
  if (ok != nullptr) *ok = answered;
  return reply;
}

bool ImageRequest(cpBuffer& out, std::initializer_list<std::string> words) {
  cpStringArray reply;
  return GraphicalRequest(out, reply, Words(words));
}

// No socket, or one nobody listens on, means no daemon; the supervisor runs
// it when the view is switched on at its start. The page is read by people
// who need the command, not the socket's place.
std::string NotReachedReason(int error) {
  if (error == ENOENT || error == ECONNREFUSED) return kGraphicalNotRunning;
  return std::string("The graphical view's daemon cannot be reached: ") + strerror(error);
}

// One exchange; on failure why says what went wrong, in words for the page.
bool Exchange(cpBuffer& out, cpStringArray& reply, const cpStringArray& request, std::string& why) {
  cpClient client;
  client.SetTimeout(kTimeout);
  client.SetMaxFrameLength(GraphicalFrameLimit());
  if (!client.ConnectToUnix(GraphicalSocketPath())) {
    // Gives a daemon that is just starting a second to open its socket; the calling page waits
    // that long.
    sleep(1);
    if (!client.ConnectToUnix(GraphicalSocketPath())) {
      // errno has to be read straight after the failed connect, before another call can change it.
      why = NotReachedReason(errno);
      return false;
    }
  }
  (void)client.DoubleWrite(request);  // a failed write shows as a failed read
  // The order is fixed: the reply array comes first, the picture second. The picture frame is read
  // even for commands whose caller ignores it.
  if (!client.DoubleRead(reply) || !client.DoubleRead(out)) {
    why = "The graphical daemon did not answer";
    return false;
  }
  return true;
}

// Indexed by tool number, from 0 for Zoom In to 7 for Entry List, so the order matters.
const char* const kToolTitles[] = {"Zoom In", "Zoom Out", "Pan", "Move Item", "Connect Items", "Disconnect Items",
                                   "Information", "Entry List"};

}  // namespace

const char kGraphicalSwitchedOff[] = "The graphical view is switched off";
const char kGraphicalNotRunning[] =
    "The graphical view's daemon is not running: start it with `vantrel daemon restart`";

bool GraphicalRequest(cpBuffer& out, cpStringArray& reply, const cpStringArray& request) {
  std::string why;
  return Exchange(out, reply, request, why);
}

bool GraphicalSwitchedOn() { return gConfig.GetConfigBoolValue("daemon-graphical", false); }

std::string GraphicalViewProblem() {
  if (!GraphicalSwitchedOn()) return kGraphicalSwitchedOff;
  cpBuffer out;
  cpStringArray reply;
  std::string why;
  // A full dump request serves as the probe: its content is dropped, and only whether both frames
  // arrived counts. The switch is tested first, so a view that is off costs no connection attempt
  // or retry.
  return Exchange(out, reply, Words({"dump"}), why) ? std::string() : why;
}

std::string GraphicalPicture(cpBuffer& out, GraphicalPictureKind kind, int tool) {
  if (!GraphicalSwitchedOn()) return kGraphicalSwitchedOff;
  // Indexed by GraphicalPictureKind, so the order must follow that enum. Only the tool kind takes
  // an argument: tool 3 is sent as "tool", "3".
  static const char* const kCommands[] = {"viewimage", "pantool", "tool"};
  cpStringArray request = Words({kCommands[kind]});
  if (kind == kPictureTool) request.PushCopy(std::to_string(tool));
  cpStringArray reply;
  std::string why;
  if (!Exchange(out, reply, request, why)) return why;
  return out.length() == 0 ? "The graphical daemon sent an empty picture" : std::string();
}

bool GraphicalViewportImage(cpBuffer& out) { return ImageRequest(out, {"viewimage"}); }
bool GraphicalPanToolImage(cpBuffer& out) { return ImageRequest(out, {"pantool"}); }
bool GraphicalToolImage(cpBuffer& out, int tool) { return ImageRequest(out, {"tool", std::to_string(tool)}); }

// Success is an empty reply array from an exchange that worked. Testing the array alone would take
// an unreachable daemon for success, hence ok. GraphicalSave and TabularViewSubmit follow the same
// rule.
bool GraphicalReload() {
  bool ok = false;
  const cpStringArray reply = Ask({"reload"}, &ok);
  return ok && reply.empty();
}

bool GraphicalSave() {
  bool ok = false;
  const cpStringArray reply = Ask({"save"}, &ok);
  return ok && reply.empty();
}

void GraphicalPanToolClick(bool& changed, int x, int y) {
  const cpStringArray reply = Ask({"ptclick", std::to_string(x), std::to_string(y)});
  changed = reply.size() > 0 && reply.toi(0) != 0;
}

ViewportClick GraphicalViewportClick(int x, int y) {
  const cpStringArray reply = Ask({"vpclick", std::to_string(x), std::to_string(y)});
  ViewportClick click;
  click.changed = reply.size() > 0 && reply.toi(0) != 0;
  // Word 0 says whether the view changed, word 1 is "1" if an Entry List follows, and its rows
  // start at word 2. Listed stays false when the rows cannot be read.
  click.listed = std::string(reply.SafeGet(1)) == "1" && ReadEntryList(click.entryList, reply, 2);
  return click;
}

// The command without an argument asks for the current tool; with one it sets it. The filter calls
// below use their commands in the same two ways.
int GetGraphicalPushToolButton() { return Ask({"pushtool"}).toi(0); }
int GraphicalPushToolButton(int tool) { return Ask({"pushtool", std::to_string(tool)}).toi(0); }

void SetAccessFilter(const std::string& filter) { Ask({"setaccess", filter}); }
std::string GetAccessFilter() { return Ask({"setaccess"}).SafeGet(0); }
void SetServiceFilter(const std::string& filter) { Ask({"setservice", filter}); }
std::string GetServiceFilter() { return Ask({"setservice"}).SafeGet(0); }

bool TabularViewSubmit() {
  const cpBuffer& raw = gCgiPost.GetRawPostData();
  const char* bytes = reinterpret_cast<const char*>(raw.data());
  // The body is a byte buffer with a length, so the search for a terminator is bounded by it. The
  // text ends at the first zero byte or at the full length; an empty body is sent as an empty
  // word.
  const size_t length = raw.length() ? strnlen(bytes, raw.length()) : 0;
  bool ok = false;
  const cpStringArray reply = Ask({"tabviewsubmit", std::string(bytes ? bytes : "", length)}, &ok);
  return ok && reply.empty();
}

std::string GraphicalDataDump() {
  bool ok = false;
  const cpStringArray reply = Ask({"dump"}, &ok);
  if (!ok) return "Error";
  std::string joined;
  // The parts are joined with nothing between them, so any line breaks must be in the parts
  // themselves.
  for (uint32_t i = 0; i < reply.size(); ++i) joined += reply.Get(i);
  return joined;
}

std::string GraphicalToolImageTitle(int tool) {
  // The bound comes from the table's size, so a title added there is accepted here; tool 8 gives
  // the empty text today.
  return tool >= 0 && tool < static_cast<int>(sizeof kToolTitles / sizeof *kToolTitles) ? kToolTitles[tool] : "";
}
