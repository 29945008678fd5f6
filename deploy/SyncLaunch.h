#ifndef VANTREL_DEPLOY_SYNCLAUNCH_H
#define VANTREL_DEPLOY_SYNCLAUNCH_H

#include <string>

class Device;
class cpNumberArray;

// Starting deployments. The launcher reads the interface table once, groups
// the chosen interfaces by device and forks one background worker per device
// (SyncDeviceProcess), then returns at once: the caller never waits for a
// device, and learns nothing of the outcome, which the workers leave in the
// deployment log. No rights are checked here; the worker checks them.

// The interfaces of ids (-1 among them: every interface). With force,
// interfaces already synchronised are deployed again.
bool SyncSelected(const cpNumberArray& ids, std::string note, bool force);
// Every interface of every device, without force.
bool SyncAll(std::string note);
// The common body: ids null means every interface; an empty array starts
// nothing and reads nothing. Always true.
bool SyncInterfaces(const cpNumberArray* ids, std::string note, bool force);
// Forks the worker of one device's batch; returns only in the launching
// process. deviceInterfaces counts all the device's interfaces, selected or
// not (it bounds the worker's wait for the device lock).
void ForkSyncProcesses(int device, const cpNumberArray& batch, int deviceInterfaces, const std::string& note,
                       bool force);
// The file that names the worker sending to the device:
// BaseDir + "run/vantrel-sync-<id>.pid".
std::string SyncPidFileName(const Device& device);

#endif
