// The authentication master of a browser-bench installation. The one argument
// is the program's path inside that installation, so the base directory, its
// configuration and the master's socket and lock are the installation's own.
#include <cstdio>

#include "app/StartUp.h"
#include "auth/AuthMaster.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <base>/cgi-bin/vantrel\n", argv[0]);
    return 2;
  }
  StartProcess(argv[1]);
  return StartDedicatedMaster(kAuthInstanceKey, "") ? 0 : 1;
}
