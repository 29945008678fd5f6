// The authentication master of a browser-bench installation. The one argument
// is the program's path inside that installation, so the base directory, its
// configuration and the master's socket and lock are the installation's own.
// It stands in for the daemons, so it holds their supervisor's lock too.
#include <cstdio>

#include "app/StartUp.h"
#include "auth/AuthMaster.h"
#include "base/InstallPaths.h"
#include "base/cpFileLocker.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <base>/cgi-bin/vantrel\n", argv[0]);
    return 2;
  }
  StartProcess(argv[1]);
  cpFileLocker daemons(DaemonLockFile());
  if (!daemons.Lock(/*wait=*/false)) {
    fprintf(stderr, "cannot lock %s\n", DaemonLockFile().c_str());
    return 1;
  }
  return StartDedicatedMaster(kAuthInstanceKey, "") ? 0 : 1;
}
