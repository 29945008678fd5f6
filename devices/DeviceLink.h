#ifndef VANTREL_DEVICES_DEVICELINK_H
#define VANTREL_DEVICES_DEVICELINK_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "devices/DeviceRunner.h"

class AppList;
class Interface;
class cpStringArray;

// The line of a run whose session ended, however cleanly, before the device
// answered what the run needed.
extern const char kSessionEndedEarly[];

// One binding of a target as the device showed it: the device interface,
// the direction and the list bound there ("" for none).
struct ShownBinding {
  std::string interface;
  bool outbound;
  std::string name;
};

// What a device's latest output means to the session: whether the device
// refused a command (the session fails), the device's own lines the log
// shows (a warning comes without a refusal), and whether the session sends
// the next entry at once instead of waiting for a prompt.
struct [[nodiscard]] OutputReading {
  bool refused = false;
  bool proceed = false;
  std::vector<std::string> lines;

  // Refused, with the device's lines that say why.
  OutputReading& Refuse(std::string line) {
    refused = true;
    lines.push_back(std::move(line));
    return *this;
  }
};

// The driver of one device family. The device's runner owns its link; the link
// renders lists into the family's commands, judges the device's answers
// inside a command session, deploys lists and reads configurations.
class DeviceLink {
 public:
  explicit DeviceLink(DeviceRunner& runner);
  virtual ~DeviceLink() {}
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // The commands that deploy list to iface; refused, saying why, for a list
  // or a name the family cannot take.
  virtual Result BuildCommands(Interface& iface, AppList& list, cpStringArray& commands) = 0;
  // Called with the output not yet consumed; may insert queue entries at
  // next (answers to the device's questions).
  virtual OutputReading CheckOutputForErrors(const char* text, cpStringArray& queue, unsigned long& next) = 0;
  // After an error, in every pass until done is set.
  virtual void Cleanup(cpStringArray& queue, unsigned long& next, bool& done) = 0;
  // Once, at the first prompt after an error in a configuration session.
  virtual void Rollback(cpStringArray& queue, unsigned long& next) = 0;
  // What the device shows of its configuration; failed with the run's lines
  // saying why.
  virtual Result GetConfig(cpStringArray& config, const std::string& virtualDevice) = 0;
  // Deploys the commands to iface; the message is the run's lines, which
  // become the deployment's log row.
  virtual Result SendACL(Interface& iface, AppList& list, cpStringArray& commands, cpStringArray& output);
  // Deploys the items in order; the first failure cancels the rest. Every
  // item's log is finished.
  virtual void SendBatchACL(std::vector<DeployItem>& batch);
  virtual Result GetCounters(cpStringArray& counters, const std::string& virtualDevice);
  virtual bool CLINeedsCR();
  // The most recent command and its output at a prompt; false fails the session.
  virtual bool HandleOutput(const char* command, const char* output);
  // What a deployment of the commands to the target sends, in order, as it
  // is queued before the device answers (commands its answers call for are
  // not known yet): by default the commands themselves.
  virtual void PreviewSession(Interface& target, cpStringArray& commands, cpStringArray& sent);

 protected:
  // A conversion's outcome: refused with the converter's reason; converted,
  // the converter's message names the permits it left out, noted as the
  // runner's LeftOut().
  Result Converted(bool converted, const std::string& message);
  // A link's error: the line goes to the run's lines and the debug log.
  // Always false, so that a failing step reads "return Fail(...)".
  bool Fail(const std::string& message);
  // The list deployed last is bound at another place than the run binds
  // again (another interface, or a direction the target no longer binds):
  // its queued removal, the command given, is taken back so that the place
  // keeps a filter, and the run says so; where the removal had already gone
  // out, the run says what that place is left with.
  void TakeBackLastListRemoval(const std::string& last, const std::string& boundAt, const std::string& removal);
  // Whether a step went through; a failure's message goes to the run's
  // lines as Fail does.
  bool Passed(const Result& step);
  // Whether the last session got the device's answer to the command: a read
  // whose session ended before it, however cleanly, read nothing. A line
  // says so when it did not.
  bool Answered(const std::string& command);
  // The lines the run has said so far: the link's and its sessions'.
  cpStringArray& RunLines() { return mRunner.mErrors; }
  // The run's outcome, its lines the message: a success passes them on.
  Result Outcome(bool done);
  // The preview of a run that opens a command session, where the runner
  // would open none (see DeviceRunner::SessionRefusal): the reason, then the
  // commands as built, since the run sends nothing. False, with nothing
  // shown, where the session may open.
  bool PreviewWithoutSession(Interface& target, cpStringArray& commands, cpStringArray& sent);
  // A session's queue as a preview shows it: the session's directives left
  // out, and of each entry its first line (the lines after it are passwords).
  static void PreviewLines(const cpStringArray& queue, cpStringArray& sent);
  // The same, each line followed by the notes InsertionNotes gives for it.
  void PreviewLinesWithNotes(const cpStringArray& queue, cpStringArray& sent);
  // A preview's notes after line at of the lines shown: the commands a run
  // inserts there where the device's answer to that line calls for them.
  // None by default.
  virtual void InsertionNotes(const cpStringArray& shown, uint32_t at, cpStringArray& notes);
  // A session after an earlier one of the same run, on a new connection: the
  // error lines and the transcript of the earlier session stay; this one's
  // error lines are added to them only with addErrors.
  bool SendOnNewConnection(cpStringArray& commands, bool addErrors);
  // After a failed run, what the device binds on the target, as read back:
  // each binding said in the log; an interface without a filter said in
  // plain words and raised as a notification; the one name bound everywhere
  // recorded as the target's last filter, so the next run never redefines
  // the list in use. staged names the staging name of the run, or "".
  void ReportShownBindings(Interface& target, const std::vector<ShownBinding>& shown, const std::string& staged);
  // After a run that went through: the bindings the device showed after its
  // last change, one line each; or, where the run read none, why not.
  void ReportBindingsHeld(const std::vector<ShownBinding>& shown, const char* unread);
  // A read-back the device refused (its refusal as it said it) shows
  // nothing: what it was to show, as "the bindings of interface X", could
  // not be read back. The line, and the report of it (always false).
  static std::string ReadBackRefused(const std::string& what, const std::string& refusal);
  bool ReportReadBackRefused(const std::string& what, const std::string& refusal);
  // After a failure whose read-back the device refused or never answered:
  // the bindings as the run last tracked them, said as such, never taken
  // for bindings the device showed.
  void ReportTrackedBindings(const std::vector<ShownBinding>& tracked);
  // The plain words and the notification for a target left unfiltered.
  void ReportUnfiltered(Interface& target);
  // A failed run could not remove the list it staged.
  void ReportStagedLeft(const std::string& staged);
  // What the run has left on the device so far, kept in its row while it
  // runs: the row says it should the worker end without finishing ("" for
  // nothing). Nothing is kept outside a batch.
  void NoteLeftOnDevice(const std::string& note);

  // The runner that made the link: its sessions, copies and run's lines.
  DeviceRunner& mRunner;
  // The runner's device record.
  Device& mDevice;

 private:
  // The row of the item being sent, during SendBatchACL.
  DeployLog* mLog = nullptr;
};

#endif
