#include "graphics/GraphicalClient.h"

#include <unistd.h>

#include <cstring>
#include <initializer_list>

#include "base/cpBuffer.h"
#include "base/cpClient.h"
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

const char* const kToolTitles[] = {"Zoom In", "Zoom Out", "Pan", "Move Item", "Connect Items", "Disconnect Items",
                                   "Information", "Entry List"};

}  // namespace

bool GraphicalRequest(cpBuffer& out, cpStringArray& reply, const cpStringArray& request) {
  cpClient client;
  client.SetTimeout(kTimeout);
  client.SetMaxFrameLength(GraphicalFrameLimit());
  if (!client.ConnectToUnix(GraphicalSocketPath())) {
    sleep(1);
    if (!client.ConnectToUnix(GraphicalSocketPath())) return false;
  }
  (void)client.DoubleWrite(request);  // a failed write shows as a failed read
  if (!client.DoubleRead(reply)) return false;
  return client.DoubleRead(out);
}

bool GraphicalViewportImage(cpBuffer& out) { return ImageRequest(out, {"viewimage"}); }
bool GraphicalPanToolImage(cpBuffer& out) { return ImageRequest(out, {"pantool"}); }
bool GraphicalToolImage(cpBuffer& out, int tool) { return ImageRequest(out, {"tool", std::to_string(tool)}); }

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

void GraphicalViewportClick(bool& changed, std::string& html, int x, int y) {
  const cpStringArray reply = Ask({"vpclick", std::to_string(x), std::to_string(y)});
  changed = reply.size() > 0 && reply.toi(0) != 0;
  if (reply.size() > 0) html = reply.SafeGet(1);
}

int GetGraphicalPushToolButton() { return Ask({"pushtool"}).toi(0); }
int GraphicalPushToolButton(int tool) { return Ask({"pushtool", std::to_string(tool)}).toi(0); }

void SetAccessFilter(const std::string& filter) { Ask({"setaccess", filter}); }
std::string GetAccessFilter() { return Ask({"setaccess"}).SafeGet(0); }
void SetServiceFilter(const std::string& filter) { Ask({"setservice", filter}); }
std::string GetServiceFilter() { return Ask({"setservice"}).SafeGet(0); }

void TabularViewSubmit() {
  const cpBuffer& raw = gCgiPost.GetRawPostData();
  const char* bytes = reinterpret_cast<const char*>(raw.data());
  const size_t length = raw.length() ? strnlen(bytes, raw.length()) : 0;
  Ask({"tabviewsubmit", std::string(bytes ? bytes : "", length)});
}

std::string GraphicalDataDump() {
  bool ok = false;
  const cpStringArray reply = Ask({"dump"}, &ok);
  if (!ok) return "Error";
  std::string joined;
  for (uint32_t i = 0; i < reply.size(); ++i) joined += reply.Get(i);
  return joined;
}

std::string GraphicalToolImageTitle(int tool) {
  return tool >= 0 && tool < static_cast<int>(sizeof kToolTitles / sizeof *kToolTitles) ? kToolTitles[tool] : "";
}
