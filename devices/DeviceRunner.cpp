#include "devices/DeviceRunner.h"

#include <algorithm>

#include "base/InstallPaths.h"
#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpsAddresses.h"
#include "base/cpsStrings.h"
#include "devices/DeviceText.h"
#include "devices/CiscoHelpers.h"
#include "devices/DeviceCap.h"
#include "devices/DeviceFamilies.h"
#include "devices/DeviceLink.h"
#include "devices/DeviceSession.h"
#include "devices/SshRunner.h"
#include "records/Interface.h"

namespace {

// Connection methods that reach the device's command line over ssh.
bool HasSshTransport(int method) { return method == 0 || method == 1 || method == 5 || method == 6; }

const char kNoReason[] = "The device gave no reason";

// The reads enter the virtual device by its name at the command line; a name
// stored before such names were refused at their save would type a command of
// its own there.
const char kContextRefused[] = "The virtual device name holds a control character; nothing was sent";

// A temporary file that could not be made says the system's text.
Result TempFileMade(const Result& made, const std::string& path) {
  if (made.IsOk()) return made;
  if (!path.empty()) RemoveTempFile(path);
  cpDebug("Error creating temp file: %s", made.Message().c_str());
  return made;
}

}  // namespace

DeviceRunner::DeviceRunner(Device& record) : mRecord(record) {}

DeviceRunner::~DeviceRunner() {}

// In use at once: a link builds commands (the enable entry) before its
// session starts.
void DeviceRunner::SetPromptedCredentials(const PromptedCredentials& prompted) {
  mPrompted = prompted;
  if (mRecord.AuthType() != kAuthPrompt) return;
  mRecord.SetLoginName(prompted.login);
  mRecord.SetPassword(prompted.password);
  mRecord.SetEnablePass(prompted.enable);
}

bool DeviceRunner::CreateLink() {
  mLink.reset();
  const DeviceFamily* family = FindDeviceFamily(mRecord.Type());
  if (family == nullptr) return false;
  mLink.reset(family->makeLink(*this));
  return mLink != nullptr;
}

DeviceLink* DeviceRunner::GetLink() {
  if (mLink == nullptr) CreateLink();
  return mLink.get();
}

void DeviceRunner::GetCap(DeviceCap& cap) const { FamilyCap(mRecord.Type(), cap); }

bool DeviceRunner::CanImport() const {
  DeviceCap cap;
  GetCap(cap);
  return cap.SupportsImport();
}

bool DeviceRunner::ProtocolSupported(int method) const { return FamilyTakesMethod(mRecord.Type(), method); }

Result DeviceRunner::BuildCommands(Interface& iface, AppList& list, cpStringArray& commands) {
  cpDebug("Building commands for %s", iface.GetName().c_str());
  mLeftOut.clear();
  DeviceLink* link = GetLink();
  return link != nullptr ? link->BuildCommands(iface, list, commands) : NoLink();
}

Result DeviceRunner::GetConfig(cpStringArray& config, const std::string& virtualDevice) {
  if (HasControlCharacter(virtualDevice)) return Result::Refused(kContextRefused);
  DeviceLink* link = GetLink();
  return link != nullptr ? Reported(link->GetConfig(config, virtualDevice)) : NoLink();
}

Result DeviceRunner::GetCounters(cpStringArray& counters, const std::string& virtualDevice) {
  if (HasControlCharacter(virtualDevice)) return Result::Refused(kContextRefused);
  DeviceLink* link = GetLink();
  return link != nullptr ? Reported(link->GetCounters(counters, virtualDevice)) : NoLink();
}

bool DeviceRunner::Answered(const std::string& command) const {
  return std::find(mAnswered.begin(), mAnswered.end(), FirstLine(command)) != mAnswered.end();
}

Result DeviceRunner::Reported(const Result& read) {
  if (read.IsOk()) return read;
  return read.Message().empty() ? read.WithMessage(kNoReason) : read;
}

// The lines keep their order and their own line breaks: a caller that shows
// them joined by line feeds shows what it showed of the lines before.
std::string DeviceRunner::RunText() const {
  std::string lines;
  mErrors.Join(lines, "\n");
  return lines;
}

Result DeviceRunner::NoLink() const {
  return Result::Refused(std::string("Device type ") + Device::GetTypeDesc(mRecord.Type()) + " has no driver");
}

// Every batch starts with a fresh link and no error lines: nothing a family
// remembered from an earlier deployment, nor a failed build's lines, carries
// over into the rows' messages.
void DeviceRunner::SendBatchACL(std::vector<DeployItem>& batch) {
  mErrors.clear();
  mSendingConfig = true;
  if (CreateLink()) mLink->SendBatchACL(batch);
  mSendingConfig = false;
}

bool DeviceRunner::OutputCallback(const char* command, const char* output, void* context) {
  if (context == nullptr) return false;
  auto* runner = static_cast<DeviceRunner*>(context);
  runner->mAnswered.push_back(FirstLine(command != nullptr ? command : ""));
  DeviceLink* link = runner->GetLink();
  return link != nullptr && link->HandleOutput(command, output);
}

// Credentials go to the device as typed lines: a line break in one would
// type a command of its own.
std::string DeviceRunner::SessionRefusal() {
  if (HasControlCharacter(mRecord.LoginName()) || HasControlCharacter(mRecord.Password()) ||
      HasControlCharacter(mRecord.EnablePass()))
    return "The device's login name or a password holds a control character; nothing was sent";
  if (!HasSshTransport(mRecord.Proto()))
    return std::string("Connection method ") + Device::GetProtoDesc(mRecord.Proto()) +
           " cannot reach the device; nothing was sent";
  return "";
}

bool DeviceRunner::SafeForSession() {
  const std::string refusal = SessionRefusal();
  if (refusal.empty()) return true;
  mErrors.push_back(refusal);
  return false;
}

Result DeviceRunner::RunSession(DeviceSession& session, cpStringArray& commands, int& status) {
  session.SetSendingConfig(mSendingConfig);
  session.QueueCommands(commands);
  session.SetOutputCallback(OutputCallback, this);
  std::string login = mRecord.LoginName();
  std::string password = mRecord.Password();
  const std::string address = cpsHostToConnect(mRecord.Address());
  cpDebug("Connecting control session");
  cpDebug("runssh %s %s ******", address.c_str(), login.c_str());
  Result ssh =
      runssh2(address.c_str(), login.c_str(), password.c_str(), DeviceSession::SshCallback, this, &status);
  cpDebug("runssh returned %d", status);
  if (!ssh.IsOk()) cpDebug("runssh failed");
  return ssh;
}

Result DeviceRunner::SendCommands(cpStringArray& commands, cpStringArray& output) {
  cpDebug("SendCommands");
  if (mRecord.AuthType() == kAuthPrompt) {
    mRecord.SetLoginName(mPrompted.login);
    mRecord.SetPassword(mPrompted.password);
    mRecord.SetEnablePass(mPrompted.enable);
  }
  output.clear();
  output.push_back("");
  mErrors.clear();
  mAnswered.clear();
  if (!SafeForSession()) return Result::Failed(RunText());
  DeviceLink* link = GetLink();
  if (link != nullptr && link->CLINeedsCR()) AddCR(commands);
  DeviceSession session(this);
  mSession = &session;
  int status = 0;
  Result ssh = RunSession(session, commands, status);
  bool result = ssh.IsOk();
  cpDebug("device session complete");
  session.GetOutput(output);
  bool deviceError = session.ErrorFlag();
  if (!ReportDeviceErrors(session)) result = false;
  // A session that ended under the run says so, also when neither the
  // device nor ssh said anything.
  if (!ssh.IsOk() && mErrors.empty() && ssh.Message().empty())
    mErrors.Construct("The session with the device ended before its commands were done (ssh status %d)", status);
  mSession = nullptr;
  cpDebug("Session result was %d", result ? 1 : 0);
  if (result) return Result::Ok(RunText());
  if (!ssh.IsOk() && !ssh.Message().empty()) {
    mErrors.push_back("\nThere were SSH Errors: ");
    mErrors.push_back(ssh.Message());
  }
  // A failure always said why: ssh's words, the device's or the line above.
  return deviceError ? Result::Refused(RunText()) : Result::Failed(RunText());
}

// A session that raised its error flag failed, whether or not the family
// left a line saying why; what the link said during the session stays.
bool DeviceRunner::ReportDeviceErrors(DeviceSession& session) {
  mErrors.PushCopy(session.Said());
  if (mErrors.empty() && !session.ErrorFlag()) return true;
  if (mErrors.empty()) mErrors.push_back("Device session failed");
  cpDebug(session.ErrorFlag() ? "had device error" : "had device warning");
  return !session.ErrorFlag();
}

std::string DeviceRunner::RemotePath(const std::string& remoteFile) {
  return mRecord.LoginName() + "@[" + cpsHostToConnect(mRecord.Address()) + "]:" + remoteFile;
}

// One scp copy with the device's password; a failure says message, then on
// a line of its own the scp error text.
Result DeviceRunner::CopyFile(const std::string& source, const std::string& target, const char* message) {
  cpDebug("runscp %s %s *****", source.c_str(), target.c_str());
  int status = 0;
  Result copy =
      runscp2(source.c_str(), target.c_str(), mRecord.Password().c_str(), DeviceSession::ScpCallback, this, &status);
  if (copy.IsOk()) {
    cpDebug("runscp success");
    return copy;
  }
  cpDebug("runscp returned %d", status);
  return copy.WithMessage(copy.Message().empty() ? message : message + ("\n" + copy.Message()));
}

Result DeviceRunner::DownloadFile(std::string& localPath, const std::string& remoteFile) {
  Result made = TempFileMade(MakeEmptyTempFile(localPath, "acllocalscpdownloadfile"), localPath);
  if (!made.IsOk()) return made;
  Result copied = CopyFile(RemotePath(remoteFile), localPath, "Secure copy of config file from device failed");
  if (!copied.IsOk()) RemoveTempFile(localPath);
  return copied;
}

Result DeviceRunner::UploadFile(const std::string& localPath, const std::string& remoteFile) {
  return CopyFile(localPath, RemotePath(remoteFile), "Secure copy of file to device failed");
}

Result DeviceRunner::UploadData(const cpBuffer& data, const std::string& remoteFile) {
  std::string path;
  Result made = TempFileMade(WriteTempFile(path, "acllocalscpuploadfile", data), path);
  if (!made.IsOk()) return made;
  Result uploaded = UploadFile(path, remoteFile);
  RemoveTempFile(path);
  return uploaded;
}
