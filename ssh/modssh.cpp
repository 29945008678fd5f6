#include "ssh/modssh.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ssh/log.h"
#include "ssh/runexit.h"
#include "ssh/scp.h"
#include "ssh/sshmain.h"
#include "ssh/xmalloc.h"

namespace ssh {

namespace {

// Why the pump stopped.
enum PumpEnd { kEndOfFile, kCallbackAbort, kLocalFailure };

struct Pump {
  int toChild = -1;    // write end of the child's input pipe
  int fromChild = -1;  // read end of the child's output pipe
  char input[kInputBufSize];
  unsigned long inputLen = 0;
  unsigned long inputWritten = 0;
  bool inputFinished = false;
  char* output = nullptr;
  unsigned long received = 0;
  int callbackResult = 0;
};

void close_fd(int* fd) {
  if (*fd != -1) close(*fd);
  *fd = -1;
}

[[noreturn]] void run_child(int inPipe[2], int outPipe[2], const char* host, const char* user, const char* password) {
  umask(022);
  close(inPipe[1]);
  close(outPipe[0]);
  if (dup2(inPipe[0], STDIN_FILENO) < 0 || dup2(outPipe[1], STDOUT_FILENO) < 0 || dup2(outPipe[1], STDERR_FILENO) < 0)
    _exit(1);
  _exit(sshchild(host, user, password));
}

// Writes pending input; 1 progress, 0 none, -1 local failure.
int write_input(Pump* pump) {
  if (pump->inputWritten >= pump->inputLen) return 0;
  if (pump->toChild == -1) return -1;
  ssize_t n = write(pump->toChild, pump->input + pump->inputWritten, pump->inputLen - pump->inputWritten);
  if (n < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
  pump->inputWritten += static_cast<unsigned long>(n);
  if (pump->inputWritten == pump->inputLen) {
    pump->inputLen = pump->inputWritten = 0;
    if (pump->inputFinished) {
      int result = close(pump->toChild);
      pump->toChild = -1;
      if (result != 0) return -1;
    }
  }
  return n > 0 ? 1 : 0;
}

// Reads output; 1 progress, 0 none, 2 end of file, -1 local failure.
int read_output(Pump* pump) {
  if (pump->output == nullptr) pump->output = static_cast<char*>(malloc(kInputBufSize));
  if (pump->output == nullptr) return -1;
  ssize_t n = read(pump->fromChild, pump->output, kInputBufSize);
  if (n == 0) {
    close_fd(&pump->fromChild);
    close_fd(&pump->toChild);
    return 2;
  }
  if (n < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
  pump->received = static_cast<unsigned long>(n);
  return 1;
}

// Calls the callback once; false when it asked for the run to end.
bool call_back(Pump* pump, RunCallback callback, void* context) {
  unsigned long added = 0;
  int result = callback(context, pump->output, pump->received, kInputBufSize - pump->inputLen,
                        pump->input + pump->inputLen, &added);
  pump->received = 0;
  pump->inputLen += added;
  assert(pump->inputLen <= kInputBufSize && "inputLen <= kInputBufSize");
  if (pump->inputLen > kInputBufSize) abort();
  if (result > 0) pump->inputFinished = true;
  if (result < 0) {
    pump->callbackResult = result;
    return false;
  }
  return true;
}

void wait_for_work(const Pump* pump) {
  fd_set readset, writeset;
  FD_ZERO(&readset);
  FD_ZERO(&writeset);
  FD_SET(pump->fromChild, &readset);
  int maxfd = pump->fromChild;
  if (pump->toChild != -1 && pump->inputWritten < pump->inputLen) {
    FD_SET(pump->toChild, &writeset);
    if (pump->toChild > maxfd) maxfd = pump->toChild;
  }
  struct timeval tv = {0, 250 * 1000};
  select(maxfd + 1, &readset, &writeset, nullptr, &tv);
}

PumpEnd pump_loop(Pump* pump, pid_t child, RunCallback callback, void* context) {
  for (;;) {
    if (!call_back(pump, callback, context)) {
      kill(child, SIGTERM);
      return kCallbackAbort;
    }
    int wrote = write_input(pump);
    if (wrote < 0) return kLocalFailure;
    int got = read_output(pump);
    if (got < 0) return kLocalFailure;
    if (got == 2) return kEndOfFile;
    if (wrote == 0 && got == 0) wait_for_work(pump);
  }
}

int pump_result(PumpEnd end, pid_t child, const Pump& pump) {
  int status;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited == child) return WIFSIGNALED(status) ? -1 : WEXITSTATUS(status);
  if (end == kEndOfFile) return errno == ECHILD ? 0 : -2;
  if (end == kCallbackAbort) return pump.callbackResult;
  return -2;
}

}  // namespace

int sshchild(const char* host, const char* user, const char* password) {
  int connected = 0;
  int loggedIn = 0;
  if (sshmain(host, user, password, nullptr, &connected, &loggedIn)) return 0;
  if (!connected) {
    fprintf(stderr, "Could not connect to %s\n", host);
    return 3;
  }
  if (!loggedIn) {
    fprintf(stderr, "Could not login %s@%s\n", user, host);
    return 2;
  }
  fprintf(stderr, "sshmain failed\n");
  return 1;
}

int runssh(const char* host, const char* user, const char* password, RunCallback callback, void* context) {
  sigset_t block, saved;
  sigemptyset(&block);
  sigaddset(&block, SIGCHLD);
  int inPipe[2] = {-1, -1};
  int outPipe[2] = {-1, -1};
  if (sigprocmask(SIG_BLOCK, &block, &saved) != 0) return 2;
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0) {
    for (int fd : {inPipe[0], inPipe[1]})
      if (fd != -1) close(fd);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    return 2;
  }
  pid_t child = fork();
  if (child < 0) {
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]}) close(fd);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    return -2;
  }
  if (child == 0) run_child(inPipe, outPipe, host, user, password);
  close(inPipe[0]);
  close(outPipe[1]);
  Pump pump;
  pump.toChild = inPipe[1];
  pump.fromChild = outPipe[0];
  PumpEnd end = kLocalFailure;
  if (fcntl(pump.toChild, F_SETFL, O_NONBLOCK) == 0 && fcntl(pump.fromChild, F_SETFL, O_NONBLOCK) == 0)
    end = pump_loop(&pump, child, callback, context);
  close_fd(&pump.toChild);
  close_fd(&pump.fromChild);
  int result = pump_result(end, child, pump);
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  free(pump.output);
  return result;
}

namespace {

[[noreturn]] void run_scp_child(const char* source, const char* target, const char* password) {
  gPassPhrase = xstrdup(password);
  for (int fd = 0; fd < 1024; fd++) close(fd);
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  log_init("scp", SYSLOG_LEVEL_INFO);
  debug("scp start");
  debug("scp %s %s", source, target);
  char* argv[] = {xstrdup("scp"), xstrdup(source), xstrdup(target), nullptr};
  int result = scpmain(3, argv);
  debug("scpmain returned %d", result);
  // The child of a larger program: no exit handlers of the parent's state.
  fflush(nullptr);
  _exit(result);
}

}  // namespace

Result runscp(const char* source, const char* target, const char* password) {
  sigset_t block, saved;
  sigemptyset(&block);
  sigaddset(&block, SIGCHLD);
  if (sigprocmask(SIG_BLOCK, &block, &saved) != 0) return Result::Failed("scp could not be started");
  pid_t child = fork();
  if (child == 0) run_scp_child(source, target, password);
  log_init("scp", SYSLOG_LEVEL_INFO);
  if (child < 0) {
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    return Result::Failed("scp could not be started");
  }
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  Result result = Result::Ok();
  if (waited < 0 && errno != ECHILD) {
    result = Result::Failed("scp could not be waited for");
  } else if (waited == child && !WIFEXITED(status)) {
    debug("Child did not exit normally");
    result = Result::Failed("scp did not exit normally");
  } else if (waited == child && WEXITSTATUS(status) != 0) {
    debug("%s exited with error status %d", "scp", WEXITSTATUS(status));
    result = Result::Failed("scp exited with error status " + std::to_string(WEXITSTATUS(status)));
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  return result;
}

}  // namespace ssh
