#include "app/CgiMain.h"
#include "app/CommandLine.h"
#include "app/Daemon.h"
#include "app/MiscTools.h"
#include "app/StartPages.h"
#include "app/StartUp.h"
#include "app/Update.h"
#include "app/User.h"
#include "base/WebUser.h"
#include "import/ImportDevices.h"

namespace {

// The entry points of the command words built so far.
const CommandEntries kEntries = {
    /*daemon=*/Daemon, /*user=*/User, /*update=*/Update, /*importDevices=*/ImportDevices, /*miscTools=*/MiscTools,
};

void MapPages(int /*argc*/, char** /*argv*/, char** envp) { MapStartPages(envp); }

// Called before the constructors, which are the first to touch those pages.
__attribute__((section(".preinit_array"), used)) void (*const kMapPages)(int, char**, char**) = MapPages;

}  // namespace

int main(int argc, char** argv, char** envp) {
  LowerWebServicePriority();
  StartProcess(argv[0]);
  InstallWebParts();
  // The web server runs the program as the web user for every page request.
  if (IsWebUser()) return cgimain(argc, argv, const_cast<char const**>(envp));
  return RunCommandLine(argc, argv, envp, kEntries);
}
