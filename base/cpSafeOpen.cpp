#include "base/cpSafeOpen.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>

#include "base/cpArc4Random.h"
#include "base/cpFile.h"

namespace {

constexpr int kCheckedFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
constexpr int kTempNameTries = 16;
// As many links as the system itself follows in one path.
constexpr int kMostLinks = 40;

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// -1 with errno when a file found in a folder may not be used as it stands.
int RefusalOf(const struct stat& info, int folderFd) {
  if (S_ISLNK(info.st_mode)) return ELOOP;
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return EINVAL;
  struct stat folder;
  if (fstat(folderFd, &folder) != 0) return errno;
  return cpIsTrustedFile(info, folder) ? 0 : EPERM;
}

// Whether only root or we may put a name into the folder.
bool OnlyOursMayWrite(int folderFd) {
  struct stat folder;
  return fstat(folderFd, &folder) == 0 && (folder.st_uid == 0 || folder.st_uid == geteuid()) &&
         (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The names of a path, in order; "" and "." dropped.
std::deque<std::string> NamesOf(const std::string& path) {
  std::deque<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string name = path.substr(start, slash - start);
    if (!name.empty() && name != ".") names.push_back(name);
    start = slash + 1;
  }
  return names;
}

int OpenFolderFrom(const std::string& path) {
  return open(!path.empty() && path[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Moves "at" on to the folder a link in it names; false (errno set) when the
// link may not be followed or does not name a folder we can open.
bool FollowLink(int& at, const std::string& name, bool followOwnLinks, int& linksLeft,
                std::deque<std::string>& names) {
  struct stat info;
  if (fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISLNK(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  char target[PATH_MAX];
  ssize_t length = readlinkat(at, name.c_str(), target, sizeof target - 1);
  if (!followOwnLinks || !OnlyOursMayWrite(at) || --linksLeft < 0 || length <= 0) {
    errno = ELOOP;
    return false;
  }
  std::string text(target, static_cast<size_t>(length));
  std::deque<std::string> more = NamesOf(text);
  names.insert(names.begin(), more.begin(), more.end());
  if (text[0] != '/') return true;
  int root = OpenFolderFrom(text);
  if (root < 0) return false;
  close(at);
  at = root;
  return true;
}

int Refuse(int fd, int error) {
  if (fd >= 0) close(fd);
  errno = error;
  return -1;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Gives a file just made its final owner and mode; it is still owner-only
// until the owner is right. Only root may give a file away: any other
// account keeps it and gives it the mode alone.
bool Dress(int fd, const cpFreshFile& how) {
  if (how.like == nullptr) return how.umaskMode || fchmod(fd, how.mode & 07777) == 0;
  if (geteuid() == 0 || how.like->st_uid == geteuid()) return cpRestoreOwnerAndMode(fd, *how.like);
  return fchmod(fd, how.like->st_mode & 07777) == 0;
}

// An exclusive create under a random name in the folder; -1 when none worked.
int CreateTemp(int folderFd, const std::string& name, mode_t mode, std::string& tempName) {
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    char suffix[16];
    snprintf(suffix, sizeof suffix, ".%08x", cp::arc4random());
    tempName = "." + name + suffix;
    int fd = openat(folderFd, tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | kCheckedFlags, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// cpOpenChecked for a name in a folder already opened.
int OpenCheckedIn(int folderFd, const std::string& name, int flags) {
  // Looked at before it is opened, so a FIFO or device is never opened at
  // all; compared after, so a swap in between is seen.
  struct stat before;
  if (fstatat(folderFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  int refusal = RefusalOf(before, folderFd);
  if (refusal != 0) return Refuse(-1, refusal);
  int fd = openat(folderFd, name.c_str(), (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | kCheckedFlags);
  if (fd < 0) return -1;
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !SameFile(before, opened)) return Refuse(fd, EINVAL);
  refusal = RefusalOf(opened, folderFd);
  return refusal == 0 ? fd : Refuse(fd, refusal);
}

}  // namespace

int cpOpenFolderChecked(const std::string& folder, bool followOwnLinks) {
  std::deque<std::string> names = NamesOf(folder);
  int at = OpenFolderFrom(folder);
  int linksLeft = kMostLinks;
  while (at >= 0 && !names.empty()) {
    std::string name = names.front();
    names.pop_front();
    int next = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (next < 0 && (errno == ENOTDIR || errno == ELOOP) && FollowLink(at, name, followOwnLinks, linksLeft, names))
      continue;
    int error = errno;
    close(at);
    at = next;
    errno = error;
  }
  return at;
}

std::string cpFirstLinkIn(const std::string& path) {
  std::string prefix = !path.empty() && path[0] == '/' ? "" : ".";
  for (const std::string& name : NamesOf(path)) {
    prefix += "/" + name;
    struct stat info;
    if (lstat(prefix.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return prefix;
  }
  return "";
}

bool cpIsTrustedFile(const struct stat& info, const struct stat& folderInfo) {
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return false;
  uid_t us = geteuid();
  if (info.st_uid == us || info.st_uid == folderInfo.st_uid) return true;
  return folderInfo.st_uid == us && (folderInfo.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int cpOpenChecked(const std::string& path, int flags) {
  cpFd folder(cpOpenFolderChecked(FolderOf(path)));
  if (folder.get() < 0) return -1;
  return OpenCheckedIn(folder.get(), NameOf(path), flags);
}

int cpOpenOrCreateChecked(const std::string& path, int flags, mode_t mode) {
  cpFd folder(cpOpenFolderChecked(FolderOf(path)));
  if (folder.get() < 0) return -1;
  const std::string name = NameOf(path);
  // Two rounds: a file removed between the look and the create is made anew.
  for (int round = 0; round < 2; ++round) {
    int fd = openat(folder.get(), name.c_str(), (flags & ~O_TRUNC) | O_CREAT | O_EXCL | kCheckedFlags, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
    fd = OpenCheckedIn(folder.get(), name, flags);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  return -1;
}

int cpCreateFresh(const std::string& path, const cpFreshFile& how) { return cpWriteFresh(path, how, "", 0); }

int cpWriteFresh(const std::string& path, const cpFreshFile& how, const void* bytes, size_t count) {
  return cpWriteFresh(path, how, [bytes, count](int fd) { return cpWriteAll(fd, bytes, count); });
}

int cpWriteFresh(const std::string& path, const cpFreshFile& how, const std::function<bool(int fd)>& fill) {
  cpFd folder(cpOpenFolderChecked(FolderOf(path), /*followOwnLinks=*/!how.refuseLinkedFolder));
  if (folder.get() < 0) return -1;
  std::string name = NameOf(path), tempName;
  // Made owner-only unless it keeps the mode the umask gives and our account.
  mode_t createMode = how.umaskMode && how.like == nullptr ? 0666 : 0600;
  int fd = CreateTemp(folder.get(), name, createMode, tempName);
  if (fd < 0) return -1;
  if (!Dress(fd, how) || !fill(fd) ||
      renameat(folder.get(), tempName.c_str(), folder.get(), name.c_str()) != 0) {
    int error = errno;
    unlinkat(folder.get(), tempName.c_str(), 0);
    return Refuse(fd, error);
  }
  return fd;
}
