#ifndef VANTREL_DEPLOY_SYNCWORKER_H
#define VANTREL_DEPLOY_SYNCWORKER_H

#include <string>

class cpNumberArray;
struct SyncRequest;

// The deployment worker of one device, run in the child the launcher forks:
// it daemonises, waits for a worker slot, opens a deployment log row for every
// due interface, builds the commands, waits for the device's row lock, names
// itself in the device's pid file and hands the batch to the device's link,
// which finishes every row. Nothing goes back to the launcher; the schedules
// the launch runs for are settled by what the worker could deploy.
void SyncDeviceProcess(int device, const cpNumberArray& ids, int deviceInterfaces, const SyncRequest& request);

// What a worker does that a test replaces: the switch to the web-server
// account (false: still root, so the worker sends nothing) and the pause
// after a failed try for the device lock.
struct SyncWorkerHooks {
  bool (*switchAccount)();
  void (*pause)(unsigned seconds);
};
// Null puts the real ones back.
void SetSyncWorkerHooks(const SyncWorkerHooks* hooks);

// Running workers are bounded by slots: lock files that a worker holds from
// before it opens its database sessions until it ends. The setting
// "DeployWorkers" gives their number (default 20).
unsigned DeployWorkerSlots();
std::string DeployWorkerSlotFile(unsigned slot);

#endif
