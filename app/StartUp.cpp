#include "app/StartUp.h"

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <ctime>

#include "auth/DBAuth.h"
#include "auth/LocalChecks.h"
#include "base/AuthSettings.h"
#include "base/InstallPaths.h"
#include "base/WebUser.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpLogOutput.h"
#include "devices/RunProgram.h"
#include "devices/SshAgent.h"

void StartProcess(const char* programPath) {
  cpLogTimerReset();
  umask(022);
  // An ignored SIGCHLD survives exec: the kernel would then reap every
  // program we run (an installer, ssh, the mailer) unseen, and its failure
  // would pass for success.
  signal(SIGCHLD, SIG_DFL);
  // The random prefixes of encrypted fields draw from the C library's generator.
  srand(static_cast<unsigned>(time(nullptr)));
  BaseDir(programPath);
  // The XML library starts when a document is first needed (DOMSupport).
  gConfig.ReadConfigFile(ConfigFile());
  LoadAuthSettings();
  SetDbLoadCallback(DbLoadCallback);
  SetupUser();
  // Every ssh and scp a process starts finds the key agent; outside the web
  // server they also run away from any terminal.
  SetupSshAgentEnvironment();
  if (!IsWebUser()) SetSshModeFromCommandLine();
  cpLogProcessConfig(gConfig);
  cpDebug("main");
}
