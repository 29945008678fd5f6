#include "pages/lists/EditNetwork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "records/ListStorage.h"
#include "tests/base/LoopbackDns.h"
#include "tests/pages/lists/ListsPagesTest.h"

namespace {

class EditNetworkTest : public ListsPageTest {
 protected:
  static int NewNetwork(const char* name) { return NewDefinition(ACLListNetwork, name); }
  static std::string Edit(const std::string& query, const std::string& post) {
    return Request("editnetwork", query, post.empty() ? "" : Posted(post));
  }
  static std::string Id(int id) { return "aclid=" + std::to_string(id); }
  static std::string Add(int id, const std::string& fields) {
    return Edit(Id(id), "netaction=insert&action=Save&" + fields);
  }
  static std::string Column(const std::string& sql) { return Query("SELECT coalesce(string_agg(x, ','), '') FROM (" + sql + ") t(x)"); }
};

// A typed batch adds what translates, in order, and names what does not; a
// blank on one line belongs to one item.
TEST_F(EditNetworkTest, BatchesAddWhatTranslates) {
  StartStatusDaemon();
  const struct {
    const char* text;
    const char* fields;
    const char* entries;
    std::vector<std::string> errors;
  } cases[] = {
      {"10.1.0.0/16, 192.168; bad", "", "10.1.0.0/16\n192.168.0.0/16\n", {"Could not translate bad\n"}},
      {"1.2.0.0 255.255.0.0", "&note=lab", "1.2.0.0/16 lab\n", {}},
      {"1.2.0.0%0A255.255.0.0", "", "1.2.0.0/32\n255.255.0.0/32\n", {}},
      {"10.0.0.0/8", "&mAccess=3", "Exclude 10.0.0.0/8\n", {}},
      {"10.0.0.0/8", "&mAccess=7", "10.0.0.0/8\n", {}},
      {" %0A ", "", "", {"No Network name entered!", "Error adding network to list"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int id = NewNetwork("lab");
    std::string page = Add(id, std::string("mNetwork=") + c.text + c.fields);
    for (const std::string& error : c.errors) EXPECT_EQ("", Contains(page, HtmlText(error))) << page;
    if (c.errors.size() < 2) {
      EXPECT_EQ(std::string::npos, page.find("Error adding network to list")) << page;
    }
    Edit(Id(id), "action=Save");
    EXPECT_EQ(c.entries, Entries(id));
  }
}

// Exclude is offered once the list has an entry; Save and Apply start
// disabled on a list without unsaved changes.
TEST_F(EditNetworkTest, FormFollowsTheList) {
  int id = NewNetwork("lab");
  StartStatusDaemon();
  std::string page = Edit(Id(id), "");
  EXPECT_EQ(std::string::npos, page.find(">Exclude</option>"));
  EXPECT_EQ("", Contains(page, "document.getElementById(\"Apply\").disabled=true;"));
  Add(id, "mNetwork=10.0.0.0/8");
  page = Edit(Id(id), "");
  EXPECT_EQ("", Contains(page, "<option value='3' >Exclude</option>"));
  EXPECT_EQ(std::string::npos, page.find("disabled=true"));
  EXPECT_EQ("", Contains(page, "<h1>Network Definition Setup: lab  <img src='/images/modified.png'"));
  page = Edit(Id(id), "action=Apply");
  EXPECT_EQ("10.0.0.0/8\n", Entries(id));
  EXPECT_EQ("", Contains(page, "disabled=true"));
  page = Edit(Id(id), "action=Cancel");
  EXPECT_EQ("", Contains(page, "url=vantrel?page=networkspage\"")) << page;
}

// A device override and an interface override are created from the owner,
// edited by their own id, and deleted with their relation rows.
TEST_F(EditNetworkTest, OverridesOfDevicesAndInterfaces) {
  const int device = SaveDevice("edge").ID();
  const int target = SaveInterface(device, "ge-0/0/1").ID();
  const int global = NewNetwork("servers");
  StartStatusDaemon();
  const struct {
    std::string owner;
    const char* table;
    const char* column;
    int ownerId;
    std::string heading;
    std::string back;
  } cases[] = {
      {"device=" + std::to_string(device), "device_overrides", "mDevice", device, "for Device &#34;edge&#34;",
       "url=vantrel?page=editdevice&#38;device=" + std::to_string(device) + "\""},
      {"target=" + std::to_string(target), "interface_overrides", "mTarget", target,
       "for Interface &#34;ge-0/0/1&#34;", "url=vantrel?page=edittarget&#38;target=" + std::to_string(target) + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    std::string page = Edit(c.owner, "");
    EXPECT_EQ("", Contains(page, "<option value='" + std::to_string(global) + "' >servers</option>")) << page;
    EXPECT_EQ(std::string::npos, page.find("id='Apply'"));
    page = Edit(c.owner, "action=Save&globalnets=" + std::to_string(global));
    const std::string local = Query("SELECT max(id) FROM lists");
    EXPECT_EQ("", Contains(page, "url=vantrel?page=editnetwork&#38;aclid=" + local + "\"")) << page;
    const std::string relation = Column(std::string("SELECT mLocal||':'||mGlobal||':'||") + c.column + " FROM " +
                                        c.table);
    EXPECT_EQ(local + ":" + std::to_string(global) + ":" + std::to_string(c.ownerId), relation);
    EXPECT_EQ("7", Query("SELECT mListType FROM lists WHERE id=" + local));

    page = Edit("aclid=" + local, "");
    EXPECT_EQ("", Contains(page, c.heading)) << page;
    EXPECT_EQ("", Contains(page, "<th>Overrides the Network:</th></tr><tr><td>servers</td>"));
    Add(std::stoi(local), "mNetwork=10.9.0.0/16");
    page = Edit("aclid=" + local, "action=Save");
    EXPECT_EQ("", Contains(page, c.back)) << page;
    EXPECT_EQ("10.9.0.0/16\n", Entries(std::stoi(local)));

    page = Edit("aclid=" + local, "action=Delete");
    EXPECT_EQ("", Contains(page, c.back)) << page;
    EXPECT_EQ("", Column(std::string("SELECT mLocal::text FROM ") + c.table));
  }
  EXPECT_EQ("0", Query("SELECT deleted FROM lists WHERE id=" + std::to_string(global)));
}

// Without a definition there is nothing to override; a posted choice that is
// no definition stores nothing.
TEST_F(EditNetworkTest, NewOverridesNeedADefinition) {
  const int device = SaveDevice("edge").ID();
  const std::string owner = "device=" + std::to_string(device);
  StopDaemon();
  EXPECT_EQ("", Contains(Edit(owner, ""), "There are No Network Definitions to Override!"));
  const int acl = SaveList({}, ACLListACL, "an acl");
  NewNetwork("servers");
  std::string page = Edit(owner, "action=Save&globalnets=" + std::to_string(acl));
  EXPECT_EQ("", Contains(page, "Choose the network definition to override.")) << page;
  EXPECT_EQ("", Column("SELECT mLocal::text FROM device_overrides"));
}

// A stored list keeps its type: an ACL is refused, and a global definition
// opened with a device stays global.
TEST_F(EditNetworkTest, StoredListsKeepTheirType) {
  const int device = SaveDevice("edge").ID();
  const int acl = SaveList({}, ACLListACL, "an acl");
  const int global = NewNetwork("servers");
  StartStatusDaemon();
  std::string page = Edit(Id(acl), "netaction=insert&action=Save&mNetwork=10.0.0.0/8");
  EXPECT_EQ("", Contains(page, "is not a network definition")) << page;
  EXPECT_EQ("0", Query("SELECT mListType FROM lists WHERE id=" + std::to_string(acl)));

  const std::string query = Id(global) + "&device=" + std::to_string(device);
  Edit(query, "netaction=insert&action=Save&mNetwork=10.0.0.0/8");
  page = Edit(query, "action=Save&globalnets=" + std::to_string(global));
  EXPECT_EQ("", Contains(page, "url=vantrel?page=networkspage\"")) << page;
  EXPECT_EQ("1", Query("SELECT mListType FROM lists WHERE id=" + std::to_string(global)));
  EXPECT_EQ("", Column("SELECT mLocal::text FROM device_overrides"));
  EXPECT_EQ("10.0.0.0/8\n", Entries(global));
}

// A reader cannot delete an entry through its link.
TEST_F(EditNetworkTest, ReadersCannotDeleteEntries) {
  const int id = NewNetwork("lab");
  StartStatusDaemon();
  Add(id, "mNetwork=10.0.0.0/8");
  Edit(Id(id), "action=Save");
  StopStatusDaemon();
  Grant({"read acl"});
  std::string page = Edit(Id(id), "");
  page = Edit(Id(id), "netaction=deleteentry&entry=0&listversion=" + VersionOf(page));
  EXPECT_EQ("", Contains(page, "Administratively denied")) << page;
}

}  // namespace

namespace {

// host.example has the address 192.0.2.7 and no IPv6 address; slow.example
// is never answered; other names do not exist.
bool AnswerHosts(const std::string& name, unsigned int type, LoopbackDns::Reply& reply) {
  if (name == "slow.example") return false;
  if (name != "host.example") {
    reply.flags |= 3;  // no such name
  } else if (type == 1) {
    LoopbackDns::AddRecord(reply.records, 1, std::string("\xc0\0\x02\x07", 4));
    reply.count = 1;
  }
  return true;
}

// A host name is stored as the address it has at that moment; a name whose
// server does not answer within the configured wait is reported untranslated
// and the rest of the batch is added.
TEST_F(EditNetworkTest, HostNamesResolveOrTimeOut) {
  const int id = NewNetwork("hosts");
  StopDaemon();
  LoopbackDns resolver(AnswerHosts);
  // The resolver's own defaults: five seconds a try, two tries.
  _res.retrans = 5;
  _res.retry = 2;
  gConfig.SetConfigValue("NameLookupTimeout", 1);
  const auto start = std::chrono::steady_clock::now();
  std::string page = Add(id, "mNetwork=host.example,+slow.example,+nowhere.example,+10.0.0.1");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  gConfig.SetConfigValue("NameLookupTimeout", 2);
  EXPECT_EQ("", Contains(page, "Could not translate slow.example")) << page;
  EXPECT_EQ("", Contains(page, "Could not translate nowhere.example"));
  EXPECT_EQ("", Contains(page, "</a>192.0.2.7/32</td>"));
  EXPECT_EQ("", Contains(page, "</a>10.0.0.1/32</td>"));
  // One wait of a second for each family's query, never the resolver's
  // default of five seconds and a retry.
  EXPECT_LT(seconds, 5.0);
}

}  // namespace
