#ifndef VANTREL_RECORDS_DEPLOYLOG_H
#define VANTREL_RECORDS_DEPLOYLOG_H

#include <functional>
#include <map>
#include <string>

#include "base/Result.h"

class Interface;
class cpBuffer;
class cpStringTable;

// Result codes of a deployment.
enum DeployResult { kDeployComplete = 0, kDeployInProgress = 2, kDeployFailed = 3 };

// The columns of a table that DeployLog::LoadFilteredTable fills.
enum DeployLogColumn {
  kLogColumnID = 0,
  kLogColumnStart = 1,
  kLogColumnUser = 2,
  kLogColumnNote = 3,
  kLogColumnResult = 4,
  kLogColumnFinish = 5,
  kLogColumnTargetName = 6,
  kLogColumnDeviceName = 7,
  kLogColumnMessage = 8,
  kLogColumnResultName = 9,
  kLogColumnTarget = 10,
};

// The final message of a deployment that a user stopped; a row closed with
// it is never overwritten by the worker that was deploying it.
extern const char kDeployCancelled[];

// The final message of a row whose worker ended without finishing it (killed,
// crashed): the next reader or launcher of the interface closes it so.
extern const char kDeployEndedUnexpectedly[];

// Held by the worker deploying an interface from before its row is opened
// until the worker ends, even by a signal that leaves no time to clean up: a
// row in progress whose interface has no holder has no worker.
class DeployRunMarker {
 public:
  DeployRunMarker() {}
  ~DeployRunMarker();
  DeployRunMarker(const DeployRunMarker&) = delete;
  DeployRunMarker& operator=(const DeployRunMarker&) = delete;
  // A conflict when another live worker holds the interface's marker. A
  // marker file that cannot be made is logged, and the worker goes on
  // unmarked.
  ::Result Take(int interfaceId);

 private:
  int mFd = -1;
};

// The lock file of the interface's marker, in the lock folder.
std::string DeployRunMarkerFile(int interfaceId);
// Whether a live worker holds the interface's marker.
bool DeploymentRunning(int interfaceId);

// One row of deploy_log: a deployment of one interface's list, from the
// moment it is opened (in progress) to its result, final message and the
// device session's transcript, which is stored encrypted. (Inside the class
// `Result` names the deployment's result code, so the failure type is
// written `::Result`.)
class DeployLog {
 public:
  DeployLog() {}
  virtual ~DeployLog() {}

  static const char* Table() { return "deploy_log"; }

  // Opens a row for the interface; rows of it still in progress are failed
  // first, as a newer deployment supersedes them. A failure leaves nothing.
  ::Result Create(int interfaceId, const std::string& interfaceName, const std::string& deviceName,
                  const std::string& note);
  ::Result Load(int id);
  // Closes the row with the result, the message (cut to 511 characters) and
  // the transcript of the interface's device, which is removed once the row
  // holds it. A row already cancelled stays as it is (and answers ok).
  ::Result Finish(const std::string& message, Interface& iface);
  // The row of a deployment's outcome: complete with the lines a success
  // passes on, else failed saying why. A row that cannot be closed is
  // warned of in the log.
  void FinishWith(const ::Result& outcome, Interface& iface);
  // Closes the row as failed with the message of a deployment that was
  // refused before it reached the device: the device's transcript, which may
  // be another interface's deployment's, is left where it is.
  ::Result Refuse(const std::string& message, Interface& iface);
  // Closes the interface's row logId, its newest, as failed with
  // kDeployEndedUnexpectedly when it is in progress and no worker holds the
  // interface; it keeps the device's transcript only while no deployment
  // holds the device. True when it did.
  static bool FinishAbandoned(int logId, Interface& iface);
  // While the row is in progress: what the run has left on the device so
  // far, said after kDeployEndedUnexpectedly should its worker end without
  // finishing it ("" for nothing).
  ::Result SetAbandonNote(const std::string& note);

  // The rows matching the filter, in the columns of DeployLogColumn: search
  // text (wildcards * and ?) in the note, user, names and message; interface
  // (> 0), else device (> 0); user; direct membership of the interface or
  // its device in a group (> 0); start time strictly between start and end
  // (seconds, 0 for no bound). Newest first unless reverse; sortKey "target",
  // "device", "person", "note", "end", "result" or "message" sorts by that
  // column. count 0 means every row; with dates the times become date text.
  static ::Result LoadFilteredTable(cpStringTable& out, const std::string& search, int target, int device,
                                    const std::string& user, int group, long start, long end,
                                    const std::string& sortKey, bool reverse, unsigned count, unsigned offset,
                                    bool dates);
  static ::Result CountFilteredTable(int& count, const std::string& search, int target, int device,
                                     const std::string& user, int group, long start, long end);
  // Every row LoadFilteredTable would give for the filter and sort, times as
  // dates, handed to each in tables of at most batch rows, in order: the
  // whole log need not be held at once. Stops, failed, when each answers
  // false or a read fails.
  static ::Result ForEachFilteredBatch(const std::string& search, int target, int device, const std::string& user,
                                       int group, long start, long end, const std::string& sortKey, bool reverse,
                                       unsigned batch, const std::function<bool(const cpStringTable&)>& each);
  // The interface's rows (every row for -1), newest first, times as dates.
  static ::Result LoadTable(cpStringTable& out, const std::string& search, int target, unsigned count,
                            unsigned offset);
  // By interface, the start of its newest deployment with the note that is
  // in progress, started at or after since, and whose worker still runs.
  static ::Result LoadRunningStarts(std::map<int, double>& starts, const std::string& note, double since);
  // The distinct users who started deployments, sorted by name.
  static ::Result LoadUsers(cpStringTable& out);
  // The decrypted transcript of the interface's n-th newest deployment
  // (0 the newest); kNotFound when there is none.
  static ::Result LoadDump(cpBuffer& out, int target, unsigned n);
  // HTML-escapes the text columns of a table LoadFilteredTable filled.
  static void EscapeTable(cpStringTable& table);

  int ID() const { return mID; }
  void SetID(int id) { mID = id; }
  double GetStartTime() const { return mStartTime; }
  void SetStartTime(double when) { mStartTime = when; }
  int Result() const { return mResult; }
  // What FinishWith was given.
  const ::Result& Outcome() const { return mOutcome; }
  // Only 0, 2 and 3; anything else leaves the result as it was.
  void SetResult(int result);

 private:
  ::Result Close(const std::string& message, Interface& iface, bool takeTranscript);

  double mStartTime = 0.0;
  double mFinishTime = 0.0;
  int mResult = kDeployInProgress;
  int mID = -1;
  ::Result mOutcome;
};

#endif
