#include "devices/ASALink.h"

#include "base/cpLog.h"
#include "devices/CiscoHelpers.h"
#include "devices/TFTPControl.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "translate/PixAsaGenerator.h"

namespace {

// The connection method in which the firewall copies files by TFTP.
const int kSshTftp = 1;

const FirewallForm kASAForm = {/*family=*/"ASA",
                               /*configWord=*/"config terminal",
                               // A copy that failed says "%Error".
                               /*errorPattern=*/"(ERROR: %|%Error)[[:space:]]*[^\n]*\n",
                               /*excuseNoAccessList=*/false,
                               /*terminalWidth=*/true,
                               /*contexts=*/true,
                               /*outboundBindings=*/true,
                               /*objectGroups=*/true,
                               /*clearLastList=*/true,
                               /*bindingsShown=*/"show running-config access-group",
                               /*staged=*/true,
                               /*establishedShown=*/nullptr};

}  // namespace

ASALink::ASALink(DeviceRunner& runner) : FirewallLink(runner, kASAForm) {}

Result ASALink::ConvertList(cpStringArray& commands, AppList& list, const Interface& target) {
  std::string message;
  return Converted(ConvertACLToASA(commands, list, target.NextFilter(), target.RemarksFlag(), target.V6Flag(),
                                   mDevice.UseObjectGroups(), &message),
                   message);
}

bool ASALink::Deploy(Interface& target, cpStringArray& commands, cpStringArray& output) {
  if (mDevice.Proto() != kSshTftp) return FirewallLink::Deploy(target, commands, output);
  cpDebug("Using TFTP");
  if (!GetLocalAddress(mLocalAddress)) return Fail("Could not determine local server address");
  std::vector<std::unique_ptr<TFTPFile>> files;
  CiscoFileWay way = TFTPWay(&files);
  mFileWay = &way;
  bool sent = FirewallLink::Deploy(target, commands, output);
  mFileWay = nullptr;
  return sent;
}

void ASALink::PreviewSession(Interface& target, cpStringArray& commands, cpStringArray& sent) {
  if (mDevice.Proto() != kSshTftp) return FirewallLink::PreviewSession(target, commands, sent);
  // The address a run finds is kept for the runs after it.
  const std::string address = mLocalAddress;
  mLocalAddress = "<this-host>";
  CiscoFileWay way = TFTPWay(nullptr);
  mFileWay = &way;
  FirewallLink::PreviewSession(target, commands, sent);
  mFileWay = nullptr;
  mLocalAddress = address;
}

CiscoFileWay ASALink::TFTPWay(std::vector<std::unique_ptr<TFTPFile>>* files) {
  CiscoFileWay way = {/*showPrivilege=*/false, /*quietConfigWord=*/nullptr, /*saveAlways=*/true, nullptr,
                      [this](const std::string& name) {
                        return "copy /noconfirm tftp://" + mLocalAddress + "/" + name + " running-config";
                      },
                      /*preview=*/files == nullptr, /*removeEntry=*/nullptr};
  way.stage = [this, files](const cpStringArray& lines, std::string& requestName) {
    requestName = "<file>";
    if (files == nullptr) return true;
    files->push_back(std::make_unique<TFTPFile>());
    TFTPFile& file = *files->back();
    if (!file.SetupGet(mDevice.Address().c_str(), static_cast<unsigned>(mDevice.TimeoutSecs())))
      return Fail("Error setting TFTP permissions for get");
    requestName = file.RequestName();
    return WriteStagedFile(file.Filename(), lines) || Fail("Error writing " + file.Filename());
  };
  return way;
}

// Without an enable password the login is taken to be privileged already.
void ASALink::TFTPStart(cpStringArray& list, const std::string& virtualDevice) {
  list.push_back("show curpriv | include level");
  PrivilegedStart(list, virtualDevice, /*enable=*/!mDevice.EnablePass().empty());
}

void ASALink::SessionStart(cpStringArray& list, const std::string& virtualDevice) {
  if (mDevice.Proto() != kSshTftp) return FirewallLink::SessionStart(list, virtualDevice);
  TFTPStart(list, virtualDevice);
}

const char* ASALink::SaveWord() const {
  return mDevice.Proto() == kSshTftp ? "copy /noconfirm running-config startup-config" : FirewallLink::SaveWord();
}

Result ASALink::GetConfig(cpStringArray& config, const std::string& virtualDevice) {
  if (mDevice.Proto() != kSshTftp) return FirewallLink::GetConfig(config, virtualDevice);
  cpDebug("ASA GetConfig");
  config.clear();
  bool result = FetchByTFTP(config, virtualDevice);
  cpDebug("ASA GetConfig return");
  return Outcome(result);
}

// The firewall uploads its configuration; its lines are taken as they are.
bool ASALink::FetchByTFTP(cpStringArray& config, const std::string& virtualDevice) {
  cpDebug("Using TFTP");
  TFTPFile file;
  if (!file.SetupPut(mDevice.Address().c_str(), static_cast<unsigned>(mDevice.TimeoutSecs())))
    return Fail("Error setting TFTP permissions for put");
  cpStringArray list, scratch;
  TFTPStart(list, virtualDevice);
  if (!GetLocalAddress(mLocalAddress)) return Fail("Could not determine local server address");
  std::string copy = "copy /noconfirm running-config tftp://" + mLocalAddress + "/" + file.RequestName();
  list.push_back(copy);
  list.push_back("quit");
  cpDebug("about to request config");
  if (!mRunner.SendCommands(list, scratch).IsOk()) return Fail("Error getting device config file");
  // A session that ended during the copy may leave part of the file.
  if (!Answered(copy)) return false;
  if (config.AddSplitFileLines(file.Filename().c_str())) return true;
  config.clear();
  return Fail("Error reading config file " + file.Filename());
}
