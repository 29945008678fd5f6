#ifndef VANTREL_ACL_ACLRULESIDE_H
#define VANTREL_ACL_ACLRULESIDE_H

#include "acl/ACLEntry.h"

// The fields of one side of a rule, so that source and target share one code path.
struct RuleSide {
  bool ACLEntry::*isNetwork;
  unsigned int ACLEntry::*networkID;
  cpAddr_t ACLEntry::*address;
  uint8_t ACLEntry::*cidr;
  bool ACLEntry::*isService;
  unsigned int ACLEntry::*serviceID;
  uint16_t ACLEntry::*port1;
  uint16_t ACLEntry::*port2;
};

inline const RuleSide kRuleSides[2] = {
    {&ACLEntry::mSourceIsNetwork, &ACLEntry::mSourceNetworkID, &ACLEntry::mSource, &ACLEntry::mSourceCIDR,
     &ACLEntry::mSourceIsService, &ACLEntry::mSourceServiceID, &ACLEntry::mSourcePort1,
     &ACLEntry::mSourcePort2},
    {&ACLEntry::mTargetIsNetwork, &ACLEntry::mTargetNetworkID, &ACLEntry::mTarget, &ACLEntry::mTargetCIDR,
     &ACLEntry::mTargetIsService, &ACLEntry::mTargetServiceID, &ACLEntry::mTargetPort1,
     &ACLEntry::mTargetPort2},
};

#endif
