#ifndef VANTREL_APP_DEPLOYCOMMANDS_H
#define VANTREL_APP_DEPLOYCOMMANDS_H

#include <string>

// The maintenance commands that deploy interfaces or show what deployments
// did. Each answers whether it succeeded; messages go to standard error and
// results to standard output. Interface and device arguments are record
// arguments (a name, "id:N" or a number).

// The device commands that a sync of the interface would send.
bool PreviewCommand(const std::string& interface);
// Starts the deployment of the interface, asking for the device's credentials
// first when the device wants them asked. A failed password read ends the
// process with status 4.
bool SyncCommand(const std::string& interface);
// Starts the deployment of every interface not in sync (of one device when
// device is not empty).
bool SyncAllCommand(const std::string& device);
bool SyncStatusCommand(const std::string& device);
// The device's running configuration.
bool GetConfigCommand(const std::string& device);
// The deployment log of one interface (every interface when empty).
bool LogCommand(const std::string& interface);
// The transcript of the interface's n-th newest deployment.
bool DebugCommand(const std::string& interface, int n);

#endif
