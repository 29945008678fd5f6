#ifndef VANTREL_SSH_UIDSWAP_H
#define VANTREL_SSH_UIDSWAP_H

#include <sys/types.h>

// The user ids of a run, and the switch that gives up privileges for good
// in the children the client starts (proxy command, host-key signer).
namespace ssh {

// The ids when the process started; a run's reserved-port binding borrows the effective one.
extern uid_t original_real_uid;
extern uid_t original_effective_uid;

// Sets real and effective uid to uid and checks that the old ones cannot be taken back.
void permanently_drop_suid(uid_t uid);

}  // namespace ssh

#endif
