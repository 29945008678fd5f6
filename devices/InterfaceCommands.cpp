#include "devices/InterfaceCommands.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "acl/ACLUnroll.h"
#include "acl/PortOpt80.h"
#include "base/InstallPaths.h"
#include "base/cpBuffer.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "devices/DeviceRunner.h"
#include "devices/DeviceText.h"
#include "base/cpPipeChild.h"
#include "db/DBSession.h"
#include "records/AppList.h"
#include "records/FieldText.h"
#include "records/Interface.h"
#include "records/ListLookup.h"

namespace {

// The interface's names go into device commands ("interface %s", "ip
// access-group %s in"): a line break in one would type a command of its own.
bool NamesAreSafe(const Interface& iface, cpStringArray& lines) {
  const struct {
    const char* what;
    const std::string& text;
  } names[] = {
      {"name", iface.GetName()},
      {"filter names", iface.Filters()},
      {"device interface names", iface.GetInterfaces()},
      {"virtual device", iface.VirtualDevice()},
  };
  bool safe = true;
  for (const auto& name : names) {
    if (!HasControlCharacter(name.text)) continue;
    lines.Construct("The interface's %s hold a control character", name.what);
    safe = false;
  }
  return safe;
}

// Object groups are the device's, not one list's. An override nobody named
// is stored under its type's title, so the interfaces of one device would
// each define that one group with their own members, and every deployment
// would rewrite the group the others use: each override's object carries
// the id of its own list in its name.
void NameOverridesApart(AppList& list) {
  cpPtrArray& networks = list.Networks();
  for (uint32_t i = 0; i < networks.size(); ++i) {
    ACLList* network = static_cast<ACLList*>(networks.Get(i));
    const int global = static_cast<int>(network->GetID());
    const int local = list.OverrideNetwork(global);
    if (local == global) continue;
    // The id stays whole however long the name.
    const std::string suffix = " " + std::to_string(local);
    network->SetComment(CutToCharacters(network->GetComment(), kListNameCharacters - suffix.size()) + suffix);
  }
}

bool LoadList(Interface& iface, AppList& list, cpStringArray& lines) {
  Result loaded = list.LoadNormal(iface.List());
  if (!loaded.IsOk()) {
    lines.push_back(loaded.Message());
    return false;
  }
  LoadACLDependents(list, nullptr);
  NameOverridesApart(list);
  DropExpiredEntries(list);
  if (list.CountList() == 0) {
    lines.push_back("Empty ACL Sync is not allowed.");
    lines.push_back("Please Add entries to the Interface's ACL.");
    return false;
  }
  return true;
}

void OptimizeForPort80(AppList& list) {
  cpDebug("Optimizing for port 80 traffic");
  UnrollSublists(list, false);
  UnrollNetworks(list, false, false);
  UnrollServices(list, false, false, false);
  PortOpt80(list);
}

// Hands the commands to the interface's script and takes what it prints in
// their place. The script runs without a shell, with the options file, the
// device's and the interface's names as arguments.
Result RunScript(Interface& iface, Device& device, cpStringArray& commands) {
  std::string script = BaseDir(nullptr) + "script/" + iface.Script();
  std::string options = script + "." + std::to_string(device.ID()) + "." + std::to_string(iface.ID()) + ".conf";
  if (!iface.GetAdvanced().WriteConfigFile(options)) cpDebug("script options file %s not written", options.c_str());
  std::vector<std::string> arguments = {script, options, device.Name(), Device::GetTypeDesc(device.Type()),
                                        iface.GetName(), iface.Filters(), iface.GetInterfaces()};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  std::string input;
  commands.Join(input, "\n");
  input += "\n";
  cpBuffer out;
  bool ran = pipechild(out, script.c_str(), argv.data(), reinterpret_cast<const unsigned char*>(input.data()),
                       static_cast<unsigned int>(input.size())) == 0;
  if (ran) {
    commands.clear();
    commands.AddSplitLines(std::string(out.c_str(), out.length()));
  }
  cpDebug("called script");
  unlink(options.c_str());
  return ran ? Result::Ok() : Result::Failed("Error running script " + script);
}

// The driver's commands, then the script's; lines receive what went wrong.
Result BuildCommands(DeviceRunner& runner, Interface& iface, AppList& list, cpStringArray& commands,
                     cpStringArray& lines) {
  if (!NamesAreSafe(iface, lines)) return Result::Refused("");
  if (!LoadList(iface, list, lines)) return Result::Failed("");
  if (iface.GetAdvanced().GetConfigBoolValue("OptimizeForPort80", false)) OptimizeForPort80(list);
  cpDebug("Calling DeviceRunner::BuildCommands");
  Result built = runner.BuildCommands(iface, list, commands);
  if (!built.IsOk()) {
    // The summary first, then the driver's reason.
    lines.push_back("Error converting list");
    if (!built.Message().empty()) lines.push_back(built.Message());
    return built;
  }
  std::string joined;
  commands.Join(joined, "\n");
  cpDebug("--commands--\n%s--end command--\n", joined.c_str());
  if (iface.Script().empty()) return built;
  if (iface.Script().find('/') != std::string::npos)
    built = Result::Refused("Error running script: '/' not allowed in script name");
  else
    built = RunScript(iface, runner.Record(), commands);
  if (!built.IsOk()) lines.push_back(built.Message());
  return built;
}

}  // namespace

Result BuildCommandsForList(DeviceRunner& runner, Interface& iface, AppList& list, cpStringArray& commands) {
  cpDebug("BuildCommandsForList");
  runner.LeftOut().clear();
  cpStringArray lines;
  Result built = BuildCommands(runner, iface, list, commands, lines);
  cpDebug("BuildCommandsForList done");
  std::string message;
  lines.Join(message, "\n");
  return built.WithMessage(message);
}
