#include "ssh/uidswap.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "ssh/log.h"
#include "ssh/runexit.h"

namespace ssh {

uid_t original_real_uid = getuid();
uid_t original_effective_uid = geteuid();

void permanently_drop_suid(uid_t uid) {
  uid_t old_uid = getuid();
  uid_t old_euid = geteuid();
  debug("permanently_drop_suid: %u", static_cast<unsigned>(uid));
  if (setreuid(uid, uid) < 0) fatal("setreuid %u: %.100s", static_cast<unsigned>(uid), strerror(errno));
  // Only a real change of ids can be undone; a root that stays root has nothing to check.
  if (old_uid != uid && (setuid(old_uid) != -1 || seteuid(old_uid) != -1))
    fatal("%s: was able to restore old [e]uid", __func__);
  if (old_uid != uid && old_euid != uid && (setuid(old_euid) != -1 || seteuid(old_euid) != -1))
    fatal("%s: was able to restore old [e]uid", __func__);
  if (getuid() != uid || geteuid() != uid)
    fatal("%s: euid incorrect uid:%u euid:%u (should be %u)", __func__, static_cast<unsigned>(getuid()),
          static_cast<unsigned>(geteuid()), static_cast<unsigned>(uid));
}

}  // namespace ssh
