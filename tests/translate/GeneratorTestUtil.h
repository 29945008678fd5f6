/*
 * Builds rule lists for generator tests from small rule expressions and compares the generated
 * text with expected lines. A row's entries come from helpers such as Icmp and V6Rule and are
 * adjusted by wrappers that take an entry by value and return the changed copy, so calls can be
 * nested. CheckGolden copies a row's entries into a fresh ACLList, runs its generator and compares
 * the output line by line. AddNetwork and AddService fill the objects that UsesNetwork and
 * UsesService refer to by id.
 */
#ifndef VANTREL_TESTS_TRANSLATE_GENERATORTESTUTIL_H
#define VANTREL_TESTS_TRANSLATE_GENERATORTESTUTIL_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "base/cpStringArray.h"
#include "tests/acl/ACLTestUtil.h"

typedef std::vector<std::string> TextLines;

inline TextLines ToLines(const cpStringArray& array) {
  TextLines lines;
  for (uint32_t i = 0; i < array.size(); ++i) lines.push_back(array[i]);
  return lines;
}

// Each entry is copied to the heap before it is pushed, so the list does not point into the
// caller's vector, and the vector's order becomes the rule order.
inline ACLList MakeList(const std::vector<ACLEntry>& entries) {
  ACLList list;
  for (const ACLEntry& entry : entries) list.Push(new ACLEntry(&entry));
  return list;
}

// A rule changed by one step, for table rows.
inline ACLEntry With(ACLEntry entry, const std::function<void(ACLEntry&)>& change) {
  change(entry);
  return entry;
}

inline ACLEntry Icmp(ACLAccessType access, unsigned short type, unsigned short code) {
  // Rule is given no ICMP type or code, so both are set afterwards on the copy that With holds.
  // The lambda runs before With returns, which keeps its reference captures valid.
  return With(Rule(access, kProtoICMP, "0.0.0.0", 0, "0.0.0.0", 0), [&](ACLEntry& e) {
    e.mICMPType = type;
    e.mICMPCode = code;
  });
}

inline ACLEntry Comment(const char* text) {
  ACLEntry entry;
  entry.SetCommentOnly(true);
  entry.SetNotes(text);
  return entry;
}

inline ACLEntry Noted(ACLEntry entry, const char* notes) {
  entry.SetNotes(notes);
  return entry;
}

inline ACLEntry Logged(ACLEntry entry) {
  entry.mLog = true;
  return entry;
}

inline ACLEntry Established(ACLEntry entry) {
  entry.mTCPEstablished = true;
  return entry;
}

// Only the source is narrowed: the target is a zeroed address with prefix length 0, and both port
// ranges run from 0 to 65535.
inline ACLEntry V6Rule(ACLAccessType access, unsigned char protocol, const char* source, unsigned int prefix) {
  return ACLEntry(access, protocol, Addr(source), prefix, 0, 65535, cpAddr_t{}, 0, 0, 65535, kICMPSplat, kICMPSplat,
                  false, 0, 0, 1000, "");
}

// An entry that uses network object id on its source (or target) side.
inline ACLEntry UsesNetwork(ACLEntry entry, unsigned int id, bool target = false) {
  (target ? entry.mTargetIsNetwork : entry.mSourceIsNetwork) = true;
  (target ? entry.mTargetNetworkID : entry.mSourceNetworkID) = id;
  return entry;
}

inline ACLEntry UsesService(ACLEntry entry, unsigned int id, bool target = false) {
  (target ? entry.mTargetIsService : entry.mSourceIsService) = true;
  (target ? entry.mTargetServiceID : entry.mSourceServiceID) = id;
  return entry;
}

// A network object of IPv4 members "a.b.c.d/len".
inline void AddNetwork(ACLList& list, unsigned int id, const char* name,
                       const std::vector<std::pair<const char*, int>>& members) {
  ACLList* object = list.GetNetworkByID(id, true);
  object->SetComment(name);
  for (const auto& member : members)
    object->Push(new ACLEntry(Rule(ACLPermit, 0, member.first, member.second, "0.0.0.0", 0)));
}

// A service object of port ranges, held in the members' source ports.
inline void AddService(ACLList& list, unsigned int id, const char* name,
                       const std::vector<std::pair<unsigned int, unsigned int>>& ranges) {
  ACLList* object = list.GetServiceByID(id, true);
  object->SetComment(name);
  for (const auto& range : ranges) {
    object->Push(new ACLEntry(With(Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0), [&](ACLEntry& e) {
      e.mSourcePort1 = range.first;
      e.mSourcePort2 = range.second;
    })));
  }
}

// A generator call with its options bound, and the lines it must append.
typedef std::function<bool(cpStringArray& out, const ACLList& list, std::string* message)> Generator;
struct GoldenCase {
  const char* what;
  Generator generate;
  std::vector<ACLEntry> entries;
  TextLines expected;
};

// N is deduced from the table, so rows can be added without touching a count. EXPECT macros carry
// on after a failure, so one bad row does not hide the next, and a generator that returns false
// still has its lines compared.
template <size_t N>
void CheckGolden(const GoldenCase (&cases)[N]) {
  for (const GoldenCase& c : cases) {
    cpStringArray out;
    std::string message;
    EXPECT_TRUE(c.generate(out, MakeList(c.entries), &message)) << c.what << ": " << message;
    EXPECT_EQ(c.expected, ToLines(out)) << c.what;
  }
}

#endif
