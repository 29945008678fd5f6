#ifndef VANTREL_BASE_CPSAFEOPEN_H
#define VANTREL_BASE_CPSAFEOPEN_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

// Opening files in folders another account may write: the log folder, the
// lock folder. What sits there may have been planted by that account: a
// symbolic link, a FIFO that would hold the opener for ever, or a second
// (hard) name of a file elsewhere, which a root process would otherwise
// empty, fill or re-own.
//
// A file found there is used only when it is a plain file with one link,
// owned by us or by the folder's owner (who may put anything there anyway),
// or when the folder is ours and nobody else may write it. Nothing is opened
// through a link and no open waits. A refused file gives -1 with errno ELOOP
// (a link), EINVAL (not a plain file of one link) or EPERM (the owner).

// Opens an existing file with flags (O_RDONLY, O_WRONLY, O_RDWR, O_APPEND);
// -1 with errno when it is missing (ENOENT) or refused.
int cpOpenChecked(const std::string& path, int flags);

// The same, or when the path names nothing, a new file of that mode made by
// an exclusive create (so nothing planted in between is opened).
int cpOpenOrCreateChecked(const std::string& path, int flags, mode_t mode);

// How cpCreateFresh makes its file.
struct cpFreshFile {
  mode_t mode = 0644;
  // Owner, group and mode to give the file instead (only root may give
  // another owner); null for the mode above and our own account.
  const struct stat* like = nullptr;
  // A symbolic link anywhere in the folder's path is refused (ELOOP), even
  // one only root could have made: where the caller names the folder for
  // someone else (an export target).
  bool refuseLinkedFolder = false;
  // The mode a plain create would give (0666 less the umask) instead of the
  // mode above: for writers that replace an fopen, whose callers set the umask.
  bool umaskMode = false;
};

// Puts a new, empty file at path, open for writing: it is made under a
// temporary name in the same folder by an exclusive create, given its owner
// and mode, and renamed over whatever path named, which is never opened.
// -1 with errno on failure, with nothing left behind.
int cpCreateFresh(const std::string& path, const cpFreshFile& how);
// The same with the bytes written before the rename, so the name shows
// either what it named before or the whole new contents.
int cpWriteFresh(const std::string& path, const cpFreshFile& how, const void* bytes, size_t count);
// The same with the contents written by fill as they are made (false from it
// leaves nothing behind), so a large file is never held whole.
int cpWriteFresh(const std::string& path, const cpFreshFile& how, const std::function<bool(int fd)>& fill);

// Opens a folder (O_DIRECTORY, read-only) walking its path one name at a
// time, so a link planted anywhere along it is seen, not only at its end. A
// symbolic link is followed (through the same walk) only when it sits in a
// folder nobody but root or we may write, and with followOwnLinks; any other
// gives -1 with errno ELOOP.
int cpOpenFolderChecked(const std::string& folder, bool followOwnLinks = true);
// The first symbolic link along path (for a message), empty for none.
std::string cpFirstLinkIn(const std::string& path);

// Whether a file that fstat describes may be used as it stands in the folder
// that folderInfo describes (the rules above, for callers that opened it).
bool cpIsTrustedFile(const struct stat& info, const struct stat& folderInfo);

#endif
