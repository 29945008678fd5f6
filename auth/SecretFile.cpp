#include "auth/SecretFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/cpFile.h"

namespace {

// The temporary file lives in the target's directory, so the rename stays
// within one file system and is atomic.
std::string TempTemplate(const std::string& path) {
  size_t nameStart = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
  return path.substr(0, nameStart) + "." + path.substr(nameStart) + ".XXXXXX";
}

// Fills the open temporary file and gives it the old file's owner and mode.
bool FillTemp(int fd, const std::string& text, const struct stat* old) {
  if (!cpWriteAll(fd, text) || fsync(fd) != 0) return false;
  return old == nullptr || cpRestoreOwnerAndMode(fd, *old);
}

}  // namespace

SecretRead ReadSecretFile(const std::string& path, std::string& text) {
  text.clear();
  // Non-blocking, so that a FIFO planted at the path cannot stall the open.
  cpFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return errno == ENOENT ? SecretRead::kMissing : SecretRead::kFailed;
  struct stat info;
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return SecretRead::kFailed;
  char block[8192];
  for (;;) {
    ssize_t got = read(fd.get(), block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return SecretRead::kFailed;
    if (got == 0) return SecretRead::kOk;
    text.append(block, static_cast<size_t>(got));
  }
}

bool WriteSecretFile(const std::string& path, const std::string& text) {
  if (path.empty()) return false;
  struct stat old;
  bool existed = lstat(path.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode)) return false;
  if (!existed && errno != ENOENT) return false;
  std::string temp = TempTemplate(path);
  cpFd fd(mkostemp(&temp[0], O_CLOEXEC));
  if (fd.get() < 0) return false;
  bool ok = FillTemp(fd.get(), text, existed ? &old : nullptr) && fd.Close() && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool SystemRandomBytes(unsigned char* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t got = getrandom(out + done, count - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}
