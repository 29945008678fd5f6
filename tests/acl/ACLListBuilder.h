#ifndef VANTREL_TESTS_ACL_ACLLISTBUILDER_H
#define VANTREL_TESTS_ACL_ACLLISTBUILDER_H

#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "tests/acl/ACLTestUtil.h"

// Appends a copy of the rule and answers the list's copy for further changes.
inline ACLEntry& Add(ACLList& list, const ACLEntry& rule) {
  auto* entry = new ACLEntry(&rule);
  list.Push(entry);
  return *entry;
}

// A plain rule with only a source network, the form of network-object members.
inline ACLEntry Net(const char* address, int prefix, ACLAccessType access = ACLPermit) {
  return Rule(access, 0, address, prefix, "0.0.0.0", 0);
}

// A service-object member: the range in its source ports.
inline ACLEntry Ports(unsigned int low, unsigned int high, ACLAccessType access = ACLPermit) {
  ACLEntry member;
  member.mAccess = access;
  member.mSourcePort1 = low;
  member.mSourcePort2 = high;
  return member;
}

inline ACLEntry Comment(const char* text) {
  ACLEntry comment;
  comment.SetCommentOnly(true);
  comment.SetNotes(text);
  return comment;
}

inline ACLEntry SublistRef(unsigned int id) {
  ACLEntry ref;
  ref.mHasSublist = true;
  ref.mSublistID = id;
  return ref;
}

// The printed one-line form of every entry, in order.
inline std::vector<std::string> Lines(const ACLList& list) {
  std::vector<std::string> lines;
  for (const ACLEntry* e = list.GetList(); e; e = e->Next()) {
    std::string line;
    list.PrintEntry(line, *e);
    lines.push_back(line);
  }
  return lines;
}

#endif
