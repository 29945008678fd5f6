#include "status/PageWorkers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/cpLog.h"
#include "status/ForwardedPage.h"
#include "status/StatusFrames.h"

namespace {

// The stopped page is a few lines; a client that cannot take them at once
// gets nothing rather than holding the daemon.
const long kStoppedPageSeconds = 1;

}  // namespace

PageWorkers::~PageWorkers() {
  for (const Worker& worker : mWorkers) close(worker.client);
}

bool PageWorkers::Start(int client, unsigned limitSeconds, int changes, const std::function<void()>& serve) {
  if (mWorkers.size() >= kMaxWorkers || !MayStart(changes)) return false;
  const int kept = fcntl(client, F_DUPFD_CLOEXEC, 0);
  if (kept < 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    cpWarning("status daemon: no page worker: %s", strerror(errno));
    close(kept);
    return false;
  }
  if (pid == 0) {
    close(kept);
    CloseInChild();
    // The default action of the alarm ends the worker; the daemon sees why.
    signal(SIGALRM, SIG_DFL);
    alarm(limitSeconds);
    serve();
    _exit(0);
  }
  mWorkers.push_back({pid, kept, Clock::now() + std::chrono::seconds(limitSeconds + kAnswerSeconds), changes});
  return true;
}

void PageWorkers::CloseInChild() const {
  for (const Worker& other : mWorkers) close(other.client);
}

bool PageWorkers::MayStart(int changes) const {
  for (const Worker& worker : mWorkers)
    if (!MayRunBeside(changes, worker.changes)) return false;
  return true;
}

bool PageWorkers::HandedBack(pid_t pid) {
  if (pid <= 0) return false;
  for (Worker& worker : mWorkers)
    if (worker.pid == pid) {
      worker.changes = kReadsOnly;
      return true;
    }
  return false;
}

void PageWorkers::Check() {
  for (size_t i = 0; i < mWorkers.size();) {
    if (!Ended(mWorkers[i])) {
      ++i;
      continue;
    }
    close(mWorkers[i].client);
    mWorkers.erase(mWorkers.begin() + static_cast<long>(i));
  }
}

bool PageWorkers::Ended(const Worker& worker) {
  int status = 0;
  const pid_t reaped = waitpid(worker.pid, &status, WNOHANG);
  if (reaped == 0) {
    if (Clock::now() > worker.killAt) kill(worker.pid, SIGKILL);
    return false;
  }
  if (reaped < 0 && errno == EINTR) return false;
  // The alarm comes before the worker writes its answer, so its client has
  // had nothing yet.
  if (reaped == worker.pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    cpWarning("status daemon: a page ran past its time limit and was stopped");
    const std::string page = StoppedPage();
    WriteStatusFrame(worker.client, reinterpret_cast<const unsigned char*>(page.data()),
                     static_cast<uint32_t>(page.size()), kStoppedPageSeconds);
  }
  return true;
}
