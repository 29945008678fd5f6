// Rules from the picture: each flow is stored as a rule comment, from which
// the picture is rebuilt, followed by the ACL entries it means.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "acl/ACLEntry.h"
#include "acl/acltext.h"
#include "base/cpsNumbers.h"
#include "graphics/GraphicalEngine.h"
#include "graphics/IconGrid.h"

namespace {

// First field of a rule comment, by which Reload knows it among other comments.
const char kRule[] = "rule";
// Stands for any type or any code in an ICMP key.
const uint16_t kAnyICMP = 65535;

const GLineSprite* ArcAt(const void* slot) { return *static_cast<const GLineSprite* const*>(slot); }

// Higher priority first; flows of equal priority in the order they were made,
// which for a scene rebuilt from its list is their stored order, whatever
// order the drawing left them in: the first of them that matches decides.
int CompareArcPriority(const void* left, const void* right) {
  const int a = ArcAt(left)->GetPriority(), b = ArcAt(right)->GetPriority();
  if (a != b) return a > b ? -1 : 1;
  // Compared as numbers, since as text "10" would come before "9".
  const long long madeA = strtoll(ArcAt(left)->UniqueID().c_str(), nullptr, 10);
  const long long madeB = strtoll(ArcAt(right)->UniqueID().c_str(), nullptr, 10);
  return madeA < madeB ? -1 : (madeA > madeB ? 1 : 0);
}

// Writes the fields in the positions Reload reads: a flow from network 3 to device 7 for service
// 12 may give "rule,N3,D7,12,Permit,5,6", with priority 5 and protocol 6. A route ends after its
// service field.
std::string RuleComment(const GLineSprite& arc) {
  std::string text = std::string(kRule) + "," + arc.GetA()->UniqueID() + "," + arc.GetB()->UniqueID() + "," +
                     arc.GetService();
  if (!arc.IsRoute())
    text += "," + arc.GetAccess() + "," + std::to_string(arc.GetPriority()) + "," + std::to_string(arc.GetProto());
  return text;
}

// Type and code of an ICMP key after its six prefix characters: "type-code".
bool ParseICMPKey(const std::string& rest, unsigned short& type, unsigned short& code) {
  cpStringArray parts;
  parts.AddSplit(rest, "-");
  if (parts.size() != 2) return false;
  const long t = strtol(parts.Get(0), nullptr, 10), c = strtol(parts.Get(1), nullptr, 10);
  // "8-0" gives type 8 and code 0, and "3-65535" type 3 with any code. Any type implies any code,
  // whatever follows the dash. Other numbers are limited to one byte, so 300 becomes 255.
  if (t == kAnyICMP) {
    type = code = kAnyICMP;
  } else {
    type = static_cast<unsigned short>(std::clamp(t, 0L, 255L));
    code = c == kAnyICMP ? kAnyICMP : static_cast<unsigned short>(std::clamp(c, 0L, 255L));
  }
  return true;
}

// The forward and return entries of one flow; false when the flow yields
// only its comment.
bool FlowEntries(const GLineSprite& arc, ACLEntry& forward, ACLEntry& back) {
  // Fills forward for traffic from A to B and back for the answers. Both may be partly filled when
  // it returns false, so the caller must then use neither.
  ACLAccessType access;
  if (!ACLTextToAccessType(arc.GetAccess().c_str(), access)) return false;
  forward.mAccess = back.mAccess = access;
  const std::string& service = arc.GetService();
  unsigned char protocol = 0;
  // A number is a service's id. It is the target of the forward entry and the source of the
  // answers, which come from the service. Protocol 17, UDP, is kept; whatever else the flow holds
  // counts as 6, TCP.
  if (cpsWholeStringIsNumber(service.c_str())) {
    const unsigned id = static_cast<unsigned>(strtoul(service.c_str(), nullptr, 10));
    forward.mTargetIsService = true;
    forward.mTargetServiceID = id;
    back.mSourceIsService = true;
    back.mSourceServiceID = id;
    protocol = arc.GetProto() == 17 ? 17 : 6;
  } else if (service.compare(0, 6, "ICMPv4") == 0 || service.compare(0, 6, "ICMPv6") == 0) {
    protocol = service[5] == '4' ? 1 : 58;
    // Only the forward entry gets type and code, as BuildPolicyList adds no return entry for ICMP.
    if (!ParseICMPKey(service.substr(6), forward.mICMPType, forward.mICMPCode)) return false;
  } else {
    return false;
  }
  forward.mProtocol = back.mProtocol = protocol;
  return arc.GetA()->UpdateSourceAddress(forward) && arc.GetB()->UpdateTargetAddress(forward) &&
         arc.GetB()->UpdateSourceAddress(back) && arc.GetA()->UpdateTargetAddress(back);
}

}  // namespace

// Reorders arcs in place, which for Save is mLines. A permitted TCP flow yields its comment, a
// forward and a return entry; a denied or an ICMP flow yields the comment and one entry; a route
// yields the comment alone.
void GraphicalEngine::BuildPolicyList(ACLList& list, cpPtrArray& arcs) {
  list.clear();
  arcs.qsort(CompareArcPriority);
  for (uint32_t i = 0; i < arcs.size(); ++i) {
    const GLineSprite& arc = *static_cast<const GLineSprite*>(arcs.Get(i));
    ACLEntry* comment = new ACLEntry;
    comment->SetCommentOnly(true);
    comment->SetNotes(RuleComment(arc));
    // Pushed before the flow is examined, so a flow that yields no entries still comes back in the
    // picture.
    list.Push(comment);
    if (arc.IsRoute()) continue;
    // Made anew for each flow, so no field carries over from the one before; the list gets heap
    // copies because these two end with the loop body.
    ACLEntry forward, back;
    if (!FlowEntries(arc, forward, back)) continue;
    list.Push(new ACLEntry(&forward));
    // A denied flow has no answers to let through.
    if (forward.mAccess != ACLDeny && forward.mProtocol != 1 && forward.mProtocol != 58)
      list.Push(new ACLEntry(&back));
  }
}

// Updates only mCoords and mList in memory; writing them to the database is the caller's step.
void GraphicalEngine::Save() {
  for (uint32_t i = 0; i < mDevs.size(); ++i) {
    const GDev* dev = static_cast<const GDev*>(mDevs.Get(i));
    SetDeviceCoords(dev->GetX(), dev->GetY(), dev->GetID());
  }
  for (uint32_t i = 0; i < mNets.size(); ++i) {
    const GNet* net = static_cast<const GNet*>(mNets.Get(i));
    SetNetCoords(net->GetX(), net->GetY(), net->GetID());
  }
  BuildPolicyList(mList, mLines);
}

// Column 0 holds the key and column 1 the name; an unknown key gives an empty name.
std::string GraphicalEngine::LookupServiceName(const std::string& key) const {
  for (uint32_t row = 0; row < mServices.Height(); ++row)
    if (key == mServices.Get(0, row)) return mServices.Get(1, row);
  return "";
}

// Icons without a stored place get theirs once every stored one stands.
void GraphicalEngine::LoadIcons() {
  IconGrid grid;
  std::vector<GImageSprite*> unplaced;
  // Enters a stored place in the grid at once and holds the other icons back, so that Next cannot
  // hand out a place that a later row has stored.
  auto stand = [&](GImageSprite* icon, bool stored) {
    if (stored)
      grid.Occupy(icon->GetX(), icon->GetY());
    else
      unplaced.push_back(icon);
  };
  for (uint32_t row = 0; row < mNetworks.Height(); ++row) {
    const int id = mNetworks.toi(0, row);
    double x = 0, y = 0;
    const bool stored = GetNetCoords(x, y, id);
    GNet* net = new GNet(id, x, y, mNetworks.Get(1, row));
    PushNet(net);
    stand(net, stored);
  }
  for (uint32_t row = 0; row < mDevices.Height(); ++row) {
    const int id = mDevices.toi(0, row);
    double x = 0, y = 0;
    const bool stored = GetDeviceCoords(x, y, id);
    GDev* dev = new GDev(id, x, y, mDevices.Get(1, row), mDevices.Get(3, row), mDevices.toi(2, row));
    PushDev(dev);
    stand(dev, stored);
  }
  // The place goes to the icon alone; mCoords learns it at the next Save, and until then each
  // Reload works it out again.
  for (GImageSprite* icon : unplaced) {
    double x = 0, y = 0;
    grid.Next(x, y);
    icon->SetX(x);
    icon->SetY(y);
  }
}

// Rebuilds the sprites from the tables, mCoords and mList, so edits not yet put there by Save are
// lost. The selection is dropped first because its sprite is about to be freed, and the icons are
// made before the lines that point at them.
void GraphicalEngine::Reload() {
  SetMoveSprite(nullptr);
  mNets.clear();
  mDevs.clear();
  mImageSprites.clear();
  mLines.clear();
  mSprites.clear();
  LoadIcons();
  std::vector<std::string> services;
  for (uint32_t row = 0; row < mServices.Height(); ++row) services.push_back(mServices.Get(0, row));
  // Sorted for the binary search below, which needs it.
  std::sort(services.begin(), services.end());
  for (const ACLEntry* entry = mList.GetList(); entry != nullptr; entry = entry->Next()) {
    // The other entries are derived from the rule comments and made again by BuildPolicyList, so
    // the picture does not need them.
    if (!entry->CommentOnly()) continue;
    cpStringArray parts;
    parts.AddSplit(entry->Notes(), ",");
    if (parts.size() == 0 || std::string(parts.Get(0)) != kRule) continue;
    GImageSprite* a = nullptr;
    GImageSprite* b = nullptr;
    for (uint32_t i = 0; i < mImageSprites.size(); ++i) {
      const std::string id = Icon(i)->UniqueID();
      if (id == parts.SafeGet(1)) a = Icon(i);
      if (id == parts.SafeGet(2)) b = Icon(i);
    }
    // A rule whose network or device has left the tables gives no line, and so is not in the list
    // the next Save builds.
    if (a == nullptr || b == nullptr) continue;
    const std::string service = parts.SafeGet(3);
    // Tested before the service lookup, since a route needs no row in mServices and carries no
    // access, priority or protocol.
    if (service == GLineSprite::kRoutes) {
      PushLine(new GLineSprite(a, b, GLineSprite::kRoutes, "Any", "", 0, 0));
      continue;
    }
    ACLAccessType access;
    if (!std::binary_search(services.begin(), services.end(), service) ||
        !ACLTextToAccessType(parts.SafeGet(4), access))
      continue;
    // Lines are made in list order, on which CompareArcPriority relies to keep rules of equal
    // priority as they were stored.
    PushLine(new GLineSprite(a, b, service, AccessTypeToText(access), LookupServiceName(service), parts.toi(5),
                             parts.toi(6)));
  }
}
