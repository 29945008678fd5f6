/*
 * Writes the object groups that a list's entries use and drops or refuses entries whose group
 * cannot be written. AddObjectGroups walks the entries and hands each referenced id to a writer
 * callback; WriteObjectGroup can do that work, collecting the member lines through ObjectMembers
 * and recording the finished group. The name table makes a second reference to an id cost only a
 * lookup. Two static helpers, for standard list numbers and port operators, stand apart from this
 * state.
 */
#include "translate/CiscoConvUtil.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "acl/ACLList.h"
#include "acl/ACLRuleSide.h"
#include "acl/ACLUnroll.h"
#include "translate/GeneratorText.h"

// Ids and names are parallel arrays filled together by RecordName, so the position of an id is
// also that of its name.
const char* CiscoConvUtil::LookupName(int id) const {
  uint32_t index;
  return mIds.FindNumber(index, id) ? mNames.Get(index) : nullptr;
}

bool CiscoConvUtil::HasName(const std::string& name) const {
  uint32_t index;
  return mNames.FindString(index, name.c_str());
}

bool CiscoConvUtil::NameIsStandardTypeList(const char* name) {
  // Digits only, because strtoul would also take blanks, a sign or trailing text. A number too
  // long for it comes back as the largest value, which lies outside both ranges.
  if (!name || !*name || strspn(name, "0123456789") != strlen(name)) return false;
  unsigned long number = strtoul(name, nullptr, 10);
  return (number >= 1 && number <= 99) || (number >= 1300 && number <= 1999);
}

namespace {

// Writes word and then the number; answers where they end.
char* PutWordAndNumber(char* at, const char* word, unsigned int number) {
  size_t length = strlen(word);
  memcpy(at, word, length);
  at += length;
  // Ten characters hold any 32-bit number. No terminator is written, so calls can be chained and
  // the caller ends the text.
  return std::to_chars(at, at + 10, number).ptr;
}

}  // namespace

const char* CiscoConvUtil::CiscoPortFromRange(unsigned int low, unsigned int high) {
  static char text[32];
  char* end = text;
  // The full range needs no operator, and end still at the start leaves the text empty.
  if (low == CP_MIN_PORT && high == CP_MAX_PORT) {
  } else if (low == high) {
    end = PutWordAndNumber(text, "eq ", low);
  } else if (low == CP_MIN_PORT) {
    // "lt" and "gt" exclude their number, so a range ending at 1023 becomes "lt 1024". The full
    // range is already handled, so neither high + 1 nor low - 1 leaves the port range.
    end = PutWordAndNumber(text, "lt ", high + 1);
  } else if (high == CP_MAX_PORT) {
    end = PutWordAndNumber(text, "gt ", low - 1);
  } else {
    end = PutWordAndNumber(PutWordAndNumber(text, "range ", low), " ", high);
  }
  *end = '\0';
  return text;
}

namespace {

// The worst result of the entry's object references, writing each once.
ObjectGroupResult WriteEntryGroups(const ACLEntry& entry, const CiscoConvUtil::GroupWriter& write) {
  for (const RuleSide& side : kRuleSides) {
    if (entry.*side.isNetwork) {
      ObjectGroupResult result = write(entry.*side.networkID, false);
      // The first reference that fails decides for the entry, and its remaining objects are not
      // written on its behalf.
      if (result != kGroupWritten) return result;
    }
  }
  for (const RuleSide& side : kRuleSides) {
    if (entry.*side.isService) {
      ObjectGroupResult result = write(entry.*side.serviceID, true);
      if (result != kGroupWritten) return result;
    }
  }
  return kGroupWritten;
}

}  // namespace

bool CiscoConvUtil::AddObjectGroups(ACLList& list, const GroupWriter& write, std::string* message) {
  static const char kUnnamed[] = "the device cannot take the name of an object it uses";
  ACLEntry* entry = list.GetList();
  while (entry) {
    // Taken before the entry may be removed below.
    ACLEntry* next = entry->Next();
    ObjectGroupResult result = entry->CommentOnly() ? kGroupWritten : WriteEntryGroups(*entry, write);
    // Without a deny, a later permit could match the traffic it stopped, so the whole list fails
    // instead. Entries removed earlier in the walk stay removed.
    if (result == kGroupRefused && (entry->mAccess == ACLDeny || entry->mAccess == ACLExcept)) {
      return GeneratorFailure(message, "Cannot write " + DescribeEntry(list, *entry) + ": " + kUnnamed + ".");
    }
    // Reported before the removal, while the entry can still be described; an unusable object
    // removes its entry without a message.
    if (result == kGroupRefused) GeneratorLeftOut(message, list, *entry, kUnnamed);
    if (result != kGroupWritten) list.Remove(entry, true);
    entry = next;
  }
  return true;
}

namespace {

bool CoversEverything(const ACLEntry& member, bool isService) {
  return isService ? member.mSourcePort1 == CP_MIN_PORT && member.mSourcePort2 == CP_MAX_PORT
                   : member.mSourceCIDR == 0;
}

// An Except member takes its addresses or ports out of the whole object,
// wherever it stands, while the unrolling of Except entries cuts each from
// the entry before it only, and an Except of everything restricts nothing
// there: every other member is made to carry them all, and an Except of
// everything leaves the object empty.
void ExceptsBehindEveryMember(ACLList& object, bool isService) {
  std::vector<std::unique_ptr<ACLEntry>> excepts;
  bool nothingLeft = false;
  for (ACLEntry* m = object.GetList(); m;) {
    ACLEntry* next = m->Next();
    if (m->IsExceptEntry()) {
      nothingLeft = nothingLeft || CoversEverything(*m, isService);
      // Removing with false keeps the entry alive and passes it to the unique_ptr, which frees it
      // on return.
      excepts.emplace_back(object.Remove(m, false));
    }
    m = next;
  }
  if (excepts.empty()) return;
  ACLList members;
  // Members A and B with Excepts X and Y become A X Y B X Y. When nothing is left, only the
  // remarks survive.
  while (ACLEntry* m = object.GetList()) {
    object.Remove(m, false);
    if (nothingLeft && !m->CommentOnly()) {
      delete m;
      continue;
    }
    members.Push(m);
    if (m->CommentOnly()) continue;
    // Each member gets copies of its own, since one entry cannot stand in the list several times.
    for (const auto& except : excepts) members.Push(new ACLEntry(except.get()));
  }
  while (ACLEntry* m = members.GetList()) object.Push(members.Remove(m, false));
}

}  // namespace

ObjectGroupResult CiscoConvUtil::ObjectMembers(ACLList& list, unsigned int id, bool isService, bool ipv6,
                                               const MemberWriter& line, cpStringArray& lines, std::string& name) {
  ACLList* object = isService ? list.GetServiceByID(id, false) : list.GetNetworkByID(id, false);
  if (!object) return kGroupUnusable;
  // Must come before UnrollExcepts, which would otherwise cut an Except from its preceding member
  // alone.
  ExceptsBehindEveryMember(*object, isService);
  UnrollExcepts(*object);
  if (!isService && !ipv6) ForceIPv4(*object);
  for (const ACLEntry* member = object->GetList(); member; member = member->Next()) {
    if (!member->CommentOnly()) line(*member, lines);
  }
  name = object->GetComment();
  // The lines must arrive empty, as this test also catches an object whose members all gave no
  // line, such as IPv6 networks in an IPv4 list.
  return lines.empty() ? kGroupUnusable : kGroupWritten;
}

ObjectGroupResult CiscoConvUtil::WriteObjectGroup(ACLList& list, cpStringArray& out, unsigned int id, bool isService,
                                                  bool ipv6, const GroupForm& form) {
  if (LookupName(static_cast<int>(id))) return kGroupWritten;
  cpStringArray members;
  std::string name;
  ObjectGroupResult result = ObjectMembers(list, id, isService, ipv6, form.member, members, name);
  if (result != kGroupWritten) return result;
  // Settled before anything reaches out, so a refused group leaves no partial text there. The name
  // may be changed here, and the changed form is both written and recorded.
  if (!form.fixupName(name)) return kGroupRefused;
  out.Construct(form.header, name.c_str());
  out.PushCopy(members);
  if (form.closing) out.PushCopy(form.closing);
  // Only a written group is recorded; one that failed is tried again at the next entry that refers
  // to it.
  RecordName(static_cast<int>(id), name);
  return kGroupWritten;
}
