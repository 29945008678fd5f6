/*
 * Checks port list arithmetic: adding and removing a range, applying the members of a service
 * object, and testing coverage and overlap. The mutating calls work in place on a PortList.
 * Results are compared as PrintPortList text, so the order of the ranges and the way they are
 * split count as part of the answer.
 */
#include "acl/PortSet.h"

#include <gtest/gtest.h>

#include "tests/acl/ACLTestUtil.h"

// Touching ranges join: 10-20 added to 21-30 gives 10-30. A range reaching past both ends, as
// 50-300 does around 100-200, is appended instead. Adding 10-600 widens 5-234 to 5-600 and leaves
// 495-505 in place, although it is now covered.
TEST(PortSet, AddPortsWidensOneRangeAtMost) {
  struct Case {
    PortList start;
    PortRange added;
    const char* expected;
  } cases[] = {
      {{{10, 20}}, {12, 18}, "10-20"},
      {{{21, 30}}, {10, 20}, "10-30"},
      {{{10, 20}}, {40, 50}, "10-20,40-50"},
      {{{5, 234}}, {500, 501}, "5-234,500-501"},
      {{{500, 501}}, {502, 503}, "500-503"},
      {{{500, 505}}, {495, 503}, "495-505"},
      {{{5, 234}, {495, 505}}, {10, 600}, "5-600,495-505"},
      {{{100, 200}}, {50, 300}, "100-200,50-300"},
  };
  for (Case& c : cases) {
    AddPortsToList(c.start, c.added.first, c.added.second);
    EXPECT_EQ(c.expected, PrintPortList(c.start, ",")) << c.expected;
  }
}

// The upper part of a split lands at the end of the list, which is why 51-100 follows 40-60 in the
// last case.
TEST(PortSet, DelPortsClipsAndSplits) {
  struct Case {
    PortList start;
    PortRange removed;
    const char* expected;
  } cases[] = {
      {{{5, 234}, {495, 505}}, {500, 500}, "5-234,495-499,501-505"},
      {{{5, 234}, {495, 499}, {501, 505}}, {502, 510}, "5-234,495-499,501"},
      {{{5, 234}, {496, 499}, {501, 501}}, {499, 509}, "5-234,496-498"},
      {{{10, 20}}, {10, 20}, ""},
      {{{10, 20}}, {30, 40}, "10-20"},
      // The split of the first overlapping range ends the removal.
      {{{1, 100}, {40, 60}}, {50, 50}, "1-49,40-60,51-100"},
  };
  for (Case& c : cases) {
    DelPortsFromList(c.start, c.removed.first, c.removed.second);
    EXPECT_EQ(c.expected, PrintPortList(c.start, ",")) << c.expected;
  }
}

TEST(PortSet, ServiceObjectMembersApplyInOrder) {
  // An Except entry cuts only what earlier members added, so here it finds nothing to remove and
  // the later 80 stays.
  ACLList exceptFirst;
  Add(exceptFirst, Ports(80, 80, ACLExcept));
  Add(exceptFirst, Ports(80, 80));
  PortList ports;
  AddServiceToList(ports, &exceptFirst);
  EXPECT_EQ("80", PrintPortList(ports, ","));

  ACLList exceptLast;
  Add(exceptLast, Ports(1000, 2000));
  Add(exceptLast, Ports(80, 80));
  Add(exceptLast, Ports(1500, 1500, ACLExcept));
  ports.clear();
  AddServiceToList(ports, &exceptLast);
  EXPECT_EQ("80,1000-1499,1501-2000", PrintPortList(ports, ","));

  // A remark is no member: read as one it would add every port.
  ACLList remarked;
  Add(remarked, Ports(80, 80));
  Add(remarked, Comment("web"));
  PortList remarkedPorts;
  AddServiceToList(remarkedPorts, &remarked);
  EXPECT_EQ("80", PrintPortList(remarkedPorts, ","));

  // A null service adds nothing: ports must still hold the result from above.
  AddServiceToList(ports, nullptr);
  EXPECT_EQ("80,1000-1499,1501-2000", PrintPortList(ports, ","));
}

// The first argument of ServiceIsSubset is the covering list. 1-50 and 51-100 together span 1-100,
// but neither holds it alone, so the answer is false.
TEST(PortSet, CoverageNeedsOneRange) {
  PortList halves{{1, 50}, {51, 100}};
  PortList whole{{1, 100}};
  PortList empty;
  EXPECT_FALSE(ServiceIsSubset(halves, whole));
  EXPECT_TRUE(ServiceIsSubset(whole, halves));
  EXPECT_TRUE(ServiceIsSubset(halves, empty));
  EXPECT_FALSE(ServiceIsSubset(empty, whole));
  EXPECT_TRUE(ServicesIntersect(halves, PortList{{50, 50}}));
  EXPECT_FALSE(ServicesIntersect(halves, PortList{{101, 200}}));
  EXPECT_FALSE(ServicesIntersect(halves, empty));
  EXPECT_FALSE(ServicesIntersect(empty, halves));
  EXPECT_TRUE(CheckPortList(PortList{{1, 10}, {20, 30}}));
  // A valid list needs a gap between its ranges: 51 directly after 50 already fails.
  EXPECT_FALSE(CheckPortList(halves));
  EXPECT_FALSE(CheckPortList(PortList{{1, 10}, {5, 30}}));
}
