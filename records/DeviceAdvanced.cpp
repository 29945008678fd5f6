// The advanced options of a device and the default texts offered for a
// device and for the interfaces of a device, by device type.
#include <iterator>

#include "base/cpLog.h"
#include "records/Device.h"

namespace {

// Stands between the heading and the type's block in both default texts; its closing blank line
// sets the block apart.
const char kOptionsIntro[] =
    "#This area uses a standard config file format\n"
    "#using key=value pairs\n"
    "#Options show default values commented out\n"
    "\n";

const char kWriteMemory[] =
    "#The configuration will be written to memory\n"
    "#after an ACL is deployed\n"
    "#WriteMemory=yes\n"
    "\n";

// Reached through index 1 of kDeviceBlocks, the position of "Juniper Junos" in kDeviceTypeDesc.
const char kJunosCommit[] =
    "#This is the specific command used to commit changes\n"
    "#on the router\n"
    "#CommitCommand=commit\n"
    "\n"
    "#Use next-header instead of payload-protocol for older routers\n"
    "#UseNextHeader=no\n"
    "\n";

// Shared by types 8 and 10; type 9 has no device block.
const char kScpSendPort[] =
    "#Force 10 devices require the specification of \n"
    "#the port number with 'copy scp:...' commands\n"
    "#scpSendPort=no\n";

const char kDeleteLastAfterRotate[] =
    "#The last ACL will be deleted from the device after\n"
    "#a new one is deployed if rotating ACL names.\n"
    "#DeleteLastAfterRotate=yes\n"
    "\n";

// The script settings are live keys: the interface's script reads them.
const char kJunosInterface[] =
    "#Combine multiple juniper terms into single terms\n"
    "#where possible\n"
    "#CombineEntries=yes\n"
    "\n"
    "\n"
    "#Convert to prefix list when source-address or\n"
    "#destination-address includes a number of networks\n"
    "#equal to or above this threshold\n"
    "#PrefixListThreshold=10000\n"
    "\n"
    "#Flag special entries(DNS and ICMP) with comments\n"
    "#for post processing.\n"
    "#FlagSpecialEntries=yes\n"
    "\n"
    "# juniper.pl script config items, these must be \n"
    "set; there are no defaults\n"
    "emailips=1.1.1.1,2.2.2.2\n"
    "ingress=1\n"
    "nat_dns=IN_DST_PREFIX\n"
    "icmpfrom = /*ICMP From Ingress*/\n"
    "icmpthenA = \\taccept;/*ICMP I*/\\n\n"
    "icmpthenD = \\tdiscard;/*ICMP I*/\\n\n"
    "dnsfrom = \\t\\t\\t\\tpacket-length 1-1058;\\n\n"
    "dnsthenA = \\taccept;\\n\n"
    "dnsthenD = \\tdiscard;\\n\n"
    "accept = accept;\\n\n"
    "discard = discard;\\n\n"
    "\n";

// Type-specific blocks, indexed by device type; null for none.
const char* const kDeviceBlocks[] = {kWriteMemory, kJunosCommit, nullptr, nullptr,      nullptr, nullptr,
                                     nullptr,      nullptr,      kScpSendPort, nullptr, kScpSendPort, nullptr};
// Follows the order of kDeviceTypeDesc: index 1 takes the Junos text, and 4, 7 and 11 have no
// block.
const char* const kInterfaceBlocks[] = {kDeleteLastAfterRotate, kJunosInterface,        kDeleteLastAfterRotate,
                                        kDeleteLastAfterRotate, nullptr,                kDeleteLastAfterRotate,
                                        kDeleteLastAfterRotate, nullptr,                kDeleteLastAfterRotate,
                                        kDeleteLastAfterRotate, kDeleteLastAfterRotate, nullptr};
// The 12 is written by hand, so a name added to kDeviceTypeDesc goes unnoticed here while SetType
// already admits its index. A new type needs an entry in both tables and a new number.
static_assert(std::size(kDeviceBlocks) == 12 && std::size(kInterfaceBlocks) == 12, "one entry per device type");

}  // namespace

// The name is handed over with the text, so it has to be set first, as Load does.
void Device::SetAdvanced(const std::string& text) {
  mAdvanced.Set(text, mName);
  cpLog(7, "Device::SetAdvanced %s", mAdvanced.Text().c_str());
}

// Not const, because it fills in the default on first use. The text then stays: a later SetType
// does not exchange it for the new type's default. For a type without a device block the default
// is itself empty, so callers must accept an empty text.
const std::string& Device::Advanced() {
  if (mAdvanced.Text().empty()) mAdvanced.SetTextOnly(AdvancedDefault());
  return mAdvanced.Text();
}

// Types without device options get no text at all, not even the header.
std::string Device::AdvancedDefault() const {
  // mType starts at 0 and changes only through SetType's clamp, which keeps this index inside the
  // table.
  const char* block = kDeviceBlocks[mType];
  if (block == nullptr) return "";
  // The std::string has to come first, since two character pointers cannot be added.
  return std::string("#Advanced Device Options\n") + kOptionsIntro + block;
}

// Unlike AdvancedDefault, a type without a block still gets the heading and the intro: for type 4
// that function returns an empty text and this one both opening parts.
std::string Device::TargetAdvancedDefault() const {
  const char* block = kInterfaceBlocks[mType];
  return std::string("#Advanced Interface Options\n") + kOptionsIntro + (block != nullptr ? block : "");
}
