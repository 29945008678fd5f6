#ifndef VANTREL_BASE_CPFOLDER_H
#define VANTREL_BASE_CPFOLDER_H

#include <sys/types.h>

#include <string>

// A folder held open by its descriptor. Every file operation names one entry
// of it and never follows a link there, and nothing resolves the folder's path
// again once it is open: an account that may write the folder (the web
// server's account owns lock/, tmp/ and the TFTP folders) cannot send a read,
// write or removal by a process of another account anywhere else.
class cpFolder {
 public:
  explicit cpFolder(const std::string& path);
  ~cpFolder();
  cpFolder(const cpFolder&) = delete;
  cpFolder& operator=(const cpFolder&) = delete;

  bool IsOpen() const { return mFd >= 0; }
  int Fd() const { return mFd; }

  // One entry: not empty, no "/", neither "." nor "..".
  static bool IsEntryName(const std::string& name);

  // The contents of a regular file; false (errno set) for anything else.
  bool ReadFile(const std::string& name, std::string& out) const;
  // Writes bytes to a new file temporaryName (a stale entry of that name is
  // removed first; the new one is made exclusively, mode as given) and renames
  // it over name. On failure the temporary file is gone and name unchanged.
  bool ReplaceFile(const std::string& name, const std::string& temporaryName, const std::string& bytes,
                   mode_t mode) const;
  // Removes the entry itself (a link, never what it points at).
  bool Remove(const std::string& name) const;

 private:
  int mFd = -1;
};

// Opens relative, a path of entries below the folder dirFd, without following
// a link at any step and without leaving the folder ("..", empty paths and
// absolute paths fail with EACCES; empty steps from doubled slashes are
// skipped). flags apply to the last entry; O_NOFOLLOW is added.
int cpOpenBeneath(int dirFd, const std::string& relative, int flags, mode_t mode);
// The descriptor of the folder that holds the last entry of relative (to be
// closed by the caller) and that entry's name; -1 as cpOpenBeneath fails.
int cpOpenParentBeneath(int dirFd, const std::string& relative, std::string& lastName);

#endif
