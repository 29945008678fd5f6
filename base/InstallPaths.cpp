#include "base/InstallPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/cpBuffer.h"
#include "base/cpConfig.h"
#include "base/cpFile.h"
#include "base/cpLog.h"
#include "base/cpTempName.h"

namespace {

const char kDefaultBaseDir[] = "/usr/local/acl/";

std::string gBaseDir;

// The parent of the program's folder, resolved without a shell.
std::string BaseFromProgram(const char* programPath) {
  std::string folder = cpGetFolderFromFilePath(programPath);
  if (folder.empty()) return "";
  char resolved[PATH_MAX];
  if (realpath((folder + "/..").c_str(), resolved) == nullptr) return "";
  std::string base = resolved;
  if (base.empty() || base.back() != '/') base += '/';
  return base;
}

// Creates the file from a template and writes data; -1 when it cannot be made.
int CreateFrom(std::string& path, const std::string& pattern) {
  std::string name = pattern.substr(0, 255);
  cpDebug("mkstemp(%s)", name.c_str());
  int fd = cp::mkstemp(&name[0]);
  if (fd >= 0) path = name;
  return fd;
}

}  // namespace

const std::string& BaseDir(const char* programPath) {
  if (programPath != nullptr && gBaseDir.empty()) gBaseDir = BaseFromProgram(programPath);
  if (gBaseDir.empty()) gBaseDir = kDefaultBaseDir;
  return gBaseDir;
}

std::string LockDir() { return BaseDir(nullptr) + "lock/"; }

std::string TempDir() { return BaseDir(nullptr) + "tmp/"; }

std::string DaemonPidFile() { return BaseDir(nullptr) + "run/vantrel-daemon.pid"; }

std::string DaemonLockFile() { return LockDir() + "acld.lock"; }

std::string DeviceDumpFile(int deviceId) { return TempDir() + "device_dump_" + std::to_string(deviceId); }

std::string ConfigFile() {
  std::string local = BaseDir(nullptr) + "vantrel.conf";
  return cpFileExists(local) ? local : "/etc/vantrel.conf";
}

const char* DefPwdFilePath() { return "/etc/shadow"; }

std::string PasswordFilePath() {
  const char* path = gConfig.GetConfigValue("UnixPasswordFile", "");
  return *path != '\0' ? path : DefPwdFilePath();
}

std::string GetSCPDir() {
  const struct passwd* account = getpwnam("aclfile");
  if (account == nullptr || account->pw_dir == nullptr) return "/usr/local/acl/aclfile";
  return account->pw_dir;
}

Result WriteTempFile(std::string& path, const char* prefix, const cpBuffer& data) {
  std::string pattern = TempDir() + prefix + "XXXXXX";
  int fd = CreateFrom(path, pattern);
  if (fd < 0) {
    cpLogError("Error creating temp file at %s", pattern.c_str());
    // Still unique: a fixed name in /tmp would let two processes collide.
    fd = CreateFrom(path, std::string("/tmp/") + prefix + "XXXXXX");
  }
  if (fd < 0) return Result::Failed(strerror(errno));
  cpFd file(fd);
  ssize_t written = write(fd, data.data(), data.length());
  bool ok = written == static_cast<ssize_t>(data.length());
  int saved = written < 0 ? errno : EIO;
  if (!file.Close() && ok) {
    ok = false;
    saved = errno;
  }
  return ok ? Result::Ok() : Result::Failed(strerror(saved));
}

Result MakeEmptyTempFile(std::string& path, const char* prefix) { return WriteTempFile(path, prefix, cpBuffer()); }

void RemoveTempFile(const std::string& path) {
  std::string temp = TempDir();
  // Besides TempDir(), the files WriteTempFile falls back to: directly in /tmp.
  bool inFallback = path.compare(0, 5, "/tmp/") == 0 && path.find('/', 5) == std::string::npos;
  bool inTemp = path.compare(0, temp.size(), temp) == 0 || inFallback;
  if (inTemp && path.find("../") == std::string::npos) unlink(path.c_str());
}
