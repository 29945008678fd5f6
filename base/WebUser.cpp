#include "base/WebUser.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/cpLog.h"

namespace {

const char kWebUserName[] = "webservd";

struct Identity {
  std::string webUser;
  bool isRoot = false;
  bool isWebUser = false;
};

Identity& Current() {
  static Identity identity;
  return identity;
}

// A step of the switch that failed: going on would leave a root process that
// believes it is the web user.
[[noreturn]] void SwitchFailed(const char* step, int error) {
  std::string message = "Cannot switch to the account " + Current().webUser + ": " + step + ": " + strerror(error);
  cpLogError("%s", message.c_str());
  fprintf(stderr, "%s\n", message.c_str());
  exit(1);
}

}  // namespace

void SetupUser() {
  Identity& identity = Current();
  identity.webUser = kWebUserName;
  uid_t user = geteuid();
  if (user == 0) {
    identity.isRoot = true;
    return;
  }
  const struct passwd* account = getpwuid(user);
  if (account != nullptr && account->pw_name != nullptr && identity.webUser == account->pw_name)
    identity.isWebUser = true;
}

bool IsRoot() { return Current().isRoot; }

bool IsWebUser() { return Current().isWebUser; }

const std::string& WebUser() { return Current().webUser; }

bool SetWebUser() {
  Identity& identity = Current();
  if (identity.isWebUser) return true;
  if (!identity.isRoot) return false;
  const struct passwd* account = getpwnam(identity.webUser.c_str());
  if (account == nullptr) return false;
  uid_t user = account->pw_uid;
  gid_t group = account->pw_gid;
  // Log files are reopened under the new identity.
  cpLogCloseDescriptors();
  if (initgroups(identity.webUser.c_str(), group) != 0) SwitchFailed("initgroups", errno);
  if (setgid(group) != 0) SwitchFailed("setgid", errno);
  if (setuid(user) != 0) SwitchFailed("setuid", errno);
  identity.isRoot = false;
  identity.isWebUser = true;
  return true;
}

bool LeaveRootForWebUser() { return SetWebUser() || !Current().isRoot; }

bool LeaveRootForWork(const char* work) {
  if (LeaveRootForWebUser()) return true;
  cpLogError("%s not run: cannot act as the account %s", work, Current().webUser.c_str());
  return false;
}

bool ChangeOwnerToWebUser(const std::string& path) {
  if (getuid() != 0) return true;
  cpDebug("Changing owner of %s", path.c_str());
  const struct passwd* account = getpwnam(kWebUserName);
  const char* failure = nullptr;
  if (account == nullptr) {
    failure = "no such account";
  } else if (lchown(path.c_str(), account->pw_uid, account->pw_gid) != 0) {
    failure = strerror(errno);
  }
  if (failure == nullptr) return true;
  cpLogError("Error changing ownership of %s: %s", path.c_str(), failure);
  return false;
}
