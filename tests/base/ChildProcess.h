#ifndef VANTREL_TESTS_BASE_CHILDPROCESS_H
#define VANTREL_TESTS_BASE_CHILDPROCESS_H

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// What a body run in a forked child left behind.
struct ChildResult {
  std::string report;  // the body's answer, or what it wrote to standard output
  std::string errors;  // its standard error
  int status = -1;     // exit status; -1 when it died by a signal or ran too long
};

namespace child_process_detail {

// What a caller waits for in a child's standard output before it stops the
// child; null waits for the child's end.
typedef std::function<bool(const std::string& report)> ReportComplete;

// Reads both pipes until they close, the report is complete or the deadline
// passes; true when they closed.
inline bool Drain(int out, int err, ChildResult& result, int seconds, const ReportComplete& complete) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* texts[2] = {&result.report, &result.errors};
  int open = 2;
  for (int waited = 0; open > 0 && waited < seconds * 10 && !(complete && complete(result.report));) {
    int ready = poll(fds, 2, 100);
    if (ready == 0) ++waited;
    for (int i = 0; ready > 0 && i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[i]->append(buffer, static_cast<size_t>(got));
      } else {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return open == 0;
}

}  // namespace child_process_detail

// Runs body in a forked child, which ends with status 0 after writing the
// body's answer; the body may also end the process itself. Process-wide
// values (the base directory, the identity, the child table of ForkMax) set
// there never reach the test program. A child that runs longer than the
// limit is killed, as is one whose output is complete before it ends (its
// status is then -1).
inline ChildResult RunInChild(const std::function<std::string()>& body, int seconds = 30,
                              const child_process_detail::ReportComplete& complete = nullptr) {
  ChildResult result;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return result;
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    std::string report = body();
    fflush(nullptr);
    (void)!write(STDOUT_FILENO, report.data(), report.size());
    _exit(0);
  }
  close(out[1]);
  close(err[1]);
  bool finished = child > 0 && child_process_detail::Drain(out[0], err[0], result, seconds, complete);
  close(out[0]);
  close(err[0]);
  if (child <= 0) return result;
  if (!finished) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (finished && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// Inside a child: makes this process (and nothing else) see text as the
// system's password file. Needs root.
inline bool SeePasswordFile(const std::string& text) {
  char path[] = "/tmp/vantrel-passwd.XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  ok = ok && unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
       mount(path, "/etc/passwd", nullptr, MS_BIND, nullptr) == 0;
  unlink(path);
  return ok;
}

// Inside a child: becomes the account for good, as a login would.
inline bool BecomeAccount(const char* name) {
  const struct passwd* account = getpwnam(name);
  return account != nullptr && initgroups(name, account->pw_gid) == 0 && setgid(account->pw_gid) == 0 &&
         setuid(account->pw_uid) == 0;
}

// Runs the program file with exactly these arguments (the first is the
// program's argv[0], which need not name the file), from the directory when
// one is given, as the account when one is given (root can become any),
// for at most seconds.
inline ChildResult RunProgram(const std::string& file, const std::vector<std::string>& arguments,
                              const std::string& directory = "", const char* account = nullptr,
                              int seconds = 30) {
  return RunInChild([&] {
    if (account != nullptr && !BecomeAccount(account)) return std::string("cannot become ") + account;
    if (!directory.empty() && chdir(directory.c_str()) != 0) return "no directory " + directory;
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(file.c_str(), argv.data());
    return "cannot run " + file;
  }, seconds);
}

#endif
