#include "base/cpPipeChild.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/cpBuffer.h"

int gPipeChildPid = -1;

namespace {

constexpr int kMaxDescriptor = 1024;

void Warn(bool log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Warn(bool log, const char* format, ...) {
  if (!log) return;
  va_list args;
  va_start(args, format);
  vsyslog(LOG_WARNING, format, args);
  va_end(args);
}

// Blocks SIGCHLD for the life of the object and puts the caller's mask back on
// every path out.
// Signal set-up while we run a child: SIGCHLD is blocked so the process-wide
// reaper cannot take our child's status, and SIGPIPE is ignored so a child that
// exits before taking its input makes our write fail instead of killing us.
class ChildRunSignals {
 public:
  ChildRunSignals() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGCHLD);
    mBlocked = sigprocmask(SIG_BLOCK, &block, &mOldMask) == 0;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    mPipeIgnored = sigaction(SIGPIPE, &ignore, &mOldPipe) == 0;
  }
  ~ChildRunSignals() { Restore(); }
  bool Blocked() const { return mBlocked; }
  // A child runs its program with the signal set-up its parent had before.
  void RestoreInChild() const { Restore(); }

 private:
  void Restore() const {
    if (mPipeIgnored) sigaction(SIGPIPE, &mOldPipe, nullptr);
    if (mBlocked) sigprocmask(SIG_SETMASK, &mOldMask, nullptr);
  }

  sigset_t mOldMask;
  struct sigaction mOldPipe;
  bool mBlocked = false;
  bool mPipeIgnored = false;
};

// A program begins with no signal blocked: one its parent holds back for a
// while (a stop it defers until some work is handed on) would otherwise stay
// blocked for the program's whole run, and a stop sent to it would not end it.
void UnblockSignalsForProgram() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool CloseFd(int& fd) {
  if (fd < 0) return true;
  int result = close(fd);
  fd = -1;
  return result == 0;
}

// Puts fd on target unless it is there already.
bool MoveFd(int fd, int target) { return fd == target || dup2(fd, target) == target; }

// Waits for one child, retrying when a signal interrupts the wait. False with
// errno set when the wait failed.
bool WaitChild(pid_t pid, int& status) {
  for (;;) {
    if (waitpid(pid, &status, 0) == pid) return true;
    if (errno != EINTR) return false;
  }
}

// Our write found the pipe closed: the child stopped reading its input. Kept
// apart from other I/O failures until the child's status tells whose fault it was.
const int kInputRefused = -3;

// A child's failure is reported as -1, also when it failed before taking all
// its input; a child that exited with 0 never hides a failure of ours that came
// before (a short write, a failed read, input it never took).
int CombineChildStatus(int status, int result) {
  if (WIFSIGNALED(status)) return -1;
  if (WEXITSTATUS(status) != 0) return result == 0 || result == kInputRefused ? -1 : result;
  return result;
}

// The caller's code for a run whose child status is known (or could not be had).
int PublicResult(int result) { return result == kInputRefused ? -2 : result; }

struct ChildProgram {
  const char* path;
  char* const* argv;
  bool searchPath;  // execvp instead of execv
  bool log;         // pipechild logs its failures, PipeChild stays quiet
  time_t deadline;  // the child is killed when it runs past this; 0 for never
};

// The child ran past its deadline.
const int kTimedOut = -4;

bool PastDeadline(const ChildProgram& program) { return program.deadline != 0 && time(nullptr) >= program.deadline; }

// WaitChild, but a child still running at the program's deadline (it may
// have closed its input and output early) is killed first.
bool WaitChildInTime(const ChildProgram& program, pid_t pid, int& status) {
  if (program.deadline == 0) return WaitChild(pid, status);
  for (;;) {
    pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return true;
    if (ended < 0 && errno != EINTR) return false;
    if (PastDeadline(program)) {
      Warn(program.log, "pipechild: the child ran too long and is ended");
      kill(pid, SIGKILL);
      return WaitChild(pid, status);
    }
    usleep(20000);
  }
}

[[noreturn]] void ExecInChild(const ChildProgram& program, const ChildRunSignals& block, int in, int out) {
  block.RestoreInChild();
  UnblockSignalsForProgram();
  if (!MoveFd(in, 0) || !MoveFd(out, 1) || !MoveFd(out, 2)) {
    Warn(program.log, "pipechild: Error attaching pipe to stdin - %s", strerror(errno));
    _exit(1);
  }
  if (in > 2) close(in);
  if (out > 2) close(out);
  if (program.searchPath)
    execvp(program.path, program.argv);
  else
    execv(program.path, program.argv);
  Warn(program.log, "pipechild: Error from exec");
  _exit(1);
}

// Feeds input to toChild and drains fromChild until the child closes its output.
// Both descriptors are non-blocking, so a child that writes much before it reads
// all its input cannot deadlock us.
int Pump(const ChildProgram& program, int& toChild, int fromChild, const unsigned char* input,
         unsigned int length, std::string* out) {
  unsigned int offset = 0;
  bool outputClosed = false;
  for (;;) {
    if (PastDeadline(program)) return kTimedOut;
    bool progress = false;
    if (toChild >= 0) {
      ssize_t written = write(toChild, input + offset, length - offset);
      if (written > 0) {
        offset += static_cast<unsigned int>(written);
        progress = true;
      } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
        return errno == EPIPE ? kInputRefused : -2;
      }
      if (offset == length && !CloseFd(toChild)) {
        Warn(program.log, "pipechild: Error closing write side of pipe in parent - %s", strerror(errno));
        return -2;
      }
    }
    // A child may close its output before it has taken all its input: keep
    // feeding until the input is gone or the write fails, so input the child
    // never took is reported however the two ends happen to close.
    if (outputClosed) {
      if (toChild < 0) return 0;
      if (progress) continue;
      fd_set writable;
      FD_ZERO(&writable);
      FD_SET(toChild, &writable);
      timeval wait = {0, 100000};
      select(toChild + 1, nullptr, &writable, nullptr, &wait);
      continue;
    }
    unsigned char chunk[1024];
    ssize_t got = read(fromChild, chunk, sizeof(chunk));
    if (got == 0) {
      outputClosed = true;
      continue;
    }
    if (got > 0) {
      if (out) out->append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(got));
      progress = true;
    } else if (errno != EAGAIN && errno != EINTR) {
      Warn(program.log, "Error reading - %s", strerror(errno));
      return -2;
    }
    if (progress) continue;
    fd_set readable, writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_SET(fromChild, &readable);
    if (toChild >= 0) FD_SET(toChild, &writable);
    timeval wait = {0, 100000};
    select((toChild > fromChild ? toChild : fromChild) + 1, &readable, &writable, nullptr, &wait);
  }
}

int RunWithPipes(const ChildProgram& program, const unsigned char* input, unsigned int length, cpBuffer* out) {
  ChildRunSignals block;
  if (!block.Blocked()) {
    Warn(program.log, "Error blocking SIGCHLD: %s(%d)\n", strerror(errno), errno);
    return 1;
  }
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0) {
    Warn(program.log, "pipechild: Error creating pipe - %s", strerror(errno));
    return 2;
  }
  if (pipe(fromChild) != 0) {
    Warn(program.log, "pipechild: Error creating pipe - %s", strerror(errno));
    close(toChild[0]);
    close(toChild[1]);
    return 2;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(toChild[1]);
    close(fromChild[0]);
    ExecInChild(program, block, toChild[0], fromChild[1]);
  }
  if (program.log) gPipeChildPid = pid;  // PipeChild runs are not pipechild's
  int result = 0;
  int writeEnd = toChild[1], readEnd = fromChild[0];
  close(toChild[0]);
  close(fromChild[1]);
  if (pid < 0) {
    result = -2;
  } else {
    if (!input || length == 0) CloseFd(writeEnd);
    bool nonBlocking = fcntl(readEnd, F_SETFL, O_NONBLOCK) == 0 &&
                       (writeEnd < 0 || fcntl(writeEnd, F_SETFL, O_NONBLOCK) == 0);
    // Collected with amortised growth; the caller's buffer grows once at the end.
    std::string collected;
    result = nonBlocking ? Pump(program, writeEnd, readEnd, input, length, out ? &collected : nullptr) : -2;
    // The wait below ends the child that ran out of time.
    if (result == kTimedOut) result = -1;
    if (out && !out->append(collected.data(), static_cast<uint32_t>(collected.size())) && result == 0) result = -2;
  }
  if (!CloseFd(readEnd) && result == 0) {
    Warn(program.log, "pipechild: Error closing read side of pipe in parent - %s", strerror(errno));
    result = -2;
  }
  if (!CloseFd(writeEnd) && result == 0) {
    Warn(program.log, "pipechild: Error closing write side of pipe in parent - %s", strerror(errno));
    result = -2;
  }
  if (pid > 0) {
    int status = 0;
    if (!WaitChildInTime(program, pid, status)) {
      if (errno != ECHILD && result == 0) {
        Warn(program.log, "Error from waitpid - %s", strerror(errno));
        result = -2;
      }
    } else {
      if (WIFSIGNALED(status) && WTERMSIG(status) != SIGTERM && WTERMSIG(status) != SIGKILL)
        Warn(program.log, "Child did not exit normally");
      result = CombineChildStatus(status, result);
    }
  }
  if (program.log) gPipeChildPid = -1;
  return PublicResult(result);
}

}  // namespace

int pipechild(cpBuffer& out, const char* path, char* const argv[], const unsigned char* input,
              unsigned int length) {
  return RunWithPipes({path, argv, false, true, 0}, input, length, &out);
}

namespace {

[[noreturn]] void FeedInChild(const char* path, char* const argv[], const ChildRunSignals& block, int pipeEnds[2]) {
  block.RestoreInChild();
  UnblockSignalsForProgram();
  if (close(pipeEnds[1]) != 0) {
    syslog(LOG_WARNING, "pipetochild: Error closing write side of pipe - %s", strerror(errno));
    _exit(1);
  }
  if (!MoveFd(pipeEnds[0], 0)) {
    syslog(LOG_WARNING, "pipetochild: Error attaching pipe to stdin - %s", strerror(errno));
    _exit(1);
  }
  if (pipeEnds[0] != 0) close(pipeEnds[0]);
  close(2);
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0 && null != 2) {
    dup2(null, 2);
    close(null);
  }
  execv(path, argv);
  syslog(LOG_WARNING, "pipetochild: Error from exec");
  _exit(1);
}

// The parent's half of pipetochild: one blocking write of the whole input.
int FeedChild(int pipeEnds[2], const unsigned char* input, unsigned int length) {
  if (close(pipeEnds[0]) != 0) {
    syslog(LOG_WARNING, "pipetochild: Error closing read side of pipe - %s", strerror(errno));
    close(pipeEnds[1]);
    return -2;
  }
  if (input && length > 0) {
    ssize_t written = write(pipeEnds[1], input, length);
    if (written < 0 || static_cast<unsigned int>(written) < length) {
      int error = written < 0 ? errno : EPIPE;
      syslog(LOG_WARNING, "pipetochild: Error writing to pipe - %s", strerror(error));
      close(pipeEnds[1]);
      return error == EPIPE ? kInputRefused : -2;
    }
  }
  if (close(pipeEnds[1]) != 0) {
    syslog(LOG_WARNING, "pipetochild: Error closing write side of pipe in parent - %s", strerror(errno));
    return -2;
  }
  return 0;
}

}  // namespace

int pipetochild(const char* path, char* const argv[], const unsigned char* input, unsigned int length) {
  ChildRunSignals block;
  if (!block.Blocked()) {
    syslog(LOG_WARNING, "Error blocking SIGCHLD: %s(%d)\n", strerror(errno), errno);
    return 1;
  }
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    syslog(LOG_WARNING, "pipetochild: Error creating pipe - %s", strerror(errno));
    return -2;
  }
  pid_t pid = fork();
  gPipeChildPid = pid;
  if (pid == 0) FeedInChild(path, argv, block, pipeEnds);
  int result;
  if (pid < 0) {
    syslog(LOG_WARNING, "pipetochild: fork failed - %s", strerror(errno));
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    result = -2;
  } else {
    result = FeedChild(pipeEnds, input, length);
    int status = 0;
    if (!WaitChild(pid, status)) {
      if (errno != ECHILD) {
        syslog(LOG_WARNING, "Error from waitpid on piped child - %s", strerror(errno));
        result = -2;
      }
    } else {
      if (WIFSIGNALED(status)) {
        perror("Child did not exit normally");
        syslog(LOG_WARNING, "Child did not exit normally");
      } else if (WEXITSTATUS(status) != 0) {
        syslog(LOG_WARNING, "%s exited with error status", argv && argv[0] ? argv[0] : path);
      }
      result = CombineChildStatus(status, result);
    }
  }
  gPipeChildPid = -1;
  return PublicResult(result);
}

int forkfunc(int (*func)(void*), void* arg) {
  ChildRunSignals block;
  if (!block.Blocked()) {
    fprintf(stderr, "Error blocking SIGCHLD: %s(%d)\n", strerror(errno), errno);
    return 1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    block.RestoreInChild();
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      for (int fd = 0; fd <= 2; ++fd) MoveFd(null, fd);
    }
    for (int fd = 3; fd < kMaxDescriptor; ++fd) close(fd);
    _exit(func(arg));
  }
  if (pid < 0) {
    fprintf(stderr, "Error trying to fork child process: %s(%d)\n", strerror(errno), errno);
    return 1;
  }
  int status = 0;
  if (!WaitChild(pid, status)) {
    if (errno == ECHILD) return 0;
    fprintf(stderr, "Error from waitpid %d - %s\n", static_cast<int>(pid), strerror(errno));
    return 1;
  }
  if (!WIFEXITED(status)) {
    fprintf(stderr, "Child process %d did not exit normally\n", static_cast<int>(pid));
    return 1;
  }
  return WEXITSTATUS(status);
}

namespace {

struct ExecArgs {
  const char* path;
  char* const* argv;
};

int ExecFunc(void* arg) {
  const ExecArgs* exec = static_cast<const ExecArgs*>(arg);
  UnblockSignalsForProgram();
  execv(exec->path, exec->argv);
  return 1;
}

}  // namespace

int execchild(const char* path, char* const argv[]) {
  ExecArgs exec = {path, argv};
  return forkfunc(ExecFunc, &exec);
}

int PipeChild::Start(const unsigned char* input, unsigned int length, cpBuffer* out) {
  if (empty()) return -2;
  if (mProgram.empty()) mProgram = Get(0);
  std::vector<char*> argv;
  for (uint32_t i = 0; i < size(); ++i) argv.push_back(Get(i));
  argv.push_back(nullptr);
  time_t deadline = mTimeLimit > 0 ? time(nullptr) + mTimeLimit : 0;
  return RunWithPipes({mProgram.c_str(), argv.data(), true, false, deadline}, input, length, out);
}

int PipeChild::Run(cpBuffer& out, const cpBuffer& in) {
  out.clear();
  return Start(in.data(), in.length(), &out);
}

int PipeChild::Run() { return Start(nullptr, 0, nullptr); }

int PipeChild::PipeTo(const cpBuffer& in) { return Start(in.data(), in.length(), nullptr); }

int PipeChild::PipeFrom(cpBuffer& out) { return Start(nullptr, 0, &out); }

int PipeChild::Run(std::string& out, const std::string& in) {
  cpBuffer output;
  int result = Start(reinterpret_cast<const unsigned char*>(in.data()), static_cast<unsigned int>(in.size()), &output);
  out.assign(output.c_str());
  return result;
}

int PipeChild::PipeTo(const std::string& in) {
  return Start(reinterpret_cast<const unsigned char*>(in.data()), static_cast<unsigned int>(in.size()), nullptr);
}

int PipeChild::PipeFrom(std::string& out) {
  cpBuffer output;
  int result = Start(nullptr, 0, &output);
  out.assign(output.c_str());
  return result;
}
