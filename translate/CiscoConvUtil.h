#ifndef VANTREL_TRANSLATE_CISCOCONVUTIL_H
#define VANTREL_TRANSLATE_CISCOCONVUTIL_H

#include <functional>
#include <string>

#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"

class ACLEntry;
class ACLList;

// What a written object group came to.
enum ObjectGroupResult {
  kGroupWritten,   // written now or before; the id is in the name table
  kGroupUnusable,  // missing or empty object: its entries match nothing and go
  kGroupRefused,   // the dialect cannot name it: dropping a deny would widen the list
};

// The parts the IOS-family and PIX/ASA generators share: the object groups
// written so far (network and service objects share the table; their ids are
// list ids and never collide), the standard-list test and the port operator.
class CiscoConvUtil {
 public:
  CiscoConvUtil() {}
  virtual ~CiscoConvUtil() {}

  // The name recorded first for the id, or null.
  const char* LookupName(int id) const;
  bool HasName(const std::string& name) const;
  bool RecordName(int id, const std::string& name) { return mIds.Push(id) && mNames.PushCopy(name); }

  // 1-99 and 1300-1999 in plain decimal (leading zeros allowed).
  static bool NameIsStandardTypeList(const char* name);
  // "", "eq 80", "lt 1024", "gt 1023" or "range 1000 2000"; one static buffer
  // that the next call overwrites.
  static const char* CiscoPortFromRange(unsigned int low, unsigned int high);

  // Writes the object groups that the list's entries refer to, in entry order
  // (source network, destination network, source service, destination
  // service), each once through write(id, isService). An entry whose object is
  // unusable is removed; one whose object is refused is removed too unless it
  // is a deny or an Except, whose loss would widen the list: then false with a
  // message naming the entry.
  typedef std::function<ObjectGroupResult(unsigned int id, bool isService)> GroupWriter;
  static bool AddObjectGroups(ACLList& list, const GroupWriter& write, std::string* message);
  // How a dialect writes one object group: a line per rule member (none for
  // a member outside the list's address family), the name made fit for the
  // device (false when it cannot be), the header form and a closing line.
  typedef std::function<void(const ACLEntry& member, cpStringArray& lines)> MemberWriter;
  struct GroupForm {
    MemberWriter member;
    std::function<bool(std::string& name)> fixupName;
    const char* header;
    const char* closing;  // null for none
  };
  // Writes the group of the list's network or service object id unless it
  // is in the name table, then records it. The object's Except members are
  // folded in first, and an IPv4 list drops its IPv6 networks. Unusable for
  // a missing object or one without member lines; refused for a name the
  // device cannot take.
  ObjectGroupResult WriteObjectGroup(ACLList& list, cpStringArray& out, unsigned int id, bool isService, bool ipv6,
                                     const GroupForm& form);

 private:
  static ObjectGroupResult ObjectMembers(ACLList& list, unsigned int id, bool isService, bool ipv6,
                                         const MemberWriter& line, cpStringArray& lines, std::string& name);

  cpNumberArray mIds;
  cpStringArray mNames;
};

#endif
