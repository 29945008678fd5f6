// The graphical daemon of a browser-bench installation. The one argument is
// the program's path inside that installation, so the socket, configuration,
// images and database are the installation's own; it serves as the
// web-server account, as under the supervisor.
#include <cstdio>

#include "app/StartUp.h"
#include "graphics/GraphicalServer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <base>/cgi-bin/vantrel\n", argv[0]);
    return 2;
  }
  StartProcess(argv[1]);
  return RunGraphicalDaemon(GraphicalDaemonOptions());
}
