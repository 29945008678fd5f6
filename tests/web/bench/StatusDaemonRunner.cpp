// The status daemon of a browser-bench installation, for the pages that
// keep their lists in its cache. The one argument is the program's path
// inside that installation, so the socket, configuration and database are the
// installation's own; it serves as the web-server account, as under the
// supervisor.
#include <cstdio>

#include "app/CgiMain.h"
#include "app/StartUp.h"
#include "status/StatusDaemon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <base>/cgi-bin/vantrel\n", argv[0]);
    return 2;
  }
  StartProcess(argv[1]);
  // The pages it runs for the CGI processes, as the program joins them.
  InstallWebParts();
  return RunStatusDaemon(StatusDaemonOptions());
}
