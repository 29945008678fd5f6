#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/CommandHelp.h"
#include "app/Update.h"
#include "app/UpdateArchive.h"
#include "base/InstallPaths.h"
#include "base/WebUser.h"
#include "base/cpFile.h"
#include "base/cpFileLocker.h"
#include "base/cpLog.h"
#include "base/cpPipeChild.h"
#include "base/cpSort.h"

namespace {

int Fail(const std::string& message) {
  fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

// Why no update was found, on standard output.
void ReportNoUpdate(ACLUpdate& update, bool fetched, const std::string& file) {
  bool reachable = update.CheckUpdateWebsiteConnectivity();
  if (fetched && (!file.empty() || reachable)) {
    fputs("No new updates are available.\n", stdout);
  } else if (file.empty()) {
    fputs("No new updates could be downloaded.\n", stdout);
    if (!reachable) printf("Please check connectivity to %s\n", UnixUpdate::ServerAddress().c_str());
  } else if (!cpFileExists(file)) {
    fputs("Could not locate file, try using the full path name of the file.\n", stdout);
  } else {
    fputs("The update file is corrupt or not compatible with this version.\n", stdout);
  }
}

bool RemoveTree(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);  // never follows links
  return !error;
}

// Unpacks the verified archive under the base directory and runs its installer.
int Install(ACLUpdate& update, const std::string& archive) {
  const std::string base = BaseDir(nullptr);
  const std::string aclDir = base + "acl";
  std::string error;
  if (!CheckUpdateArchive(archive, error)) return Fail(error);
  fputs("Software update found... installing...\n", stdout);
  fflush(stdout);
  if (!RemoveTree(aclDir)) return Fail("Could not remove " + aclDir);
  if (chdir(base.c_str()) != 0) return Fail("Could not chdir to " + base);
  if (!ExtractUpdateArchive(archive, error)) return Fail("Could not extract data from " + archive + ": " + error);
  if (chdir(aclDir.c_str()) != 0) return Fail("Could not chdir to " + aclDir);
  char* const argv[] = {const_cast<char*>("./installacl"), nullptr};
  if (execchild((aclDir + "/installacl").c_str(), argv) != 0) return Fail("Error running " + aclDir);
  if (!update.MarkAsInstalled()) return Fail("Could not record the installed release");
  cpLog(6, "Software Updated!");
  if (chdir(base.c_str()) != 0 || !RemoveTree(aclDir) || !RemoveTree(update.TempDir()))
    return Fail("Could not clean up " + aclDir + " and " + update.TempDir());
  return 0;
}

int CheckAndInstall(ACLUpdate& update, bool checkOnly, const std::string& file) {
  fputs(checkOnly ? "Checking for available updates\n" : "Starting Update Process\n", stdout);
  if (!file.empty()) {
    printf("Installing from file %s\n", file.c_str());
    update.UseTarFile(file);
  }
  bool fetched = false;
  if (!update.NewUpdateAvailable(&fetched)) {
    ReportNoUpdate(update, fetched, file);
    return 0;
  }
  if (checkOnly) {
    fputs("A new update is available.\n", stdout);
    return 0;
  }
  std::string archive, error;
  if (!update.DownloadAutomaticUpdate(archive, error)) {
    fprintf(stderr, "Error downloading new software update\n%s\n", error.c_str());
    return 1;
  }
  return Install(update, archive);
}

}  // namespace

int RunUpdate(bool checkOnly, const std::string& file) {
  printf("Current Build Number %s\n", cpGetSvnRevision());
  ACLUpdate update;
  if (update.Prerelease()) {
    fputs("Configured for prerelease (development series) updates.\n", stdout);
    printf("Update platform is %s\n", update.Platform().c_str());
  }
  std::string error;
  if (!PrepareStagingDir(update.TempDir(), error)) return Fail(error);
  const std::string lockPath = LockDir() + "update.lock";
  cpFileLocker lock(lockPath);
  lock.SetWaitLimit(kCommandLockWaitMilliseconds);
  if (!lock.Lock(true)) {
    if (!lock.HeldElsewhere()) {
      fprintf(stderr, "Could not lock %s\n", lockPath.c_str());
      return 0;
    }
    fprintf(stderr, "%s; nothing was changed\n", cpLockHeldMessage(lockPath).c_str());
    return 1;
  }
  int status = CheckAndInstall(update, checkOnly, file);
  fflush(stdout);
  return status;
}

void StartUpdate(const std::string& file) {
  ACLUpdate update;
  std::string error;
  if (!PrepareStagingDir(update.TempDir(), error)) exit(Fail(error));
  const std::string copy = update.TempDir() + "doupdate";
  unlink(copy.c_str());
  if (!cpCopyFile((BaseDir(nullptr) + "cgi-bin/vantrel").c_str(), copy.c_str())) {
    exit(Fail("Could not copy the program to " + copy));
  }
  fflush(stdout);
  char* const argv[] = {const_cast<char*>(copy.c_str()), const_cast<char*>("update"), const_cast<char*>("finish"),
                        const_cast<char*>(file.c_str()), nullptr};
  execv(copy.c_str(), argv);
  fprintf(stderr, "Execution during patch failed: %s\n", strerror(errno));
  exit(1);
}

int Update(int argc, char** argv) {
  if (!IsRoot()) {
    fputs("Error: You must be root to run this command\n", stderr);
    Usage("update");
  }
  std::string first = argc > 0 ? argv[0] : "";
  std::string second = argc > 1 ? argv[1] : "";
  if (first == "check" || first == "finish") return RunUpdate(first == "check", second);
  if (argc >= 3) Usage("update");
  StartUpdate(first);
}
