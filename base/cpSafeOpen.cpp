#include "base/cpSafeOpen.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/cpArc4Random.h"
#include "base/cpFile.h"

namespace {

constexpr int kCheckedFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
constexpr int kTempNameTries = 16;

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// -1 with errno when a file found at a path may not be used as it stands.
int RefusalOf(const struct stat& info, const std::string& path) {
  if (S_ISLNK(info.st_mode)) return ELOOP;
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return EINVAL;
  struct stat folder;
  if (stat(FolderOf(path).c_str(), &folder) != 0) return errno;
  return cpIsTrustedFile(info, folder) ? 0 : EPERM;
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

}  // namespace

bool cpIsTrustedFile(const struct stat& info, const struct stat& folderInfo) {
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return false;
  uid_t us = geteuid();
  if (info.st_uid == us || info.st_uid == folderInfo.st_uid) return true;
  return folderInfo.st_uid == us && (folderInfo.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int cpOpenChecked(const std::string& path, int flags) {
  // Looked at before it is opened, so a FIFO or device is never opened at
  // all; compared after, so a swap in between is seen.
  struct stat before;
  if (lstat(path.c_str(), &before) != 0) return -1;
  int refusal = RefusalOf(before, path);
  if (refusal != 0) return Refuse(-1, refusal);
  int fd = open(path.c_str(), (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | kCheckedFlags);
  if (fd < 0) return -1;
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !SameFile(before, opened)) return Refuse(fd, EINVAL);
  refusal = RefusalOf(opened, path);
  return refusal == 0 ? fd : Refuse(fd, refusal);
}

int cpOpenOrCreateChecked(const std::string& path, int flags, mode_t mode) {
  // Two rounds: a file removed between the look and the create is made anew.
  for (int round = 0; round < 2; ++round) {
    int fd = open(path.c_str(), (flags & ~O_TRUNC) | O_CREAT | O_EXCL | kCheckedFlags, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
    fd = cpOpenChecked(path, flags);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  return -1;
}

int cpCreateFresh(const std::string& path, const cpFreshFile& how) { return cpWriteFresh(path, how, "", 0); }

int cpWriteFresh(const std::string& path, const cpFreshFile& how, const void* bytes, size_t count) {
  return cpWriteFresh(path, how, [bytes, count](int fd) { return cpWriteAll(fd, bytes, count); });
}

int cpWriteFresh(const std::string& path, const cpFreshFile& how, const std::function<bool(int fd)>& fill) {
  int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (how.refuseLinkedFolder ? O_NOFOLLOW : 0);
  cpFd folder(open(FolderOf(path).c_str(), folderFlags));
  if (folder.get() < 0) return Refuse(-1, errno == ENOTDIR && how.refuseLinkedFolder ? ELOOP : errno);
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
