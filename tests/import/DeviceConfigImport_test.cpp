// The configuration step of importdevices: routers of the device bench give
// their running configurations, and their bindings become interfaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/DeviceImport.h"
#include "tests/import/ImportTest.h"
#include "tests/base/ResultAssert.h"

namespace {

// A router binding lists whose names begin with p: two interfaces with the
// same inbound list, one with different lists each way, one with the same
// list both ways, one without a list. The inbound list uses object groups.
ConfigLines RouterConfig(const std::string& p) {
  return {
      "hostname router",
      "object-group network " + p + "hosts",
      " network-object host 10.1.1.1",
      " network-object host 10.1.1.2",
      "object-group service " + p + "ports tcp",
      " port-object eq 80",
      " port-object eq 8080",
      "interface GigabitEthernet0/0",
      " ip access-group " + p + "in in",
      " ip access-group " + p + "out out",
      "interface GigabitEthernet0/1",
      " ip access-group " + p + "in in",
      "interface GigabitEthernet0/2",
      " ip access-group " + p + "in in",
      "interface GigabitEthernet0/3",
      " ip access-group " + p + "core in",
      " ip access-group " + p + "core out",
      "interface GigabitEthernet0/4",
      " description spare",
      "ip access-list extended " + p + "in",
      " permit tcp any object-group " + p + "hosts object-group " + p + "ports",
      " deny ip any any",
      "ip access-list extended " + p + "out",
      " permit ip any any",
      "ip access-list extended " + p + "core",
      " permit ip 10.0.0.0 0.255.255.255 any",
      "end",
  };
}

class DeviceConfigImportTest : public ImportBenchTest {
 protected:
  // A device list line for a bench router of the type at the address.
  static std::string Line(const std::string& name, const std::string& address, int type = 0) {
    return std::to_string(type) + "\t0\t" + address + "\t0\tadmin\tcisco\tenable-secret\t" + name + "\n";
  }
  struct Options {
    bool all = false, listName = false, combine = false, named = false, overwrite = false;
  };
  // One run of the command's work with -l and the options.
  void Run(DeviceImport& import, const Options& o, const std::string& file) {
    import.SetOptions(true, o.all, o.listName, o.combine, o.named, o.overwrite);
    cpBuffer text;
    text = file;
    EXPECT_TRUE(import.ParseBuffer(text)) << Joined(Texts(import.Errors()));
  }
  // The device's interfaces in creation order: name|filter|interface names|direction.
  static std::string Interfaces(const std::string& device) {
    return Query("SELECT string_agg(concat_ws('|', i.mName, coalesce(i.mFilterNames, ''), i.mInterfaceNames, i.mdirection), ';' "
                 "ORDER BY i.id) FROM interfaces i JOIN devices d ON i.mParent=d.id WHERE d.mName='" + device + "'");
  }
  // The own list of the device's interface of that name and filter.
  static AppList OwnList(const std::string& device, const std::string& iface, const std::string& filter) {
    std::string id = Query("SELECT min(i.mList) FROM interfaces i JOIN devices d ON i.mParent=d.id WHERE d.mName='" +
                           device + "' AND i.mName='" + iface + "' AND i.mFilterNames='" + filter + "'");
    AppList list;
    EXPECT_TRUE(!id.empty() && list.LoadNormal(std::stoi(id)).IsOk()) << device << " " << iface;
    return list;
  }
  static int StoredId(const std::string& name, int type) {
    std::string id = Query("SELECT min(id) FROM lists WHERE deleted=0 AND mListType=" + std::to_string(type) +
                           " AND mName='" + name + "'");
    return id.empty() ? 0 : std::stoi(id);
  }
  // The sublist ids the list includes, in order.
  static std::vector<unsigned> Includes(const AppList& list) {
    std::vector<unsigned> ids;
    for (const ACLEntry* entry = list.GetList(); entry != nullptr; entry = entry->Next())
      if (entry->mHasSublist) ids.push_back(entry->mSublistID);
    return ids;
  }
  static bool Has(const cpStringArray& lines, const std::string& line) {
    uint32_t at = 0;
    return lines.FindString(at, line.c_str());
  }
  // The configuration step on the lines a device of the type gave, for a new
  // device of that name; answers the device's interfaces in creation order:
  // name|filter|interface names|direction|IPv6.
  static std::string ImportLines(DeviceImport& import, const std::string& name, int type, const Options& o,
                                 const std::vector<std::string>& lines) {
    Device device;
    device.SetType(type);
    device.SetAddress("192.0.2.1");
    device.SetName(name);
    EXPECT_TRUE(Succeeded(device.Save()));
    import.SetOptions(true, o.all, o.listName, o.combine, o.named, o.overwrite);
    cpStringArray config;
    for (const std::string& line : lines) config.PushCopy(line.c_str());
    import.ImportConfig(device, config);
    return Query("SELECT string_agg(concat_ws('|', mName, coalesce(mFilterNames, ''), mInterfaceNames, mdirection, "
                 "mV6Flag), ';' ORDER BY id) FROM interfaces WHERE mParent=" + std::to_string(device.ID()));
  }
};

TEST_F(DeviceConfigImportTest, BindingsBecomeInterfacesWithTheListsCopiedIn) {
  Serve(mAddress, RouterConfig("d_"));
  DeviceImport import;
  Run(import, {}, Line("plain", mAddress));
  EXPECT_EQ("GigabitEthernet0/3|d_core|GigabitEthernet0/3|2;"
            "GigabitEthernet0/1|d_in|GigabitEthernet0/1|0;"
            "GigabitEthernet0/2|d_in|GigabitEthernet0/2|0;"
            "GigabitEthernet0/0|d_in|GigabitEthernet0/0|0;"
            "GigabitEthernet0/0|d_out|GigabitEthernet0/0|1",
            Interfaces("plain"));
  // The object groups are unrolled: two hosts times two ports, then the deny.
  AppList in = OwnList("plain", "GigabitEthernet0/0", "d_in");
  EXPECT_EQ(5u, in.CountList());
  EXPECT_TRUE(Includes(in).empty());
  EXPECT_EQ(0, CountLists("d_hosts"));
  EXPECT_EQ(0, CountLists("d_in"));
  EXPECT_TRUE(Has(import.Notes(), "Interface: GigabitEthernet0/0 saved"));
  EXPECT_TRUE(import.Errors().empty()) << Joined(Texts(import.Errors()));
  EXPECT_EQ(1, CountImports(in.ID()));
}

TEST_F(DeviceConfigImportTest, OptionsShapeTheInterfaces) {
  const struct {
    const char* name;
    Options options;
    const char* interfaces;
  } cases[] = {
      {"-c merges bindings of the same lists", {false, false, true, false, false},
       "GigabitEthernet0/3|o_core|GigabitEthernet0/3|2;"
       "GigabitEthernet0/1|o_in|GigabitEthernet0/1,GigabitEthernet0/2|0;"
       "GigabitEthernet0/0|o_in|GigabitEthernet0/0|0;"
       "GigabitEthernet0/0|o_out|GigabitEthernet0/0|1"},
      {"-i keeps an interface without list", {true, false, false, false, false},
       "GigabitEthernet0/4||GigabitEthernet0/4|2;"
       "GigabitEthernet0/3|o_core|GigabitEthernet0/3|2;"
       "GigabitEthernet0/1|o_in|GigabitEthernet0/1|0;"
       "GigabitEthernet0/2|o_in|GigabitEthernet0/2|0;"
       "GigabitEthernet0/0|o_in|GigabitEthernet0/0|0;"
       "GigabitEthernet0/0|o_out|GigabitEthernet0/0|1"},
      {"-a names interfaces after their lists", {false, true, true, false, false},
       "o_core|o_core|GigabitEthernet0/3|2;"
       "o_in|o_in|GigabitEthernet0/1,GigabitEthernet0/2|0;"
       "o_in|o_in|GigabitEthernet0/0|0;"
       "o_out|o_out|GigabitEthernet0/0|1"},
  };
  Serve(mAddress, RouterConfig("o_"));
  int count = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::string device = "options" + std::to_string(++count);
    DeviceImport import;
    Run(import, test.options, Line(device, mAddress));
    EXPECT_EQ(test.interfaces, Interfaces(device));
    EXPECT_TRUE(import.Errors().empty()) << Joined(Texts(import.Errors()));
  }
}

// Combining joins only exactly equal names; with -i the interfaces without
// a list merge into one interface for both directions.
TEST_F(DeviceConfigImportTest, CombiningComparesNamesExactly) {
  Serve(mAddress, {"hostname router", "interface Gi0/1", " ip access-group c_Web in", "interface Gi0/2",
                   " ip access-group c_web in", "interface Gi0/3", "interface Gi0/4",
                   "ip access-list extended c_Web", " permit ip any any", "ip access-list extended c_web",
                   " deny ip any any", "end"});
  DeviceImport import;
  Run(import, {true, false, true, false, false}, Line("cased", mAddress));
  EXPECT_EQ("Gi0/3||Gi0/3,Gi0/4|2;Gi0/1|c_Web|Gi0/1|0;Gi0/2|c_web|Gi0/2|0", Interfaces("cased"));
  EXPECT_TRUE(import.Errors().empty()) << Joined(Texts(import.Errors()));
}

// Two routers bind lists of the same names: each named ACL and object is
// stored once and every interface includes the stored list.
TEST_F(DeviceConfigImportTest, NamedListsAreStoredOnceAndIncluded) {
  std::string second = Bench().Address("cat6500");
  Serve(mAddress, RouterConfig("n_"));
  Serve(second, RouterConfig("n_"));
  DeviceImport import;
  Run(import, {false, false, false, true, false}, Line("named1", mAddress) + Line("named2", second));
  EXPECT_TRUE(import.Errors().empty()) << Joined(Texts(import.Errors()));
  for (const char* name : {"n_in", "n_out", "n_core", "n_hosts", "n_ports"}) EXPECT_EQ(1, CountLists(name)) << name;
  int in = StoredId("n_in", ACLListACL);
  ASSERT_GT(in, 0);
  for (const char* device : {"named1", "named2"}) {
    AppList own = OwnList(device, "GigabitEthernet0/1", "n_in");
    EXPECT_EQ(std::vector<unsigned>{static_cast<unsigned>(in)}, Includes(own)) << device;
  }
  // The named ACL points at the stored objects.
  AppList named;
  ASSERT_TRUE(Succeeded(named.LoadNormal(in)));
  ASSERT_NE(nullptr, named.GetList());
  EXPECT_TRUE(named.GetList()->mTargetIsNetwork);
  EXPECT_EQ(static_cast<unsigned>(StoredId("n_hosts", ACLListNetwork)), named.GetList()->mTargetNetworkID);
  for (const char* note : {"ACL: n_in Imported Successfully", "Network: n_hosts Imported Successfully",
                           "Service: n_ports Imported Successfully"})
    EXPECT_TRUE(Has(import.Notes(), note)) << note;
}

// With -o a stored ACL equal to the router's is left alone and included;
// without it a second list of the name is stored.
TEST_F(DeviceConfigImportTest, OverwriteKeepsAnUnchangedNamedList) {
  Serve(mAddress, RouterConfig("w_"));
  DeviceImport first;
  Run(first, {false, false, false, true, false}, Line("over1", mAddress));
  int core = StoredId("w_core", ACLListACL);
  ASSERT_GT(core, 0);
  int imports = CountImports(core);

  DeviceImport again;
  Run(again, {false, false, false, true, true}, Line("over2", mAddress));
  EXPECT_TRUE(Has(again.Notes(), "ACL: w_core Has Not Changed, Will Not Import"));
  EXPECT_EQ(1, CountLists("w_core"));
  EXPECT_EQ(imports, CountImports(core));
  EXPECT_EQ(std::vector<unsigned>{static_cast<unsigned>(core)},
            Includes(OwnList("over2", "GigabitEthernet0/3", "w_core")));

  DeviceImport asNew;
  Run(asNew, {false, false, false, true, false}, Line("over3", mAddress));
  EXPECT_EQ(2, CountLists("w_core"));
}

// Two routers and a firewall in one file, combined and with named lists. The
// firewall binds its list by an "access-group ... interface" line, which
// gives it the interface of that name; its global binding gives none.
TEST_F(DeviceConfigImportTest, RoutersAndAFirewallInOneRun) {
  std::string second = Bench().Address("cat6500");
  std::string asa = Bench().Address("asa");
  Serve(mAddress, RouterConfig("m_"));
  Serve(second, RouterConfig("m_"));
  Serve(asa,
        {": Saved", "ASA Version 9.8(4)", "hostname asa", "object-group network a_hosts", " network-object host 10.1.1.1",
         "access-list a_in extended permit tcp any object-group a_hosts eq www",
         "access-list a_in extended deny ip any any", "access-list a_out extended permit ip any any",
         "access-list a_all extended deny ip any host 10.9.9.9", "access-group a_in in interface outside",
         "access-group a_all global", ": end"},
        "asa");
  Bench().ClearReceived(asa);
  DeviceImport import;
  Run(import, {false, false, true, true, false},
      Line("mixed1", mAddress) + Line("mixed2", second) + Line("firewall", asa, 5));
  // A list applied to every interface at once has no interface to go to: it
  // is named, not passed over.
  EXPECT_EQ(std::vector<std::string>({"ACL: a_all is applied to every interface (access-group a_all global), which "
                                      "no interface can hold; that binding was not imported"}),
            Texts(import.Errors()));
  for (const char* device : {"mixed1", "mixed2"})
    EXPECT_NE(std::string::npos,
              Interfaces(device).find("GigabitEthernet0/1|m_in|GigabitEthernet0/1,GigabitEthernet0/2|0"))
        << device << ": " << Interfaces(device);
  EXPECT_EQ(1, CountLists("m_in"));
  EXPECT_TRUE(Has(import.Notes(), "Device: firewall saved"));
  EXPECT_NE(std::string::npos, Bench().Received(asa).find("show running-config")) << Bench().Received(asa);
  EXPECT_EQ("outside|a_in|outside|0", Interfaces("firewall"));
  EXPECT_EQ(1, CountLists("a_in"));
  EXPECT_EQ(0, CountLists("a_out"));
  EXPECT_EQ(0, CountLists("a_all"));
}

// Each binding keeps its own address family and the interface name the
// device binds by: an interface that filters IPv4 and IPv6 traffic gives an
// IPv4 and an IPv6 interface, combining joins only bindings of one family,
// whose lists are the same lists, and a firewall's interfaces go by their
// names.
TEST_F(DeviceConfigImportTest, BindingsKeepTheirFamilyAndName) {
  const std::vector<std::string> iosLists = {
      "ip access-list extended f_v4in", " permit ip any any", "ip access-list extended f_v4out", " deny ip any any",
      "ipv6 access-list f_v6in", " permit ipv6 any any", "ipv6 access-list f_v6out", " deny ipv6 any any", "end"};
  std::vector<std::string> ios = {"hostname router",           "interface Gi0/1",
                                  " ip access-group f_v4in in", " ipv6 traffic-filter f_v6in in",
                                  "interface Gi0/2",           " ipv6 traffic-filter f_v6in in",
                                  " ip access-group f_v4out out"};
  ios.insert(ios.end(), iosLists.begin(), iosLists.end());
  // One filter name under both families: two filters, as the device keeps them.
  const std::vector<std::string> junos = {
      "interfaces {",
      "    ge-0/0/0 { unit 0 { family inet { filter { input J; } } } }",
      "    ge-0/0/1 { unit 0 { family inet6 { filter { input J; } } } }",
      "    ge-0/0/2 { unit 0 { family inet { filter { input J; } } } }",
      "}",
      "firewall {",
      "    family inet { filter J { term a { then accept; } } }",
      "    family inet6 { filter J { term a { then accept; } } }",
      "}"};
  // A firewall binds by the name its interface is given, and only by that.
  const std::vector<std::string> asa = {
      "ASA Version 9.8(4)",        "hostname asa",         "interface GigabitEthernet0/0", " nameif outside",
      " security-level 0",         "interface GigabitEthernet0/1", " nameif inside", " security-level 100",
      "access-list f_edge extended permit tcp any any eq www", "access-group f_edge in interface outside", ": end"};
  const struct {
    const char* name;
    int type;
    Options options;
    const std::vector<std::string>& config;
    const char* interfaces;  // name|filter|interface names|direction|IPv6
  } cases[] = {
      {"ASA, all interfaces", 5, {true, false, false, false, false}, asa,
       "inside||inside|2|0;outside|f_edge|outside|0|0"},
      {"IOS, both families on one interface", 0, {}, ios,
       "Gi0/2|f_v4out|Gi0/2|1|0;Gi0/1|f_v4in|Gi0/1|0|0;Gi0/1|f_v6in|Gi0/1|0|1;Gi0/2|f_v6in|Gi0/2|0|1"},
      {"IOS, combined", 0, {false, false, true, false, false}, ios,
       "Gi0/2|f_v4out|Gi0/2|1|0;Gi0/1|f_v4in|Gi0/1|0|0;Gi0/1|f_v6in|Gi0/1,Gi0/2|0|1"},
      {"JUNOS, combined", 1, {false, false, true, false, false}, junos,
       "ge-0/0/0|J|ge-0/0/0,ge-0/0/2|0|0;ge-0/0/1|J|ge-0/0/1|0|1"},
  };
  int count = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    DeviceImport import;
    EXPECT_EQ(test.interfaces,
              ImportLines(import, "family" + std::to_string(++count), test.type, test.options, test.config));
    EXPECT_TRUE(import.Errors().empty()) << Joined(Texts(import.Errors()));
  }
}

// Lists found without any interface that binds them create nothing, and the
// run says so rather than pass the device over in silence.
TEST_F(DeviceConfigImportTest, ListsWithoutBindingsAreReported) {
  const struct {
    const char* device;
    int type;
    std::vector<std::string> config;
  } cases[] = {
      {"zones", 4,
       {"set zone \"Trust\" vrouter \"trust-vr\"", "set address \"Trust\" \"web\" 10.1.1.2 255.255.255.255",
        "set policy id 7 from \"Trust\" to \"Untrust\" \"web\" \"Any\" \"ANY\" permit"}},
      {"chains", 11,
       {"*filter", ":INPUT DROP [0:0]", ":FORWARD ACCEPT [0:0]", "-A INPUT -s 10.0.0.0/8 -p tcp --dport 22 -j ACCEPT",
        "COMMIT"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.device);
    DeviceImport import;
    EXPECT_EQ("", ImportLines(import, test.device, test.type, {true, false, false, false, false}, test.config));
    EXPECT_EQ(std::vector<std::string>(
                  {std::string("No interface binding found on device ") + test.device + ": no list was imported"}),
              Texts(import.Errors()));
  }
}

TEST_F(DeviceConfigImportTest, DevicesThatGiveNoConfigurationStaySaved) {
  std::string ftos = Bench().Address("force10");
  Bench().ClearReceived(ftos);
  DeviceImport import;
  Run(import, {}, Line("silent", "127.0.0.99") + Line("ftos", ftos, 8));
  for (const char* error : {"Failed to load device configuration for silent",
                            "Import support has not been added device type: Force 10 FTOS"})
    EXPECT_TRUE(Has(import.Errors(), error)) << error << "\n" << Joined(Texts(import.Errors()));
  EXPECT_TRUE(Has(import.Notes(), "Device: silent saved"));
  EXPECT_TRUE(Has(import.Notes(), "Device: ftos saved"));
  EXPECT_EQ("", Interfaces("ftos"));
  // The switch was asked for its configuration before it was turned down.
  EXPECT_NE(std::string::npos, Bench().Received(ftos).find("show running-config")) << Bench().Received(ftos);
}

}  // namespace
