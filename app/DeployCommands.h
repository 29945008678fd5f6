#ifndef VANTREL_APP_DEPLOYCOMMANDS_H
#define VANTREL_APP_DEPLOYCOMMANDS_H

#include <string>

#include "base/Result.h"

// The maintenance commands that deploy interfaces or show what deployments
// did. Each answers its Result (see MiscTools.h); messages go to standard
// error and results to standard output. Interface and device arguments are
// record arguments (a name, "id:N" or a number).

// The device commands that a sync of the interface would send.
Result PreviewCommand(const std::string& interface);
// Starts the deployment of the interface, asking for the device's credentials
// first when the device wants them asked. A failed password read ends the
// process with status 4.
Result SyncCommand(const std::string& interface);
// Starts the deployment of every interface not in sync (of one device when
// device is not empty).
Result SyncAllCommand(const std::string& device);
Result SyncStatusCommand(const std::string& device);
// The device's running configuration.
Result GetConfigCommand(const std::string& device);
// The deployment log of one interface (every interface when empty).
Result LogCommand(const std::string& interface);
// The transcript of the interface's n-th newest deployment.
Result DebugCommand(const std::string& interface, int n);

#endif
