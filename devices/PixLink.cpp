#include "devices/PixLink.h"

#include "records/AppList.h"
#include "records/Interface.h"
#include "translate/PixAsaGenerator.h"

namespace {

const FirewallForm kPixForm = {/*family=*/"PIX",
                               /*configWord=*/"conf t",
                               /*errorPattern=*/"ERROR:[^\n]*\n",
                               /*excuseNoAccessList=*/true,
                               /*terminalWidth=*/false,
                               /*contexts=*/false,
                               /*outboundBindings=*/false,
                               /*objectGroups=*/false,
                               /*clearLastList=*/false,
                               /*bindingsShown=*/"show access-group",
                               /*staged=*/true,
                               /*establishedShown=*/"show running-config | include ^established"};

}  // namespace

PixLink::PixLink(DeviceRunner& runner) : FirewallLink(runner, kPixForm) {}

Result PixLink::ConvertList(cpStringArray& commands, AppList& list, const Interface& target) {
  std::string message;
  return Converted(ConvertACLToPIX(commands, list, target.NextFilter().c_str(), &message), message);
}
