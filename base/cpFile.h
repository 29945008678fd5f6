#ifndef VANTREL_BASE_CPFILE_H
#define VANTREL_BASE_CPFILE_H

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>

class cpBuffer;
class cpStringArray;

// Files are handled whole: read into memory in one piece, written in one piece,
// optionally through a fresh file beside it renamed into place so readers never
// see half a file. Nothing here writes a message; every function reports by its result.

bool cpFileExists(const char* path);
inline bool cpFileExists(const std::string& path) { return cpFileExists(path.c_str()); }

// malloc'd contents plus a NUL (the caller frees); null on any failure.
char* cpReadWholeFile(const char* path, unsigned long* size);
char* cpReadTextFile(const char* path);
// out ends at the file's first NUL.
bool cpReadTextFile(std::string& out, const char* path);
inline bool cpReadTextFile(std::string& out, const std::string& path) { return cpReadTextFile(out, path.c_str()); }
// Reads a stream to its end, replacing out's contents.
bool cpReadWholeStream(cpBuffer& out, FILE* stream);
bool cpReadWholeStream(cpBuffer& out, const char* path);
// malloc'd contents plus a NUL; size excludes the NUL.
char* cpReadWholeStream(FILE* stream, unsigned& size);
char* cpReadWholeStream(const char* path, unsigned& size);

// A failed write removes what it wrote; with viaTemp the old file stays intact
// until the finished new one, made by an exclusive create under a random name
// in the same folder (cpWriteFresh), is renamed over it.
bool cpWriteWholeFile(const char* path, const void* bytes, unsigned count, bool viaTemp);
inline bool cpWriteWholeFile(const std::string& path, const void* bytes, unsigned count, bool viaTemp) {
  return cpWriteWholeFile(path.c_str(), bytes, count, viaTemp);
}
bool cpWriteTextFile(const char* path, const char* text);
bool cpWriteTextFile(const char* path, const std::string& text, bool viaTemp);
// Replaces the file with a fresh one holding bytes (made under another name
// and renamed into place), given the former file's owner, group and mode when
// that was a plain file of one link that may be trusted (cpSafeOpen.h).
bool cpOverwriteFile(const char* path, const void* bytes, unsigned count);
bool cpTouchFile(const char* path);
inline bool cpTouchFile(const std::string& path) { return cpTouchFile(path.c_str()); }
// 0 when both files open and hold the same bytes, 1 otherwise.
int cpCompareFiles(const char* a, const char* b);

// Owns an open descriptor and closes it at the end of its scope.
class cpFd {
 public:
  explicit cpFd(int fd) : mFd(fd) {}
  ~cpFd() { Close(); }
  cpFd(const cpFd&) = delete;
  cpFd& operator=(const cpFd&) = delete;
  int get() const { return mFd; }
  // Closes now, so a failing close (data not written) can be seen.
  bool Close();

 private:
  int mFd;
};

// Descriptor helpers shared with the log file output: write a whole buffer
// (retrying short and interrupted writes), copy the rest of one open file into
// another, and give a file the owner and mode of another. The mode is
// first narrowed to owner-only so the file is never open to others under the
// wrong owner.
bool cpWriteAll(int fd, const void* bytes, size_t count);
inline bool cpWriteAll(int fd, const std::string& bytes) { return cpWriteAll(fd, bytes.data(), bytes.size()); }
// Copies what is left of fromFd from its offset into toFd at the same
// offsets. Only the bytes the file holds are read and written: its holes
// stay holes in the copy, whatever size the file claims.
bool cpCopyFileData(int fromFd, int toFd);
// Whether a file claims far more bytes than its blocks hold (a sparse file
// someone made to cost a copier its time and disk).
bool cpIsMostlyHoles(const struct stat& info);
bool cpRestoreOwnerAndMode(int fd, const struct stat& like);

// Shell commands: the text goes to /bin/sh as it stands, so callers pass only
// fixed command text, never paths or names from users. Copies and moves below
// do not use the shell.
int cpSystemCall(const char* format, ...) __attribute__((format(printf, 1, 2)));
int cpSystemCall(const std::string& command);
// Standard output of a command; false when it cannot run or exits non-zero.
bool cpReadSystemCall(cpBuffer& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool cpReadSystemCall(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Copy replaces the target's contents (a new target gets the source's mode);
// move is rename(2), falling back to copy and unlink across file systems. A
// target that is a directory receives the file under its own name.
bool cpCopyFile(const char* from, const char* to);
bool cpMoveFile(const char* from, const char* to);

unsigned long cpGetFileSize(FILE* stream);
unsigned long cpGetFileSize(const char* path, bool* exists);
time_t cpGetFileTime(const char* path, bool* exists);
// Seconds since the last change; 0 when missing or dated in the future.
long cpGetFileAge(const char* path, bool* exists);
// Whether the path existed when called; with create, a missing directory is
// made (mode 0755) and the answer is still false.
bool cpDirectoryExists(const char* path, bool create);
void cpEnsurePathToFile(const char* path);
// Appends the regular files (and, unless filesOnly, the directories) found in
// a directory, following symbolic links; false when an entry cannot be
// examined (a dangling link) or added. The paths found before stay appended.
bool cpAddFileList(cpStringArray& out, const char* directory, bool filesOnly, bool recurse);
inline void cpEnsurePathToFile(const std::string& path) { cpEnsurePathToFile(path.c_str()); }

// Path text only, no file access; separators are '/', ':' and '\'.
const char* cpGetFileExtension(const char* path);
char* cpGetFileExtension(char* path);
const char* cpGetFileNameFromFullPath(const char* path);
char* cpGetFileNameFromFullPath(char* path);
std::string cpGetFileBasename(const std::string& path);
void cpGetFolderFromFilePath(char* out, const char* path);
std::string cpGetFolderFromFilePath(const std::string& path);

#endif
