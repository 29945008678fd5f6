#ifndef VANTREL_DEPLOY_SCHEDULEDRUNS_H
#define VANTREL_DEPLOY_SCHEDULEDRUNS_H

#include <map>
#include <string>
#include <vector>

class cpNumberArray;

// The note of a scheduled deployment's rows in the deployment log.
inline constexpr char kScheduledNote[] = "Scheduled synchronization";

// Why an interface of a deployment was not deployed, by interface id: it was
// refused or failed before anything reached its device. An interface not
// named was deployed, or had nothing to deploy.
using NotDeployed = std::map<int, std::string>;
// Every one of ids, for the same reason.
NotDeployed NotDeployedAll(const cpNumberArray& ids, const std::string& why);

// The schedules a deployment runs for, each with the interface it names
// (-1: every interface). They travel with the deployment to the workers,
// which settle each once they know how its interfaces fared: a one-time
// schedule is used up by the first of its deployments that reached a device
// or found nothing to deploy, and stays while each was refused or failed
// before deploying, its activation showing it as not run.
class ScheduledRuns {
 public:
  void Add(int schedule, int target) { mRuns.push_back({schedule, target}); }
  bool empty() const { return mRuns.empty(); }
  // The interfaces to deploy, as the launch takes them.
  cpNumberArray Targets() const;
  // Settles every schedule that names one of ids (a worker's interfaces).
  void Settle(const cpNumberArray& ids, const NotDeployed& notDeployed) const;
  // Settles the schedules whose interface is none of present: they have
  // nothing to deploy.
  void SettleAbsent(const cpNumberArray& present) const;

  // Said in the log of a schedule whose deployment did not start.
  static void NotRun(int schedule, const std::string& why);

 private:
  struct Run {
    int schedule;
    int target;
  };
  static void Ran(int schedule);

  std::vector<Run> mRuns;
};

#endif
