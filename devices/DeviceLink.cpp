/*
 * Gives the device links their common ground: default steps, previews, and the reports that tell
 * what a run left on the device. A step that goes wrong adds its reason to the run's lines through
 * Fail and hands false back, and Outcome turns the final true or false into a Result carrying the
 * run's text. SendBatchACL takes a batch through SendACL item by item and closes each item's log.
 * After a failure, the binding reports say what still filters and, where the answer is a single
 * list, correct the record of the last filter.
 */
#include "devices/DeviceLink.h"

#include <string>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "base/InstallPaths.h"
#include "base/cpLog.h"
#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "db/DBSession.h"
#include "devices/DeviceSession.h"
#include "records/DeployLog.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/ListStorage.h"
#include "records/Notify.h"

const char kSessionEndedEarly[] = "The session with the device ended before its commands were done";

namespace {

const char kCancelMessage[] = "A previous interface in this deployment failed\nCanceling Others";
const char kNarrower[] = "Deployed narrower than the list: the device holds it without the entries left out.";

// The entries left out go first: a long message is cut at its end.
std::string NarrowerMessage(const std::string& leftOut, const std::string& message) {
  // Nothing is put between leftOut and message, so leftOut has to end its own last line; when
  // message is empty, that line end would come last and is dropped.
  std::string text = std::string(kNarrower) + "\n" + leftOut + message;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

DeviceLink::DeviceLink(DeviceRunner& runner) : mRunner(runner), mDevice(runner.Record()) {}

Result DeviceLink::Converted(bool converted, const std::string& message) {
  if (!converted) return Result::Refused(message);
  // A message that comes with success is no error: it is kept as what was left out, and an empty
  // one clears what an earlier conversion put there.
  mRunner.LeftOut() = message;
  return Result::Ok();
}

// Returns false in every case, so a check can be written as "ok || Fail(reason)", as Answered and
// Passed do.
bool DeviceLink::Fail(const std::string& message) {
  RunLines().push_back(message);
  cpDebug("%s", message.c_str());
  return false;
}

void DeviceLink::TakeBackLastListRemoval(const std::string& last, const std::string& boundAt,
                                         const std::string& removal) {
  DeviceSession* session = mRunner.GetSessionPtr();
  const std::string where = "interface " + boundAt + " of device " + mDevice.Name() + " binds it too";
  // The removal can be taken back only while it still waits in the session's queue. Without a
  // session, or when the queue no longer gives it up, the list is reported as removed.
  if (session != nullptr && session->RemoveQueuedCommand(removal)) {
    Fail("The list " + last + ", deployed last, was kept: " + where +
         ", and removing it would leave that interface without its filter.");
  } else {
    Fail("The list " + last + ", deployed last, is removed though " + where +
         ": that interface must be given a filter again.");
  }
}

bool DeviceLink::Answered(const std::string& command) { return mRunner.Answered(command) || Fail(kSessionEndedEarly); }

bool DeviceLink::Passed(const Result& step) { return step.IsOk() || Fail(step.Message()); }

Result DeviceLink::Outcome(bool done) {
  return done ? Result::Ok(mRunner.RunText()) : Result::Failed(mRunner.RunText());
}

namespace {

std::string ReadAll(const std::string& path) {
  std::string text;
  // A path that cannot be opened reads as empty text, which covers a device with no transcript
  // yet. O_NOFOLLOW refuses a path whose last part is a symbolic link.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[8192];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  close(fd);
  return text;
}

void WriteAll(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  for (size_t done = 0; done < text.size();) {
    // write may take less than it is given, so each turn goes on from what is done: of 10000 bytes
    // with 4096 taken, the next call offers 5904. An error ends the loop and leaves the file
    // short.
    ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  close(fd);
}

}  // namespace

// A session starts its transcript afresh; the earlier session's goes first.
bool DeviceLink::SendOnNewConnection(cpStringArray& commands, bool addErrors) {
  // Copied before the new session runs, because the lines are put back below: with addErrors the
  // new session's lines follow them, without it they are dropped.
  cpStringArray errors = RunLines();
  std::string dump = DeviceDumpFile(mDevice.ID());
  std::string before = ReadAll(dump);
  cpStringArray output;
  bool sent = mRunner.SendCommands(commands, output).IsOk();
  // The argument is built first, so the new transcript is read before WriteAll opens the same file
  // and truncates it.
  WriteAll(dump, before + "\n****A NEW CONNECTION****\n" + ReadAll(dump));
  if (addErrors) errors.PushCopy(RunLines());
  RunLines() = errors;
  return sent;
}

void DeviceLink::ReportUnfiltered(Interface& target) {
  std::string message = cpString::Create(
      "Interface %s (%s) of device %s is left WITHOUT A FILTER: the deployment failed after the list it filtered "
      "with was removed. Deploy it again, or bind a list by hand.",
      target.GetName().c_str(), target.GetInterfaces().c_str(), mDevice.Name().c_str());
  Fail(message);
  // The message is passed as an argument and not as the format, so a percent sign in a name is
  // printed as it stands.
  NotifyLog(6, kNotifySyncFailed, "%s", message.c_str());
}

void DeviceLink::ReportStagedLeft(const std::string& staged) {
  Fail(cpString::Create("The run could not remove the list %s it stages, which is bound nowhere; where the device "
                        "holds it, the next deployment replaces it.",
                        staged.c_str()));
}

void DeviceLink::ReportShownBindings(Interface& target, const std::vector<ShownBinding>& shown,
                                     const std::string& staged) {
  // oneName starts false for an empty list, which keeps front() below from being called on one.
  bool unfiltered = false, oneName = !shown.empty();
  for (const ShownBinding& binding : shown) {
    const char* way = binding.outbound ? "out" : "in";
    if (binding.name.empty())
      Fail(cpString::Create("Read back after the failure: interface %s filters %s with no list.",
                            binding.interface.c_str(), way));
    else
      Fail(cpString::Create("Read back after the failure: interface %s filters %s with %s.",
                            binding.interface.c_str(), way, binding.name.c_str()));
    unfiltered = unfiltered || binding.name.empty();
    oneName = oneName && binding.name == shown.front().name;
  }
  // One direction without a list is enough: with "in" filtered by A and "out" by nothing, the
  // interface is reported as unfiltered and the recorded filter stays unchanged.
  if (unfiltered) return ReportUnfiltered(target);
  if (!oneName || shown.front().name == target.LastFilter()) return;
  const std::string& name = shown.front().name;
  // This only adds a line; the staged name is still recorded below, as it is the list that filters
  // now.
  if (name == staged)
    Fail(cpString::Create("It filters with the complete new list under the name %s; the next deployment puts it "
                          "back under %s.",
                          staged.c_str(), target.NextFilter().c_str()));
  // The stored record is updated first and the object in memory follows only on success, so a
  // failed update does not leave the two apart.
  Result updated = UpdateTargetLastFilter(target.ID(), name);
  if (updated.IsOk()) target.SetLastFilter(name);
  else Fail(updated.Message());
}

std::string DeviceLink::ReadBackRefused(const std::string& what, const std::string& refusal) {
  return "The device refused to show " + what + " (" + refusal + "): they could not be read back.";
}

bool DeviceLink::ReportReadBackRefused(const std::string& what, const std::string& refusal) {
  return Fail(ReadBackRefused(what, refusal));
}

void DeviceLink::ReportTrackedBindings(const std::vector<ShownBinding>& tracked) {
  Fail("The bindings could not be read back after the failure.");
  for (const ShownBinding& binding : tracked)
    Fail(cpString::Create("As last tracked during the run, not read back: interface %s filters %s with %s.",
                          binding.interface.c_str(), binding.outbound ? "out" : "in",
                          binding.name.empty() ? "no list" : binding.name.c_str()));
}

// These lines go straight to the run's lines, without Fail and its debug message; unread is used
// only when shown is empty.
void DeviceLink::ReportBindingsHeld(const std::vector<ShownBinding>& shown, const char* unread) {
  cpStringArray& lines = RunLines();
  if (shown.empty()) lines.Construct("The bindings were not read back: %s.", unread);
  for (const ShownBinding& binding : shown)
    lines.Construct("Read back: interface %s filters %s with %s.", binding.interface.c_str(),
                    binding.outbound ? "out" : "in", binding.name.empty() ? "no list" : binding.name.c_str());
}

Result DeviceLink::SendACL(Interface&, AppList&, cpStringArray&, cpStringArray&) { return Outcome(false); }

// Never asked, the device gave no reason: the family has no way to show them.
Result DeviceLink::GetCounters(cpStringArray&, const std::string&) {
  return Outcome(Fail(std::string("Device type ") + Device::GetTypeDesc(mDevice.Type()) + " cannot show ACL counters"));
}

bool DeviceLink::CLINeedsCR() { return false; }

bool DeviceLink::HandleOutput(const char*, const char*) { return true; }

void DeviceLink::PreviewSession(Interface&, cpStringArray& commands, cpStringArray& sent) { sent.PushCopy(commands); }

bool DeviceLink::PreviewWithoutSession(Interface& target, cpStringArray& commands, cpStringArray& sent) {
  const std::string refusal = mRunner.SessionRefusal();
  if (refusal.empty()) return false;
  sent.push_back("# not deployed: " + refusal);
  // The qualified name calls this class's plain copy of the commands, whatever a family puts in
  // its place.
  DeviceLink::PreviewSession(target, commands, sent);
  return true;
}

void DeviceLink::PreviewLines(const cpStringArray& queue, cpStringArray& sent) {
  for (uint32_t i = 0; i < queue.size(); ++i) {
    if (strcmp(queue[i], kPipelineFlag) == 0) {
      // Steps onto the entry after the flag, and the loop's own step then passes it, so neither is
      // shown: with the flag at 3, the next entry read is 5.
      ++i;
      continue;
    }
    std::string entry = queue[i];
    // An entry may carry further lines after its command; "no acl\ny" is shown as "no acl".
    sent.push_back(entry.substr(0, entry.find_first_of("\r\n")));
  }
}

void DeviceLink::PreviewLinesWithNotes(const cpStringArray& queue, cpStringArray& sent) {
  // Built in full first, so that InsertionNotes gets the whole list and an index that does not
  // shift as notes are added to sent.
  cpStringArray shown;
  PreviewLines(queue, shown);
  for (uint32_t i = 0; i < shown.size(); ++i) {
    sent.push_back(shown[i]);
    InsertionNotes(shown, i, sent);
  }
}

void DeviceLink::InsertionNotes(const cpStringArray&, uint32_t, cpStringArray&) {}

void DeviceLink::NoteLeftOnDevice(const std::string& note) {
  // mLog is set only while SendBatchACL is inside SendACL; a note made at another time is dropped.
  if (mLog == nullptr) return;
  Result noted = mLog->SetAbandonNote(note);
  if (!noted.IsOk()) cpWarning("Deploy log note not kept: %s", noted.Message().c_str());
}

void DeviceLink::SendBatchACL(std::vector<DeployItem>& batch) {
  bool failed = false;
  for (DeployItem& item : batch) {
    Result sent = Result::Failed(kCancelMessage);
    if (!failed) {
      mLog = &item.log;
      sent = SendACL(item.target, item.list, item.commands, item.output);
      mLog = nullptr;
      // Taken from SendACL's own result, before entries left out turn success into failure below.
      // So an item deployed narrower is logged as failed but the items after it are still sent,
      // while a failed SendACL cancels them.
      failed = !sent.IsOk();
      cpDebug("result is %d", failed ? 0 : 1);
      // A list the device holds only in part is no complete deployment.
      if (sent.IsOk() && !item.leftOut.empty()) sent = Result::Failed(NarrowerMessage(item.leftOut, sent.Message()));
    }
    // Reached for cancelled items too, so each log in the batch is finished, theirs with the
    // cancel message.
    item.log.FinishWith(sent, item.target);
  }
}
