#include "devices/RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/Result.h"
#include "base/cpLog.h"
#include "devices/AskPass.h"
#include "devices/SshAgent.h"

bool gSshFromCommandLine = false;

void SetSshModeFromCommandLine() { gSshFromCommandLine = true; }

namespace {

const size_t kOutputBufSize = 65536;
const size_t kInputBufSize = 1024;
const int kReadyWaitMs = 250;

// Replaces the child with the program, the secret handed over through the
// askpass script; 255 when the program cannot start.
[[noreturn]] void ExecWithAskPass(const std::vector<std::string>& argv, const char* password) {
  SetAskPassEnvironment(password);
  SetupSshAgentEnvironment();
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(255);
}

// Ends the intermediate process the way its child ended, so the runner sees
// an exit status or a signal as if it had run the program itself.
[[noreturn]] void EndLike(int status) {
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// Command-line mode: the program runs in a new session, with no controlling
// terminal it could ask on. It also dies with the intermediate process, so
// the SIGTERM of an aborted run reaches it instead of leaving it running.
[[noreturn]] void RunInNewSession(const std::vector<std::string>& argv, const char* password) {
  pid_t intermediate = getpid();
  pid_t program = fork();
  if (program < 0) _exit(1);
  if (program == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != intermediate) _exit(1);
    setsid();
    ExecWithAskPass(argv, password);
  }
  // Waits for the program's end itself: the runner sees the pipes end only
  // once this process is gone too, so every moment spent here after the
  // program ended would be added to the run.
  for (;;) {
    int status = 0;
    pid_t ended = waitpid(program, &status, 0);
    if (ended == program) EndLike(status);
    if (ended < 0 && errno != EINTR) _exit(1);
  }
}

// One run: the child, its three pipes and the buffers between them.
class ProgramRun {
 public:
  ProgramRun(RunCallback callback, void* context) : mCallback(callback), mContext(context) {}
  ~ProgramRun() {
    free(mOut);
    free(mErr);
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // The program's exit status, as RunProgram gives it.
  int Run(const std::vector<std::string>& argv, const char* password);
  // What the program wrote to its standard error.
  const std::string& ErrorText() const { return mErrorText; }

 private:
  bool Start(const std::vector<std::string>& argv, const char* password);
  [[noreturn]] void ChildSide(const std::vector<std::string>& argv, const char* password, pid_t runner);
  bool Pass();
  bool WritePending(bool& progress);
  Result ReadPipe(int fd, char* buffer, bool& ended, size_t& got);
  bool ReadOutput(bool& progress);
  bool ReadErrors(bool& progress);
  void WaitReady();
  void Finish();
  void SetResult(int result) {
    if (!mHasResult) mResult = result;
    mHasResult = true;
  }

  std::string mErrorText;
  RunCallback mCallback;
  void* mContext;
  char* mOut = nullptr;
  char* mErr = nullptr;
  size_t mOutLength = 0;
  char mIn[kInputBufSize];
  size_t mInFill = 0;
  size_t mInOffset = 0;
  int mChildIn[2] = {-1, -1};
  int mChildOut[2] = {-1, -1};
  int mChildErr[2] = {-1, -1};
  bool mOutEnded = false;
  bool mErrEnded = false;
  bool mSuccessReached = false;
  bool mCloseInput = false;
  pid_t mChild = -1;
  sigset_t mPreviousMask;
  bool mMaskSet = false;
  int mResult = 0;
  bool mHasResult = false;
};

int ProgramRun::Run(const std::vector<std::string>& argv, const char* password) {
  mOut = static_cast<char*>(malloc(kOutputBufSize + 1));
  mErr = static_cast<char*>(malloc(kOutputBufSize + 1));
  if (mOut == nullptr || mErr == nullptr || argv.empty()) return -2;
  mOut[0] = '\0';
  if (Start(argv, password)) {
    while (Pass()) {
    }
  }
  Finish();
  return mResult;
}

bool ProgramRun::Start(const std::vector<std::string>& argv, const char* password) {
  // SIGPIPE too: a program that closes its input early must not end us.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGCHLD);
  sigaddset(&blocked, SIGPIPE);
  mMaskSet = sigprocmask(SIG_BLOCK, &blocked, &mPreviousMask) == 0;
  if (!mMaskSet || pipe(mChildIn) != 0 || pipe(mChildOut) != 0 || pipe(mChildErr) != 0) {
    SetResult(2);
    return false;
  }
  fflush(nullptr);
  pid_t runner = getpid();
  mChild = fork();
  if (mChild < 0) {
    SetResult(2);
    return false;
  }
  if (mChild == 0) ChildSide(argv, password, runner);
  close(mChildIn[0]);
  close(mChildOut[1]);
  close(mChildErr[1]);
  mChildIn[0] = mChildOut[1] = mChildErr[1] = -1;
  for (int fd : {mChildIn[1], mChildOut[0], mChildErr[0]}) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
      SetResult(-2);
      return false;
    }
  }
  return true;
}

// The program dies with the runner: a worker killed mid-run must not leave
// its session open on the device, which would go on taking the lines still
// in flight, and hold one of the device's few login lines, long after the
// run's row was closed.
void ProgramRun::ChildSide(const std::vector<std::string>& argv, const char* password, pid_t runner) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != runner) _exit(1);
  umask(022);
  close(mChildIn[1]);
  close(mChildOut[0]);
  close(mChildErr[0]);
  if (dup2(mChildIn[0], 0) < 0 || dup2(mChildOut[1], 1) < 0 || dup2(mChildErr[1], 2) < 0) _exit(1);
  for (int fd : {mChildIn[0], mChildOut[1], mChildErr[1]})
    if (fd > 2) close(fd);
  sigprocmask(SIG_SETMASK, &mPreviousMask, nullptr);
  if (gSshFromCommandLine) RunInNewSession(argv, password);
  ExecWithAskPass(argv, password);
}

bool ProgramRun::Pass() {
  unsigned long written = 0;
  int answer = mCallback(mContext, mOut, mOutLength, kInputBufSize - mInFill, mIn + mInFill, &written);
  mOutLength = 0;
  mOut[0] = '\0';
  mInFill += written;
  if (mInFill > kInputBufSize) {
    cpLogError("assertion failed: inputLen <= kInputBufSize");
    abort();
  }
  if (answer == 1) mSuccessReached = true;
  if (answer == 2) mCloseInput = true;
  if (answer < 0) {
    SetResult(answer);
    kill(mChild, SIGTERM);
    return false;
  }
  bool progress = false;
  if (!WritePending(progress) || !ReadOutput(progress) || !ReadErrors(progress)) return false;
  if (progress) return true;
  if (mOutEnded || mErrEnded) return false;
  WaitReady();
  return true;
}

bool ProgramRun::WritePending(bool& progress) {
  if (mInOffset >= mInFill || mChildIn[1] < 0) return true;
  ssize_t written = write(mChildIn[1], mIn + mInOffset, mInFill - mInOffset);
  if (written < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
    SetResult(-2);
    return false;
  }
  progress = true;
  mInOffset += static_cast<size_t>(written);
  if (mInOffset < mInFill) return true;
  mInOffset = mInFill = 0;
  if (!mCloseInput) return true;
  int fd = mChildIn[1];
  mChildIn[1] = -1;
  if (close(fd) == 0) return true;
  SetResult(-2);
  return false;
}

// Reads what a pipe holds into buffer and its byte count into got: 0 when
// nothing was there or the pipe ended (ended then set). Failed when the read
// failed; the run's result is then set.
Result ProgramRun::ReadPipe(int fd, char* buffer, bool& ended, size_t& got) {
  got = 0;
  if (ended) return Result::Ok();
  ssize_t count = read(fd, buffer, kOutputBufSize);
  if (count < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Result::Ok();
    SetResult(-2);
    return Result::Failed(strerror(errno));
  }
  if (count == 0) ended = true;
  got = static_cast<size_t>(count);
  return Result::Ok();
}

bool ProgramRun::ReadOutput(bool& progress) {
  size_t got = 0;
  if (!ReadPipe(mChildOut[0], mOut, mOutEnded, got).IsOk()) return false;
  if (got == 0) return true;
  progress = true;
  mOutLength = got;
  mOut[mOutLength] = '\0';
  return true;
}

bool ProgramRun::ReadErrors(bool& progress) {
  size_t got = 0;
  if (!ReadPipe(mChildErr[0], mErr, mErrEnded, got).IsOk()) return false;
  if (got == 0) return true;
  progress = true;
  mErrorText.append(mErr, got);
  return true;
}

void ProgramRun::WaitReady() {
  pollfd fds[3];
  nfds_t count = 0;
  if (!mOutEnded) fds[count++] = {mChildOut[0], POLLIN, 0};
  if (!mErrEnded) fds[count++] = {mChildErr[0], POLLIN, 0};
  if (mInOffset < mInFill && mChildIn[1] >= 0) fds[count++] = {mChildIn[1], POLLOUT, 0};
  poll(fds, count, kReadyWaitMs);
}

void ProgramRun::Finish() {
  for (int* fd : {&mChildIn[0], &mChildIn[1], &mChildOut[0], &mChildOut[1], &mChildErr[0], &mChildErr[1]}) {
    if (*fd >= 0 && close(*fd) != 0) SetResult(-2);
    *fd = -1;
  }
  if (mChild > 0) {
    int status = 0;
    pid_t reaped;
    while ((reaped = waitpid(mChild, &status, 0)) < 0 && errno == EINTR) {
    }
    if (reaped == mChild) {
      mResult = WIFSIGNALED(status) ? -1 : WEXITSTATUS(status);
      mHasResult = true;
    } else if (errno != ECHILD) {
      SetResult(-2);
    }
  }
  if (mSuccessReached) mResult = 0;
  if (!mMaskSet) return;
  // A write to a closed input left SIGPIPE pending; take it before unblocking.
  sigset_t pending;
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) && !sigismember(&mPreviousMask, SIGPIPE)) {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    timespec none = {0, 0};
    sigtimedwait(&pipeOnly, nullptr, &none);
  }
  sigprocmask(SIG_SETMASK, &mPreviousMask, nullptr);
}

}  // namespace

Result RunProgram(const std::vector<std::string>& argv, const char* password, RunCallback callback, void* context,
                  int* status) {
  ProgramRun run(callback, context);
  int ended = run.Run(argv, password);
  if (status != nullptr) *status = ended;
  return ended == 0 ? Result::Ok(run.ErrorText()) : Result::Failed(run.ErrorText());
}
