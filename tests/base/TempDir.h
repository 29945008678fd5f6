#ifndef VANTREL_TESTS_BASE_TEMPDIR_H
#define VANTREL_TESTS_BASE_TEMPDIR_H

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "base/cpFile.h"

// A fresh directory under /tmp (mode 0755, so other accounts can reach sockets
// in it) that is removed with everything in it when the object goes.
class TempDir {
 public:
  explicit TempDir(const char* prefix = "vantrel") {
    std::string pattern = std::string("/tmp/") + prefix + ".XXXXXX";
    if (mkdtemp(&pattern[0])) {
      mDir = pattern;
      chmod(mDir.c_str(), 0755);
    }
  }
  ~TempDir() {
    if (!mDir.empty()) cpSystemCall("rm -rf '%s'", mDir.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool Made() const { return !mDir.empty(); }
  const std::string& Dir() const { return mDir; }
  std::string Path(const std::string& name) const { return mDir + "/" + name; }

 private:
  std::string mDir;
};

#endif
