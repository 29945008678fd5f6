#include "ssh/runexit.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "base/cpSshFatal.h"
#include "ssh/log.h"
#include "ssh/xmalloc.h"

namespace ssh {

namespace {

char gEmptyPassPhrase[] = "";
int gRunDepth = 0;

[[noreturn]] void LeaveRun(int code, std::string message) {
  if (gRunDepth == 0) exit(code);
  throw RunExit{code, std::move(message)};
}

[[noreturn]] void FoundationFatal(const char* message) { fatal("%s", message); }

// Restores the foundation's handler and the run depth however the body ends.
class RunScope {
 public:
  RunScope() : mPrevious(cp::SetFatalHandler(FoundationFatal)) { ++gRunDepth; }
  ~RunScope() {
    --gRunDepth;
    cp::SetFatalHandler(mPrevious);
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  cp::FatalHandler mPrevious;
};

}  // namespace

char* gPassPhrase = gEmptyPassPhrase;

char* read_passphrase(const char*, int) { return xstrdup(gPassPhrase); }

int ask_permission(const char*, ...) { return 0; }

void fatal(const char* fmt, ...) {
  char message[1024];
  va_list args;
  va_start(args, fmt);
  vsnprintf(message, sizeof message, fmt, args);
  va_end(args);
  do_log(SYSLOG_LEVEL_FATAL, "%s", message);
  LeaveRun(255, message);
}

void cleanup_exit(int code) { LeaveRun(code, std::string()); }

RunOutcome RunClient(const std::function<void()>& body) {
  RunScope scope;
  try {
    body();
  } catch (RunExit& end) {
    return RunOutcome{false, end.code, std::move(end.message)};
  }
  return RunOutcome{true, 0, std::string()};
}

void run_in_child(const std::function<void()>& body) {
  RunOutcome outcome = RunClient(body);
  _exit(outcome.finished ? 1 : outcome.code);
}

}  // namespace ssh
