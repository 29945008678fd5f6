#include "devices/CiscoFamilyLinks.h"

#include <cctype>
#include <cstring>

#include "base/cpLog.h"
#include "base/cpString.h"
#include "base/cpsStrings.h"
#include "devices/CiscoHelpers.h"
#include "devices/DeviceSession.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "translate/CiscoDialectGenerator.h"

namespace {

const CiscoSwitches kArubaSwitches = {/*showPrivilege=*/false, /*setTerminal=*/false, /*tolerateFailure=*/true,
                                      /*sendExit=*/true,       /*extraCommand=*/"no paging", /*filePrompt=*/true,
                                      /*showVersion=*/false};
const CiscoSwitches kForce10Switches = {/*showPrivilege=*/true, /*setTerminal=*/true, /*tolerateFailure=*/false,
                                        /*sendExit=*/false,     /*extraCommand=*/"",  /*filePrompt=*/false,
                                        /*showVersion=*/false};
const CiscoSwitches kSFTOSSwitches = {/*showPrivilege=*/false, /*setTerminal=*/true, /*tolerateFailure=*/false,
                                      /*sendExit=*/false,      /*extraCommand=*/"",  /*filePrompt=*/false,
                                      /*showVersion=*/false};

// The switch shows one interface's configuration as IOS does.
const CiscoBindingForm kForce10Bindings = {/*applyConfig=*/"conf t",
                                           /*wholeInterfaceText=*/true, /*ipv6Keyword=*/"ipv6 access-group",
                                           /*endWords=*/1, /*staged=*/true,
                                           /*bindingShown=*/"show running-config interface ", /*stacked=*/false};
// Out of the interface, then out of configuration mode. The switch shows
// one interface's configuration with every list it binds there.
const CiscoBindingForm kSFTOSBindings = {/*applyConfig=*/"conf t",
                                         /*wholeInterfaceText=*/true, /*ipv6Keyword=*/"ipv6 access-group",
                                         /*endWords=*/2, /*staged=*/false,
                                         /*bindingShown=*/"show running-config interface ", /*stacked=*/true};
// The controller binds as IOS does, a binding replacing the one before it,
// but its lists are sessions of their own; it shows an interface's
// configuration as IOS does.
const CiscoBindingForm kArubaBindings = {/*applyConfig=*/"config terminal",
                                         /*wholeInterfaceText=*/false, /*ipv6Keyword=*/"ipv6 traffic-filter",
                                         /*endWords=*/1, /*staged=*/true,
                                         /*bindingShown=*/"show running-config interface ", /*stacked=*/false};

// FTOS shows a list as it stores it, a dotted mask there read as a wildcard
// mask, an address cleared under its mask and a prefix apart from its
// address ("10.1.1.0 /24"), and "count (N packets)" after an entry that
// counts. The run writes prefixes and hosts; a dotted mask
// in the lines sent is taken as the netmask the family's lists mean by it,
// so a switch that read it as a wildcard shows a changed address.
const ShownListForm kForce10ListShown = {/*command=*/"show ip accounting access-list ",
                                         /*ipv6Command=*/"show ipv6 accounting access-list ",
                                         /*sent=*/DottedMask::kNetmask, /*shown=*/DottedMask::kWildcard,
                                         /*counters=*/"count", /*maskPhrase=*/nullptr};
// The Catalyst shows a list as IOS does: entries numbered in tens, a port
// by its name, "host A" for a single address, a standard entry's wildcard
// mask after ", wildcard bits", counters in parentheses. Its masks are
// wildcards both ways. IPv6 lists are not read back.
const ShownListForm kCatalystListShown = {/*command=*/"show ip access-lists ", /*ipv6Command=*/nullptr,
                                          /*sent=*/DottedMask::kWildcard, /*shown=*/DottedMask::kWildcard,
                                          /*counters=*/nullptr, /*maskPhrase=*/", wildcard bits "};

const char kNumberedName[] = "Filter name must be a number between 1 and 199 inclusive for this device.";

bool SFTOSNumber(const std::string& name) {
  if (name.empty() || name.size() > 3 || name.find_first_not_of("0123456789") != std::string::npos) return false;
  int value = std::stoi(name);
  return value >= 1 && value <= 199;
}

bool Blank(const std::string& text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

}  // namespace

Cat6500Link::Cat6500Link(DeviceRunner& runner) : CiscoLink(runner) {
  mCatalyst = true;
  mListShown = &kCatalystListShown;
}

ArubaLink::ArubaLink(DeviceRunner& runner) : CiscoLink(runner) {
  mQuitCmd = "exit";
  mExitCmd = "logout";
  mSwitches = &kArubaSwitches;
  mBindings = &kArubaBindings;
  mFamilyName = "Aruba";
  mIPv6Lists = false;
}

Result ArubaLink::ConvertList(cpStringArray& cmds, AppList& list, const std::string& name, Interface& target) {
  std::string message;
  return Converted(ConvertACLToAruba(cmds, list, name.c_str(), /*standard=*/!target.Extended(), &message), message);
}

// Never "no": the controller asks nothing about saving.
void ArubaLink::Cleanup(cpStringArray& queue, unsigned long& next, bool& done) {
  cpDebug("Cisco adding exit");
  next = queue.size();
  done = true;
  for (int i = 0; i < 3; ++i) queue.push_back("exit");
  queue.push_back(mExitCmd);
}

Force10Link::Force10Link(DeviceRunner& runner) : CiscoLink(runner) {
  mSwitches = &kForce10Switches;
  mBindings = &kForce10Bindings;
  mListShown = &kForce10ListShown;
  mFamilyName = "Force10";
  mIPv6Lists = false;
}

std::string Force10Link::NameProblem(const std::string& name) {
  if (!name.empty() && isalpha(static_cast<unsigned char>(name[0]))) return "";
  return "Filter name must begin with a letter for this device type.";
}

Result Force10Link::ConvertList(cpStringArray& cmds, AppList& list, const std::string& name, Interface& target) {
  std::string message;
  return Converted(ConvertACLToForce10(cmds, list, name.c_str(), target.RemarksFlag(), &message), message);
}

// A Force10 list is always extended.
std::string Force10Link::NoACLCommand(const Interface& target, const char* name) {
  return cpString::Create(target.V6Flag() ? "no ipv6 access-list %s" : "no ip access-list extended %s", name);
}

// The version answer is only for the transcript.
bool Force10Link::HandleOutput(const char* command, const char* output) {
  cpDebug("HandleOutput");
  std::string cmd = command != nullptr ? command : "";
  cpsStripLeadingSpace(cmd);
  cpsStripTrailingSpace(cmd);
  cpsLower(cmd);
  if (cmd != ShowVersionCmd()) return CiscoLink::HandleOutput(command, output);
  cpDebug("f10 show version output: %s", output);
  return true;
}

Force10ESeriesLink::Force10ESeriesLink(DeviceRunner& runner) : Force10Link(runner) {
  mFamilyName = "Force10 E-Series";
  mIPv6Lists = true;
}

Result Force10ESeriesLink::ConvertList(cpStringArray& cmds, AppList& list, const std::string& name, Interface& target) {
  std::string message;
  bool converted =
      ConvertACLToForce10ESeries(cmds, list, name.c_str(), target.V6Flag(), target.RemarksFlag(), &message);
  return Converted(converted, message);
}

SFTOSLink::SFTOSLink(DeviceRunner& runner) : CiscoLink(runner) {
  mEndCmd = "exit";
  mSwitches = &kSFTOSSwitches;
  mBindings = &kSFTOSBindings;
  mFamilyName = "SFTOS";
  mIPv6Lists = false;
}

std::string SFTOSLink::NameProblem(const std::string& name) { return SFTOSNumber(name) ? "" : kNumberedName; }

Result SFTOSLink::ConvertList(cpStringArray& cmds, AppList& list, const std::string& name, Interface&) {
  std::string message;
  return Converted(ConvertACLToSFTOS(cmds, list, name.c_str(), &message), message);
}

std::string SFTOSLink::NoACLCommand(const Interface&, const char* name) {
  return cpString::Create("no access-list %s", name);
}

Result SFTOSLink::SendACL(Interface& target, AppList& list, cpStringArray& cmds, cpStringArray& output) {
  if (!SFTOSNumber(target.NextFilter())) {
    return Outcome(Fail("'Device ACL Name' must be a positive number "));
  }
  return CiscoLink::SendACL(target, list, cmds, output);
}

void SFTOSLink::GetRemoveCommands(cpStringArray& cmds, Interface& target, const std::string& inName,
                                  const std::string& outName) {
  cmds.clear();
  cmds.push_back("conf t");
  cmds.Construct("int %s", target.GetInterfaces().c_str());
  if (!inName.empty()) cmds.Construct(" no ip access-group %s in", inName.c_str());
  if (!outName.empty()) cmds.Construct(" no ip access-group %s out", outName.c_str());
  cmds.push_back(mEndCmd);
  cmds.push_back(mEndCmd);
}

// Whatever the interface holds goes. The switch binds lists beside each
// other, so a list of another number is unbound only once the new one is
// bound: the interface filters with a complete list throughout. The number
// retyped in place is unbound first, as the switch cannot redefine a list
// in use (the deployment warning says so beforehand).
bool SFTOSLink::HandleAppliedFilters(const char* output) {
  DeviceSession* session = mRunner.GetSessionPtr();
  if (session == nullptr || mTarget == nullptr) return false;
  cpStringArray lines;
  lines.AddSplitLines(output);
  mUnbindAfterBinding.clear();
  // The number is typed again in place: bound on another interface, that
  // one would filter with a part of the list meanwhile.
  std::string boundAt = BoundOutsideTarget(lines, mNewFilter);
  if (!boundAt.empty()) return Fail(BoundElsewhereRefusal(boundAt, mDevice.Name(), mNewFilter));
  const std::string& iface = mTarget->GetInterfaces();
  if (Blank(iface)) return true;
  std::string inName, outName;
  if (!CiscoInterfaceAppliedList(lines, iface, /*outbound=*/false, false, nullptr, inName) ||
      !CiscoInterfaceAppliedList(lines, iface, /*outbound=*/true, false, nullptr, outName))
    cpDebug("CiscoInterfaceAppliedList failed");
  cpDebug("applied list in %s out %s", inName.c_str(), outName.c_str());
  for (std::string* name : {&inName, &outName}) {
    if (name->empty() || *name == mNewFilter.c_str()) continue;
    mUnbindAfterBinding.Construct(" no ip access-group %s %s", name->c_str(), name == &inName ? "in" : "out");
    name->clear();
  }
  if (CLINeedsCR()) AddCR(mUnbindAfterBinding);
  if (inName.empty() && outName.empty()) return true;
  cpDebug("removing filters in %s out %s", inName.c_str(), outName.c_str());
  cpStringArray commands;
  GetRemoveCommands(commands, *mTarget, inName, outName);
  if (CLINeedsCR()) AddCR(commands);
  for (uint32_t i = commands.size(); i > 0; --i) session->InsertCommand(commands[i - 1]);
  return true;
}

// The unbinding of the number typed again in the target's directions, as
// far as the switch shows them bound; after the last new binding, that of
// every other list it shows.
void SFTOSLink::InsertionNotes(const cpStringArray& shown, uint32_t at, cpStringArray& notes) {
  const std::string iface = mTarget->GetInterfaces(), name = mNewFilter;
  if (strcmp(shown[at], CheckAppliedIntCmd()) != 0) {
    CiscoLink::InsertionNotes(shown, at, notes);
  } else {
    cpStringArray unbinding;
    int direction = mTarget->Direction();
    GetRemoveCommands(unbinding, *mTarget, direction != kDirectionOut ? name : "",
                      direction != kDirectionIn ? name : "");
    AddInsertionNote("where the switch shows " + name + " bound to " + iface + ", it is unbound here first",
                     unbinding, notes);
  }
  uint32_t lastBinding = shown.size();
  for (uint32_t i = 0; i < shown.size(); ++i)
    if (HoldsLine(mBinding, shown[i])) lastBinding = i;
  if (at != lastBinding) return;
  cpStringArray others;
  others.push_back(" no ip access-group <list> <in|out>");
  AddInsertionNote("each other list the switch shows bound to " + iface + " is unbound here", others, notes);
}

// Right after the last new binding, still in the interface's block.
bool SFTOSLink::HandleOutput(const char* command, const char* output) {
  bool binding = mBindingsLeft > 0;
  if (!CiscoLink::HandleOutput(command, output)) return false;
  DeviceSession* session = mRunner.GetSessionPtr();
  if (!binding || mBindingsLeft > 0 || session == nullptr) return true;
  for (uint32_t i = mUnbindAfterBinding.size(); i > 0; --i) session->InsertCommand(mUnbindAfterBinding[i - 1]);
  mUnbindAfterBinding.clear();
  return true;
}
