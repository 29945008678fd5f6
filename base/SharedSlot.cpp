#include "base/SharedSlot.h"

#include "base/cpLog.h"

bool SharedSlot::Take(const std::string& prefix, unsigned count) {
  for (unsigned place = 0; place < count && mLock == nullptr; ++place) {
    auto lock = std::make_unique<cpFileLocker>(prefix + "." + std::to_string(place));
    lock->SetCreateMode(0600);
    lock->SetDebugLogging(false);
    if (lock->Lock(/*wait=*/false)) {
      mLock = std::move(lock);
    } else if (!lock->HeldElsewhere()) {
      // Not a busy place but a missing or foreign file: every such request
      // would be turned away, so the cause is logged.
      cpLogError("the shared place %s cannot be used", lock->GetLockFile().c_str());
    }
  }
  return mLock != nullptr;
}
