#ifndef VANTREL_BASE_SHAREDSLOT_H
#define VANTREL_BASE_SHAREDSLOT_H

#include <memory>
#include <string>

#include "base/cpFileLocker.h"

// One of a fixed number of places the processes of this installation share:
// a process holds a place while it does work of which only so many may run at
// once. A place is a lock file; a process that ends, however it ends, leaves
// its place free.
class SharedSlot {
 public:
  // Takes the first free place of count, the files prefix.0 to
  // prefix.(count - 1); false when every one is held (or none can be opened).
  bool Take(const std::string& prefix, unsigned count);
  bool Held() const { return mLock != nullptr; }

 private:
  std::unique_ptr<cpFileLocker> mLock;
};

#endif
