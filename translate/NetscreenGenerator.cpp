/*
 * Turns an access list into Netscreen commands by walking a private copy of it, so that preparing
 * the entries leaves the caller's list alone. Names are checked and the copy is prepared before
 * the first line is written. Each rule entry then yields its service line, its address lines and
 * last the policy that refers to them by name. A permit refused midway takes back the lines
 * written for the entries before it.
 */
#include "translate/NetscreenGenerator.h"

#include "acl/ACLList.h"
#include "acl/acltext.h"
#include "base/cpStringArray.h"
#include "translate/GeneratorPrepare.h"
#include "translate/GeneratorText.h"

namespace {

class Convert : public ACLList {
 public:
  Convert(cpStringArray& out, const ACLList& list, const std::string& fromZone, const std::string& toZone,
          const std::string& prefix)
      : ACLList(list), mOut(out), mFromZone(fromZone), mToZone(toZone), mPrefix(prefix) {}

  bool Go(std::string* message);

 private:
  bool CheckNames(std::string* message) const;
  const char* Widens(const ACLEntry& entry) const;
  std::string AddService(const ACLEntry& entry);
  std::string AddAddress(const std::string& zone, const cpAddr_t& address, unsigned int prefix);
  std::string NextName(unsigned int& counter) const;

  cpStringArray& mOut;
  std::string mFromZone;
  std::string mToZone;
  std::string mPrefix;
  unsigned int mServices = 0;
  unsigned int mAddresses = 0;
};

bool Convert::CheckNames(std::string* message) const {
  std::string why;
  bool ok = CheckCommandName("source zone", mFromZone, kMaxCommandName, false, why) &&
            CheckCommandName("destination zone", mToZone, kMaxCommandName, false, why) &&
            CheckCommandName("object name prefix", mPrefix, kMaxCommandName, true, why);
  // The checks stop at the first name refused, so the reason given is that name's.
  return ok || GeneratorFailure(message, why);
}

// Why a policy would allow more than the permit says.
const char* Convert::Widens(const ACLEntry& e) const {
  // A deny written too broadly lets nothing more through, so only permits are tested.
  if (e.mAccess != ACLPermit) return nullptr;
  if (IsICMPProtocol(e.mProtocol) && (e.mICMPType != kICMPSplat || e.mICMPCode != kICMPSplat))
    return "a policy cannot match an ICMP type or code, so it would allow every ICMP message";
  if (e.mProtocol == kProtoTCP && e.mTCPEstablished)
    return "a policy cannot match established connections only, so it would allow new ones";
  return nullptr;
}

bool Convert::Go(std::string* message) {
  GeneratorUnroll how{false, false, false};
  how.writerHandlesICMPCodeAlone = true;
  if (!CheckNames(message) || !PrepareForGenerator(*this, how, message)) return false;
  // The caller's array may already hold lines; a refusal trims back to this length and leaves
  // those.
  uint32_t start = mOut.size();
  for (const ACLEntry* e = GetList(); e; e = e->Next()) {
    // An Except rule left without a rule above it excepts from nothing.
    if (!e->IsRuleEntry()) continue;
    if (const char* why = Widens(*e)) {
      mOut.Trim(start);
      return GeneratorFailure(message, "Cannot write " + DescribeEntry(*this, *e) + ": " + why + ".");
    }
    // Objects go out before the policy that names them. With prefix "x", a first rule with a
    // protocol and two networks takes service x00001, source x00001 and target x00002.
    std::string service = AddService(*e);
    std::string source = AddAddress(mFromZone, e->mSource, e->mSourceCIDR);
    std::string target = AddAddress(mToZone, e->mTarget, e->mTargetCIDR);
    mOut.Construct("set policy from %s to %s %s %s %s %s%s", mFromZone.c_str(), mToZone.c_str(), source.c_str(),
                   target.c_str(), service.c_str(), e->mAccess == ACLPermit ? "permit" : "deny", e->mLog ? " log" : "");
  }
  return true;
}

std::string Convert::NextName(unsigned int& counter) const {
  char number[16];
  // Counting up first makes the first number 00001. The width pads but does not cut: after 99999
  // comes 100000.
  snprintf(number, sizeof number, "%05u", ++counter);
  return mPrefix + number;
}

std::string Convert::AddService(const ACLEntry& e) {
  if (e.mProtocol == kProtoAny) return "any";
  std::string name = NextName(mServices);
  mOut.Construct("set service %s protocol %u src-port %u-%u dst-port %u-%u", name.c_str(), e.mProtocol, e.mSourcePort1,
                 e.mSourcePort2, e.mTargetPort1, e.mTargetPort2);
  return name;
}

std::string Convert::AddAddress(const std::string& zone, const cpAddr_t& address, unsigned int prefix) {
  // IPv4 lengths are kept with the offset of 96 added, so 96 itself is a length of 0 and matches
  // every address; a /24 is held as 120 and written below as 120 - 96 = 24.
  if (prefix == 0 || prefix == kIPv4CIDROffset) return "any";
  std::string name = NextName(mAddresses);
  char text[kAddressTextSize];
  ACLAddressToText(text, address, false);
  mOut.Construct("set address %s %s %s/%u", zone.c_str(), name.c_str(), text, prefix - kIPv4CIDROffset);
  return name;
}

}  // namespace

bool ConvertACLToNetscreen(cpStringArray& out, const ACLList& list, const std::string& fromZone,
                           const std::string& toZone, const std::string& prefix, std::string* message) {
  Convert convert(out, list, fromZone, toZone, prefix);
  return convert.Go(message);
}
