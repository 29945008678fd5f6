/*
 * Names, removes and sweeps the files that import sessions leave in TempDir(). Removal works the
 * name out again from the current session, so it has to run while that session is still set; the
 * sweep goes by prefix and age alone and so reaches uploads whose session is gone.
 */
#include "pages/common/SessionUpload.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "base/InstallPaths.h"
#include "base/cpDigest.h"
#include "base/cpFolder.h"
#include "base/cpLog.h"
#include "records/LoginState.h"

namespace {

const char kUploadPrefix[] = "import-";
const time_t kAbandonedAfterSeconds = 3600;

// The -1 leaves out the terminating null, so just the seven characters of the prefix are compared.
bool IsUploadEntry(const char* name) { return strncmp(name, kUploadPrefix, sizeof kUploadPrefix - 1) == 0; }

// Removes the entry when it is a plain file not written for the hour.
void RemoveIfAbandoned(int folder, const char* name, time_t now) {
  struct stat status;
  // A link is examined itself, not its target, so it fails the regular-file test and stays.
  if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) return;
  if (now - status.st_mtime > kAbandonedAfterSeconds && unlinkat(folder, name, 0) == 0)
    cpLog(6, "removed the abandoned import upload %s", name);
}

}  // namespace

std::string SessionUploadEntry() {
  const char* session = GetCurrentSession();
  cpSHA512 digest;
  if (session == nullptr || *session == '\0' || !digest.String(std::string("import file:") + session)) return "";
  return kUploadPrefix + digest.ToHex().substr(0, 40);
}

void RemoveSessionUpload() {
  const std::string entry = SessionUploadEntry();
  cpFolder folder(TempDir());
  if (!entry.empty() && folder.IsOpen()) folder.Remove(entry);
}

void SweepAbandonedUploads() {
  const int folder = open(TempDir().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  // On success the stream owns the descriptor and closedir closes it.
  DIR* dir = fdopendir(folder);
  if (dir == nullptr) {
    close(folder);
    return;
  }
  const time_t now = time(nullptr);
  while (dirent* entry = readdir(dir))
    if (IsUploadEntry(entry->d_name)) RemoveIfAbandoned(dirfd(dir), entry->d_name, now);
  closedir(dir);
}
