#include "devices/SCPFile.h"

#include "base/FieldCrypt.h"
#include "base/InstallPaths.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "devices/TFTPControl.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Any entry counts, also one this process may not read.
bool Taken(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

SCPFile::SCPFile() : cpFileLocker(LockDir() + "aclfile.lock") {
  ShareLock(/*wait=*/true);
  cpFileLocker account(LockDir() + "aclfile_account.lock");
  account.Lock(/*wait=*/true);
  std::string folder = GetSCPDir();
  do {
    std::string name = TFTPControl::RandomFilename();
    if (name.empty()) {
      cpLogError("no random bytes for a transfer file name");
      mFilename.clear();
      break;
    }
    mFilename = folder + "/" + name;
  } while (Taken(mFilename));
  account.Unlock();
}

SCPFile::~SCPFile() {
  if (!mFilename.empty()) unlink(mFilename.c_str());
}

std::string SCPTransferPassword() { return DecryptField(gConfig.GetConfigValue("aclfilePass", "qabrim")); }

std::string SCPFile::RequestName() const { return TFTPRequestName(mFilename); }
