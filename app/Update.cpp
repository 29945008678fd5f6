#include "app/Update.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/UpdateManifest.h"
#include "base/InstallPaths.h"
#include "base/RunTime.h"
#include "base/UpdateSettings.h"
#include "base/cpBuffer.h"
#include "base/cpFile.h"
#include "base/cpFolder.h"
#include "base/cpSort.h"

namespace {

bool ReadBuffer(const std::string& path, cpBuffer& out) { return cpReadWholeStream(out, path.c_str()); }

}  // namespace

UnixUpdate::UnixUpdate(WAutoUpdateSeries series, std::string platform, bool prerelease, std::string user)
    : mSeries(series), mPrerelease(prerelease), mPlatform(std::move(platform)), mUser(std::move(user)) {}

void UnixUpdate::SigFileName(std::string& out, bool temporary) {
  std::string user = mUser;
  if (user.empty()) {
    const passwd* entry = getpwuid(getuid());
    user = entry ? entry->pw_name : "unknown";
  }
  out =
      (temporary ? TempDir() : std::string("/var/tmp/")) + user + ".vantrel-update" + std::to_string(mSeries) + ".sig";
}

std::string UnixUpdate::TempDir() { return "/tmp/"; }

std::string UnixUpdate::Stem() const { return UpdateReleaseStem(mSeries, mPlatform, mPrerelease && mTarFile.empty()); }

std::string UnixUpdate::ServerAddress() { return UpdateServerAddress(); }

namespace {

// The release in the record file, 0 when there is none. A record that
// another account could have written (a link, not root's, writable by
// others) is refused: it could lower the release and let an old one back in.
bool ReadReleaseRecord(const std::string& path, unsigned long& release, std::string& error) {
  release = 0;
  if (path.empty()) return true;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return true;
  cpFd file(fd);
  struct stat info;
  char text[32] = {};
  ssize_t got = -1;
  if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
      (info.st_mode & 022) == 0)
    got = read(fd, text, sizeof text - 1);
  char* end = nullptr;
  if (got > 0) release = strtoul(text, &end, 10);
  if (got <= 0 || end == text || (*end != '\n' && *end != '\0')) {
    error = "Refusing the release record " + path + ": it must be a file of this account that no one else may write";
    return false;
  }
  return true;
}

}  // namespace

bool UnixUpdate::InstalledRelease(unsigned long& release, std::string& error) {
  if (!ReadReleaseRecord(ReleaseRecordFile(), release, error)) return false;
  unsigned long build = strtoul(cpGetSvnRevision(), nullptr, 10);
  if (build > release) release = build;
  return true;
}

// The record lives beside the program in a folder only root may write, and
// replaces the old one whole.
bool UnixUpdate::RecordRelease() {
  std::string path = ReleaseRecordFile();
  if (path.empty()) return true;
  std::string staged;
  SigFileName(staged, true);
  cpBuffer signature;
  UpdateManifest manifest;
  if (!ReadBuffer(staged, signature) || !ParseUpdateManifest(signature.data(), signature.length(), manifest))
    return false;
  cpFolder folder(cpGetFolderFromFilePath(path));
  std::string name = cpGetFileNameFromFullPath(path.c_str());
  return folder.IsOpen() &&
         folder.ReplaceFile(name, "." + name + ".tmp", std::to_string(manifest.release) + "\n", 0644);
}

// A verified manifest of our series and platform with a release above the installed one.
bool UnixUpdate::IsForThisInstallation(const cpBuffer& signature) {
  UpdateManifest manifest;
  if (!cpVerifyUpdateSignature(signature.data(), signature.length()) ||
      !ParseUpdateManifest(signature.data(), signature.length(), manifest) || manifest.series != mSeries ||
      manifest.platform != mPlatform)
    return false;
  unsigned long installed = 0;
  std::string error;
  if (!InstalledRelease(installed, error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  if (manifest.release > installed) return true;
  fputs("The update is not newer than the installed version.\n", stdout);
  return false;
}

bool UnixUpdate::NewUpdateAvailable(bool* fetched) {
  if (fetched) *fetched = false;
  cpBuffer signature;
  std::string error;
  if (!DownloadFile(ServerAddress() + "downloads/" + Stem() + ".sig", signature, error, true)) {
    fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  if (fetched) *fetched = signature.length() > 0;
  std::string installedPath, stagedPath;
  SigFileName(installedPath, false);
  SigFileName(stagedPath, true);
  cpBuffer installed;
  if (ReadBuffer(installedPath, installed) && installed.length() == signature.length() &&
      memcmp(installed.data(), signature.data(), signature.length()) == 0)
    return false;
  return IsForThisInstallation(signature) && cpWriteWholeFile(stagedPath, signature.data(), signature.length(), true);
}

bool UnixUpdate::DownloadAutomaticUpdate(std::string& archivePath, std::string& error) {
  cpBuffer archive;
  if (!DownloadFile(ServerAddress() + "downloads/" + Stem() + ".tgz", archive, error, false)) return false;
  archivePath = TempDir() + "vantrel-update" + std::to_string(mSeries) + ".tgz";
  if (!cpWriteWholeFile(archivePath, archive.data(), archive.length(), true)) {
    error = "Error writing to " + archivePath;
    return false;
  }
  std::string stagedPath;
  SigFileName(stagedPath, true);
  cpBuffer signature;
  if (!ReadBuffer(stagedPath, signature)) {
    error = "Error reading file " + stagedPath;
    return false;
  }
  UpdateManifest manifest;
  if (!ParseUpdateManifest(signature.data(), signature.length(), manifest) ||
      manifest.sha256 != Sha256Hex(archive.data(), archive.length())) {
    error = "Error Downloading Update!";
    return false;
  }
  return true;
}

bool UnixUpdate::CheckUpdateWebsiteConnectivity() {
  cpBuffer page;
  std::string error;
  return DownloadFile(ServerAddress(), page, error, true) && page.length() > 0;
}

bool UnixUpdate::MarkAsInstalled() {
  std::string stagedPath, installedPath;
  SigFileName(stagedPath, true);
  SigFileName(installedPath, false);
  return RecordRelease() && cpMoveFile(stagedPath.c_str(), installedPath.c_str());
}

// Releases for another platform are not offered to this one.
ACLUpdate::ACLUpdate() : UnixUpdate(kUpdateSeries, kUpdatePlatform, QAMode(), "") {}

void ACLUpdate::SigFileName(std::string& out, bool temporary) {
  out = (temporary ? TempDir() : BaseDir(nullptr)) + "update.sig";
}

std::string ACLUpdate::TempDir() { return BaseDir(nullptr) + "update/"; }

std::string ACLUpdate::ReleaseRecordFile() { return BaseDir(nullptr) + "cgi-bin/vantrel.release"; }

bool PrepareStagingDir(const std::string& path, std::string& error) {
  // With a trailing "/" lstat would follow a link to a directory.
  std::string dir = path.substr(0, path.find_last_not_of('/') + 1);
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "Could not create " + path + ": " + strerror(errno);
    return false;
  }
  struct stat info;
  if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 077) != 0) {
    error = "Refusing to stage the update in " + path + ": it must be a directory of this account with mode 0700";
    return false;
  }
  return true;
}
