// Storing the network and service objects of a router's configuration.
#include <gtest/gtest.h>

#include "import/ConfigImport.h"
#include "tests/import/ImportTest.h"
#include "tests/base/ResultAssert.h"

namespace {

// Checks that scanning a router configuration and importing its object groups one by one writes a
// list only when the stored one differs. Each test scans a text into a ConfigImport, calls
// DoImportNetwork or DoImportService, then compares the changed flag, the ids the importer
// recorded and the rows in the database. The importer remembers what it has already imported, so
// the scan must come first and later calls on the same importer depend on earlier ones. The groups
// below have distinct names so that the table's cases can share one importer.
const ConfigLines kRouterConfig = {
    "hostname router1",
    "object-group network twice-net",
    " network-object host 10.0.0.1",
    " network-object host 10.0.0.2",
    "object-group network order-net",
    " network-object host 10.0.0.1",
    " network-object host 10.0.0.2",
    "object-group network other-net",
    " network-object host 10.0.0.1",
    "object-group network scan-net",
    " network-object host 10.0.0.3",
    "object-group service web-svc udp",
    " port-object eq 80",
    "object-group service same-svc tcp",
    " port-object eq 443",
    " port-object eq 80",
    "object-group service proto-svc tcp",
    " port-object eq 80",
    "ip access-list extended edge_a",
    " permit ip any any",
    "end",
};

class ConfigImportTest : public ImportBenchTest {
 protected:
  // One object by its scanned name; the id recorded for it, or 0.
  int Import(ConfigImport& importer, const cpBuffer& text, bool network, const std::string& scanned, bool asNew,
             const std::string& name, bool& changed, bool& ok) {
    // The importer takes a position in its scanned names, not a name, so the name is looked up
    // first.
    const cpStringArray& names = network ? importer.GetNetworks() : importer.GetServices();
    uint32_t index = 0;
    EXPECT_TRUE(names.FindString(index, scanned.c_str())) << scanned;
    ok = network ? importer.DoImportNetwork(changed, text, index, asNew, name, nullptr)
                 : importer.DoImportService(changed, text, index, asNew, name, nullptr);
    // Names and ids are parallel arrays: the id at a position belongs to the name at that
    // position, hence the check for equal sizes.
    const cpStringArray& recorded = network ? importer.NetworkNames() : importer.ServiceNames();
    const cpNumberArray& ids = network ? importer.NetworkIDs() : importer.ServiceIDs();
    EXPECT_EQ(recorded.size(), ids.size());
    uint32_t at = 0;
    if (!recorded.FindString(at, scanned.c_str())) return 0;
    EXPECT_EQ(1u, recorded.CountMatches(scanned.c_str())) << "recorded once";
    return ids.Get(at);
  }
};

// Runs every case against one importer, so the names recorded by earlier cases are still there
// when later ones are imported.
TEST_F(ConfigImportTest, ObjectsAreStoredOnceAndUnchangedOnesKept) {
  cpBuffer text = ReadConfig(kRouterConfig);
  ConfigImport importer;
  ASSERT_TRUE(importer.Scan(text));
  const struct {
    const char* name;
    bool network;
    const char* scanned;
    const char* stored;  // a list of this name stored first, from storedGroup
    const char* storedGroup;
    bool asNew;
    bool changed;
    bool sameId;         // the stored list holds the object
    int namedLists;      // lists of the stored (else scanned) name afterwards
    const char* member;  // a text the members show afterwards
  } cases[] = {
      {"new object", true, "twice-net", "", "", false, true, false, 1, "10.0.0.2"},
      {"same members in another order", true, "order-net", "order-net",
       "object-group network g\n network-object host 10.0.0.2\n network-object host 10.0.0.1\n", false, false, true,
       1, "10.0.0.1"},
      {"other members replace the stored ones", true, "other-net", "other-net",
       "object-group network g\n network-object host 10.0.0.9\n", false, true, true, 1, "10.0.0.1"},
      {"as new beside an existing name", true, "scan-net", "kept-net",
       "object-group network g\n network-object host 10.0.0.9\n", true, true, false, 2, "10.0.0.3"},
      {"other ports replace the stored ones", false, "web-svc", "web-svc",
       "object-group service g tcp\n port-object eq 81\n", false, true, true, 1, "80(http)"},
      {"same ports in another order", false, "same-svc", "same-svc",
       "object-group service g tcp\n port-object eq 80\n port-object eq 443\n", false, false, true, 1, "443"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // An empty stored name means nothing is stored beforehand; stored is then 0, which no imported
    // id can equal.
    int stored = *test.stored ? StoreObject(test.network, test.stored, test.storedGroup) : 0;
    std::string storedMembers = stored ? Members(stored) : "";
    // Starts as the opposite of the expected value, so the case fails if the call leaves the flag
    // unset.
    bool changed = !test.changed;
    bool ok = false;
    int id = Import(importer, text, test.network, test.scanned, test.asNew, test.stored, changed, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(test.changed, changed);
    ASSERT_GT(id, 0);
    EXPECT_EQ(test.sameId, id == stored);
    // For "scan-net" imported as new under "kept-net" this finds 2: the list stored first and the
    // new one beside it.
    EXPECT_EQ(test.namedLists, CountLists(*test.stored ? test.stored : test.scanned));
    std::string members = Members(id);
    EXPECT_NE(std::string::npos, members.find(test.member)) << members;
    if (stored != 0 && !test.sameId) {
      EXPECT_EQ(storedMembers, Members(stored)) << "the existing list is untouched";
    }
    int imports = CountImports(id);
    // Storing the object beforehand logs one import itself. A replaced list such as "other-net"
    // therefore has 1 + 1 = 2, a newly created one has 1, and an unchanged one such as "order-net"
    // keeps its single earlier import.
    EXPECT_EQ(test.changed ? 1 + (test.sameId ? 1 : 0) : 1, imports);
    // A second call for the same name writes nothing and answers the same id.
    changed = true;
    // The record is kept under the scanned name, so "scan-net" is found again although it was
    // stored as "kept-net" and no name is passed now.
    EXPECT_EQ(id, Import(importer, text, test.network, test.scanned, false, "", changed, ok));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(changed);
    EXPECT_EQ(imports, CountImports(id));
  }
}

// A service object whose member changed from tcp to udp on the device is a
// change: the stored twin takes the new protocol.
TEST_F(ConfigImportTest, AProtocolChangeOfAServiceMemberIsStored) {
  cpBuffer text = ReadConfig(kRouterConfig);
  ConfigImport importer;
  ASSERT_TRUE(importer.Scan(text));
  // The stored twin and the scanned text both say tcp, so protocol 17 can only come from the
  // object passed in.
  int stored = StoreObject(false, "proto-svc", "object-group service g tcp\n port-object eq 80\n");
  ACLList object;
  object.SetComment("proto-svc");
  ACLEntry* member = new ACLEntry();
  member->mProtocol = 17;
  member->mSourcePort1 = member->mSourcePort2 = 80;
  ASSERT_TRUE(object.Push(member));
  bool changed = false;
  // With an object given, its comment "proto-svc" selects the stored list; the index 0 does not
  // decide which service is imported.
  EXPECT_TRUE(importer.DoImportService(changed, text, 0, false, "", &object));
  EXPECT_TRUE(changed);
  ASSERT_EQ(1u, importer.ServiceIDs().size());
  EXPECT_EQ(stored, importer.ServiceIDs().Get(0));
  AppList after;
  ASSERT_TRUE(Succeeded(after.LoadNormal(stored)));
  ASSERT_NE(nullptr, after.GetList());
  EXPECT_EQ(17, after.GetList()->mProtocol);

  // Two copies that differ only in protocol, compared in both directions so that a one-sided
  // comparison would be noticed.
  AppList tcp, udp;
  tcp.CopyList(after);
  udp.CopyList(after);
  tcp.GetList()->mProtocol = 6;
  EXPECT_FALSE(ConfigImport::EqualServices(tcp, udp));
  EXPECT_FALSE(ConfigImport::EqualServices(udp, tcp));
  EXPECT_TRUE(ConfigImport::EqualServices(udp, after));
}

// Objects of a text that is no Cisco configuration are never stored, whether
// named by index or given as an object.
TEST_F(ConfigImportTest, ATextOfAnotherFamilyImportsNothing) {
  cpBuffer text;
  text = "set address \"Untrust\" \"web\" 10.1.1.10 255.255.255.255\r\n"
         "set service \"tcp8080\" protocol tcp src-port 0-65535 dst-port 8080-8080\r\n"
         "set policy id 1 from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"tcp8080\" permit\r\n";
  ConfigImport importer;
  // The scan itself succeeds on this text; it is the import calls that must refuse.
  ASSERT_TRUE(importer.Scan(text));
  int before = CountRows("lists", "true");
  bool changed = true;
  // Runs one past the last index, so an out-of-range index is tried too, and at least one call is
  // made even when no names were scanned.
  for (unsigned int index = 0; index <= importer.GetNetworks().size(); ++index) {
    EXPECT_FALSE(importer.DoImportNetwork(changed, text, index, false, "", nullptr)) << index;
    EXPECT_FALSE(changed);
  }
  // Asking for a new list under an explicit name must not get round the refusal either.
  for (unsigned int index = 0; index <= importer.GetServices().size(); ++index)
    EXPECT_FALSE(importer.DoImportService(changed, text, index, true, "copy", nullptr)) << index;
  // An object whose name the scan never found, passed directly instead of by index.
  ACLList unknown;
  unknown.SetComment("not-scanned");
  EXPECT_FALSE(importer.DoImportNetwork(changed, text, 0, false, "", &unknown));
  // Counts all rows of the table, so a list stored under any name would show.
  EXPECT_EQ(before, CountRows("lists", "true"));
  EXPECT_TRUE(importer.NetworkNames().empty());
  EXPECT_TRUE(importer.ServiceNames().empty());
}

}  // namespace
