// The list-changing operations over a real database: a write keeps everything
// it was sent or stores nothing, numbers never wrap onto another list, and the
// list editor's rules hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acl/ACLEntry.h"
#include "base/cpConfig.h"
#include "records/AppList.h"
#include "records/ListStorage.h"
#include "soap/WSDLBuilder.h"
#include "soap/WebServices.h"
#include "tests/records/RecordsTest.h"
#include "tests/soap/SoapTest.h"
#include "tests/base/ResultAssert.h"
#include "web/Request.h"

namespace {

class ListOperationsTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    mSaved = gConfig;
    // The session check has tests of its own; here it stays out of the way.
    gConfig.SetConfigValue("WebServiceAuth", "false");
    mFirst = Stored(MakeList(ACLListACL, "first", {"10.0.0.1", "10.0.0.2"}));
    mSecond = Stored(MakeList(ACLListACL, "second", {"10.0.0.3"}));
  }
  void TearDown() override {
    gConfig = mSaved;
    RecordsTest::TearDown();
  }

  static int Stored(AppList list) {
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    return list.ID();
  }

  // The fault of the operation's answer, empty without one; code receives
  // its code ("Client" or "Server").
  static std::string Call(const std::string& operation, std::string* code = nullptr) {
    OwnRequest own;
    WSDLBuilder b;
    RegisterWebServiceFunctions(own.request, b);
    std::string out;
    EXPECT_TRUE(b.ProcessRequest(own.request, out, Envelope("<e:Body>" + operation + "</e:Body>")));
    if (code != nullptr) *code = b.FaultCode();
    return b.FaultString();
  }

  static std::string SetACL(int id, const std::string& entries) {
    const std::string idText = std::to_string(id);
    return "<SetACL><ListData><ID>" + idText + "</ID><ruleList><ID>" + idText + "</ID><comment>first</comment>" +
           entries + "</ruleList></ListData></SetACL>";
  }

  int History(int id) { return CountRows("list_log", "mList=" + std::to_string(id)); }

  cpConfig mSaved;
  int mFirst = 0;
  int mSecond = 0;
};

const char kGood[] = "<entry><rule>Permit</rule><protocol>tcp</protocol><destination>10.1.1.1/32</destination></entry>";

TEST_F(ListOperationsTest, AWriteThatCannotKeepAnEntryStoresNothing) {
  const std::string before = StoredForm(mFirst);
  const int history = History(mFirst);
  struct Case {
    std::string entries;
    const char* fault;
  };
  const Case cases[] = {
      {std::string("<entry><rule>Permit</rule><source>300.1.2.3/8</source></entry>") + kGood,
       "Nothing was stored: refused entry 1 of list first: Invalid Source Address: 300.1.2.3/8"},
      {std::string(kGood) + "<entry><rule>Permit</rule><protocol>bogus</protocol></entry>" +
           "<entry><rule>Maybe</rule></entry>",
       "Nothing was stored: refused entry 2 of list first: Invalid protocol: bogus; "
       "entry 3 of list first: Invalid Rule: Maybe"},
      {"<entry><rule>Permit</rule><sourceNetwork>x</sourceNetwork></entry>",
       "Nothing was stored: refused entry 1 of list first: Invalid source network: x"},
      {"<entry><rule>Permit</rule><protocol>tcp</protocol><destinationPort>99999</destinationPort></entry>",
       "Nothing was stored: refused entry 1 of list first: Invalid destination port: 99999 (ports run from 0 to 65535)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fault, Call(SetACL(mFirst, c.entries))) << c.entries;
  EXPECT_EQ(before, StoredForm(mFirst));
  EXPECT_EQ(history, History(mFirst));
  // A whole list is stored as it was sent.
  EXPECT_EQ("", Call(SetACL(mFirst, kGood)));
  EXPECT_EQ(history + 1, History(mFirst));
}

// While the database does not answer, every list operation says so, never
// that the list is missing; once it answers again, the same calls work on a
// session made anew.
TEST_F(ListOperationsTest, AnUnreachableDatabaseIsSaidSoAndOutlived) {
  const std::string id = std::to_string(mFirst);
  const std::string calls[] = {
      "<GetACL><ID>" + id + "</ID></GetACL>",
      "<AddEntry><ID>" + id + "</ID>" + kGood + "</AddEntry>",
      "<RemoveEntry><ID>" + id + "</ID><index>0</index></RemoveEntry>",
      SetACL(mFirst, kGood),
  };
  RefuseSessions();
  for (const std::string& call : calls) {
    const std::string fault = Call(call);
    EXPECT_NE(std::string::npos, fault.find("The database is not reachable")) << call << ": " << fault;
    EXPECT_EQ(std::string::npos, fault.find("not found")) << call << ": " << fault;
  }
  AcceptSessions();
  for (const std::string& call : calls) EXPECT_EQ("", Call(call)) << call;
}

// "Not found" is the client's fault and answers only an id no list has; a
// stored list the database cannot give back is the server's, said as such.
TEST_F(ListOperationsTest, OnlyAMissingListIsNotFound) {
  const std::string missing = std::to_string(mSecond + 1000);
  const std::string unreadable = std::to_string(mFirst);
  Query("UPDATE lists SET mData = 'not a list' WHERE id=" + unreadable);
  struct Case {
    std::string id;
    const char* code;
    const char* fault;
    const char* compared;  // CompareACL's fault with the list as its first
  };
  const Case cases[] = {
      {missing, "Client", "ACL not found", "Before ACL not found"},
      {unreadable, "Server", "The list could not be read from the database",
       "The list could not be read from the database"},
  };
  for (const Case& c : cases) {
    const std::string calls[] = {
        "<GetACL><ID>" + c.id + "</ID></GetACL>",
        "<AddEntry><ID>" + c.id + "</ID>" + kGood + "</AddEntry>",
        "<RemoveEntry><ID>" + c.id + "</ID><index>0</index></RemoveEntry>",
    };
    for (const std::string& call : calls) {
      std::string code;
      EXPECT_EQ(c.fault, Call(call, &code)) << call;
      EXPECT_EQ(c.code, code) << call;
    }
    std::string code;
    const std::string compare = "<CompareACL><ACLBeforeID>" + c.id + "</ACLBeforeID><ACLAfterID>" +
                                std::to_string(mSecond) + "</ACLAfterID></CompareACL>";
    EXPECT_EQ(c.compared, Call(compare, &code)) << compare;
    EXPECT_EQ(c.code, code) << compare;
  }
}

// SetACL and AddEntry store entries that mean in the list's kind what they
// were sent to mean: rules in an ACL, networks in a network object, services
// in a service object, and rules that set only what an object's member holds
// (a network's source address, a service's protocol and source ports). Other
// entries are refused and nothing is stored.
TEST_F(ListOperationsTest, WritesTakeEntriesThatMeanTheSameInTheListsKind) {
  AppList network = MakeList(ACLListNetwork, "servers", {});
  Add(network, Net("10.1.0.0", 16));
  const int networkId = Stored(network);
  AppList service = MakeList(ACLListService, "web", {});
  Add(service, Ports(80, 80));
  const int serviceId = Stored(service);
  const std::string rule = "<entry><rule>Permit</rule><protocol>tcp</protocol><destination>10.9.9.9/32</destination>"
                           "<destinationPort>22</destinationPort></entry>";
  const std::string sourceOnly = "<entry><rule>Permit</rule><source>10.6.0.0/16</source></entry>";
  const std::string sourcePorts =
      "<entry><rule>Permit</rule><protocol>tcp</protocol><sourcePort>8080</sourcePort></entry>";
  const std::string member = "<entry><network>10.5.0.0/16</network></entry>";
  auto set = [](int id, const std::string& form, const std::string& entries) {
    return "<SetACL><ListData><ID>" + std::to_string(id) + "</ID><" + form + "><ID>" + std::to_string(id) + "</ID>" +
           entries + "</" + form + "></ListData></SetACL>";
  };
  const struct {
    int id;
    std::string request;
    bool stored;
  } cases[] = {
      {networkId, set(networkId, "ruleList", rule), false},
      {serviceId, set(serviceId, "ruleList", rule), false},
      {serviceId, set(serviceId, "ruleList", sourceOnly), false},
      {mFirst, set(mFirst, "network", member), false},
      {serviceId, set(serviceId, "network", member), false},
      {networkId, set(networkId, "network", member), true},
      {networkId, set(networkId, "ruleList", sourceOnly), true},
      {serviceId, set(serviceId, "ruleList", sourcePorts), true},
      {mFirst, set(mFirst, "ruleList", rule), true},
  };
  for (const auto& c : cases) {
    const std::string before = StoredForm(c.id);
    const int history = History(c.id);
    const std::string fault = Call(c.request);
    EXPECT_EQ(c.stored ? "" : "The posted entries are not in the form of the stored list's kind", fault) << c.request;
    EXPECT_EQ(c.stored, StoredForm(c.id) != before) << c.request;
    EXPECT_EQ(history + (c.stored ? 1 : 0), History(c.id)) << c.request;
  }
  // AddEntry reads a rule: into an object it goes only as such a member.
  const struct {
    int id;
    const std::string& entry;
    bool stored;
  } added[] = {{networkId, rule, false}, {serviceId, sourceOnly, false}, {networkId, sourceOnly, true},
               {serviceId, sourcePorts, true}};
  for (const auto& a : added) {
    const std::string before = StoredForm(a.id);
    const std::string fault = Call("<AddEntry><ID>" + std::to_string(a.id) + "</ID>" + a.entry + "</AddEntry>");
    EXPECT_EQ(a.stored ? "" : "The entry is not in the form of the list's kind", fault) << a.entry;
    EXPECT_EQ(a.stored, StoredForm(a.id) != before) << a.entry;
  }
}

// SetACL stores the name the document gives, at its top or in its list
// element; a document that gives none keeps the stored name.
TEST_F(ListOperationsTest, SetACLTakesTheNameWhereverTheDocumentGivesIt) {
  const std::string id = std::to_string(mFirst);
  const struct {
    std::string naming;  // ListData's children before the rule list's entries
    const char* stored;
  } cases[] = {
      {"<ruleList><ID>" + id + "</ID><comment>in the list</comment>", "in the list"},
      {"<comment>at the top</comment><ruleList><ID>" + id + "</ID>", "at the top"},
      {"<ruleList><ID>" + id + "</ID>", "at the top"},
  };
  for (const auto& c : cases) {
    const std::string request =
        "<SetACL><ListData><ID>" + id + "</ID>" + c.naming + kGood + "</ruleList></ListData></SetACL>";
    EXPECT_EQ("", Call(request)) << request;
    EXPECT_EQ(c.stored, Query("SELECT mName FROM lists WHERE id=" + id)) << request;
  }
}

// A list element whose ID is not the document's leaves the list to store in
// doubt: SetACL refuses it and changes neither list.
TEST_F(ListOperationsTest, SetACLRefusesTwoIDs) {
  const std::string before[] = {StoredForm(mFirst), StoredForm(mSecond)};
  const std::string request = "<SetACL><ListData><ID>" + std::to_string(mFirst) + "</ID><ruleList><ID>" +
                              std::to_string(mSecond) + "</ID>" + kGood + "</ruleList></ListData></SetACL>";
  EXPECT_EQ("The list's ID is given twice, as " + std::to_string(mFirst) + " and " + std::to_string(mSecond),
            Call(request));
  EXPECT_EQ(before[0], StoredForm(mFirst));
  EXPECT_EQ(before[1], StoredForm(mSecond));
  EXPECT_EQ("", Call(SetACL(mSecond, kGood)));
}

// A deleted list is not found by the operations that read or change one
// list, and nothing is written to it or to its history.
TEST_F(ListOperationsTest, ADeletedListIsNotFound) {
  const std::string id = std::to_string(mFirst);
  ASSERT_TRUE(Succeeded(DeleteACL(mFirst, false)));
  const std::string history = Query("SELECT count(*) FROM list_log WHERE mList=" + id);
  const std::string calls[] = {
      "<GetACL><ID>" + id + "</ID></GetACL>",
      "<AddEntry><ID>" + id + "</ID>" + kGood + "</AddEntry>",
      "<RemoveEntry><ID>" + id + "</ID><index>0</index></RemoveEntry>",
  };
  for (const std::string& call : calls) {
    std::string code;
    EXPECT_EQ("ACL not found", Call(call, &code)) << call;
    EXPECT_EQ("Client", code) << call;
  }
  EXPECT_EQ(history, Query("SELECT count(*) FROM list_log WHERE mList=" + id));
  EXPECT_EQ("1", Query("SELECT deleted FROM lists WHERE id=" + id));
}

TEST_F(ListOperationsTest, NumbersBeyond32BitsNeverReadAnotherList) {
  const std::string wrapped = std::to_string(4294967296LL + mSecond);
  const std::string second = StoredForm(mSecond);
  struct Case {
    std::string operation;
    std::string fault;
  };
  const Case cases[] = {
      {"<GetACL><ID>" + wrapped + "</ID></GetACL>", "Bad value for element: name=ID value=" + wrapped},
      {"<GetACL><ID>-4294967294</ID></GetACL>", "Bad value for element: name=ID value=-4294967294"},
      {"<AddEntry><ID>" + wrapped + "</ID>" + kGood + "</AddEntry>",
       "Bad value for element: name=ID value=" + wrapped},
      {"<RemoveEntry><ID>" + wrapped + "</ID><index>0</index></RemoveEntry>",
       "Bad value for element: name=ID value=" + wrapped},
      {"<GetACLHistory><ACLID>" + wrapped + "</ACLID></GetACLHistory>",
       "Bad value for element: name=ACLID value=" + wrapped},
      {"<SetACL><ListData><ID>" + wrapped + "</ID><ruleList>" + kGood + "</ruleList></ListData></SetACL>",
       "Invalid list ID: " + wrapped},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fault, Call(c.operation)) << c.operation;
  EXPECT_EQ(second, StoredForm(mSecond));
}

TEST_F(ListOperationsTest, TheListEditorsRulesHold) {
  // first includes second; second may not include first.
  const std::string include = "<entry><sublist>" + std::to_string(mSecond) + "</sublist></entry>";
  ASSERT_EQ("", Call(SetACL(mFirst, include + kGood)));
  const std::string cycle = "<entry><sublist>" + std::to_string(mFirst) + "</sublist></entry>";
  const std::string except = "<entry><rule>Except</rule><destinationPort>80</destinationPort></entry>";
  const std::string second = StoredForm(mSecond);
  struct Case {
    std::string operation;
    const char* fault;
  };
  const Case cases[] = {
      {"<AddEntry><ID>" + std::to_string(mSecond) + "</ID>" + cycle + "</AddEntry>",
       "Sub-list \"first\" includes itself"},
      {"<AddEntry><ID>" + std::to_string(mSecond) + "</ID><index>0</index>" + except + "</AddEntry>",
       "Could not add exception"},
      {"<SetACL><ListData><ID>" + std::to_string(mSecond) + "</ID><ruleList><comment>second</comment>" + cycle +
           "</ruleList></ListData></SetACL>",
       "Sub-list \"first\" includes itself"},
      {"<SetACL><ListData><ID>" + std::to_string(mSecond) + "</ID><ruleList><comment>second</comment>" + except +
           kGood + "</ruleList></ListData></SetACL>",
       "Could not add exception"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fault, Call(c.operation)) << c.operation;
  EXPECT_EQ(second, StoredForm(mSecond));
  // Below a rule an exception is taken, and goes when its rule goes.
  EXPECT_EQ("", Call("<AddEntry><ID>" + std::to_string(mSecond) + "</ID><index>1</index>" + except + "</AddEntry>"));
  AppList withException;
  ASSERT_TRUE(Succeeded(withException.Load(mSecond)));
  ASSERT_EQ(2u, withException.CountList());
  EXPECT_EQ("", Call("<RemoveEntry><ID>" + std::to_string(mSecond) + "</ID><index>0</index></RemoveEntry>"));
  AppList emptied;
  ASSERT_TRUE(Succeeded(emptied.Load(mSecond)));
  EXPECT_EQ(0u, emptied.CountList());
}

// The checks the list editor makes through its forms hold for entries sent:
// stored objects and sub-lists must exist, an exception must narrow its rule.
TEST_F(ListOperationsTest, EntriesNameStoredObjectsAndNarrowTheirRule) {
  AppList network = MakeList(ACLListNetwork, "servers", {});
  Add(network, Net("10.1.0.0", 16));
  const std::string networkId = std::to_string(Stored(network));
  const std::string missing = std::to_string(mSecond + 100);
  // second holds one TCP rule; third one ICMP rule.
  AppList icmp = MakeList(ACLListACL, "third", {});
  Add(icmp, Rule(ACLPermit, 1, "10.0.0.5", 32, "0.0.0.0", 0));
  const int third = Stored(icmp);
  const std::string rule = "<rule>Permit</rule><protocol>tcp</protocol>";
  struct Case {
    int list;
    std::string entry;
    std::string fault;
  };
  const Case cases[] = {
      {mSecond, "<entry>" + rule + "<sourceNetwork>" + missing + "</sourceNetwork></entry>",
       "There is no network object with ID=" + missing},
      {mSecond, "<entry>" + rule + "<destinationService>" + networkId + "</destinationService></entry>",
       "There is no service object with ID=" + networkId},
      {mSecond, "<entry><sublist>" + missing + "</sublist></entry>", "There is no list with ID=" + missing},
      {third, "<entry><rule>Except</rule><destinationPort>80</destinationPort></entry>",
       "Cannot apply 'Except' to port field, previous entry in list is not TCP or UDP."},
      {mSecond, "<entry><rule>Except</rule><comment>nothing</comment></entry>",
       "Must specify a service or network for an exception rule"},
      // The store holds 143 bytes of notes: longer ones are refused, not cut.
      {mSecond, "<entry>" + rule + "<comment>" + std::string(144, 'n') + "</comment></entry>",
       "Rule note is longer than 143 bytes"},
  };
  const std::string icmpRule = "<entry><rule>Permit</rule><protocol>icmp</protocol></entry>";
  for (const Case& c : cases) {
    const std::string id = std::to_string(c.list);
    const std::string above = c.list == third ? icmpRule : kGood;
    const std::string before = StoredForm(c.list);
    EXPECT_EQ(c.fault, Call("<AddEntry><ID>" + id + "</ID>" + c.entry + "</AddEntry>")) << c.entry;
    EXPECT_EQ(c.fault, Call("<SetACL><ListData><ID>" + id + "</ID><ruleList><comment>x</comment>" + above + c.entry +
                            "</ruleList></ListData></SetACL>"))
        << c.entry;
    EXPECT_EQ(before, StoredForm(c.list)) << c.entry;
  }
  // Notes that fit and the stored network object are taken.
  const std::string notes(143, 'n');
  EXPECT_EQ("", Call("<AddEntry><ID>" + std::to_string(mSecond) + "</ID><entry>" + rule + "<comment>" + notes +
                     "</comment><sourceNetwork>" + networkId + "</sourceNetwork></entry></AddEntry>"));
  AppList taken;
  ASSERT_TRUE(Succeeded(taken.Load(mSecond)));
  EXPECT_EQ(notes, taken.GetListTail()->Notes());
}

// A list's name longer than the store holds is refused wherever it is sent,
// never stored cut.
TEST_F(ListOperationsTest, ALongListNameIsRefused) {
  const std::string before = StoredForm(mFirst);
  const std::string id = std::to_string(mFirst);
  const std::string name = "<comment>" + std::string(128, 'n') + "</comment>";
  for (const std::string& listData :
       {"<ID>" + id + "</ID>" + name + "<ruleList>" + kGood + "</ruleList>",
        "<ID>" + id + "</ID><ruleList>" + name + kGood + "</ruleList>"}) {
    EXPECT_EQ("List name is longer than 127 characters",
              Call("<SetACL><ListData>" + listData + "</ListData></SetACL>"))
        << listData;
  }
  EXPECT_EQ(before, StoredForm(mFirst));
  EXPECT_EQ("", Call(SetACL(mFirst, kGood)));
}

// The entries of the first list element of a GetACL answer (the list
// itself), in order: each its entry number and its source, if any.
std::vector<std::string> ListEntries(const std::string& answer) {
  std::vector<std::string> entries;
  auto text = [&answer](const char* name, size_t from, size_t to) {
    const std::string open = std::string("<") + name + ">";
    const size_t at = answer.find(open, from);
    if (at >= to) return std::string();
    const size_t begin = at + open.size();
    return answer.substr(begin, answer.find('<', begin) - begin);
  };
  const size_t end = answer.find("</ruleList>");
  for (size_t at = answer.find("<entry>"); at < end; at = answer.find("<entry>", at + 1)) {
    const size_t close = answer.find("</entry>", at);
    entries.push_back(text("entryNumber", at, close) + " " + text("source", at, close));
  }
  return entries;
}

// GetACL unrolls and searches a list with the sub-lists and objects its
// entries name as they are stored now, as an export or a deployment reads
// them: never with the old copies a list's store may keep, and never as
// empty for want of a copy.
TEST_F(ListOperationsTest, GetACLReadsTheNamedListsAsStoredNow) {
  AppList network = MakeList(ACLListNetwork, "servers", {});
  Add(network, Net("10.1.0.0", 16));
  const int networkId = Stored(network);
  AppList inner = MakeList(ACLListACL, "inner", {"10.0.0.7"});
  const int innerId = Stored(inner);
  auto naming = [&](const char* name, bool oldCopies) {
    AppList list = MakeList(ACLListACL, name, {"10.0.0.5"});
    ACLEntry& object = Add(list, Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0));
    object.mSourceIsNetwork = true;
    object.mSourceNetworkID = static_cast<unsigned int>(networkId);
    Add(list, SublistRef(static_cast<unsigned int>(innerId)));
    if (oldCopies) {
      Add(*list.GetNetworkByID(static_cast<unsigned int>(networkId), true), Net("10.2.0.0", 16));
      ACLList* copy = list.GetSublistByID(static_cast<unsigned int>(innerId), true);
      copy->SetComment("inner");
      Add(*copy, Rule(ACLPermit, kProtoTCP, "10.0.0.6", 32, "10.9.9.9", 32, 80, 80));
    }
    return std::to_string(Stored(list));
  };
  const std::vector<std::string> asStored = {"0 10.0.0.5/32", "1 10.1.0.0/16", "2 10.0.0.7/32"};
  const struct {
    std::string request;
    std::vector<std::string> entries;
  } cases[] = {
      {"<ID>" + naming("no copies", false) + "</ID><unroll>true</unroll>", asStored},
      {"<ID>" + naming("old copies", true) + "</ID><unroll>true</unroll>", asStored},
      {"<ID>" + naming("searched", true) + "</ID><advancedSearchMode>Intersection</advancedSearchMode>"
       "<searchEntry><source>10.1.2.0/24</source></searchEntry>", {"1 "}},
  };
  for (const auto& c : cases) {
    OwnRequest own;
    WSDLBuilder b;
    RegisterWebServiceFunctions(own.request, b);
    std::string out;
    ASSERT_TRUE(b.ProcessRequest(own.request, out, Envelope("<e:Body><GetACL>" + c.request + "</GetACL></e:Body>")));
    EXPECT_EQ("", b.FaultString()) << c.request;
    EXPECT_EQ(c.entries, ListEntries(out)) << c.request << "\n" << out;
  }
}

// The copies of other lists a stored list keeps, in their diff form. The
// list's own entries are left out: each save stamps them anew.
std::string StoredCopies(int listId) {
  AppList stored;
  EXPECT_TRUE(Succeeded(stored.Load(listId)));
  std::string form;
  for (cpPtrArray* copies : {&stored.Sublists(), &stored.Networks(), &stored.Services()}) {
    for (uint32_t i = 0; i < copies->size(); ++i) {
      cpBuffer text;
      EXPECT_TRUE(static_cast<ACLList*>(copies->Get(i))->WriteForDiff(text));
      form += std::string(text.c_str(), text.length()) + "--\n";
    }
  }
  return form;
}

// SetACL stores the list's entries; copies of other lists the document
// carries (sub-lists, network and service definitions) are no stored list's
// content and change nothing.
TEST_F(ListOperationsTest, SetACLStoresNoCopiesOfOtherLists) {
  AppList network = MakeList(ACLListNetwork, "servers", {});
  Add(network, Net("10.1.0.0", 16));
  const std::string networkId = std::to_string(Stored(network));
  const std::string second = std::to_string(mSecond), first = std::to_string(mFirst);
  const std::string entries = "<entry><rule>Permit</rule><protocol>tcp</protocol><sourceNetwork>" + networkId +
                              "</sourceNetwork></entry><entry><sublist>" + second + "</sublist></entry>";
  ASSERT_EQ("", Call(SetACL(mFirst, entries)));
  const std::string before = StoredCopies(mFirst);
  const std::string copies = "<ruleList><ID>" + second + "</ID><comment>second</comment><entry><rule>Permit</rule>"
                             "<source>192.0.2.1/32</source></entry></ruleList><networkDefinition><ID>" + networkId +
                             "</ID><comment>servers</comment><entry><network>198.51.100.0/24</network></entry>"
                             "</networkDefinition>";
  EXPECT_EQ("", Call("<SetACL><ListData><ID>" + first + "</ID><ruleList><ID>" + first +
                     "</ID><comment>first</comment>" + entries + "</ruleList>" + copies + "</ListData></SetACL>"));
  EXPECT_EQ(before, StoredCopies(mFirst));
  OwnRequest own;
  WSDLBuilder b;
  RegisterWebServiceFunctions(own.request, b);
  std::string out;
  ASSERT_TRUE(b.ProcessRequest(own.request, out, Envelope("<e:Body><GetACL><ID>" + first + "</ID></GetACL></e:Body>")));
  for (const char* posted : {"192.0.2.1", "198.51.100.0"}) EXPECT_EQ(std::string::npos, out.find(posted)) << out;
}

// A client that writes back the list it read keeps the objects the list
// names, even ones deleted since; it may not name a deleted one anew.
TEST_F(ListOperationsTest, AListWrittenBackKeepsItsDeletedObjects) {
  AppList network = MakeList(ACLListNetwork, "servers", {});
  Add(network, Net("10.1.0.0", 16));
  const int networkId = Stored(network);
  const std::string entry = "<entry><rule>Permit</rule><protocol>tcp</protocol><sourceNetwork>" +
                            std::to_string(networkId) + "</sourceNetwork></entry>";
  ASSERT_EQ("", Call(SetACL(mFirst, entry)));
  ASSERT_TRUE(Succeeded(DeleteACL(networkId, false)));
  EXPECT_EQ("", Call(SetACL(mFirst, entry + kGood)));
  const std::string gone = "There is no network object with ID=" + std::to_string(networkId);
  EXPECT_EQ(gone, Call("<AddEntry><ID>" + std::to_string(mFirst) + "</ID>" + entry + "</AddEntry>"));
  EXPECT_EQ(gone, Call("<SetACL><ListData><ID>" + std::to_string(mSecond) + "</ID><ruleList><comment>second</comment>" +
                       entry + "</ruleList></ListData></SetACL>"));
}

}  // namespace

namespace {

// Values the list editor never offers, sent to every operation that reads
// them: each is refused with a fault naming the element, and nothing is
// stored.
TEST_F(ListOperationsTest, ValuesTheEditorRefusesAreRefusedByEveryOperation) {
  const std::string first = std::to_string(mFirst);
  const std::string before = StoredForm(mFirst);
  const int history = History(mFirst);
  auto icmp = [](const std::string& inside) {
    return "<entry><rule>Permit</rule><protocol>icmp</protocol>" + inside + "</entry>";
  };
  const struct {
    std::string entry;
    const char* fault;
  } entries[] = {
      {icmp("<icmpType>300</icmpType>"), "Invalid icmpType: 300"},
      {icmp("<icmpType>3</icmpType><icmpCode>-5</icmpCode>"), "Invalid icmpCode: -5"},
      {icmp("<icmpType>x3</icmpType>"), "Invalid icmpType: x3"},
      {std::string("<entry><rule>Permit</rule><expiration>99999-99-99</expiration></entry>"),
       "Bad date/time for expiration: 99999-99-99"},
      {std::string("<entry><rule>Permit</rule><expiration>2031-02-30x</expiration></entry>"),
       "Bad date/time for expiration: 2031-02-30x"},
      {std::string("<entry><rule>Permit</rule><log>maybe</log></entry>"), "Invalid log: maybe"},
      {std::string("<entry><rule>Permit</rule><protocol>tcp</protocol><established>yes</established></entry>"),
       "Invalid established: yes"},
      {std::string("<entry><rule>Permit</rule><count>2</count></entry>"), "Invalid count: 2"},
      {std::string("<entry><rule>Permit</rule><established>true</established></entry>"),
       "Established given for a protocol other than TCP: ip"},
      {std::string("<entry><rule>Permit</rule><protocol>udp</protocol><established>1</established></entry>"),
       "Established given for a protocol other than TCP: udp"},
      {std::string("<entry><commentOnly>true</commentOnly></entry>"),
       "Comment: a comment-only entry needs a comment"},
      {std::string("<entry><comment> </comment><commentOnly>1</commentOnly></entry>"),
       "Comment: a comment-only entry needs a comment"},
      // What an entry holds once it is decided is all it takes.
      {std::string("<entry><rule>Except</rule><source>10.0.0.0/8</source><destinationPort>80</destinationPort></entry>"),
       "Unexpected element: destinationPort"},
      {std::string("<entry><sublist>" + std::to_string(mSecond) + "</sublist><comment>keep me</comment></entry>"),
       "Unexpected element: comment"},
      {std::string("<entry><rule>Permit</rule><comment>a<b>hidden</b>c</comment></entry>"), "Unexpected element: b"},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(e.entry);
    EXPECT_EQ(e.fault, Call("<AddEntry><ID>" + first + "</ID>" + e.entry + "</AddEntry>"));
    const std::string whole = Call(SetACL(mFirst, e.entry));
    EXPECT_NE(std::string::npos, whole.find(e.fault)) << whole;
    // A search pattern is read by the same reader.
    const std::string search = Call("<GetACL><ID>" + first + "</ID><searchEntry>" +
                                     e.entry.substr(7, e.entry.size() - 15) + "</searchEntry></GetACL>");
    // A search refuses a value it cannot read; a misplaced element it leaves
    // out, for a search stores nothing.
    const std::string fault = e.fault;
    if (fault.rfind("Comment:", 0) != 0 && fault.rfind("Unexpected element:", 0) != 0) {
      EXPECT_EQ(fault, search);
    }
  }
  EXPECT_EQ(before, StoredForm(mFirst));
  EXPECT_EQ(history, History(mFirst));
  // The values the editor offers are taken.
  for (const std::string& entry :
       {icmp("<icmpType>255</icmpType><icmpCode>0</icmpCode>"), icmp("<icmpType>*</icmpType>"),
        std::string("<entry><rule>Permit</rule><expiration>2031-02-03 10:00</expiration><log>1</log></entry>"),
        std::string("<entry><rule>Deny</rule><expiration>02/03/2031 10:00</expiration><count>false</count></entry>"),
        std::string("<entry><comment>a note</comment><commentOnly>true</commentOnly></entry>")}) {
    EXPECT_EQ("", Call("<AddEntry><ID>" + first + "</ID>" + entry + "</AddEntry>")) << entry;
  }
}

// Every date, number or flag argument that cannot be read is refused with a
// fault that names it, never taken as a default.
TEST_F(ListOperationsTest, UnreadableArgumentsAreRefusedByName) {
  const std::string first = std::to_string(mFirst);
  const struct {
    std::string operation;
    const char* fault;
  } cases[] = {
      {"<GetACLHistory><ACLID>" + first + "</ACLID><searchTimestampBegin>abc</searchTimestampBegin></GetACLHistory>",
       "Bad value for element: name=searchTimestampBegin value=abc"},
      {"<GetACLHistory><ACLID>" + first + "</ACLID><searchTimestampEnd>4294967296</searchTimestampEnd></GetACLHistory>",
       "Bad value for element: name=searchTimestampEnd value=4294967296"},
      {"<GetDeployHistory><searchTimestampBegin>-1</searchTimestampBegin></GetDeployHistory>",
       "Bad value for element: name=searchTimestampBegin value=-1"},
      {"<GetDeployHistory><searchTimestampEnd>12ab</searchTimestampEnd></GetDeployHistory>",
       "Bad value for element: name=searchTimestampEnd value=12ab"},
      {"<GetDeployHistory><count>ten</count></GetDeployHistory>", "Bad value for element: name=count value=ten"},
      {"<GetACL><ID>" + first + "</ID><unroll>maybe</unroll></GetACL>", "Bad value for element: name=unroll value=maybe"},
      {"<GetACL><ID>" + first + "</ID><offset>x</offset></GetACL>", "Bad value for element: name=offset value=x"},
      {"<GetInterfaceInfo><includeStatus>yes</includeStatus></GetInterfaceInfo>",
       "Bad value for element: name=includeStatus value=yes"},
      {"<AddEntry><ID>" + first + "</ID><index>first</index>" + kGood + "</AddEntry>",
       "Bad value for element: name=index value=first"},
      {"<RemoveEntry><ID>" + first + "</ID><index>-</index></RemoveEntry>", "Bad value for element: name=index value=-"},
      {"<CompareACL><ACLBeforeID>" + first + "</ACLBeforeID><ACLBeforeRevision>r2</ACLBeforeRevision></CompareACL>",
       "Bad value for element: name=ACLBeforeRevision value=r2"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fault, Call(c.operation)) << c.operation;
  // Readable bounds and flags are taken.
  EXPECT_EQ("", Call("<GetACLHistory><ACLID>" + first +
                     "</ACLID><searchTimestampBegin> 0 </searchTimestampBegin><searchTimestampEnd>4294967295"
                     "</searchTimestampEnd></GetACLHistory>"));
  EXPECT_EQ("", Call("<GetACL><ID>" + first + "</ID><unroll>true</unroll></GetACL>"));
}

}  // namespace

namespace {

// Each entry of the stored list: its printed form, its action and its expiry.
std::vector<std::string> StoredMembers(int listId) {
  AppList stored;
  EXPECT_TRUE(Succeeded(stored.Load(listId)));
  std::vector<std::string> members;
  for (const ACLEntry* e = stored.GetList(); e; e = e->Next()) {
    std::string line;
    stored.PrintEntry(line, *e);
    members.push_back(line + " access=" + std::to_string(e->mAccess) + " expires=" + std::to_string(e->Expiration()));
  }
  return members;
}

// A network or service object read with GetACL and written back with SetACL
// as read keeps every member as it was, expiring ones included: a member
// stored without its expiry would stay in the object for good.
TEST_F(ListOperationsTest, AnObjectWrittenBackAsReadKeepsItsMembers) {
  const uint32_t expiry = 1924992030;  // 2031, with seconds
  AppList network = MakeList(ACLListNetwork, "servers", {});
  Add(network, Net("10.1.0.0", 16)).SetExpiration(expiry);
  ACLEntry& excluded = Add(network, Net("10.1.2.0", 24));
  excluded.mAccess = ACLExcept;
  excluded.SetExpiration(expiry + 60);
  excluded.SetNotes("until the move");
  Add(network, Net("10.3.0.0", 16));
  Add(network, Comment("a remark"));
  AppList service = MakeList(ACLListService, "web", {});
  ACLEntry member = Ports(8080, 8090);
  member.mProtocol = kProtoTCP;
  member.SetExpiration(expiry);
  Add(service, member);
  Add(service, Comment("a remark"));
  for (int id : {Stored(network), Stored(service)}) {
    const std::vector<std::string> before = StoredMembers(id);
    OwnRequest own;
    WSDLBuilder b;
    RegisterWebServiceFunctions(own.request, b);
    std::string out;
    ASSERT_TRUE(b.ProcessRequest(own.request, out,
                                 Envelope("<e:Body><GetACL><ID>" + std::to_string(id) + "</ID></GetACL></e:Body>")));
    const size_t begin = out.find("<ListData>"), end = out.find("</ListData>");
    ASSERT_NE(std::string::npos, end) << out;
    EXPECT_EQ("", Call("<SetACL>" + out.substr(begin, end + 11 - begin) + "</SetACL>")) << out;
    EXPECT_EQ(before, StoredMembers(id)) << out;
  }
}

}  // namespace
