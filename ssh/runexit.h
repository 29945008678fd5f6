#ifndef VANTREL_SSH_RUNEXIT_H
#define VANTREL_SSH_RUNEXIT_H

#include <functional>
#include <string>

// How a client run ends on an unrecoverable error, and where its prompts are
// answered. A run is one call of the client's entry routine; fatal and
// cleanup_exit leave it by an exception that the routine's entry catches, so
// every destructor between the failure and the entry runs.
namespace ssh {

// The run's password; every prompt is answered with it. Empty before any run.
extern char* gPassPhrase;

// A new copy of gPassPhrase, whatever the prompt and flags.
// Prompt flags: echo the answer as it is typed.
const int RP_ECHO = 0x0001;
char* read_passphrase(const char* prompt, int flags);
// No question is ever granted.
int ask_permission(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Logs at level FATAL and ends the run with 255.
[[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Ends the run with code. Outside a run it ends the process with code.
[[noreturn]] void cleanup_exit(int code);

// What carries a run's end to its entry; only RunClient catches it.
struct RunExit {
  int code;
  std::string message;  // the fatal text, empty for a plain cleanup_exit
};

struct RunOutcome {
  bool finished;        // body returned by itself
  int code;             // the exit code when it did not
  std::string message;  // the fatal text when it did not
};

// Runs body as one client run: fatal, cleanup_exit and the foundation's fatal
// error (cp::fatal, through SetFatalHandler) end it here.
RunOutcome RunClient(const std::function<void()>& body);

// The body of a forked child (a proxy command, the host-key signer): the
// child ends when body returns (with 1: body returns only when its exec
// failed) or ends through fatal, and never goes on with the parent's run.
[[noreturn]] void run_in_child(const std::function<void()>& body);

}  // namespace ssh

#endif
