#include "devices/SshAgent.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "base/InstallPaths.h"
#include "base/Result.h"
#include "base/WebUser.h"
#include "base/cpConfig.h"
#include "base/cpFile.h"
#include "base/cpFileLocker.h"
#include "base/cpLog.h"
#include "base/cpPlatform.h"
#include "base/cpSafeOpen.h"
#include "devices/AskPass.h"

namespace {

const useconds_t kPollPause = 250000;
// ssh-add gets 24 polls (about 6 s): deriving the key from its passphrase
// takes more than 2 s on a busy machine, and a start given up then fails a
// right passphrase. A hung ssh-add (a wrong passphrase asks again for ever)
// is still killed. The agent itself forks at once.
const int kKeyAddPolls = 24;
const int kAgentStartPolls = 20;
// A start waits this long for another one to finish, more than a start
// takes at most; a stuck holder fails the start instead of hanging a page.
const int kLockPolls = 80;
const useconds_t kPauseAfterFailure = 500000;
const size_t kSetupFileLimit = 4096;
// The exit status of a helper whose program could not be started.
const int kNotRun = 127;

// How a helper ended, read from its wait status.
Result HelperEnd(const std::string& program, int status) {
  if (!WIFEXITED(status)) return Result::Refused(program + " ended by a signal");
  if (WEXITSTATUS(status) == kNotRun) return Result::Failed(program + " could not be started");
  if (WEXITSTATUS(status) != 0)
    return Result::Refused(program + " ended with status " + std::to_string(WEXITSTATUS(status)));
  return Result::Ok();
}

// Runs a helper quietly (input and error output on /dev/null, output to
// outputFd or /dev/null) and polls for its end; a helper still running after
// the last poll is killed. Failed when it could not be started (no fork, or
// no program to run); refused when it ended with a status other than 0, by a
// signal, or was killed.
Result RunHelper(const std::vector<std::string>& argv, int outputFd, const char* secret, int polls) {
  sigset_t childOnly, previous;
  sigemptyset(&childOnly);
  sigaddset(&childOnly, SIGCHLD);
  sigprocmask(SIG_BLOCK, &childOnly, &previous);
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(outputFd >= 0 ? outputFd : null, 1);
    dup2(null, 2);
    // The agent outlives this process: it must not keep its descriptors.
    close_range(3, ~0U, 0);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (secret != nullptr) SetAskPassEnvironment(secret);
    SetupSshAgentEnvironment();
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(kNotRun);
  }
  Result result = child < 0 ? Result::Failed(argv[0] + " could not be started")
                            : Result::Refused(argv[0] + " was killed");
  int status = 0;
  for (int poll = 0; child > 0 && poll < polls; ++poll) {
    if (waitpid(child, &status, WNOHANG) == child) {
      result = HelperEnd(argv[0], status);
      child = -1;
      break;
    }
    usleep(kPollPause);
  }
  if (child > 0) {
    cpDebug("%s didn't exit normally", argv[0].c_str());
    kill(child, SIGKILL);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

// Runs one form of the agent command with its output in a new setup file.
bool LaunchAgent(const std::string& program) {
  std::string setup = SshAgentSetupFile();
  unlink(setup.c_str());
  int fd = open(setup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  Result started = Result::Failed("cannot create " + setup);
  if (fd >= 0) {
    started = RunHelper({program, "-s", "-a", SshAgentSocketPath()}, fd, nullptr, kAgentStartPolls);
    close(fd);
  }
  if (started.IsOk()) return true;
  cpDebug("COMMAND FAILED: %s -a %s > %s", program.c_str(), SshAgentSocketPath().c_str(), setup.c_str());
  return false;
}

// The SSH_AGENT_PID the agent printed into its setup file; 0 when none. The
// supervisor reads it as root from a folder the web account writes, so what
// is planted there (a FIFO, a link, a second name) is refused, never waited on.
pid_t SetupFilePid(const std::string& setup) {
  int fd = cpOpenChecked(setup, O_RDONLY);
  if (fd < 0) return 0;
  char text[kSetupFileLimit + 1];
  ssize_t got = read(fd, text, kSetupFileLimit);
  close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  const char* value = strstr(text, "SSH_AGENT_PID=");
  if (value == nullptr) return 0;
  char* end = nullptr;
  long pid = strtol(value + strlen("SSH_AGENT_PID="), &end, 10);
  return pid > 1 && pid < 0x7fffffff && (*end == ';' || *end == '\n' || *end == '\0') ? static_cast<pid_t>(pid) : 0;
}

// The name of the program a process runs. ssh-agent keeps its program path
// from everyone but root (it makes itself undumpable), so its owner sees
// the process's command name instead.
std::string ProgramName(pid_t pid) {
  std::string program;
  if (cpProcessProgram(pid, program)) return cpGetFileBasename(program);
  std::string name;
  std::ifstream("/proc/" + std::to_string(pid) + "/comm") >> name;
  return name;
}

// Whether pid is an ssh-agent that the web-server account runs.
bool IsWebUsersAgent(pid_t pid) {
  if (ProgramName(pid) != "ssh-agent") return false;
  const struct passwd* account = getpwnam(WebUser().c_str());
  struct stat info;
  std::string proc = "/proc/" + std::to_string(pid);
  return account != nullptr && stat(proc.c_str(), &info) == 0 && info.st_uid == account->pw_uid;
}

bool StopAgentOf(const std::string& setup) {
  pid_t pid = SetupFilePid(setup);
  if (pid == 0 || !IsWebUsersAgent(pid)) {
    cpLogError("%s names no running ssh-agent of the web-server account (process %d: %s)", setup.c_str(),
               static_cast<int>(pid), pid == 0 ? "none" : ProgramName(pid).c_str());
    return false;
  }
  if (kill(pid, SIGTERM) == 0) return true;
  cpLogError("Cannot stop ssh-agent %d: %s", static_cast<int>(pid), strerror(errno));
  return false;
}

// Only a lock another start holds is waited for, and not for ever; a file
// that cannot be opened fails at once.
bool TakeStartLock(cpFileLocker& lock) {
  for (int poll = 0; poll < kLockPolls; ++poll) {
    if (lock.Lock(/*wait=*/false)) return true;
    if (cpLockHolder(lock.GetLockFile()) == 0) return lock.Lock(/*wait=*/false);
    usleep(kPollPause);
  }
  return false;
}

}  // namespace

bool SshAgentEnabled() { return gConfig.GetConfigBoolValue("daemon-sshagent", true); }

std::string SshAgentSocketPath() { return LockDir() + "ssh-agent.sock"; }

std::string SshAgentSetupFile() { return SshAgentSocketPath() + ".setup"; }

void SetupSshAgentEnvironment() { setenv("SSH_AUTH_SOCK", SshAgentSocketPath().c_str(), 1); }

bool NeedSshAgent() { return SshAgentEnabled() && !cpFileExists(SshAgentSetupFile()); }

bool PrepareSshAgent() {
  if (!SshAgentEnabled()) return true;
  std::string setup = SshAgentSetupFile();
  bool stopped = true;
  struct stat info;
  if (lstat(setup.c_str(), &info) == 0) {
    stopped = StopAgentOf(setup);
    unlink(setup.c_str());
  }
  unlink(SshAgentSocketPath().c_str());
  return stopped;
}

bool StartSshAgent(const std::string& passphrase) {
  cpDebug("Ready to start ssh-agent");
  if (!SshAgentEnabled()) {
    cpDebug("ssh-agent off or setup file exists");
    return true;
  }
  std::string lockFile = LockDir() + "ssh-agent.lock";
  cpFileLocker lock(lockFile);
  if (!TakeStartLock(lock)) {
    cpLogError("Cannot lock %s: ssh-agent not started", lockFile.c_str());
    return false;
  }
  if (!NeedSshAgent()) {
    cpDebug("ssh-agent off or setup file exists");
    return true;
  }
  if (!IsWebUser()) {
    cpDebug("not the webUser");
    return false;
  }
  cpDebug("calling ssh-agent");
  unlink(SshAgentSocketPath().c_str());
  if (!LaunchAgent("ssh-agent") && !LaunchAgent("/usr/bin/ssh-agent")) {
    unlink(SshAgentSetupFile().c_str());
    cpLogError("ssh-agent could not be started");
    return false;
  }
  cpDebug("setting up environment");
  SetupSshAgentEnvironment();
  cpDebug("forking for ssh-add");
  Result added = RunHelper({"ssh-add"}, -1, passphrase.c_str(), kKeyAddPolls);
  if (added.IsOk()) return true;
  // ssh-add refuses a wrong passphrase with a status, or asks again until killed.
  if (added.GetCode() == Result::Code::kFailed) {
    cpLogError("ssh-add could not be run");
  } else {
    cpWarning("Incorrect password for ssh-agent");
  }
  PrepareSshAgent();
  usleep(kPauseAfterFailure);
  return false;
}
