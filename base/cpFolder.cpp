/*
 * Works on files relative to an open directory descriptor, so that changes to the path above it
 * cannot redirect an operation. The class takes single entry names, which IsEntryName checks
 * first; the two free functions take longer relative paths and walk them one folder at a time.
 * Failures come back as false or -1 with the cause in errno, which is saved around clean-up calls
 * that could overwrite it.
 */
#include "base/cpFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/cpFile.h"

namespace {

// The non-empty steps of a relative path; false for an absolute path, a ".."
// step or no step at all.
bool SplitBeneath(const std::string& relative, std::vector<std::string>& steps) {
  if (relative.empty() || relative[0] == '/') return false;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    std::string step = relative.substr(start, slash - start);
    if (step == "..") return false;
    // "a//./b/" yields a and b: the doubled and the trailing slash give empty steps, and a dot
    // stays in the same folder.
    if (!step.empty() && step != ".") steps.push_back(step);
    start = slash + 1;
  }
  return !steps.empty();
}

}  // namespace

cpFolder::cpFolder(const std::string& path) { mFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

cpFolder::~cpFolder() {
  if (mFd >= 0) close(mFd);
}

bool cpFolder::IsEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool cpFolder::ReadFile(const std::string& name, std::string& out) const {
  out.clear();
  if (!IsEntryName(name)) {
    errno = EINVAL;
    return false;
  }
  // Non-blocking, so a planted FIFO cannot hold the reader.
  int fd = openat(mFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0;
  // The type comes from the open descriptor, so the entry cannot be swapped between this test and
  // the reading. A folder also opens for reading and is refused here.
  if (ok && !S_ISREG(info.st_mode)) {
    errno = EINVAL;
    ok = false;
  }
  char block[8192];
  while (ok) {
    ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    out.append(block, static_cast<size_t>(got));
  }
  int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

bool cpFolder::ReplaceFile(const std::string& name, const std::string& temporaryName, const std::string& bytes,
                           mode_t mode) const {
  if (!IsEntryName(name) || !IsEntryName(temporaryName)) {
    errno = EINVAL;
    return false;
  }
  // A stale temporary file (an earlier writer that died, or a planted link)
  // goes; the new one must then be ours alone.
  unlinkat(mFd, temporaryName.c_str(), 0);
  int fd = openat(mFd, temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // The umask may have cut mode at creation, so fchmod sets it in full. The result of close counts
  // too, since some file systems report a write error only there.
  bool ok = fchmod(fd, mode) == 0 && cpWriteAll(fd, bytes);
  if (close(fd) != 0) ok = false;
  if (ok && renameat(mFd, temporaryName.c_str(), mFd, name.c_str()) == 0) return true;
  int saved = errno;
  unlinkat(mFd, temporaryName.c_str(), 0);
  errno = saved;
  return false;
}

bool cpFolder::Remove(const std::string& name) const {
  if (!IsEntryName(name)) {
    errno = EINVAL;
    return false;
  }
  return unlinkat(mFd, name.c_str(), 0) == 0;
}

int cpOpenParentBeneath(int dirFd, const std::string& relative, std::string& lastName) {
  std::vector<std::string> steps;
  if (!SplitBeneath(relative, steps)) {
    errno = EACCES;
    return -1;
  }
  // Walking on a duplicate lets the loop close each folder it leaves while dirFd stays open for
  // the caller. For "a/b/c" it opens a, then b, and returns b with lastName c; for "c" alone it
  // returns the duplicate.
  int current = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  for (size_t i = 0; current >= 0 && i + 1 < steps.size(); ++i) {
    int next = openat(current, steps[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int saved = errno;
    close(current);
    errno = saved;
    current = next;
  }
  if (current >= 0) lastName = steps.back();
  return current;
}

int cpOpenBeneath(int dirFd, const std::string& relative, int flags, mode_t mode) {
  std::string last;
  int parent = cpOpenParentBeneath(dirFd, relative, last);
  if (parent < 0) return -1;
  int fd = openat(parent, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  int saved = errno;
  close(parent);
  errno = saved;
  return fd;
}
