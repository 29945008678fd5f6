/*
 * Handles the life of a long-running process: its visible title, its move to the background, its
 * signals and its exit request. SetupProcTitle must run before PortProcTitle can overwrite the
 * argument strings in place. SetQuitFlag leaves a code and a flag that the main loop can poll
 * through TimeToQuit and GetExitCode. Once SetupSignalHandlingInMain has run, ended children are
 * reaped from the SIGCHLD handler.
 */
#include "base/cpProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern char** environ;

namespace {

char** gTitleArgv = nullptr;
char* gTitleEnd = nullptr;
char gTitle[256];
// This type can be written in a signal handler and read outside it without a torn value.
volatile sig_atomic_t gQuit = 0;
volatile sig_atomic_t gExitCode = 0;

// Gives the process an environment of its own, so the original strings can be
// overwritten by the title.
void CopyEnvironment(char** envp) {
  size_t count = 0;
  while (envp && envp[count]) ++count;
  char** copy = static_cast<char**>(malloc((count + 1) * sizeof(char*)));
  if (!copy) return;
  for (size_t i = 0; i < count; ++i) copy[i] = strdup(envp[i]);
  copy[count] = nullptr;
  environ = copy;
}

void ReapChildren(int) {
  // waitpid may change errno, and the interrupted code must still find its own value.
  int saved = errno;
  ClearZombies();
  errno = saved;
}

bool PutDevNullOnStandardDescriptors() {
  int null = open("/dev/null", O_RDWR);
  if (null < 0) return false;
  for (int fd = 0; fd <= 2; ++fd) {
    // If a standard descriptor was closed, open may have returned 0, 1 or 2 itself; that one is
    // already in place and must stay open.
    if (fd != null) dup2(null, fd);
  }
  if (null > 2) close(null);
  return true;
}

// The parent's side of a fork that detaches: only the child goes on.
bool ForkAndLeaveChild() {
  pid_t pid = fork();
  // _exit skips the exit handlers and stdio flushing, which would otherwise act on state the child
  // has copied.
  if (pid > 0) _exit(0);
  if (pid < 0) syslog(LOG_CRIT, "Unable to fork daemon process, error %d", errno);
  return pid == 0;
}

}  // namespace

void SetupProcTitle(int argc, char** argv, char** envp) {
  if (argc < 1 || !argv || !argv[0]) return;
  CopyEnvironment(envp);
  gTitleArgv = argv;
  gTitleEnd = argv[argc - 1] + strlen(argv[argc - 1]);
  for (size_t i = 0; envp && envp[i]; ++i) {
    // The writable area grows only over environment strings that follow without a gap: if the last
    // argument's NUL is at offset 102, the next string must start at 103.
    if (envp[i] == gTitleEnd + 1) gTitleEnd = envp[i] + strlen(envp[i]);
  }
}

const char* PortProcTitle(const char* format, ...) {
  memset(gTitle, 0, sizeof(gTitle));
  va_list args;
  va_start(args, format);
  vsnprintf(gTitle, sizeof(gTitle), format, args);
  va_end(args);
  if (!gTitleArgv) return gTitle;
  char* start = gTitleArgv[0];
  // With 20 bytes from start to gTitleEnd, room is 18, so at most 17 characters and a NUL are
  // written.
  long room = gTitleEnd - start - 2;
  if (room < 1) return gTitle;
  int written = snprintf(start, static_cast<size_t>(room), "%s", gTitle);
  // snprintf returns the length the whole title would need, so a cut title is counted as room - 1.
  // The rest is zeroed to leave no remains of a longer earlier title.
  char* after = start + (written < room ? written : room - 1) + 1;
  if (after < gTitleEnd) memset(after, 0, static_cast<size_t>(gTitleEnd - after));
  gTitleArgv[1] = nullptr;
  return gTitle;
}

// Forks twice and returns true only in the grandchild; a false return may come in the starting
// process or in the first child, depending on which step failed. Failures after the second fork
// are only logged.
bool DaemonInit() {
  if (!ForkAndLeaveChild()) return false;
  setsid();
  struct sigaction ignore;
  memset(&ignore, 0, sizeof(ignore));
  ignore.sa_handler = SIG_IGN;
  sigfillset(&ignore.sa_mask);
  // Set before the second fork, because the session leader's exit can raise SIGHUP and the
  // grandchild inherits the ignoring. A SIGHUP handler installed earlier is replaced.
  if (sigaction(SIGHUP, &ignore, nullptr) != 0) {
    syslog(LOG_CRIT, "Unable to set SIGHUP ignore to safely fork child process");
    return false;
  }
  // The grandchild is no session leader, so it can never get a controlling terminal.
  if (!ForkAndLeaveChild()) return false;
  if (chdir("/") != 0) syslog(LOG_CRIT, "Unable to change to /, error %d", errno);
  umask(022);
  if (!PutDevNullOnStandardDescriptors()) syslog(LOG_CRIT, "Unable to open dev null\n");
  return true;
}

void SetQuitFlag(int code) {
  // The code is stored before the flag, so whoever sees the flag also finds its code.
  gExitCode = code;
  gQuit = 1;
}

bool TimeToQuit() { return gQuit != 0; }

int GetExitCode() { return gExitCode; }

int SetupSignal(int signal, void (*handler)(int), bool interrupt) {
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  // Without SA_RESTART a blocking call fails with EINTR, which gives a waiting loop the chance to
  // check TimeToQuit.
  action.sa_flags = interrupt ? 0 : SA_RESTART;
  return sigaction(signal, &action, nullptr) == 0 ? 0 : errno;
}

bool SetupSignalHandlingInMain(void (*handler)(int)) {
  struct {
    int signal;
    bool interrupt;
  } const table[] = {
      {SIGINT, true},   {SIGQUIT, true},  {SIGABRT, true},  {SIGTERM, true},  {SIGHUP, false},
      {SIGUSR1, false}, {SIGUSR2, false}, {SIGALRM, false}, {SIGPIPE, false},
  };
  if (SetupSignal(SIGCHLD, ReapChildren, true) != 0) return false;
  for (const auto& entry : table) {
    if (SetupSignal(entry.signal, handler, entry.interrupt) != 0) return false;
  }
  return true;
}

bool SetupChildSignals() {
  // A forked child inherits the parent's handlers; with the defaults back, these signals end it.
  for (int signal : {SIGINT, SIGQUIT, SIGABRT, SIGTERM}) {
    if (SetupSignal(signal, SIG_DFL, false) != 0) return false;
  }
  return true;
}

void ClearZombies() {
  // Several exits can merge into one SIGCHLD, hence the loop; WNOHANG ends it when the remaining
  // children still run. It takes any child's status, so code waiting for its own child must hold
  // SIGCHLD blocked.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}
