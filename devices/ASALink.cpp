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
                               /*errorPattern=*/"ERROR: %[[:space:]]*.*\n",
                               /*excuseNoAccessList=*/false,
                               /*terminalWidth=*/true,
                               /*contexts=*/true,
                               /*outboundBindings=*/true,
                               /*objectGroups=*/true,
                               /*clearLastList=*/true,
                               /*bindingsShown=*/"show running-config access-group",
                               /*staged=*/true};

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
  return SendByTFTP(target, commands, output);
}

void ASALink::FileLines(Interface& target, cpStringArray& commands, cpStringArray& lines) {
  DefineAndBind(lines, target, commands, /*commandLine=*/false);
  lines.push_back("end");
  lines.push_back("");
}

// The TFTP way shows the file the firewall copies.
void ASALink::PreviewSession(Interface& target, cpStringArray& commands, cpStringArray& sent) {
  if (mDevice.Proto() != kSshTftp) return FirewallLink::PreviewSession(target, commands, sent);
  PrepareRun(target, commands);
  cpStringArray lines;
  FileLines(target, commands, lines);
  PreviewLines(lines, sent);
}

// Without an enable password the login is taken to be privileged already.
void ASALink::TFTPStart(cpStringArray& list, const std::string& virtualDevice) {
  list.push_back("show curpriv | include level");
  PrivilegedStart(list, virtualDevice, /*enable=*/!mDevice.EnablePass().empty());
}

// The file defines the list and binds it to the target's interfaces (staged
// first where the run stages), so the name recorded as deployed is the one
// in use.
bool ASALink::SendByTFTP(Interface& target, cpStringArray& commands, cpStringArray& output) {
  cpStringArray lines;
  FileLines(target, commands, lines);
  TFTPFile file;
  if (!file.SetupGet(mDevice.Address().c_str(), static_cast<unsigned>(mDevice.TimeoutSecs()))) {
    cpDebug("Error from TFTPControlSetupGet");
    return Fail("Error setting TFTP permissions for get");
  }
  if (!WriteStagedFile(file.Filename(), lines)) return Fail("Error writing " + file.Filename());
  cpStringArray list;
  TFTPStart(list, target.VirtualDevice());
  if (!GetLocalAddress(mLocalAddress)) return Fail("Could not determine local server address");
  list.Construct("copy /noconfirm tftp://%s/%s running-config", mLocalAddress.c_str(), file.RequestName().c_str());
  cpDebug("about to send config");
  bool sent = SendFileSession(list, output, "copy /noconfirm running-config startup-config");
  cpDebug("Send complete");
  return sent;
}

bool ASALink::GetConfig(cpStringArray& config, const std::string& virtualDevice) {
  if (mDevice.Proto() != kSshTftp) return FirewallLink::GetConfig(config, virtualDevice);
  cpDebug("ASA GetConfig");
  config.clear();
  bool result = FetchByTFTP(config, virtualDevice);
  cpDebug("ASA GetConfig return");
  return result;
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
  list.Construct("copy /noconfirm running-config tftp://%s/%s", mLocalAddress.c_str(), file.RequestName().c_str());
  list.push_back("quit");
  cpDebug("about to request config");
  if (!mRunner.SendCommands(list, scratch).IsOk()) return Fail("Error getting device config file");
  if (config.AddSplitFileLines(file.Filename().c_str())) return true;
  config.clear();
  return Fail("Error reading config file " + file.Filename());
}
