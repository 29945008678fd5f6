#include <cstdio>

#include "app/CommandLine.h"
#include "app/Daemon.h"
#include "app/MiscTools.h"
#include "app/StartUp.h"
#include "app/Update.h"
#include "app/User.h"
#include "base/WebUser.h"

namespace {

// The entry points of the command words built so far.
const CommandEntries kEntries = {
    /*daemon=*/Daemon, /*user=*/User, /*update=*/Update, /*importDevices=*/nullptr, /*miscTools=*/MiscTools,
};

// The web server runs the program as the web user for every page request.
int WebRequest() {
  fputs("Content-type: text/plain\nCache-Control: no-cache\n\nThe web interface is not part of this build.\n", stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv, char** envp) {
  StartProcess(argv[0]);
  if (IsWebUser()) return WebRequest();
  return RunCommandLine(argc, argv, envp, kEntries);
}
