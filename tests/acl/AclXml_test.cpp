/*
 * Checks how an access list is turned into an XML document and read back. The write tests parse
 * the produced text into a DOM and compare element names and texts, the stream tests compare the
 * text with the one made by building and serialising a DOM, and the round trip tests compare the
 * list read back with the list written. The read tests feed hand-written documents and compare the
 * collected messages, joined into one string, with the fields of the list. Small helpers above the
 * tests walk the DOM and build entries. The XML library environment registered first has to be set
 * up before a test touches a DOM.
 */
#include "acl/AclXml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "acl/ACLList.h"
#include "acl/acltext.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/acl/ListDecision.h"
#include "tests/base/XmlLibraryEnvironment.h"

namespace {

// The initialiser of this constant registers the environment before main runs, so GoogleTest calls
// its SetUp ahead of the first test. GoogleTest takes ownership of the object, so it must not be
// deleted here.
const ::testing::Environment* const gXmlLibrary = ::testing::AddGlobalTestEnvironment(new XmlLibraryEnvironment);

std::string LocalName(DOMNode* node) {
  // The local name is null for a node made without namespace support, so the plain node name
  // stands in. With a prefix, as in tns:ID, the local name is ID.
  const XMLCh* name = node->getLocalName();
  return StringFromXStr(name ? name : node->getNodeName());
}

// The element children of e, in order.
std::vector<DOMElement*> Children(DOMElement* e) {
  std::vector<DOMElement*> children;
  for (DOMNode* n = e->getFirstChild(); n; n = n->getNextSibling()) {
    // Text nodes and XML comments between the elements are skipped, so an index into the result
    // counts elements alone.
    if (n->getNodeType() == DOMNode::ELEMENT_NODE) children.push_back(static_cast<DOMElement*>(n));
  }
  return children;
}

// "name,name,..." of the element children.
std::string Names(DOMElement* e) {
  std::string names;
  // The separator is chosen before the append, while names still shows whether a child came
  // earlier. An element without element children gives an empty string.
  for (DOMElement* child : Children(e)) names += (names.empty() ? "" : ",") + LocalName(child);
  return names;
}

// The n-th child element of that name.
DOMElement* Child(DOMElement* e, const std::string& name, int n = 0) {
  for (DOMElement* child : Children(e)) {
    // The count goes down only on a matching name, because && stops at a mismatch. With n = 1 the
    // first match compares 1 with 0 and leaves n at 0, and the second match is returned.
    if (LocalName(child) == name && n-- == 0) return child;
  }
  // Null means there are n or fewer children of that name. Children, Names and Text dereference
  // their element at once, so a caller must be sure the child exists before passing it on.
  return nullptr;
}

std::string Text(DOMElement* e, const std::string& name) {
  DOMElement* child = Child(e, name);
  return child ? StringFromNodeText(child) : "<none>";
}

// Writes the list and parses the text back into dom.
void WriteAndParse(AclXml& xml, DOMSupport& dom, const ACLList& list, int count = -1, int offset = 0) {
  std::string text;
  // A failed ASSERT returns from this helper alone, not from the test that called it, which then
  // goes on with whatever the dom held before.
  ASSERT_TRUE(xml.Write(text, list, count, offset));
  ASSERT_TRUE(dom.Parse(text, false)) << text;
}

// Makes an entry on the heap for the caller to hand to ACLList::Push. With kICMPSplat as the code
// the entry stands for a type with any code.
ACLEntry* Icmp(unsigned char protocol, unsigned short type, unsigned short code) {
  auto* e = new ACLEntry;
  e->mProtocol = protocol;
  e->mICMPType = type;
  e->mICMPCode = code;
  return e;
}

// The access is set before the callback runs, so the callback needs to fill in just the exclusion,
// and the other fields keep the defaults of a new entry.
ACLEntry* Except(std::function<void(ACLEntry&)> set) {
  auto* e = new ACLEntry;
  e->mAccess = ACLExcept;
  set(*e);
  return e;
}

// Joins the messages in the order they were reported, so one comparison checks their wording,
// number and order together. No messages give an empty string.
std::string Errors(const AclXml& xml) {
  std::string joined;
  xml.ReadErrors().Join(joined, "|");
  return joined;
}

// ---- Writer ----

TEST(AclXmlWriteTest, EmptyUnnamedListHasIdAndOneRuleList) {
  // Nothing is set on the list, so whatever appears below is what the writer puts out unasked: an
  // ID and a rule list, with no comment and no modifyTime.
  ACLList list;
  AclXml xml;
  std::string text;
  ASSERT_TRUE(xml.Write(text, list, -1, 0));
  // A find result of 0 means the text begins with the document type line, directly followed by the
  // root element.
  EXPECT_EQ(0u, text.find("<!DOCTYPE ACL SYSTEM \"acl.dtd\">\n<access-control-list>"));
  DOMSupport dom;
  ASSERT_TRUE(dom.Parse(text, false));
  DOMElement* root = dom.GetRootElement();
  EXPECT_EQ("ID,ruleList", Names(root));
  EXPECT_EQ("totalEntries,ID", Names(Child(root, "ruleList")));
  EXPECT_EQ("0", Text(Child(root, "ruleList"), "totalEntries"));
}

TEST(AclXmlWriteTest, RootCarriesCommentIdModifyTimeAndObjects) {
  ACLList list;
  list.SetComment("edge");
  list.SetID(9);
  // Passing true makes the object when the list has none with that id. The same calls with false,
  // further down, just look one up.
  list.GetSublistByID(3, true);
  list.GetNetworkByID(4, true);
  list.GetServiceByID(5, true);
  AclXml xml;
  xml.SetMTime(1700000000);
  DOMSupport dom;
  WriteAndParse(xml, dom, list);
  DOMElement* root = dom.GetRootElement();
  // The order is part of the check: the main rule list comes first, the sub-list follows as a
  // second ruleList, then networks, then services.
  EXPECT_EQ("comment,ID,modifyTime,ruleList,ruleList,networkDefinition,serviceDefinition", Names(root));
  EXPECT_EQ("1700000000", Text(root, "modifyTime"));
  // Index 1 skips the main list, so this is the sub-list made with id 3.
  EXPECT_EQ("3", Text(Child(root, "ruleList", 1), "ID"));
  EXPECT_EQ("4", Text(Child(root, "networkDefinition"), "ID"));
}

TEST(AclXmlWriteTest, NetworkListUsesNetworkElements) {
  ACLList list;
  list.SetListType(ACLListNetwork);
  auto* member = new ACLEntry;
  member->mSource = Addr("10.1.0.0");
  // Prefix lengths count over a 128-bit address in which an IPv4 address fills the last 32 bits.
  // The stored 96 + 16 = 112 is therefore written as /16.
  member->mSourceCIDR = 96 + 16;
  list.Push(member);
  AclXml xml;
  DOMSupport dom;
  WriteAndParse(xml, dom, list);
  DOMElement* root = dom.GetRootElement();
  EXPECT_EQ("ID,network", Names(root));
  DOMElement* entry = Child(Child(root, "network"), "entry");
  // A member of a network object keeps its address in the source fields, yet it is written as a
  // network element and carries no rule element here.
  EXPECT_EQ("printableVersion,entryNumber,network", Names(entry));
  EXPECT_EQ("10.1.0.0/16", Text(entry, "network"));
}

TEST(AclXmlWriteTest, EntryElementsByKindOfRule) {
  struct Case {
    const char* what;
    // Each entry is pushed into one list in the loop below and is not deleted here, so an entry
    // must not be used in two rows.
    ACLEntry* entry;
    const char* names;
    const char* element;  // one element to check, with its text
    const char* text;
  };
  ACLEntry* comment = new ACLEntry;
  comment->SetNotes("just a note");
  comment->SetCommentOnly(true);
  ACLEntry* tcp = new ACLEntry(Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "10.0.0.1", 32, 80, 80));
  // Set on both the TCP and the UDP entry, so the expected names show that the writer puts out the
  // flag for TCP and drops it for UDP.
  tcp->mTCPEstablished = true;
  ACLEntry* udp = new ACLEntry(Rule(ACLPermit, kProtoUDP, "0.0.0.0", 0, "10.0.0.1", 32, 53, 53));
  udp->mTCPEstablished = true;
  ACLEntry* sublist = new ACLEntry;
  sublist->mHasSublist = true;
  sublist->mSublistID = 12;
  ACLEntry* objects = new ACLEntry;
  // The object references take the place of the address and port elements: the expected names hold
  // sourceNetwork and destinationService and neither source nor destinationPort.
  objects->mProtocol = kProtoTCP;
  objects->mSourceIsNetwork = true;
  objects->mSourceNetworkID = 4;
  objects->mTargetIsService = true;
  objects->mTargetServiceID = 5;
  objects->mLog = objects->mCount = true;
  // The name lists are complete, so they also prove what is left out: an address of prefix 0 and a
  // full port range give no element. A lower port of 1024 with the upper one untouched is written
  // as ">1023". ICMP type 8 with any code has a name and becomes icmpMessage, 3 with 16 has none
  // and becomes two numbers, and 7 with any code becomes icmpType alone.
  const Case cases[] = {
      {"comment line", comment, "printableVersion,entryNumber,comment,commentOnly", "commentOnly", "true"},
      {"tcp to a host port", tcp, "printableVersion,entryNumber,rule,protocol,destination,destinationPort,established",
       "destinationPort", "80(http)"},
      {"udp has no established", udp, "printableVersion,entryNumber,rule,protocol,destination,destinationPort",
       "protocol", "udp"},
      {"sub-list reference", sublist, "printableVersion,entryNumber,sublist", "sublist", "12"},
      {"object references", objects,
       "printableVersion,entryNumber,rule,protocol,sourceNetwork,destinationService,log,count", "sourceNetwork", "4"},
      {"except destination", Except([](ACLEntry& e) { e.mTarget = Addr("10.0.0.0"), e.mTargetCIDR = 104; }),
       "printableVersion,entryNumber,rule,destination", "destination", "10.0.0.0/8"},
      {"except source ports", Except([](ACLEntry& e) { e.mSourcePort1 = 1024; }),
       "printableVersion,entryNumber,rule,sourcePort", "sourcePort", ">1023"},
      {"except target ports", Except([](ACLEntry& e) { e.mTargetPort1 = e.mTargetPort2 = 22; }),
       "printableVersion,entryNumber,rule,destinationPort", "destinationPort", "22(ssh)"},
      {"icmp echo", Icmp(kProtoICMP, 8, kICMPSplat), "printableVersion,entryNumber,rule,protocol,icmpMessage",
       "icmpMessage", "echo"},
      {"icmp pair without a name", Icmp(kProtoICMP, 3, 16),
       "printableVersion,entryNumber,rule,protocol,icmpType,icmpCode", "icmpCode", "16"},
      {"icmp type only", Icmp(kProtoICMP, 7, kICMPSplat), "printableVersion,entryNumber,rule,protocol,icmpType",
       "icmpType", "7"},
      {"tcp has no icmp", new ACLEntry(Rule(ACLDeny, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0)),
       "printableVersion,entryNumber,rule,protocol", "rule", "Deny"},
  };
  for (const Case& c : cases) {
    ACLList list;
    list.Push(c.entry);
    AclXml xml;
    DOMSupport dom;
    WriteAndParse(xml, dom, list);
    DOMElement* entry = Child(Child(dom.GetRootElement(), "ruleList"), "entry");
    // Stops here when the entry is missing, since Names and Text would dereference the null
    // pointer.
    ASSERT_NE(nullptr, entry) << c.what;
    EXPECT_EQ(c.names, Names(entry)) << c.what;
    EXPECT_EQ(c.text, Text(entry, c.element)) << c.what;
  }
}

TEST(AclXmlWriteTest, PagingSkipsAcrossListsAndLimitsEachList) {
  struct Case {
    int count, offset;
    const char* mainNumbers;
    const char* sublistNumbers;
  };
  // The main list has entries 0 to 4 and the sub-list 0 to 2. The offset runs on from list to
  // list, the count starts afresh in each: {2, 1} skips entry 0 and writes 1 and 2, then 0 and 1
  // of the sub-list. With offset 6 the main list uses up 5 and the sub-list skips 1. A count of 0
  // sets no limit at offset 0, but leaves the main list empty at offset 1. A negative offset
  // writes no entries.
  const Case cases[] = {
      {2, 1, "1,2", "0,1"},
      {-1, 0, "0,1,2,3,4", "0,1,2"},
      {0, 0, "0,1,2,3,4", "0,1,2"},
      {0, 1, "", "0,1,2"},
      {-1, 6, "", "1,2"},
      {-1, -1, "", ""},
  };
  for (const Case& c : cases) {
    ACLList list;
    for (int i = 0; i < 5; ++i) list.Push(new ACLEntry);
    ACLList* sublist = list.GetSublistByID(2, true);
    for (int i = 0; i < 3; ++i) sublist->Push(new ACLEntry);
    AclXml xml;
    DOMSupport dom;
    WriteAndParse(xml, dom, list, c.count, c.offset);
    const char* expected[] = {c.mainNumbers, c.sublistNumbers};
    for (int l = 0; l < 2; ++l) {
      // A list whose entries all fall outside the page still has its ruleList element, so index 0
      // stays the main list and index 1 the sub-list.
      DOMElement* listElement = Child(dom.GetRootElement(), "ruleList", l);
      std::string numbers;
      for (DOMElement* e : Children(listElement)) {
        // The totalEntries and ID elements share the parent with the entries, so the name has to
        // be checked before the number is taken.
        if (LocalName(e) == "entry") numbers += (numbers.empty() ? "" : ",") + Text(e, "entryNumber");
      }
      EXPECT_EQ(expected[l], numbers) << c.count << "/" << c.offset << " list " << l;
    }
    // The total is the length of the whole list, whatever the page, so a pager can tell how many
    // entries there are.
    EXPECT_EQ("5", Text(Child(dom.GetRootElement(), "ruleList"), "totalEntries"));
  }
}

TEST(AclXmlWriteTest, CompareNotesAndPreservedNumbers) {
  ACLList list;
  for (int i = 0; i < 3; ++i) list.Push(new ACLEntry);
  AclXml xml;
  cpNumberArray previous, notes;
  // Both arrays are one shorter than the list on purpose. The third entry has no value in either
  // and is written as previous number 0 and note None.
  previous.Push(-1), previous.Push(0);
  notes.Push(1), notes.Push(3);
  xml.SetComparePreviousIndexes(previous);
  xml.SetCompareNotes(notes);
  DOMSupport dom;
  WriteAndParse(xml, dom, list);
  // A previous index of -1 is written as New and 0 as "0". Of the comparison notes, 1 is written
  // as New and 3 as Moved.
  const char* expected[][2] = {{"New", "New"}, {"0", "Moved"}, {"0", "None"}};
  DOMElement* ruleList = Child(dom.GetRootElement(), "ruleList");
  for (int i = 0; i < 3; ++i) {
    DOMElement* entry = Child(ruleList, "entry", i);
    EXPECT_EQ(expected[i][0], Text(entry, "previousEntryNumber"));
    EXPECT_EQ(expected[i][1], Text(entry, "comparisonNotes"));
  }

  // Without the preserve setting entries are numbered by their position, which would give 0 here.
  // Setting 40 on the first entry tells the stored number apart from the position.
  list.GetList()->mEntryNumber = 40;
  AclXml preserving;
  preserving.SetPreserveIndexes(true);
  WriteAndParse(preserving, dom, list);
  // The dom now holds the second document, so the element is looked up again from the new root
  // instead of through ruleList.
  EXPECT_EQ("40", Text(Child(Child(dom.GetRootElement(), "ruleList"), "entry"), "entryNumber"));
}

// ---- Round trips ----

// A list with something of every kind the document carries.
void FillEverything(ACLList& list) {
  list.SetComment("everything");
  list.SetID(77);
  ACLEntry* tcp = new ACLEntry(Rule(ACLPermit, kProtoTCP, "192.168.0.0", 16, "10.0.0.1", 32, 80, 80));
  // Rule took the port pair 80 for the target, so this opens the source range at 1024 and the
  // entry carries port conditions on both sides.
  tcp->mSourcePort1 = 1024;
  tcp->mTCPEstablished = tcp->mLog = tcp->mCount = true;
  // The sum is a multiple of 60, so the expiration falls on a whole minute and is written without
  // seconds.
  tcp->SetExpiration(1767225600 + 5 * 3600 + 7 * 60);
  // The quotes, the ampersand and the angle brackets have special meaning in XML, so they come
  // back intact only if they are escaped on writing and unescaped on reading.
  tcp->SetNotes("web, \"quoted\" & <tagged>");
  list.Push(tcp);
  // The six Except entries follow the permit they belong to, and each names a single exclusion,
  // because the document holds one exclusion per Except entry.
  list.Push(Except([](ACLEntry& e) { e.mSource = Addr("192.168.1.0"), e.mSourceCIDR = 96 + 24; }));
  list.Push(Except([](ACLEntry& e) { e.mSourcePort1 = 1024, e.mSourcePort2 = 2047; }));
  list.Push(Except([](ACLEntry& e) { e.mTarget = Addr("10.0.0.1"), e.mTargetCIDR = 128; }));
  list.Push(Except([](ACLEntry& e) { e.mTargetPort1 = e.mTargetPort2 = 443; }));
  list.Push(Except([](ACLEntry& e) { e.mTargetIsNetwork = true, e.mTargetNetworkID = 6; }));
  list.Push(Except([](ACLEntry& e) { e.mSourceIsService = true, e.mSourceServiceID = 5; }));
  ACLEntry* comment = new ACLEntry;
  comment->SetNotes("section two");
  comment->SetCommentOnly(true);
  list.Push(comment);
  // The ICMP entries cover the three written forms: a message name for 8 with any code, two
  // numbers for 3 with 16, and a type alone for 7. Each has to come back as the same pair of
  // numbers.
  list.Push(Icmp(kProtoICMP, 8, kICMPSplat));
  list.Push(Icmp(kProtoICMP, 3, 16));
  list.Push(Icmp(kProtoICMP, 3, 13));
  list.Push(Icmp(kProtoICMP, 7, kICMPSplat));
  list.Push(Icmp(kProtoICMPv6, 128, kICMPSplat));
  list.Push(Icmp(kProtoICMPv6, 1, 4));
  ACLEntry* v6 = new ACLEntry(Rule(ACLDeny, kProtoUDP, "0.0.0.0", 0, "0.0.0.0", 0, 53, 53));
  v6->mTarget = Addr("2001:db8::");
  // For an IPv6 address the prefix is given as it stands, without the 96 added for IPv4 addresses.
  v6->mTargetCIDR = 32;
  list.Push(v6);
  ACLEntry* objects = new ACLEntry;
  // The ids 4, 5 and 6 name the network and service objects made at the end of this function.
  // Service 5 is used on both sides, so one object serves two references.
  objects->mProtocol = kProtoTCP;
  objects->mSourceIsNetwork = true;
  objects->mSourceNetworkID = 4;
  objects->mSourceIsService = true;
  objects->mSourceServiceID = 5;
  objects->mTargetIsNetwork = true;
  objects->mTargetNetworkID = 6;
  objects->mTargetIsService = true;
  objects->mTargetServiceID = 5;
  list.Push(objects);
  ACLEntry* reference = new ACLEntry;
  reference->mHasSublist = true;
  // The link to the sub-list is its id alone, so the list with id 3 can be made after the entry
  // that refers to it.
  reference->mSublistID = 3;
  list.Push(reference);

  ACLList* sublist = list.GetSublistByID(3, true);
  sublist->SetComment("inner");
  sublist->Push(new ACLEntry(Rule(ACLDeny, kProtoAny, "10.9.0.0", 16, "0.0.0.0", 0)));
  for (unsigned int id : {4u, 6u}) {
    ACLList* network = list.GetNetworkByID(id, true);
    // The two networks hold the same members, so the comment and the id are what tells them apart
    // when the objects are compared by index.
    network->SetComment(id == 4 ? "clients" : "servers");
    auto* member = new ACLEntry;
    member->mSource = Addr("172.16.0.0");
    member->mSourceCIDR = 96 + 12;
    member->SetNotes("campus");
    network->Push(member);
    auto* left = new ACLEntry(member);
    left->mAccess = ACLExcept;
    left->mSource = Addr("172.16.5.0");
    left->mSourceCIDR = 96 + 24;
    network->Push(left);
  }
  ACLList* service = list.GetServiceByID(5, true);
  service->SetComment("web");
  auto* ports = new ACLEntry;
  // A service member keeps its ports in the source pair. This one names no protocol and the next
  // one names TCP, so both kinds go through the round trip.
  ports->mSourcePort1 = 8000;
  ports->mSourcePort2 = 8080;
  service->Push(ports);
  auto* https = new ACLEntry;
  https->mProtocol = kProtoTCP;
  https->mSourcePort1 = https->mSourcePort2 = 443;
  service->Push(https);
}

void ExpectSameEntries(const ACLList& a, const ACLList& b) {
  EXPECT_STREQ(a.GetComment(), b.GetComment());
  EXPECT_EQ(a.GetID(), b.GetID());
  EXPECT_EQ(a.GetListType(), b.GetListType());
  // This has to stop the comparison: the loop below tests x alone, and a shorter b would leave y
  // null while x still has entries.
  ASSERT_EQ(a.CountList(), b.CountList()) << a.GetComment();
  for (const ACLEntry *x = a.GetList(), *y = b.GetList(); x; x = x->Next(), y = y->Next()) {
    std::string px, py;
    // The printed line is compared first and then labels the checks that follow. The single fields
    // are compared as well, to find a difference that the printed form does not show.
    a.PrintEntry(px, *x);
    b.PrintEntry(py, *y);
    EXPECT_EQ(px, py);
    EXPECT_EQ(x->mAccess, y->mAccess) << px;
    EXPECT_EQ(x->mICMPType, y->mICMPType) << px;
    EXPECT_EQ(x->mICMPCode, y->mICMPCode) << px;
    EXPECT_EQ(x->Expiration(), y->Expiration()) << px;
    EXPECT_STREQ(x->Notes(), y->Notes()) << px;
    EXPECT_EQ(x->mSourcePort1, y->mSourcePort1) << px;
    EXPECT_EQ(x->mSourcePort2, y->mSourcePort2) << px;
    EXPECT_EQ(x->mTargetPort1, y->mTargetPort1) << px;
    EXPECT_EQ(x->mTargetPort2, y->mTargetPort2) << px;
    EXPECT_EQ(x->mSourceCIDR, y->mSourceCIDR) << px;
    EXPECT_EQ(x->mTargetCIDR, y->mTargetCIDR) << px;
    EXPECT_TRUE(EqualAddr(x->mSource, y->mSource)) << px;
    EXPECT_TRUE(EqualAddr(x->mTarget, y->mTarget)) << px;
    EXPECT_EQ(x->mTCPEstablished, y->mTCPEstablished) << px;
    EXPECT_EQ(x->mLog, y->mLog) << px;
    EXPECT_EQ(x->mCount, y->mCount) << px;
    EXPECT_EQ(x->mTargetIsNetwork, y->mTargetIsNetwork) << px;
    EXPECT_EQ(x->mTargetNetworkID, y->mTargetNetworkID) << px;
    EXPECT_EQ(x->mSourceIsService, y->mSourceIsService) << px;
    EXPECT_EQ(x->mSourceServiceID, y->mSourceServiceID) << px;
  }
}

// The member function pointer picks the kind of object, sub-lists, networks or services. Objects
// are matched by index, so their order has to survive the round trip too. The lists are not const
// because the accessors are not.
void ExpectSameObjects(ACLList& a, ACLList& b, cpPtrArray& (ACLList::*objects)()) {
  // The sizes must agree before the loop, which runs to the size of a and fetches the same index
  // from b.
  ASSERT_EQ((a.*objects)().size(), (b.*objects)().size());
  for (uint32_t i = 0; i < (a.*objects)().size(); ++i) {
    ExpectSameEntries(*static_cast<ACLList*>((a.*objects)().Get(i)), *static_cast<ACLList*>((b.*objects)().Get(i)));
  }
}

TEST(AclXmlRoundTripTest, EverythingWrittenReadsBack) {
  ACLList list;
  FillEverything(list);
  AclXml writer;
  std::string text;
  ASSERT_TRUE(writer.Write(text, list, -1, 0));
  ACLList back;
  AclXml reader;
  ASSERT_TRUE(reader.Read(back, text));
  EXPECT_EQ("", Errors(reader));
  ExpectSameEntries(list, back);
  ExpectSameObjects(list, back, &ACLList::Sublists);
  ExpectSameObjects(list, back, &ACLList::Networks);
  ExpectSameObjects(list, back, &ACLList::Services);
  // Writing the list read back and comparing it with the first text byte by byte also catches a
  // difference in a field that ExpectSameEntries does not look at.
  std::string again;
  ASSERT_TRUE(writer.Write(again, back, -1, 0));
  EXPECT_EQ(text, again);
}

// The text as the writer made it before it streamed: the tree built as a DOM
// and serialised.
std::string ThroughDom(AclXml& xml, const ACLList& list, int count, int offset) {
  DOMSupport dom;
  // These checks are EXPECT and not ASSERT because an ASSERT returns without a value, which a
  // function returning a string cannot do.
  EXPECT_TRUE(dom.CreateNew("", "access-control-list"));
  EXPECT_TRUE(xml.Write(dom, dom.GetRootElement(), list, count, offset));
  std::string body;
  EXPECT_TRUE(dom.Serialize(body, nullptr));
  // The serialised tree starts at the root element, so the document type line is put in front
  // here, as the text writer does it.
  return std::string(AclXml::kDoctype) + "\n" + body;
}

TEST(AclXmlStreamTest, StreamedTextIsTheDomsText) {
  struct Case {
    const char* what;
    // Called twice for each case, once with each writer but with the same list, so it may set
    // values but must not add entries.
    std::function<void(ACLList&, AclXml&)> set;
    int count, offset;
  };
  // The lambda in the table holds these by reference, so they have to stay alive until the loop is
  // done.
  cpNumberArray notes, previous;
  notes.Push(1), notes.Push(3), previous.Push(-1), previous.Push(0);
  const Case cases[] = {
      {"everything", [](ACLList&, AclXml&) {}, -1, 0},
      {"a page", [](ACLList&, AclXml&) {}, 4, 3},
      {"a page past the end", [](ACLList&, AclXml&) {}, 5, 1000},
      {"modify time and compare notes",
       [&](ACLList&, AclXml& xml) {
         xml.SetMTime(1700000000);
         xml.SetCompareNotes(notes);
         xml.SetComparePreviousIndexes(previous);
         xml.SetPreserveIndexes(true);
       },
       -1, 0},
      {"network list", [](ACLList& list, AclXml&) { list.SetListType(ACLListNetwork); }, -1, 0},
      {"service list", [](ACLList& list, AclXml&) { list.SetListType(ACLListService); }, -1, 0},
      // Texts the stream leaves to the DOM still come out as the DOM writes them.
      {"comment beyond ASCII", [](ACLList& list, AclXml&) { list.SetComment("caf\xc3\xa9"); }, -1, 0},
      {"note with a tab", [](ACLList& list, AclXml&) { list.GetList()->SetNotes("a\tb"); }, -1, 0},
  };
  for (const Case& c : cases) {
    ACLList list;
    FillEverything(list);
    // Two writers with the same settings are used, so that state left in one by its write cannot
    // influence the text of the other.
    AclXml streamed, built;
    c.set(list, streamed);
    c.set(list, built);
    std::string text;
    ASSERT_TRUE(streamed.Write(text, list, c.count, c.offset)) << c.what;
    EXPECT_EQ(ThroughDom(built, list, c.count, c.offset), text) << c.what;
  }
}

// A long list handed out in pieces is the DOM's text; a text that only the
// DOM writes, met after pieces went out, starts the text again once; a
// failed write ends it.
TEST(AclXmlStreamTest, TextInPiecesIsTheDomsText) {
  for (bool domText : {false, true}) {
    SCOPED_TRACE(domText ? "with a text the DOM writes" : "plain");
    ACLList list;
    FillEverything(list);
    // The 2000 entries make the text long enough to leave in more than two pieces, which the count
    // below relies on.
    for (int i = 0; i < 2000; ++i) Add(list, Rule(ACLDeny, kProtoUDP, "10.2.0.0", 16, "10.0.0.9", 32, 53, 53));
    // The tab makes this a text the stream leaves to the DOM. As the last entry of the main list
    // it is met after earlier pieces have already been handed out.
    if (domText) Add(list, Rule(ACLDeny, kProtoUDP, "0.0.0.0", 0, "0.0.0.0", 0)).SetNotes("a\tb");
    // Gathers the pieces in the order they arrive. The result is the document only if the pieces
    // come one after another and the restart callback empties it.
    std::string joined;
    int pieces = 0;
    int restarts = 0;
    AclXml xml;
    ASSERT_TRUE(xml.Write(
        [&](const std::string& piece) {
          joined += piece;
          // Counts the piece and returns true, which tells the writer to go on. A false result
          // ends the write, as the last check of this test shows.
          return ++pieces > 0;
        },
        [&] {
          // The pieces handed out so far belong to the abandoned attempt. Without this the text
          // would hold its beginning twice.
          joined.clear();
          return ++restarts > 0;
        },
        list, -1, 0));
    EXPECT_GT(pieces, 2);
    EXPECT_EQ(domText ? 1 : 0, restarts);
    AclXml built;
    EXPECT_EQ(ThroughDom(built, list, -1, 0), joined);
    int calls = 0;
    // The callback accepts the first piece and refuses the second. Write has to return false and
    // must not offer a third piece, so the count stays at 2.
    EXPECT_FALSE(xml.Write([&calls](const std::string&) { return ++calls < 2; }, [] { return true; }, list, -1, 0));
    EXPECT_EQ(2, calls);
  }
}

// A list without references is written in runs made on several threads:
// every kind of entry, in runs long and short, still comes out as the DOM
// writes it, entry numbers counting on across the runs; a text only the DOM
// writes, met in a later run, starts the text again once.
TEST(AclXmlStreamTest, PlainListMadeInRunsIsTheDomsText) {
  // None of the six kinds refers to a sub-list or an object. They are functions returning an entry
  // by value, so each call gives a fresh entry for Add.
  const std::function<ACLEntry()> kinds[] = {
      [] { return Rule(ACLPermit, kProtoTCP, "10.1.0.0", 16, "10.0.0.1", 32, 443, 443); },
      [] {
        ACLEntry e = Rule(ACLDeny, kProtoTCP, "10.3.0.0", 24, "0.0.0.0", 0, 1000, 2000);
        e.mTCPEstablished = true;
        e.mLog = true;
        e.SetNotes("a <note> & \"quotes\"");
        return e;
      },
      [] {
        ACLEntry e = Rule(ACLPermit, kProtoICMP, "10.4.0.0", 16, "10.0.0.2", 32);
        e.mICMPType = 8;
        e.mICMPCode = 0;
        return e;
      },
      [] { return Rule(ACLExcept, 0, "10.5.0.0", 16, "0.0.0.0", 0); },
      [] { return Comment("a comment > a rule"); },
      [] {
        ACLEntry e = Rule(ACLPermit, kProtoUDP, "0.0.0.0", 0, "10.6.0.0", 16, 53, 53);
        e.SetExpiration(1900000000);
        return e;
      },
  };
  // With 3 entries just the first three kinds appear, and the text is short. With 1500 each kind
  // appears 250 times.
  for (int length : {3, 1500}) {
    for (bool domText : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + (domText ? " with a text the DOM writes" : " plain"));
      ACLList list;
      list.SetComment("runs");
      for (int i = 0; i < length; ++i) Add(list, kinds[i % 6]());
      // The note with the tab sits in the last entry, so in the long list nearly the whole text
      // comes before it.
      if (domText) Add(list, Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0)).SetNotes("a\tb");
      std::string joined;
      int restarts = 0;
      AclXml xml;
      ASSERT_TRUE(xml.Write(
          [&](const std::string& piece) {
            joined += piece;
            return true;
          },
          [&] {
            joined.clear();
            return ++restarts > 0;
          },
          list, -1, 0));
      // One restart is expected for the short list as well as for the long one, and none when the
      // stream can write the text itself.
      EXPECT_EQ(domText ? 1 : 0, restarts);
      AclXml built;
      EXPECT_EQ(ThroughDom(built, list, -1, 0), joined);
    }
  }
}

TEST(AclXmlRoundTripTest, NetworkAndServiceListsReadBackAsTheirType) {
  for (int type : {ACLListNetwork, ACLListService}) {
    // The list is filled anew for each type and has to outlive object, which refers to a list held
    // inside it.
    ACLList full;
    FillEverything(full);
    ACLList& object = *static_cast<ACLList*>((type == ACLListNetwork ? full.Networks() : full.Services()).Get(0));
    std::string text;
    AclXml xml;
    // The object is written as the main list of its own document. The reader is not told the type,
    // so the type compared by ExpectSameEntries has to come from the name of the list element.
    ASSERT_TRUE(xml.Write(text, object, -1, 0));
    ACLList back;
    ASSERT_TRUE(xml.Read(back, text)) << Errors(xml);
    EXPECT_EQ("", Errors(xml));
    ExpectSameEntries(object, back);
  }
}

// An object read from its document is stored as the binary store: a service
// member must come back as a range of a protocol with ports, as the editor
// makes it, or the store keeps it as every port.
TEST(AclXmlRoundTripTest, ObjectsReadBackWholeThroughTheStore) {
  ACLList service;
  service.SetListType(ACLListService);
  // Add hands back the entry it stored, so the protocol can be set on it directly.
  Add(service, Ports(80, 80)).mProtocol = kProtoTCP;
  Add(service, Ports(8000, 8099)).mProtocol = kProtoTCP;
  // The excluded port 8080 lies inside the range 8000 to 8099 above it, so losing the exclusion
  // would change what the service covers.
  Add(service, Ports(8080, 8080, ACLExcept)).mProtocol = kProtoTCP;
  ACLList network;
  network.SetListType(ACLListNetwork);
  Add(network, Net("10.9.0.0", 16));
  Add(network, Net("10.9.9.0", 24, ACLExcept));
  for (const ACLList* object : {&service, &network}) {
    std::string text;
    AclXml xml;
    ASSERT_TRUE(xml.Write(text, *object, -1, 0));
    ACLList read;
    ASSERT_TRUE(xml.Read(read, text)) << Errors(xml);
    // The second leg of the trip: the list read from XML goes into the binary form and out again,
    // and the result is compared with the original object, not with the list in between.
    cpBuffer store;
    ASSERT_TRUE(read.WriteToBufferV7(store, /*expanded=*/true));
    ACLList back;
    // Zero is the failure result of ReadFromBuffer, so a result other than zero is enough here.
    ASSERT_NE(0u, back.ReadFromBuffer(store));
    back.SetListType(object->GetListType());  // the row holds the type, not the store
    EXPECT_EQ(Lines(*object), Lines(back)) << text;
  }
}

// Two protocols share the name "ddp"; the one written must be the one read.
TEST(AclXmlRoundTripTest, EveryProtocolReadsBackAsItsNumber) {
  ACLList list;
  for (unsigned int protocol = 0; protocol < 256; ++protocol) {
    // The protocol is set on the stored entry after Rule has made it, and the cast to a byte loses
    // nothing because the loop ends at 255.
    Add(list, Rule(ACLDeny, 0, "10.0.0.0", 8, "0.0.0.0", 0)).mProtocol = static_cast<unsigned char>(protocol);
  }
  AclXml xml;
  std::string text;
  ASSERT_TRUE(xml.Write(text, list, -1, 0));
  ACLList back;
  ASSERT_TRUE(xml.Read(back, text)) << Errors(xml);
  EXPECT_EQ("", Errors(xml));
  // The number must match before the loop, as a single dropped entry would shift each protocol
  // after it and give a long row of misleading failures.
  ASSERT_EQ(256u, back.CountList());
  unsigned int protocol = 0;
  for (const ACLEntry* e = back.GetList(); e; e = e->Next(), ++protocol) EXPECT_EQ(protocol, e->mProtocol);
}

// An expiration reads back to the second; one on a whole minute is still
// written in the minute form.
TEST(AclXmlRoundTripTest, ExpirationReadsBackToTheSecond) {
  const struct {
    int hour, minute, second;
    const char* written;
  } cases[] = {
      {13, 30, 0, "<expiration>12/31/2026 13:30</expiration>"},
      {13, 30, 45, "<expiration>12/31/2026 13:30:45</expiration>"},
      {0, 0, 1, "<expiration>12/31/2026 00:00:01</expiration>"},
      {23, 59, 59, "<expiration>12/31/2026 23:59:59</expiration>"},
  };
  for (const auto& c : cases) {
    struct tm when = {};
    // The C time structure counts years from 1900 and months from 0, so 126 and 11 stand for
    // December 2026.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 31;
    when.tm_hour = c.hour;
    when.tm_min = c.minute;
    when.tm_sec = c.second;
    // A value of -1 lets mktime work out whether daylight saving applies. The times are local
    // ones, and the written text is expected to show the same hour.
    when.tm_isdst = -1;
    const uint32_t expiration = static_cast<uint32_t>(mktime(&when));
    ACLList list;
    Add(list, Rule(ACLPermit, kProtoTCP, "10.0.0.0", 8, "0.0.0.0", 0, 22, 22)).SetExpiration(expiration);
    AclXml xml;
    std::string text;
    ASSERT_TRUE(xml.Write(text, list, -1, 0));
    // The search includes both tags, so a minute form with seconds added, or the other way round,
    // does not match.
    EXPECT_NE(std::string::npos, text.find(c.written)) << text;
    ACLList back;
    ASSERT_TRUE(xml.Read(back, text)) << Errors(xml);
    EXPECT_EQ("", Errors(xml));
    ASSERT_EQ(1u, back.CountList());
    EXPECT_EQ(expiration, back.GetList()->Expiration()) << c.written;
  }
}

// An Except entry that names several fields carves one of them (ports before
// addresses, the source before the target); the one exclusion the document
// holds is that one, so the list read back decides every packet alike.
TEST(AclXmlRoundTripTest, ExceptOfSeveralFieldsCarvesTheSameAfterReading) {
  const struct {
    const char* name;
    const char* source;
    int sourcePrefix;
    const char* target;
    int targetPrefix;
    unsigned int sourcePort, targetPort;  // 0 for every port
  } cases[] = {
      {"source address and source port", "10.1.0.0", 16, "0.0.0.0", 0, 1000, 0},
      {"source address and target port", "10.1.0.0", 16, "0.0.0.0", 0, 0, 80},
      {"target address and target port", "0.0.0.0", 0, "192.168.1.0", 24, 0, 443},
      {"both addresses", "10.1.0.0", 16, "192.168.1.0", 24, 0, 0},
      {"everything", "10.1.0.0", 16, "192.168.1.0", 24, 1000, 80},
  };
  for (const auto& c : cases) {
    ACLList list;
    // The permit covers all TCP packets, so a packet the Except entry carves out is the one whose
    // decision changes, and a wrong exclusion shows up in the comparison below.
    Add(list, Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0));
    ACLEntry& except = Add(list, Rule(ACLExcept, kProtoTCP, c.source, c.sourcePrefix, c.target, c.targetPrefix));
    // A port of 0 in the table leaves the pair at its default, so the Except entry does not name
    // that field.
    if (c.sourcePort) except.mSourcePort1 = except.mSourcePort2 = c.sourcePort;
    if (c.targetPort) except.mTargetPort1 = except.mTargetPort2 = c.targetPort;
    AclXml xml;
    std::string text;
    ASSERT_TRUE(xml.Write(text, list, -1, 0));
    ACLList back;
    ASSERT_TRUE(xml.Read(back, text)) << Errors(xml);
    ASSERT_EQ(2u, back.CountList()) << c.name;
    for (const char* source : {"10.1.2.3", "11.0.0.1"}) {
      for (const char* target : {"192.168.1.9", "192.168.2.9"}) {
        for (unsigned int sourcePort : {1000u, 1001u}) {
          for (unsigned int targetPort : {80u, 443u, 8080u}) {
            Packet p{kProtoTCP, Addr(source), Addr(target), sourcePort, targetPort, 0, 0, true};
            // The two lists are compared with each other, not with a fixed answer, so the test
            // holds whatever the decision is as long as reading did not change it.
            EXPECT_EQ(list_decision::Decision(list, p), list_decision::Decision(back, p))
                << c.name << ": " << source << ":" << sourcePort << " to " << target << ":" << targetPort;
          }
        }
      }
    }
  }
}

// ---- Reader ----

// A text that does not parse leaves the list and says why.
TEST(AclXmlReadTest, TextThatDoesNotParseLeavesTheList) {
  for (const char* text : {"", "<access-control-list>", "not xml at all"}) {
    ACLList list;
    // The one entry makes an untouched list visible: it must still be there after the failed read.
    list.Push(new ACLEntry);
    AclXml xml;
    EXPECT_FALSE(xml.Read(list, text)) << text;
    // Exactly one message is required, which also makes the index 0 below valid.
    ASSERT_EQ(1u, xml.ReadErrors().size()) << text;
    EXPECT_EQ(0u, std::string(xml.ReadErrors()[0]).find("The XML text could not be read: ")) << Errors(xml);
    // The message must go on after the fixed beginning, so the reason given by the parser is part
    // of it.
    EXPECT_GT(std::string(xml.ReadErrors()[0]).size(), std::string("The XML text could not be read: ").size());
    EXPECT_EQ(1u, list.CountList());
  }
}

TEST(AclXmlReadTest, DocumentWithoutListElement) {
  ACLList list;
  // This text parses, unlike those of the test above, so the entry is gone afterwards although the
  // read fails.
  list.Push(new ACLEntry);
  AclXml xml;
  EXPECT_FALSE(xml.Read(list, "<access-control-list><ID>5</ID><bogus/></access-control-list>"));
  EXPECT_EQ("Unexpected element: bogus|No ACL was found", Errors(xml));
  EXPECT_EQ(0u, list.CountList());
  // The ID on the root is taken before the missing list element is noticed, so the failed read has
  // already changed the list. A caller must not go on using the old content after such a failure.
  EXPECT_EQ(5u, list.GetID());
  EXPECT_STREQ("untitled", list.GetComment());
}

TEST(AclXmlReadTest, LaterListElementsBecomeSublists) {
  ACLList list;
  AclXml xml;
  // The first list element, of whatever kind, fills the list itself, and its own ID 2 replaces the
  // 1 given on the root. The rule list after it becomes a sub-list with id 3.
  ASSERT_TRUE(xml.Read(list,
                       "<access-control-list><ID>1</ID>"
                       "<serviceList><ID>2</ID><entry><service>80</service></entry></serviceList>"
                       "<ruleList><ID>3</ID><entry><rule>deny</rule></entry><entry><rule>permit</rule></entry>"
                       "</ruleList></access-control-list>"));
  EXPECT_EQ(ACLListService, list.GetListType());
  EXPECT_EQ(2u, list.GetID());
  ASSERT_EQ(1u, list.Sublists().size());
  auto* sublist = static_cast<ACLList*>(list.Sublists().Get(0));
  EXPECT_EQ(ACLListACL, sublist->GetListType());
  EXPECT_EQ(3u, sublist->GetID());
  EXPECT_EQ(2u, sublist->CountList());
}

// An entry that may deny and cannot be read refuses the document: left out,
// it would let through what the list stops. Permits and comments are only
// left out.
TEST(AclXmlReadTest, UnreadableDenyingEntriesRefuseTheDocument) {
  // Entry 1 can be read and entry 3 is a permit, so neither refuses the document. Entry 2 is a
  // deny with ports on ip. Entry 4 has no rule element and entry 5 an unknown rule, and both count
  // as denying.
  const char* text =
      "<access-control-list><ruleList><comment>edge</comment>"
      "<entry><rule>permit</rule><protocol>6</protocol><destinationPort>http</destinationPort></entry>"
      "<entry><rule>deny</rule><protocol>ip</protocol><destinationPort>22</destinationPort></entry>"
      "<entry><rule>permit</rule><source>nowhere</source></entry>"
      "<entry><protocol>6</protocol><source>nowhere</source></entry>"
      "<entry><rule>allow</rule></entry>"
      "</ruleList></access-control-list>";
  ACLList list;
  AclXml xml;
  EXPECT_FALSE(xml.Read(list, text));
  // The messages for single entries come first, in document order, and the summary last. It counts
  // entries from 1 and names the list by its comment. Entry 3 has its message but is missing from
  // the summary.
  EXPECT_EQ(
      "Ports given for a protocol without ports: ip|Invalid Source Address: nowhere|"
      "Invalid Source Address: nowhere|Invalid Rule: allow|"
      "List not imported: these entries deny traffic and cannot be read:\n  entry 2 of list edge\n  entry 4 of list edge\n"
      "  entry 5 of list edge",
      Errors(xml));
}

// A network or service object's member holds for every rule that names the
// object, denies included, and an Exclude member narrows the object: any
// member that cannot be read refuses the document, where left out it could
// let through what a rule naming the object stops.
TEST(AclXmlReadTest, UnreadableObjectMembersRefuseTheDocument) {
  const struct {
    const char* name;
    const char* object;
    const char* error;  // null: read
  } cases[] = {
      {"network member",
       "<networkDefinition><ID>5</ID><comment>lab</comment><entry><network>10.0.0.0/8</network></entry>"
       "<entry><network>nowhere</network></entry></networkDefinition>",
       "Invalid Network Address: nowhere|List not imported: these entries deny traffic and cannot be read:\n"
       "  entry 2 of network object lab"},
      {"service member",
       "<serviceDefinition><ID>6</ID><comment>web</comment><entry><service>80</service></entry>"
       "<entry><service>-</service></entry><entry><service>8080-80</service></entry></serviceDefinition>",
       "Invalid port: -|Invalid port: 8080-80 (a range is given from its low port to its high port)|"
       "List not imported: these entries deny traffic and cannot be read:\n  entry 2 of service object web\n"
       "  entry 3 of service object web"},
      {"a comment is still left out",
       "<networkDefinition><ID>5</ID><comment>lab</comment><entry><network>10.0.0.0/8</network></entry>"
       "<entry><commentOnly>true</commentOnly><network>nowhere</network></entry></networkDefinition>",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rule list around the object is readable throughout, so a refusal can come from the
    // object alone.
    const std::string text = std::string(
                                 "<access-control-list><ruleList><comment>edge</comment>"
                                 "<entry><rule>deny</rule></entry></ruleList>") +
                             c.object + "</access-control-list>";
    ACLList list;
    AclXml xml;
    // The table says by a null error that the read must succeed, so the expected result of Read
    // follows from that one field.
    EXPECT_EQ(c.error == nullptr, xml.Read(list, text)) << Errors(xml);
    if (c.error != nullptr) {
      EXPECT_EQ(c.error, Errors(xml));
    }
  }
}

// A permit left out takes its Except entries with it: they belong to it, and
// left behind they would carve their exclusions out of the rule above, so
// that rule would no longer stop what it stopped.
TEST(AclXmlReadTest, ExceptEntriesOfALeftOutPermitGoWithIt) {
  const struct {
    const char* name;
    const char* unreadable;  // the permit entry that cannot be read
  } cases[] = {
      {"bad address", "<entry><rule>permit</rule><source>nowhere</source></entry>"},
      {"port out of range",
       "<entry><rule>permit</rule><protocol>6</protocol><destinationPort>99999</destinationPort></entry>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(
                                 "<access-control-list><ruleList><comment>edge</comment>"
                                 "<entry><rule>deny</rule><source>10.0.0.0/8</source></entry>") +
                             c.unreadable +
                             "<entry><rule>except</rule><source>10.1.0.0/16</source></entry>"
                             "<entry><rule>except</rule><destinationPort>22</destinationPort></entry>"
                             "<entry><rule>permit</rule></entry>"
                             "</ruleList></access-control-list>";
    ACLList list;
    AclXml xml;
    ASSERT_TRUE(xml.Read(list, text)) << Errors(xml);
    // Of the five entries the deny and the closing permit are left; the unreadable permit and its
    // two Except entries are gone.
    EXPECT_EQ(2u, list.CountList()) << Errors(xml);
    for (unsigned int port : {22u, 80u}) {
      Packet p{kProtoTCP, Addr("10.1.2.3"), Addr("192.168.1.1"), 1024, port, 0, 0, true};
      EXPECT_EQ(ACLDeny, list_decision::Decision(list, p)) << "port " << port;
    }
  }
}

// A writer that must keep everything learns which entries were dropped or
// lost an element, and why; ports and ids out of range are never clamped.
TEST(AclXmlReadTest, EntryErrorsNameEachEntryAndRangesAreRefused) {
  // The ID is 2 to the power of 32 plus 2, so cut to 32 bits it would become 2. Entries 1, 3 and 4
  // are dropped, entry 2 is fine, and entry 5 is kept without its unknown element.
  const char* text =
      "<access-control-list><ID>4294967298</ID><ruleList><comment>web</comment>"
      "<entry><rule>permit</rule><source>300.1.2.3/8</source></entry>"
      "<entry><rule>permit</rule><protocol>tcp</protocol><destinationPort>80</destinationPort></entry>"
      "<entry><rule>permit</rule><protocol>bogus</protocol></entry>"
      "<entry><rule>permit</rule><protocol>tcp</protocol><destinationPort>99999</destinationPort></entry>"
      "<entry><rule>permit</rule><protocol>tcp</protocol><colour>red</colour></entry>"
      "</ruleList></access-control-list>";
  ACLList list;
  // A value set beforehand shows that the unreadable ID leaves the old one in place.
  list.SetID(7);
  AclXml xml;
  // The unreadable entries are permits, so the read as a whole succeeds and the messages are the
  // sole sign that something was lost.
  EXPECT_TRUE(xml.Read(list, text));
  EXPECT_EQ(7u, list.GetID());  // never wrapped onto list 2
  std::string entries;
  xml.EntryErrors().Join(entries, "|");
  EXPECT_EQ("entry 1 of list web: Invalid Source Address: 300.1.2.3/8|entry 3 of list web: Invalid protocol: bogus|"
            "entry 4 of list web: Invalid destination port: 99999 (ports run from 0 to 65535)|entry 5 of list web: Unexpected element: colour",
            entries);
  // The message about the ID is in the general list of messages and comes first there. It belongs
  // to no entry, so the entry messages above do not hold it.
  EXPECT_EQ(0, Errors(xml).find("Invalid list ID: 4294967298|")) << Errors(xml);
  EXPECT_EQ(2u, list.CountList());
}

// Reads one entry element of a rule list.
struct EntryCase {
  const char* what;
  const char* body;  // the children of the entry
  // False when the whole entry is dropped. An entry that merely loses an element is still kept and
  // has a message in errors.
  bool kept;
  // The complete joined text of the messages, so an empty string asserts that there were none.
  const char* errors;
  // Runs on the kept entry. Rows that drop the entry pass null.
  std::function<void(const ACLEntry&)> check;
};

// Puts each body between two plain comment entries and reads the three as one list, so a case
// shows both what became of its entry and that the neighbours were not disturbed.
void RunEntryCases(const EntryCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const EntryCase& c = cases[i];
    // A permit unless the case says otherwise: an unreadable deny refuses the
    // whole document, which the refusal test covers.
    std::string body = strstr(c.body, "<rule>") ? c.body : std::string("<rule>permit</rule>") + c.body;
    std::string text = std::string("<access-control-list><ruleList><entry><comment>before</comment></entry><entry>") +
                       body + "</entry><entry><comment>after</comment></entry></ruleList></access-control-list>";
    ACLList list;
    AclXml xml;
    ASSERT_TRUE(xml.Read(list, text)) << c.what;
    EXPECT_EQ(c.errors, Errors(xml)) << c.what;
    // The two surrounding entries stay in any case, which makes 3 when the entry under test is
    // kept and 2 when it is dropped.
    ASSERT_EQ(c.kept ? 3u : 2u, list.CountList()) << c.what;
    EXPECT_STREQ("after", list.GetListTail()->Notes()) << c.what;
    // The entry under test is the second one. When it was dropped, Next would give the entry after
    // it, so the check runs for kept entries alone.
    if (c.kept && c.check) c.check(*list.GetList()->Next());
  }
}

TEST(AclXmlReadTest, RuleEntryElements) {
  // The expiration row reads its date month first, as local time. Its expected number is 14:05 on
  // 7 March 2025 in UTC, so the row needs the tests to run in that time zone.
  const EntryCase cases[] = {
      {"ports after the protocol", "<rule>permit</rule><source>10.0.0.0/8</source><protocol>6</protocol>"
       "<sourcePort>80</sourcePort>", true, "",
       [](const ACLEntry& e) {
         EXPECT_EQ(kProtoTCP, e.mProtocol);
         // The /8 is stored as 96 + 8 = 104, counted over the 128-bit address.
         EXPECT_EQ(96u + 8, e.mSourceCIDR);
         EXPECT_EQ(80u, e.mSourcePort1);
         EXPECT_EQ(80u, e.mSourcePort2);
       }},
      {"ports before the protocol", "<rule>permit</rule><sourcePort>80</sourcePort><protocol>6</protocol>", true, "",
       [](const ACLEntry& e) {
         // The ports come before the protocol in the document, so whether the protocol has ports
         // can be judged only once the whole entry has been seen.
         EXPECT_EQ(80u, e.mSourcePort1);
         EXPECT_EQ(80u, e.mSourcePort2);
       }},
      {"ports on a protocol without ports", "<rule>permit</rule><protocol>ip</protocol><destination>10.0.0.1</destination>"
       "<destinationPort>22</destinationPort>", false, "Ports given for a protocol without ports: ip", nullptr},
      // Stored without the flag, the rule would match every packet of its protocol.
      {"established on UDP", "<rule>permit</rule><protocol>udp</protocol><established>true</established>", false,
       "Established given for a protocol other than TCP: udp", nullptr},
      {"established on any protocol", "<established>1</established>", false,
       "Established given for a protocol other than TCP: ip", nullptr},
      {"established before TCP", "<rule>permit</rule><established>true</established><protocol>tcp</protocol>", true,
       "", [](const ACLEntry& e) { EXPECT_TRUE(e.mTCPEstablished); }},
      {"except ends after its exclusion",
       "<rule>Except</rule><destination>10.1.0.0/16</destination><log>true</log><entryNumber>3</entryNumber>", true,
       "Unexpected element: log",
       [](const ACLEntry& e) {
         // After the exclusion the entry is complete: log is reported and not applied, while an
         // entryNumber in the same place passes without a message.
         EXPECT_EQ(ACLExcept, e.mAccess);
         EXPECT_EQ(96u + 16, e.mTargetCIDR);
         EXPECT_FALSE(e.mLog);
       }},
      {"except with a second exclusion",
       "<rule>Except</rule><source>10.0.0.0/8</source><destinationPort>80</destinationPort>", true,
       "Unexpected element: destinationPort",
       [](const ACLEntry& e) {
         // The first exclusion wins. The port of the second one is reported and stays at its
         // default of 0, and the entry itself is kept.
         EXPECT_EQ(96u + 8, e.mSourceCIDR);
         EXPECT_EQ(0u, e.mTargetPort1);
       }},
      {"sub-list with a later comment", "<sublist>12</sublist><comment>keep me</comment>", true,
       "Unexpected element: comment", [](const ACLEntry& e) { EXPECT_TRUE(e.mHasSublist); }},
      {"sub-list with blanks", "<sublist> 12 </sublist>", true, "",
       [](const ACLEntry& e) {
         // Blanks around the number are ignored, while x12 in the row for a bad sub-list drops the
         // entry.
         EXPECT_TRUE(e.mHasSublist);
         EXPECT_EQ(12u, e.mSublistID);
       }},
      {"bad sub-list", "<sublist>x12</sublist>", false, "Invalid sublist: x12", nullptr},
      {"empty expiration", "<expiration></expiration><rule>permit</rule>", false, "Bad date/time for expiration: ",
       nullptr},
      {"expiration", "<expiration>03/07/2025 14:05</expiration><rule>deny</rule>", true, "",
       [](const ACLEntry& e) { EXPECT_EQ(1741356300u, e.Expiration()); }},
      {"any type with a code", "<rule>permit</rule><protocol>1</protocol><icmpType>*</icmpType><icmpCode>3</icmpCode>",
       true, "Unexpected element: icmpCode",
       [](const ACLEntry& e) {
         // A type of "*" covers any type with any code, so a code after it is reported and both
         // fields keep the wildcard.
         EXPECT_EQ(kICMPSplat, e.mICMPType);
         EXPECT_EQ(kICMPSplat, e.mICMPCode);
       }},
      {"type and code", "<rule>permit</rule><protocol>icmp</protocol><icmpType>3</icmpType><icmpCode>13</icmpCode>",
       true, "",
       [](const ACLEntry& e) {
         EXPECT_EQ(3, e.mICMPType);
         EXPECT_EQ(13, e.mICMPCode);
       }},
      {"named message", "<rule>permit</rule><protocol>icmp</protocol><icmpMessage>echo</icmpMessage>", true, "",
       [](const ACLEntry& e) {
         // The name stands for type 8 with any code, the same pair that the writer turns into this
         // name.
         EXPECT_EQ(8, e.mICMPType);
         EXPECT_EQ(kICMPSplat, e.mICMPCode);
       }},
      {"unknown message", "<rule>permit</rule><protocol>icmp</protocol><icmpMessage>echoes</icmpMessage>", false,
       "Invalid ICMP message: echoes", nullptr},
      {"alternative source service name", "<rule>permit</rule><sourcePervis>7</sourcePervis>", true, "",
       [](const ACLEntry& e) {
         // The element sourcePervis sets the same two fields as sourceService in the next row.
         EXPECT_TRUE(e.mSourceIsService);
         EXPECT_EQ(7u, e.mSourceServiceID);
       }},
      {"source service", "<rule>permit</rule><sourceService>7</sourceService>", true, "",
       [](const ACLEntry& e) {
         EXPECT_TRUE(e.mSourceIsService);
         EXPECT_EQ(7u, e.mSourceServiceID);
       }},
      {"address after a network object", "<sourceNetwork>4</sourceNetwork><source>10.0.0.0/8</source>", true,
       "Unexpected element: source", [](const ACLEntry& e) { EXPECT_EQ(0u, e.mSourceCIDR); }},
      {"network object after an address", "<source>10.0.0.0/8</source><sourceNetwork>4</sourceNetwork>", true,
       "Unexpected element: sourceNetwork",
       [](const ACLEntry& e) {
         // An address and a network object exclude each other on one side of a rule. Whichever
         // comes first is kept and the later one is reported, as the row before shows for the
         // other order.
         EXPECT_FALSE(e.mSourceIsNetwork);
         EXPECT_EQ(96u + 8, e.mSourceCIDR);
       }},
      {"service object after ports",
       "<protocol>tcp</protocol><destinationPort>80</destinationPort><destinationService>5</destinationService>", true,
       "Unexpected element: destinationService",
       [](const ACLEntry& e) {
         // The same rule holds between ports and a service object: port 80 came first, so the
         // reference is reported and not set.
         EXPECT_FALSE(e.mTargetIsService);
         EXPECT_EQ(80u, e.mTargetPort1);
       }},
      {"an element inside a value", "<comment>a<b>hidden</b>c</comment><source>10.0.0.0/8</source>", true,
       "Unexpected element: b",
       [](const ACLEntry& e) {
         // A value with an element inside it is not taken in part: the note stays empty instead of
         // becoming "ac", and reading goes on with the source after it.
         EXPECT_STREQ("", e.Notes());
         EXPECT_EQ(96u + 8, e.mSourceCIDR);
       }},
      {"bad protocol", "<protocol>tcpx</protocol>", false, "Invalid protocol: tcpx", nullptr},
      {"bad source", "<source>10.0.0.300</source>", false, "Invalid Source Address: 10.0.0.300", nullptr},
      {"bad destination network", "<destinationNetwork> -3 </destinationNetwork>", false,
       "Invalid destination network: -3", nullptr},
      {"id beyond 32 bits", "<destinationService>4294967296</destinationService>", false,
       "Invalid destination service: 4294967296", nullptr},
      {"bad destination port", "<protocol>udp</protocol><destinationPort>1-2-3</destinationPort>", false,
       "Invalid destination port: 1-2-3", nullptr},
      // A port the reader could mend is refused saying why, as every list reader says it.
      {"range high to low", "<protocol>udp</protocol><destinationPort>200-100</destinationPort>", false,
       "Invalid destination port: 200-100 (a range is given from its low port to its high port)", nullptr},
      {"port past 65535", "<protocol>tcp</protocol><sourcePort>1-70000</sourcePort>", false,
       "Invalid source port: 1-70000 (ports run from 0 to 65535)", nullptr},
      {"flags", "<protocol>tcp</protocol><log> true </log><established>1</established><count>0</count><x/>", true,
       "Unexpected element: x",
       [](const ACLEntry& e) {
         // A flag may be given as true, 1 or 0, with blanks around it. The unknown element x costs
         // the entry nothing but a message.
         EXPECT_TRUE(e.mLog);
         EXPECT_TRUE(e.mTCPEstablished);
         EXPECT_FALSE(e.mCount);
       }},
      // Flags, ICMP numbers and dates only as the list editor offers them.
      {"a flag that is no boolean", "<log>yes</log>", false, "Invalid log: yes", nullptr},
      {"a count that is no boolean", "<count>2</count>", false, "Invalid count: 2", nullptr},
      {"comment only that is no boolean", "<commentOnly>maybe</commentOnly>", false, "Invalid commentOnly: maybe",
       nullptr},
      {"ICMP type beyond a byte", "<protocol>icmp</protocol><icmpType>300</icmpType>", false, "Invalid icmpType: 300",
       nullptr},
      {"negative ICMP code", "<protocol>icmp</protocol><icmpType>3</icmpType><icmpCode>-5</icmpCode>", false,
       "Invalid icmpCode: -5", nullptr},
      {"ICMP type and code of a byte", "<protocol>icmp</protocol><icmpType>255</icmpType><icmpCode> 0 </icmpCode>",
       true, "",
       [](const ACLEntry& e) {
         // 255 is the highest value that fits a byte, where 300 in an earlier row is refused. A
         // code of 0 is a code of its own and not the wildcard.
         EXPECT_EQ(255, e.mICMPType);
         EXPECT_EQ(0, e.mICMPCode);
       }},
      {"a date that rolls over", "<expiration>99999-99-99</expiration>", false,
       "Bad date/time for expiration: 99999-99-99", nullptr},
      {"a month that rolls over", "<expiration>2031-13-01</expiration>", false,
       "Bad date/time for expiration: 2031-13-01", nullptr},
      {"a day past its month", "<expiration>2031-02-29</expiration>", false,
       "Bad date/time for expiration: 2031-02-29", nullptr},
      {"the 31st of a month of 30 days", "<expiration>04/31/2031 10:30</expiration>", false,
       "Bad date/time for expiration: 04/31/2031 10:30", nullptr},
      {"the 30th of February", "<expiration>2032-02-30 10:30</expiration>", false,
       "Bad date/time for expiration: 2032-02-30 10:30", nullptr},
      {"the 29th of February in a leap year", "<expiration>02/29/2032 10:30</expiration>", true, "",
       [](const ACLEntry& e) { EXPECT_NE(0u, e.Expiration()); }},
      {"the editor's date form", "<expiration>2031-02-03 10:30</expiration>", true, "",
       [](const ACLEntry& e) { EXPECT_NE(0u, e.Expiration()); }},
      {"the written date form", "<expiration>02/03/2031 10:30</expiration>", true, "",
       [](const ACLEntry& e) { EXPECT_NE(0u, e.Expiration()); }},
      {"comment only", "<rule>deny</rule><commentOnly>true</commentOnly><protocol>junk</protocol>", true,
       "Unexpected element: protocol",
       [](const ACLEntry& e) {
         // Once an entry is marked as comment only, its later elements are not evaluated. The
         // protocol is therefore reported as unexpected and not as invalid, and the entry is kept.
         EXPECT_TRUE(e.CommentOnly());
         EXPECT_EQ(kProtoAny, e.mProtocol);
       }},
  };
  RunEntryCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(AclXmlReadTest, NamespacedEntriesAreRead) {
  ACLList list;
  AclXml xml;
  // The elements carry a prefix, so they are recognised by their local names. An unrecognised name
  // would leave a message, which the empty error text rules out.
  ASSERT_TRUE(xml.Read(list,
                       "<tns:access-control-list xmlns:tns=\"urn:vantrel\"><tns:ID>8</tns:ID><tns:ruleList>"
                       "<tns:entry><tns:rule>deny</tns:rule></tns:entry></tns:ruleList></tns:access-control-list>"));
  EXPECT_EQ("", Errors(xml));
  EXPECT_EQ(8u, list.GetID());
  ASSERT_EQ(1u, list.CountList());
  EXPECT_EQ(ACLDeny, list.GetList()->mAccess);
}

TEST(AclXmlReadTest, ObjectEntries) {
  ACLList list;
  AclXml xml;
  // The empty ruleList is needed: a document that holds just object definitions has no list
  // element and would be refused.
  ASSERT_TRUE(xml.Read(list,
                       "<access-control-list><ruleList/>"
                       "<networkDefinition><ID>4</ID><entry><network>10.0.0.0/8</network></entry>"
                       "<entry><rule>Except</rule><network>10.1.0.0/16</network></entry></networkDefinition>"
                       "<serviceDefinition><ID>5</ID><entry><service>8000-8080</service></entry>"
                       "<entry><protocol>6</protocol></entry></serviceDefinition></access-control-list>"));
  // A service entry takes no protocol element of its own. It is reported, but the entry stays,
  // which is why the service still has two entries below.
  EXPECT_EQ("Unexpected element: protocol", Errors(xml));
  ACLList* network = list.GetNetworkByID(4, false);
  ASSERT_NE(nullptr, network);
  ASSERT_EQ(2u, network->CountList());
  EXPECT_EQ(ACLExcept, network->GetListTail()->mAccess);
  ACLList* service = list.GetServiceByID(5, false);
  ASSERT_NE(nullptr, service);
  ASSERT_EQ(2u, service->CountList());
  EXPECT_EQ(8000u, service->GetList()->mSourcePort1);
  EXPECT_EQ(8080u, service->GetList()->mSourcePort2);
}

TEST(AclXmlReadTest, EntryReaderKeepsFieldsNoElementSets) {
  DOMSupport dom;
  ASSERT_TRUE(dom.Parse("<entry><rule>deny</rule></entry>", false));
  ACLEntry entry;
  // No element of the document names a protocol, so this value has to survive. A caller that wants
  // defaults must pass a fresh entry, since ReadEntry does not reset it.
  entry.mProtocol = kProtoUDP;
  AclXml xml;
  EXPECT_TRUE(xml.ReadEntry(entry, dom, dom.GetRootElement()));
  EXPECT_EQ(ACLDeny, entry.mAccess);
  EXPECT_EQ(kProtoUDP, entry.mProtocol);
}

}  // namespace

namespace {

// The store keeps one list per kind and id: a document with two of one kind
// under one id (or two sub-lists without one) would be stored as one list
// holding the rules of both, unlike the list read, so it is refused.
TEST(AclXmlStoreTest, ListsSharingAnIdAreRefused) {
  const struct {
    const char* name;
    const char* objects;
    const char* error;
  } cases[] = {
      {"network objects",
       "<networkDefinition><ID>5</ID><entry><network>10.0.0.0/8</network></entry></networkDefinition>"
       "<networkDefinition><ID>5</ID><entry><network>11.0.0.0/8</network></entry></networkDefinition>",
       "Two network objects have the same ID: 5"},
      {"sub-lists without ids",
       "<ruleList><entry><rule>deny</rule></entry></ruleList><ruleList><entry><rule>permit</rule></entry></ruleList>",
       "Two sub-lists have the same ID: 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text =
        std::string("<access-control-list><ruleList><entry><rule>permit</rule></entry></ruleList>") + c.objects +
        "</access-control-list>";
    ACLList list;
    AclXml xml;
    EXPECT_FALSE(xml.Read(list, text));
    EXPECT_EQ(c.error, Errors(xml));
    ACLList stored;
    // The same text is offered as stored bytes. The XML fallback of the store reader has to refuse
    // it too, which it shows by returning 0.
    EXPECT_EQ(0u, stored.ReadFromBuffer(reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<unsigned int>(text.size())));
  }
}

TEST(AclXmlStoreTest, StoreReaderFallsBackToTheXmlForm) {
  ACLList list;
  FillEverything(list);
  std::string text;
  ASSERT_TRUE(AclXml().Write(text, list, -1, 0));
  // Adding a char keeps the zero byte in the string. The document ends there, and the bytes after
  // it must not disturb the parse.
  std::string stored = text + '\0' + "trailing bytes after the document";
  ACLList back;
  // The result is the size of the whole buffer, including the zero byte and what follows it, not
  // the length of the document.
  EXPECT_EQ(stored.size(), back.ReadFromBuffer(reinterpret_cast<const unsigned char*>(stored.data()),
                                               static_cast<unsigned int>(stored.size())));
  ExpectSameEntries(list, back);
  EXPECT_EQ(2u, back.Networks().size());

  // The first text fails in the parser, the second parses but holds no list element, so the two
  // reach the error by different ways.
  const char* refused[] = {"neither binary nor xml", "<access-control-list><ID>5</ID></access-control-list>"};
  const char* why[] = {"neither a binary ACL store nor an XML list: The XML text could not be read: ",
                       "neither a binary ACL store nor an XML list: No ACL was found"};
  for (int i = 0; i < 2; ++i) {
    ACLList none;
    EXPECT_EQ(0u, none.ReadFromBuffer(reinterpret_cast<const unsigned char*>(refused[i]),
                                      static_cast<unsigned int>(strlen(refused[i]))));
    // Compared as a beginning, because the first message goes on with the parser's own reason,
    // whose wording the test does not fix.
    EXPECT_EQ(0u, none.ReadError().find(why[i])) << none.ReadError();
  }
}

}  // namespace
