#include "base/cpFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/cpBuffer.h"
#include "base/cpSafeOpen.h"
#include "base/cpString.h"
#include "base/cpStringArray.h"

namespace {

constexpr size_t kStreamBlock = 2048;
constexpr size_t kCopyBlock = 0x10000;

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool IsSeparator(char c) { return c == '/' || c == ':' || c == '\\'; }

// Index just after the last separator (0 when there is none).
size_t NameStart(const char* path) {
  size_t start = 0;
  for (size_t i = 0; path[i]; ++i) {
    if (IsSeparator(path[i])) start = i + 1;
  }
  return start;
}

// Length of the folder part: up to the last separator, none when that is the
// first character.
size_t FolderLength(const char* path) {
  size_t start = NameStart(path);
  return start > 1 ? start - 1 : 0;
}

// Writes all bytes to a new or truncated file; removes it again on failure.
bool WriteTarget(const std::string& target, const void* bytes, unsigned count) {
  FILE* file = fopen(target.c_str(), "wb");
  if (!file) return false;
  bool ok = count == 0 || fwrite(bytes, 1, count, file) == count;
  if (fclose(file) != 0) ok = false;
  if (!ok) unlink(target.c_str());
  return ok;
}

bool ReadCommandV(cpBuffer& out, const char* format, va_list args) {
  char* command = cpsVConstruct(format, args);
  if (!command) return false;
  FILE* pipe = popen(command, "r");
  free(command);
  if (!pipe) return false;
  bool ok = cpReadWholeStream(out, pipe);
  int status = pclose(pipe);
  // A command that failed must not pass its partial output off as a result.
  return ok && status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool IsDirectory(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Where a copy or move to "to" lands: inside "to" when it is a directory.
std::string TargetPath(const char* from, const char* to) {
  std::string target = to;
  if (!IsDirectory(to)) return target;
  if (!target.empty() && target.back() != '/') target += '/';
  return target + cpGetFileNameFromFullPath(from);
}

}  // namespace

bool cpFileExists(const char* path) {
  if (!path || !*path) return false;
  // Asked of names in folders other accounts write: a FIFO there must not
  // hold the asker, so the open never waits.
  cpFd fd(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  return fd.get() >= 0;
}

char* cpReadWholeFile(const char* path, unsigned long* size) {
  FilePtr file(fopen(path, "rb"));
  if (!file || fseek(file.get(), 0, SEEK_END) != 0) return nullptr;
  long length = ftell(file.get());
  if (length < 0 || fseek(file.get(), 0, SEEK_SET) != 0) return nullptr;
  char* block = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (!block) return nullptr;
  if (fread(block, 1, length, file.get()) != static_cast<size_t>(length)) {
    free(block);
    return nullptr;
  }
  block[length] = 0;
  if (size) *size = static_cast<unsigned long>(length);
  return block;
}

char* cpReadTextFile(const char* path) { return cpReadWholeFile(path, nullptr); }

bool cpReadTextFile(std::string& out, const char* path) {
  char* text = cpReadTextFile(path);
  if (!text) return false;
  out.assign(text);
  free(text);
  return true;
}

bool cpReadWholeStream(cpBuffer& out, FILE* stream) {
  if (!stream) return false;
  cpBuffer collected;
  char block[kStreamBlock];
  size_t got;
  while ((got = fread(block, 1, sizeof block, stream)) > 0) {
    if (!collected.append(block, static_cast<uint32_t>(got))) return false;
  }
  out.Swap(collected);
  return true;
}

bool cpReadWholeStream(cpBuffer& out, const char* path) {
  FilePtr file(fopen(path, "rb"));
  return file && cpReadWholeStream(out, file.get());
}

char* cpReadWholeStream(FILE* stream, unsigned& size) {
  cpBuffer collected;
  if (!cpReadWholeStream(collected, stream)) return nullptr;
  size = collected.length();
  char* block = collected.orphan();
  return block ? block : strdup("");
}

char* cpReadWholeStream(const char* path, unsigned& size) {
  FilePtr file(fopen(path, "rb"));
  return file ? cpReadWholeStream(file.get(), size) : nullptr;
}

bool cpWriteWholeFile(const char* path, const void* bytes, unsigned count, bool viaTemp) {
  if (!viaTemp) return WriteTarget(path, bytes, count);
  // The temporary is an exclusive create under a random name, so nothing
  // planted at a predictable name is opened or followed.
  cpFreshFile how;
  how.umaskMode = true;
  cpFd written(cpWriteFresh(path, how, bytes, count));
  return written.get() >= 0 && written.Close();
}

bool cpWriteTextFile(const char* path, const char* text) {
  return cpWriteWholeFile(path, text, static_cast<unsigned>(strlen(text)), false);
}

bool cpWriteTextFile(const char* path, const std::string& text, bool viaTemp) {
  return cpWriteWholeFile(path, text.data(), static_cast<unsigned>(text.size()), viaTemp);
}

bool cpRestoreOwnerAndMode(int fd, const struct stat& like) {
  return fchmod(fd, like.st_mode & 0600) == 0 && fchown(fd, like.st_uid, like.st_gid) == 0 &&
         fchmod(fd, like.st_mode & 07777) == 0;
}

bool cpOverwriteFile(const char* path, const void* bytes, unsigned count) {
  // The former file lends its owner and mode only when it may be trusted as
  // it stands; a planted link or FIFO is replaced, never opened or followed.
  cpFreshFile how;
  struct stat former;
  cpFd current(cpOpenChecked(path, O_RDONLY));
  if (current.get() >= 0 && fstat(current.get(), &former) == 0) how.like = &former;
  cpFd written(cpWriteFresh(path, how, bytes, count));
  return written.get() >= 0 && written.Close();
}

bool cpTouchFile(const char* path) {
  if (!cpFileExists(path) && !cpWriteWholeFile(path, "", 0, false)) return false;
  return utime(path, nullptr) == 0;
}

int cpCompareFiles(const char* a, const char* b) {
  FilePtr fileA(fopen(a, "rb"));
  FilePtr fileB(fopen(b, "rb"));
  if (!fileA || !fileB) return 1;
  std::unique_ptr<char[]> blockA(new (std::nothrow) char[kCopyBlock]);
  std::unique_ptr<char[]> blockB(new (std::nothrow) char[kCopyBlock]);
  if (!blockA || !blockB) return 1;
  for (;;) {
    size_t gotA = fread(blockA.get(), 1, kCopyBlock, fileA.get());
    size_t gotB = fread(blockB.get(), 1, kCopyBlock, fileB.get());
    if (gotA != gotB || memcmp(blockA.get(), blockB.get(), gotA) != 0) return 1;
    if (gotA == 0) return 0;
  }
}

bool cpFd::Close() {
  if (mFd < 0) return true;
  int fd = mFd;
  mFd = -1;
  return close(fd) == 0;
}

bool cpWriteAll(int fd, const void* bytes, size_t count) {
  const char* next = static_cast<const char*>(bytes);
  for (size_t done = 0; done < count;) {
    ssize_t put = write(fd, next + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

namespace {

// Copies the bytes of [from, end) at the same offsets.
bool CopyRange(int fromFd, int toFd, off_t from, off_t end, char* block) {
  while (from < end) {
    size_t want = static_cast<size_t>(std::min<off_t>(end - from, static_cast<off_t>(kCopyBlock)));
    ssize_t got = pread(fromFd, block, want, from);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    if (lseek(toFd, from, SEEK_SET) != from || !cpWriteAll(toFd, block, static_cast<size_t>(got))) return false;
    from += got;
  }
  return true;
}

// A pipe or other stream, read to its end.
bool CopyStream(int fromFd, int toFd, char* block) {
  for (;;) {
    ssize_t got = read(fromFd, block, kCopyBlock);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    if (!cpWriteAll(toFd, block, static_cast<size_t>(got))) return false;
  }
}

}  // namespace

bool cpCopyFileData(int fromFd, int toFd) {
  std::unique_ptr<char[]> block(new (std::nothrow) char[kCopyBlock]);
  struct stat info;
  if (!block || fstat(fromFd, &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) return CopyStream(fromFd, toFd, block.get());
  off_t at = lseek(fromFd, 0, SEEK_CUR);
  if (at < 0) return false;
  // Data runs one by one; a file system that cannot tell holes gives the
  // whole rest as one run.
  while (at < info.st_size) {
    off_t data = lseek(fromFd, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;
    off_t hole = data < 0 ? info.st_size : lseek(fromFd, data, SEEK_HOLE);
    if (data < 0) data = at;
    if (hole < 0 || !CopyRange(fromFd, toFd, data, hole, block.get())) return false;
    at = hole;
  }
  lseek(fromFd, info.st_size, SEEK_SET);
  // A trailing hole keeps the copy's size right without a byte written.
  struct stat copy;
  return fstat(toFd, &copy) == 0 && (!S_ISREG(copy.st_mode) || copy.st_size >= info.st_size ||
                                      ftruncate(toFd, info.st_size) == 0);
}

bool cpIsMostlyHoles(const struct stat& info) {
  // Small files and files whose blocks hold half their size or more pass;
  // a file system may keep a little of a file outside its blocks.
  constexpr off_t kSmallFile = 1 << 20;
  return info.st_size > kSmallFile && info.st_blocks * 512 * 2 < info.st_size;
}

int cpSystemCall(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* command = cpsVConstruct(format, args);
  va_end(args);
  // Callers take 0 for success, so a command that could not be built must not be 0.
  if (!command) return -1;
  int status = system(command);
  free(command);
  return status;
}

int cpSystemCall(const std::string& command) { return cpSystemCall("%s", command.c_str()); }

bool cpReadSystemCall(cpBuffer& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool ok = ReadCommandV(out, format, args);
  va_end(args);
  return ok;
}

bool cpReadSystemCall(std::string& out, const char* format, ...) {
  cpBuffer output;
  va_list args;
  va_start(args, format);
  bool ok = ReadCommandV(output, format, args);
  va_end(args);
  if (ok) out.assign(output.c_str());
  return ok;
}

bool cpCopyFile(const char* from, const char* to) {
  std::string target = TargetPath(from, to);
  cpFd in(open(from, O_RDONLY));
  struct stat info;
  if (in.get() < 0 || fstat(in.get(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  // Truncating the target must never empty the source itself.
  struct stat existing;
  if (stat(target.c_str(), &existing) == 0 && existing.st_dev == info.st_dev && existing.st_ino == info.st_ino) {
    return false;
  }
  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, info.st_mode & 07777);
  if (fd < 0 && errno == EACCES && unlink(target.c_str()) == 0) {
    // Like cp -f: a target we may not write is replaced.
    fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, info.st_mode & 07777);
  }
  cpFd out(fd);
  return out.get() >= 0 && cpCopyFileData(in.get(), out.get()) && out.Close();
}

bool cpMoveFile(const char* from, const char* to) {
  std::string target = TargetPath(from, to);
  if (rename(from, target.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  if (!cpCopyFile(from, target.c_str())) {
    unlink(target.c_str());  // no half copy beside the intact source
    return false;
  }
  return unlink(from) == 0;
}

unsigned long cpGetFileSize(FILE* stream) {
  if (!stream) return 0;
  long position = ftell(stream);
  if (position < 0 || fseek(stream, 0, SEEK_END) != 0) return 0;
  long size = ftell(stream);
  if (fseek(stream, position, SEEK_SET) != 0 || size < 0) return 0;
  return static_cast<unsigned long>(size);
}

unsigned long cpGetFileSize(const char* path, bool* exists) {
  FilePtr file(fopen(path, "rb"));
  if (exists) *exists = file != nullptr;
  return cpGetFileSize(file.get());
}

time_t cpGetFileTime(const char* path, bool* exists) {
  struct stat info;
  bool found = stat(path, &info) == 0;
  if (exists) *exists = found;
  return found ? info.st_mtime : 0;
}

long cpGetFileAge(const char* path, bool* exists) {
  time_t changed = cpGetFileTime(path, exists);
  time_t now = time(nullptr);
  return changed == 0 || changed > now ? 0 : static_cast<long>(now - changed);
}

bool cpDirectoryExists(const char* path, bool create) {
  struct stat info;
  if (stat(path, &info) == 0) return true;
  if (create) mkdir(path, 0755);
  return false;
}

void cpEnsurePathToFile(const char* path) {
  std::string text = path;
  for (size_t slash = text.find('/'); slash != std::string::npos; slash = text.find('/', slash + 1)) {
    cpDirectoryExists(text.substr(0, slash + 1).c_str(), true);
  }
}

bool cpAddFileList(cpStringArray& out, const char* directory, bool filesOnly, bool recurse) {
  bool ok = true;
  if (!filesOnly && !out.PushCopy(directory)) ok = false;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory), closedir);
  if (!dir) return ok;
  std::string prefix = directory;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  while (dirent* entry = readdir(dir.get())) {
    std::string path = prefix + entry->d_name;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) {
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
      if (recurse && !cpAddFileList(out, path.c_str(), filesOnly, recurse)) ok = false;
      if (!filesOnly && !out.PushCopy(path)) ok = false;
    } else if (S_ISREG(info.st_mode) && !out.PushCopy(path)) {
      ok = false;
    }
  }
  return ok;
}

const char* cpGetFileExtension(const char* path) {
  const char* name = path + NameStart(path);
  const char* dot = strrchr(name, '.');
  return dot ? dot : name + strlen(name);
}

char* cpGetFileExtension(char* path) { return const_cast<char*>(cpGetFileExtension(static_cast<const char*>(path))); }

const char* cpGetFileNameFromFullPath(const char* path) { return path + NameStart(path); }

char* cpGetFileNameFromFullPath(char* path) { return path + NameStart(path); }

std::string cpGetFileBasename(const std::string& path) {
  const char* name = cpGetFileNameFromFullPath(path.c_str());
  return std::string(name, cpGetFileExtension(name) - name);
}

void cpGetFolderFromFilePath(char* out, const char* path) {
  size_t length = FolderLength(path);
  memmove(out, path, length);
  out[length] = 0;
}

std::string cpGetFolderFromFilePath(const std::string& path) {
  return path.substr(0, FolderLength(path.c_str()));
}
