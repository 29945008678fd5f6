#ifndef VANTREL_DEPLOY_SYNCLAUNCH_H
#define VANTREL_DEPLOY_SYNCLAUNCH_H

#include <csignal>
#include <string>

#include "base/Result.h"

class Device;
class ScheduledRuns;
class cpNumberArray;
struct PromptedCredentials;

// Starting deployments. The launcher reads the interface table once, groups
// the chosen interfaces by device and forks one background worker per device
// (SyncDeviceProcess), then returns at once: the caller never waits for a
// device, and learns nothing of the outcome, which the workers leave in the
// deployment log. No rights are checked here; the worker checks them.

// What every worker of one launch is handed beside its interfaces.
struct SyncRequest {
  std::string note;
  // Interfaces already synchronised are deployed again.
  bool force = false;
  // What the user typed for devices whose credentials are asked for each
  // deployment, handed to the workers in memory.
  const PromptedCredentials* prompted = nullptr;
  // The schedules the launch runs for, which the workers settle.
  const ScheduledRuns* schedules = nullptr;
};

// The interfaces of ids (-1 among them: every interface). With force,
// interfaces already synchronised are deployed again. prompted: what the user
// typed for devices whose credentials are asked for each deployment.
Result SyncSelected(const cpNumberArray& ids, std::string note, bool force,
                    const PromptedCredentials* prompted = nullptr);
// Every interface of every device, without force.
Result SyncAll(std::string note);
// The interfaces the schedules name, without force; each schedule is settled
// by the deployments of its interfaces, or at once when it names none that
// exists. A worker not started leaves each of its interfaces a failed row
// saying why, as nobody reads the answer.
Result SyncScheduled(const ScheduledRuns& schedules, std::string note);
// The common body: ids null means every interface; an empty array starts
// nothing and reads nothing. Failed when the interface table could not be
// read or a worker could not be forked (the other devices' workers start all
// the same), saying why.
Result SyncInterfaces(const cpNumberArray* ids, const SyncRequest& request);
// The signals that stop a process here: the supervisor's stop (SIGQUIT, or
// SIGINT and SIGTERM) and a cancellation's (SIGQUIT); ssh ends by SIGTERM
// with the worker that started it.
sigset_t StopSignals();
// Forks the worker of one device's batch; returns only in the launching
// process. deviceInterfaces counts all the device's interfaces, selected or
// not (it bounds the worker's wait for the device lock). Failed when the
// fork failed.
Result ForkSyncProcesses(int device, const cpNumberArray& batch, int deviceInterfaces, const SyncRequest& request);
// The file that names the worker sending to the device:
// LockDir() + "vantrel-sync-<id>.pid", where the worker, which runs as the
// web-server account, can write it.
std::string SyncPidFileName(const Device& device);

#endif
