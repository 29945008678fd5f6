#include <cstdlib>

#include "base/InstallPaths.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpPipeChild.h"
#include "base/cpStringArray.h"
#include "records/Notify.h"
#include "records/Settings.h"

// Traps go through the snmptrap program, one run per receiver, as an SNMPv2
// notification HALVORN-SNMP-MIB::aclEvent with one string binding. The MIB
// module lies in the installation's snmp/ folder.

namespace {

std::string WithoutQuotes(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\'' && c != '"') out += c;
  return out;
}

// The argument vector of one trap: no shell ever reads it, so "$", backquotes
// and "%" reach the receiver as they are. Answers where the community stands.
uint32_t BuildTrap(PipeChild& trap, const std::string& receiver, const std::string& binding) {
  std::string program = gConfig.GetConfigValue("SNMPtrapPath", "/usr/bin/snmptrap");
  trap.SetProgram(program);
  trap.PushCopy(program);
  cpStringArray options;
  options.AddSplitWords(gConfig.GetConfigValue("SNMPCommonOptions", "-v 2c -c"));
  for (uint32_t i = 0; i < options.size(); ++i) trap.PushCopy(options.Get(i));
  const uint32_t community = trap.size();
  trap.PushCopy(gConfig.GetConfigValue("SNMPCommunity", "tovask"));
  trap.PushCopy(receiver);
  trap.PushCopy("");  // the uptime: snmptrap fills in its own
  trap.PushCopy("HALVORN-SNMP-MIB::aclEvent");
  trap.PushCopy("HALVORN-SNMP-MIB::halvornTraps.1");
  trap.PushCopy("s");
  trap.PushCopy(binding);
  return community;
}

// The run as a shell would show it, for the log only: the community is a
// password to the receiver, and the log shows it as stars.
std::string CommandLine(const cpStringArray& argv, uint32_t secret) {
  std::string line;
  for (uint32_t i = 0; i < argv.size(); ++i) {
    std::string word = i == secret ? "*****" : argv.Get(i);
    if (word.empty() || word.find_first_of(" \t") != std::string::npos) word = "\"" + word + "\"";
    line += (i == 0 ? "" : " ") + word;
  }
  return line;
}

}  // namespace

void Notify::SendSNMP(const Settings& settings, int level, Event event, const std::string& text) {
  (void)level;
  if (!settings.GetConfigBoolValue("SendSNMPNotify", false)) return;
  if (!EventOn(settings, "SNMPNotifications", event)) return;
  setenv("MIBDIRS", ("+" + BaseDir(nullptr) + "snmp/").c_str(), 1);
  std::string binding = std::string(EventName(event)) + ": " + WithoutQuotes(text);
  cpStringArray receivers;
  receivers.SplitHumanList(gConfig.GetConfigValue("SNMPHost", ""), " ,;");
  for (uint32_t i = 0; i < receivers.size(); ++i) {
    PipeChild trap;
    const uint32_t community = BuildTrap(trap, receivers.Get(i), binding);
    bool sent = trap.Run() == 0;
    cpLog(7, "%s%s", sent ? "snmptrap cmd sent: " : "snmptrap cmd failed: ", CommandLine(trap, community).c_str());
  }
}
