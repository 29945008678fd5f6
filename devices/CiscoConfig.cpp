// The Cisco IOS driver reads the running configuration (in the four ways of
// a deployment) and the access-list counters.
#include <cstring>

#include "base/cpLog.h"
#include "base/cpsStrings.h"
#include "devices/CiscoHelpers.h"
#include "devices/CiscoLink.h"
#include "devices/SCPFile.h"
#include "devices/ScpConfigFile.h"
#include "devices/TFTPControl.h"
#include "records/Device.h"

namespace {

bool BlankLine(const char* line) { return std::string(line).find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// Removes the first line when test holds for it, and the blank lines after it.
template <typename Test>
void DropHeader(cpStringArray& config, Test test) {
  if (config.empty() || !test(config[0])) return;
  config.pop_front();
  while (!config.empty() && BlankLine(config[0])) config.pop_front();
}

bool Begins(const char* line, const char* prefix, bool ignoreCase = false) {
  return cpsStringStartsWith(prefix, line, ignoreCase);
}

// The device's message when it refused a show command: its answer's first
// line, past the caret under the refused word, is a "%" message. Neither a
// configuration nor a list of access lists begins so.
std::string ShowRefusal(const char* answer) {
  cpStringArray lines;
  lines.AddSplitLines(answer);
  for (uint32_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    cpsStripLeadingSpace(line);
    cpsStripTrailingSpace(line);
    if (line.find_first_not_of('^') == std::string::npos) continue;
    return line[0] == '%' ? line : "";
  }
  return "";
}

}  // namespace

bool CiscoLink::ReadAnswerShown(const char* command) {
  const std::string refusal = ShowRefusal(mReadAnswer.c_str());
  return refusal.empty() || Fail(std::string("The device refused \"") + command + "\": " + refusal);
}

Result CiscoLink::GetConfig(cpStringArray& config, const std::string& context) {
  cpStringArray scratch;
  const CiscoSwitches& s = *mSwitches;
  return Outcome(GetConfig(config, scratch, context, s.showPrivilege, s.setTerminal, s.tolerateFailure, s.extraCommand,
                   s.filePrompt, s.showVersion));
}

bool CiscoLink::ReadFetched(cpStringArray& config, const std::string& path) {
  if (config.AddSplitFileLines(path.c_str())) return true;
  config.clear();
  return Fail("Error reading config file " + path);
}

bool CiscoLink::FetchByDownload(cpStringArray& config, const std::string& context) {
  cpDebug("about to request config");
  std::string source = context.empty() ? "running-config" : "disk:/" + context + ".cfg";
  return Passed(FetchFileLines(mRunner, source.c_str(), config));
}

bool CiscoLink::FetchByTFTP(cpStringArray& config, cpStringArray& output, const std::string& context,
                            const CiscoSwitches& s) {
  cpDebug("Using TFTP");
  TFTPFile file;
  if (!file.SetupPut(mDevice.Address().c_str(), static_cast<unsigned>(mDevice.TimeoutSecs())))
    return Fail("Error setting TFTP permissions for put");
  CiscoFileCopy copy = {s.showPrivilege, "conf t",
                        [&] {
                          return CopyEntry("copy running-config tftp://" + mLocalAddress + "/" + file.RequestName(),
                                           /*toDevice=*/false, file.RequestName(), /*scp=*/false);
                        },
                        "Error getting device config file"};
  cpDebug("about to request config");
  return RunFileCopy(context, s, copy, output) && ReadFetched(config, file.Filename());
}

bool CiscoLink::FetchByScpPull(cpStringArray& config, cpStringArray& output, const std::string& context,
                               const CiscoSwitches& s) {
  cpDebug("Using SCP client");
  SCPFile file;
  CiscoFileCopy copy = {s.showPrivilege, "conf t",
                        [&] { return ScpCopyEntry(s.filePrompt, /*toDevice=*/false, file.RequestName()); },
                        "Error getting device config file"};
  cpDebug("about to request config");
  return RunFileCopy(context, s, copy, output) && ReadFetched(config, file.Filename());
}

// The text is what HandleOutput kept of "show running-config". It is
// cleared first, and the device must have answered the command: a session
// that never completed it must hand back neither an earlier configuration
// nor nothing as this one.
bool CiscoLink::FetchByCommandLine(cpStringArray& config, const std::string& context, const CiscoSwitches& s) {
  cpStringArray list, scratch;
  SessionStart(list, s.showPrivilege, context, s.extraCommand, s.showVersion);
  if (s.setTerminal) {
    list.push_back("terminal length 0");
    list.push_back("terminal width 500");
  }
  list.push_back("show running-config");
  list.push_back(mQuitCmd);
  list.push_back(mExitCmd);
  mReadAnswer.clear();
  if (!RunFileSession(list, scratch, s.tolerateFailure, "Error getting device config file") ||
      !Answered("show running-config") || !ReadAnswerShown("show running-config"))
    return false;
  config.AddSplitLines(mReadAnswer);
  return true;
}

void CiscoLink::TrimConfig(cpStringArray& config) {
  while (!config.empty() && BlankLine(config[0])) config.pop_front();
  DropHeader(config, [](const char* line) { return strstr(line, "Password:") != nullptr; });
  DropHeader(config, [](const char* line) { return Begins(line, "Using"); });
  DropHeader(config, [](const char* line) { return Begins(line, "Current privilege level is"); });
  DropHeader(config, [](const char* line) { return Begins(line, "Building configuration...", true); });
  DropHeader(config, [](const char* line) { return Begins(line, "Current configuration :"); });
  while (!config.empty() && (BlankLine(config[config.size() - 1]) || strstr(config[config.size() - 1], mExitCmd.c_str())))
    config.pop_back();
}

bool CiscoLink::GetConfig(cpStringArray& config, cpStringArray& output, const std::string& context,
                          bool showPrivilege, bool setTerminal, bool tolerateFailure, const char* extraCommand,
                          bool filePrompt, bool showVersion) {
  cpDebug("CiscoLink::GetConfig");
  const CiscoSwitches switches = {showPrivilege, setTerminal, tolerateFailure, /*sendExit=*/false,
                                  extraCommand,  filePrompt,  showVersion};
  ClearAnswers();
  config.clear();
  bool result = false;
  switch (mDevice.Proto()) {
    case 5: result = FetchByDownload(config, context); break;
    case 1: result = FetchByTFTP(config, output, context, switches); break;
    case 6: result = FetchByScpPull(config, output, context, switches); break;
    default: result = FetchByCommandLine(config, context, switches); break;
  }
  if (result && config.empty()) cpDebug("Returned empty configuration");
  if (result) TrimConfig(config);
  cpDebug("CiscoLink::GetConfig return");
  return result;
}

Result CiscoLink::GetCounters(cpStringArray& output, const std::string& context) {
  cpDebug("CiscoLink::GetCounters");
  output.clear();
  if (mDevice.Proto() == 6) {
    output.push_back("Not supported in SCP client communication mode");
    return Outcome(true);
  }
  cpStringArray list;
  SessionStart(list, /*showPrivilege=*/true, context, nullptr, /*showVersion=*/false);
  list.push_back("terminal length 0");
  list.push_back("terminal width 500");
  list.push_back("show access-lists");
  list.push_back(mQuitCmd);
  list.push_back(mExitCmd);
  mReadAnswer.clear();
  bool sent = mRunner.SendCommands(list, output).IsOk() || Fail("Error getting device config file");
  bool result = sent && Answered("show access-lists") && ReadAnswerShown("show access-lists");
  cpDebug("CiscoLink::GetCounters return");
  return Outcome(result);
}
