#ifndef VANTREL_TESTS_BASE_PLANTEDFILES_H
#define VANTREL_TESTS_BASE_PLANTEDFILES_H

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/cpFile.h"
#include "tests/base/ChildProcess.h"

// What the web account can plant in a folder it may write, where a root
// process expects a file of its own: a symbolic link, a FIFO that holds
// whoever opens it, or a second (hard) name of a root file it may write.
enum class Planted { kSymbolicLink, kFifo, kHardLink };

inline const char* PlantedName(Planted kind) {
  switch (kind) {
    case Planted::kSymbolicLink:
      return "symbolic link";
    case Planted::kFifo:
      return "FIFO";
    case Planted::kHardLink:
      return "hard link";
  }
  return "?";
}

// A file's text, empty when it cannot be read.
inline std::string FileText(const std::string& path) {
  std::string text;
  cpReadTextFile(text, path);
  return text;
}

// A root-owned file of mode 0666 that a planted name points at, and a check
// that nothing reached it: its bytes, owner, mode and link count (the
// planted name itself is one link).
class Victim {
 public:
  explicit Victim(const std::string& path) : mPath(path) {
    cpWriteTextFile(mPath.c_str(), kContents);
    chmod(mPath.c_str(), 0666);
  }
  const std::string& Path() const { return mPath; }
  // Empty when untouched, else what changed.
  std::string Changes(nlink_t links) const {
    std::string text = FileText(mPath);
    struct stat info;
    if (lstat(mPath.c_str(), &info) != 0) return "the victim is gone";
    if (text != kContents) return "the victim holds \"" + text.substr(0, 80) + "\"";
    if (info.st_uid != 0 || info.st_gid != 0) return "the victim was given away";
    if ((info.st_mode & 07777) != 0666) return "the victim's mode changed";
    if (info.st_nlink > links) return "the victim has another name";
    return "";
  }

 private:
  static constexpr const char* kContents = "root's own bytes\n";
  std::string mPath;
};

// Plants one thing at path as the web account (webservd); empty when it
// worked, else why not.
inline std::string PlantAsWebAccount(Planted kind, const std::string& path, const Victim& victim) {
  return RunInChild([&] {
           if (!BecomeAccount("webservd")) return std::string("cannot become webservd");
           int made = -1;
           if (kind == Planted::kSymbolicLink) made = symlink(victim.Path().c_str(), path.c_str());
           if (kind == Planted::kFifo) made = mkfifo(path.c_str(), 0666);
           if (kind == Planted::kHardLink) made = link(victim.Path().c_str(), path.c_str());
           return made == 0 ? std::string() : std::string("cannot plant at ") + path + ": " + strerror(errno);
         })
      .report;
}

// A lock the web account holds on a file it can open, for as long as this
// object lives: a read lock when it may only read the file, else a write
// lock. Pid() is 0 when the lock could not be taken.
class WebAccountLock {
 public:
  explicit WebAccountLock(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      int fd = -1;
      if (BecomeAccount("webservd")) {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
      }
      struct flock request = {};
      request.l_type = (fd >= 0 && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR) ? F_WRLCK : F_RDLCK;
      request.l_whence = SEEK_SET;
      bool held = fd >= 0 && fcntl(fd, F_SETLK, &request) == 0;
      if (write(ready[1], held ? "y" : "n", 1) != 1 || !held) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char answer = 'n';
    bool answered = child > 0 && read(ready[0], &answer, 1) == 1;
    close(ready[0]);
    mPid = child;
    if (!answered || answer != 'y') Stop();
    else mHeld = true;
  }
  ~WebAccountLock() { Stop(); }
  WebAccountLock(const WebAccountLock&) = delete;
  WebAccountLock& operator=(const WebAccountLock&) = delete;

  pid_t Pid() const { return mHeld ? mPid : 0; }
  // Whether the holder still runs (a killed one is reaped here).
  bool Alive() {
    if (mPid > 0 && waitpid(mPid, nullptr, WNOHANG) == mPid) mPid = 0;
    return mPid > 0;
  }

 private:
  void Stop() {
    if (mPid <= 0) return;
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
    mPid = 0;
    mHeld = false;
  }
  pid_t mPid = 0;
  bool mHeld = false;
};

// Gives a folder to the web account, as an installation gives it the lock
// folder (and as some give it the log folder); false without that account.
inline bool GiveToWebAccount(const std::string& folder) {
  const struct passwd* web = getpwnam("webservd");
  return web != nullptr && chown(folder.c_str(), web->pw_uid, web->pw_gid) == 0 && chmod(folder.c_str(), 0750) == 0;
}

#endif
