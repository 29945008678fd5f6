#ifndef VANTREL_TESTS_RECORDS_LISTSEARCHTEST_H
#define VANTREL_TESTS_RECORDS_LISTSEARCHTEST_H

#include <string>
#include <vector>

#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "records/ListSearch.h"
#include "tests/acl/ACLTestUtil.h"

// Rules that name objects instead of writing their values out; the unused
// address or port fields are left as a form or store leaves them.
inline ACLEntry SourceNet(ACLEntry rule, unsigned int id) {
  rule.mSourceIsNetwork = true;
  rule.mSourceNetworkID = id;
  rule.mSource = cpAddr_t{};
  rule.mSourceCIDR = 0;
  return rule;
}

inline ACLEntry TargetService(ACLEntry rule, unsigned int id) {
  rule.mTargetIsService = true;
  rule.mTargetServiceID = id;
  rule.mTargetPort1 = 0;
  rule.mTargetPort2 = 65535;
  return rule;
}

inline ACLEntry WithAccess(ACLEntry rule, ACLAccessType access) {
  rule.mAccess = access;
  return rule;
}

// A pattern holding the rule, with the given match type.
inline void SetPattern(EntryPattern& search, const ACLEntry& rule, int type, bool ignoreAction = true) {
  static_cast<ACLEntry&>(search) = ACLEntry(&rule);
  search.SetMatchType(type);
  search.mIgnoreAction = ignoreAction;
}

// The criteria of a search by the pattern, the filter or both; null leaves
// that part out.
inline ListSearchCriteria Criteria(const EntryPattern* pattern, const std::string* filter) {
  ListSearchCriteria criteria;
  if (pattern) criteria.pattern = *pattern;
  if (filter) criteria.filter = *filter;
  return criteria;
}

#endif
