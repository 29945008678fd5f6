#include <cstddef>
#include <cstdint>
#include <string>

#include "base/cpStringArray.h"
#include "fuzz/OfflineProgram.h"
#include "records/StatusSource.h"
#include "status/DaemonStatusSource.h"
#include "status/StatusServer.h"

// The status daemon takes commands from every web request: a command word and
// its strings (logins, sessions, list ids, id lists, tree nodes). Here each
// line of the input is one request and each tab parts its strings; a run of
// requests goes to one server, so that later ones meet what earlier ones
// left. Every request is answered, refused for too few strings, or taken as
// the start of a page, as the command table says, without reading outside
// its strings. No database answers here.
namespace {

cpStringArray Words(const std::string& line) {
  cpStringArray words;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    words.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return words;
    start = tab + 1;
  }
}

void Check(StatusServer& server, const cpStringArray& request) {
  cpStringArray reply;
  CommandOutcome outcome = server.Execute(request, reply, /*inProcess=*/false);
  const std::string word = request.Get(0);
  if (outcome == kCommandPage && (word != "page" || request.size() < 3)) __builtin_trap();
  if (outcome == kCommandRefused && !reply.empty()) __builtin_trap();
  if (outcome == kCommandAnswered && reply.empty() && word != "gettreestate" && word != "listtime") __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UseOfflineProgram();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  StatusServer server;
  DaemonStatusSource source(server);
  ScopedStatusSource installed(source);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    Check(server, Words(text.substr(start, end - start)));
    start = end + 1;
  }
  return 0;
}
