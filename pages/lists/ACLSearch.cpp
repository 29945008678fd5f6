#include "pages/lists/ACLSearch.h"

#include <climits>
#include <cstdlib>

#include "acl/acltext.h"
#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "base/cpsNumbers.h"
#include "base/cpsStrings.h"
#include "records/ListEditRules.h"
#include "records/LoginState.h"
#include "web/CgiPost.h"
#include "web/Request.h"

ACLSearch::ACLSearch(ACLEntry* entry) : EntryPattern(*entry, kMatchTypeSubset) {}

// ---- The stored pattern ----

namespace {

const char* kEntryKey = "ACLSearchEntry";
const char* kMatchTypeKey = "ACLSearchEntryMatchType";
const char* kIgnoreActionKey = "ACLSearchEntryIgnoreAction";

// A stored number read strictly: anything but a whole number in range reads
// as the default.
int StoredNumber(Settings& settings, const char* key, int low, int high, int defaultValue) {
  const char* text = settings.GetConfigValue(key, nullptr);
  if (!text || !cpsWholeStringIsNumberInRange(text, low, high)) return defaultValue;
  return atoi(text);
}

}  // namespace

bool ACLSearch::SavePrefs(const Request& request) {
  cpBuffer packed;
  if (!ToBuffer(packed)) {
    cpLogError("the search pattern could not be packed");
    return false;
  }
  bool ok = request.UserSettings().SetConfigValue(kEntryKey, packed) &&
            request.UserSettings().SetConfigValue(kMatchTypeKey, mMatchType) &&
            request.UserSettings().SetConfigValue(kIgnoreActionKey, mIgnoreAction ? 1 : 0);
  request.SettingsChanged();
  return ok;
}

void ACLSearch::LoadPrefs(const Request& request) {
  cpBuffer packed;
  if (request.UserSettings().GetConfigValue(packed, kEntryKey) && !FromBuffer(packed)) {
    cpDebug("the stored search pattern is unreadable; the pattern is left as it was");
  }
  // A type outside 0-3 has no meaning for Matches; it came from an edited
  // setting and searches by overlap, as the form does with such a value.
  mMatchType = StoredNumber(request.UserSettings(), kMatchTypeKey, kMatchTypeIntersection, kMatchTypeExact, kMatchTypeIntersection);
  // Patterns stored before the access choice was kept compared no actions.
  mIgnoreAction = StoredNumber(request.UserSettings(), kIgnoreActionKey, 0, 1, 1) != 0;
  SetupParent();
}

// ---- The posted search form ----

namespace {

constexpr int kAnyAccess = 4;  // the form's "any action"

// An integer item. The form posts select values, so a text that is not a
// whole number is a damaged post: it is reported and the default taken,
// where a lenient reading would turn "2x" into 2 and search for something
// the user never chose. An absent or empty item takes the default quietly.
int PostedNumber(CgiPost& post, const char* name, int defaultValue, const char* label, FieldRefusals& refusals) {
  const char* text = post.GetItem(name, "");
  if (!*text) return defaultValue;
  if (!cpsWholeStringIsNumberInRange(text, INT_MIN, INT_MAX)) {
    refusals.Refuse(cpString::Create("Unable to process %s: %s", label, text));
    return defaultValue;
  }
  return atoi(text);
}

struct SideFields {
  const char* objectItem;
  const char* textItem;
  const char* label;
};
const SideFields kNetworkFields[2] = {{"mSourceAddr", "mCustSourceAddr", "Source Address and Mask"},
                                      {"mTargetAddr", "mCustTargetAddr", "Destination Address and Mask"}};
const SideFields kPortFields[2] = {{"mSourcePort", "mCustSourcePort", "Source Port"},
                                   {"mTargetPort", "mCustTargetPort", "Destination Port"}};

}  // namespace

FieldRefusals ACLSearch::GetSearchFields(CgiPost& post) {
  FieldRefusals refusals;
  int type = PostedNumber(post, "mMatchType", kMatchTypeIntersection, "Match Type", refusals);
  mMatchType = type >= kMatchTypeSuperset && type <= kMatchTypeExact ? type : kMatchTypeIntersection;
  ReadPostedAccess(post, refusals);
  mProtocol = static_cast<unsigned char>(PostedNumber(post, "mProto", kProtoAny, "Protocol", refusals) & 0xFF);
  ReadPostedNetwork(post, refusals, false);
  ReadPostedNetwork(post, refusals, true);
  if (HasPorts(mProtocol) || mAccess == ACLExcept) {
    ReadPostedPorts(post, refusals, false);
    ReadPostedPorts(post, refusals, true);
  } else {
    mSourceIsService = false;
    mTargetIsService = false;
  }
  mICMPType = kICMPSplat;
  mICMPCode = kICMPSplat;
  if (IsICMPProtocol(mProtocol)) {
    mICMPType = static_cast<unsigned short>(PostedNumber(post, "mICMPType", kICMPSplat, "ICMP Type", refusals) & 0xFFFF);
    mICMPCode = static_cast<unsigned short>(PostedNumber(post, "mICMPCode", kICMPSplat, "ICMP Code", refusals) & 0xFFFF);
  }
  mTCPEstablished = false;
  mLog = false;
  mCount = false;
  SetExpiration(0);
  SetupParent();
  cpLog(7, "ignore action is %d, and match type is %d", mIgnoreAction ? 1 : 0, mMatchType);
  return refusals;
}

void ACLSearch::ReadPostedAccess(CgiPost& post, FieldRefusals& refusals) {
  int access = PostedNumber(post, "mAccess", kAnyAccess, "Action", refusals);
  if (access < ACLPermit || access > kAnyAccess) {
    refusals.Refuse(cpString::Create("Unable to process Action: %d", access));
    access = kAnyAccess;
  }
  if (access == kAnyAccess) {
    mIgnoreAction = true;
    mAccess = ACLPermit;
    return;
  }
  mAccess = static_cast<ACLAccessType>(access);
  if (access == ACLPermit || access == ACLDeny) mIgnoreAction = false;
}

void ACLSearch::ReadPostedNetwork(CgiPost& post, FieldRefusals& refusals, bool target) {
  const SideFields& f = kNetworkFields[target ? 1 : 0];
  int id = PostedNumber(post, f.objectItem, -1, f.label, refusals);
  bool& isNetwork = target ? mTargetIsNetwork : mSourceIsNetwork;
  isNetwork = id >= 0;
  if (isNetwork) {
    (target ? mTargetNetworkID : mSourceNetworkID) = static_cast<unsigned int>(id);
    return;
  }
  std::string text = post.GetItem(f.textItem, "");
  int prefix = 0;
  bool ok = ACLTextToAddressAndMask(text.c_str(), target ? mTarget : mSource, prefix, /*numericOnly=*/false);
  (target ? mTargetCIDR : mSourceCIDR) = static_cast<uint8_t>(prefix);
  if (!ok) refusals.Refuse(cpString::Create("Unable to process %s: %s", f.label, text.c_str()));
}

void ACLSearch::ReadPostedPorts(CgiPost& post, FieldRefusals& refusals, bool target) {
  const SideFields& f = kPortFields[target ? 1 : 0];
  int id = PostedNumber(post, f.objectItem, -1, f.label, refusals);
  bool& isService = target ? mTargetIsService : mSourceIsService;
  isService = id >= 0;
  std::string text = post.GetItem(f.textItem, "");
  if (isService) {
    (target ? mTargetServiceID : mSourceServiceID) = static_cast<unsigned int>(id);
  } else if (!ACLTextToPorts(text.c_str(), target ? mTargetPort1 : mSourcePort1,
                             target ? mTargetPort2 : mSourcePort2)) {
    refusals.RefusePorts(f.label, text);
  }
  if (mAccess == ACLExcept && !text.empty()) CheckExceptPorts(refusals, target);
}

// The list-edit rule on an exception's ports, read here so the form names
// the field at once.
void ACLSearch::CheckExceptPorts(FieldRefusals& refusals, bool target) const {
  const std::string message = ExceptPortMessage(ExceptParent(*this), target);
  if (!message.empty()) refusals.Refuse(message);
}
