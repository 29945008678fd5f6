#include "import/Importer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acl/AclXml.h"
#include "base/cpBuffer.h"
#include "records/AppList.h"
#include "records/ListStorage.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/records/RecordsDatabase.h"
#include "tests/base/ResultAssert.h"

namespace {

// Two lists; the first refers to a network object of three members and has
// a line the reader leaves out (with a message).
const char kImportedConfig[] =
    "hostname edge\n"
    "!\n"
    "object-group network servers\n"
    " network-object host 10.9.9.1\n"
    " network-object 10.9.8.0 255.255.255.0\n"
    " network-object host 10.9.9.3\n"
    "!\n"
    "access-list edge-in extended permit tcp any object-group servers eq 443\n"
    "access-list edge-in extended permit bogus any any\n"
    "access-list edge-in extended deny ip any any\n"
    "access-list mgmt extended permit tcp 192.0.2.0 255.255.255.0 any eq 22\n"
    "!\n";

const std::vector<std::string> kEdgeIn = {
    "Permit tcp Any to 10.9.9.1/32 port 443(https)", "Permit tcp Any to 10.9.8.0/24 port 443(https)",
    "Permit tcp Any to 10.9.9.3/32 port 443(https)", "Deny ip Any to Any"};
const char kExisting[] = "Permit tcp 198.51.100.0/24 to Any port 25(smtp)";

class ImporterTest : public RecordsDatabase {
 protected:
  void SetUp() override {
    RecordsDatabase::SetUp();
    mText = std::string(kImportedConfig);
    ASSERT_TRUE(mImporter.Scan(mText));
  }

  // A stored list holding the one rule kExisting; answers its id.
  static int StoreExisting(const char* name) {
    AppList list;
    list.SetComment(name);
    Add(list, Rule(ACLPermit, 6, "198.51.100.0", 24, "0.0.0.0", 0, 25, 25));
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    return list.ID();
  }
  static std::vector<std::string> Stored(int id) {
    AppList list;
    EXPECT_TRUE(Succeeded(list.LoadNormal(id))) << id;
    return Lines(list);
  }
  static int ImportRows(int id) {
    return std::stoi(Query("SELECT count(*) FROM list_log WHERE mEvent=6 AND mList=" + std::to_string(id)));
  }
  static std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  }

  cpBuffer mText;
  Importer mImporter;
};

// A new list takes the whole of the chosen list, objects expanded into plain
// rules, under the new name, with one import row; the reader's message on the
// left-out line is kept.
TEST_F(ImporterTest, NewListGetsTheImportedRulesWithObjectsExpanded) {
  ASSERT_TRUE(Succeeded(mImporter.ImportSingleAccessList(/*replace=*/true, 0, "edge-in", mText, /*tracking=*/true, "from edge")));
  std::string id = Query("SELECT id FROM lists WHERE mName='from edge'");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(kEdgeIn, Stored(std::stoi(id)));
  EXPECT_EQ(1, ImportRows(std::stoi(id)));
  EXPECT_NE(std::string::npos, mImporter.Mesg().find("Invalid protocol")) << mImporter.Mesg();
  EXPECT_EQ(mImporter.Mesg(), mImporter.LastParseMessage());
}

TEST_F(ImporterTest, ReplaceOrAppendByTheFlags) {
  const std::vector<std::string> existing = {kExisting};
  const std::vector<std::string> mgmt = {"Permit tcp 192.0.2.0/24 to Any port 22(ssh)"};
  struct Case {
    const char* what;
    bool replace, tracking;
    const char* remote;
    bool replaceFirst;  // the list holds the imported rules already
    std::vector<std::string> after;
    int addedRows;  // import history rows the call adds; -1: the store decides
  } cases[] = {
      {"append", false, false, "mgmt", false, Joined(existing, mgmt), 1},
      {"append while tracking never compares", false, true, "mgmt", false, Joined(existing, mgmt), 1},
      {"replace", true, false, "mgmt", false, mgmt, 1},
      {"replace while tracking a change", true, true, "mgmt", false, mgmt, 1},
      // Saved again; the history row depends on whether the rules' stamps moved.
      {"replace an equal list", true, false, "mgmt", true, mgmt, -1},
      {"tracking an equal list does not save", true, true, "mgmt", true, mgmt, 0},
  };
  for (const Case& c : cases) {
    int id = StoreExisting(c.what);
    if (c.replaceFirst) {
      ASSERT_TRUE(Succeeded(mImporter.ImportSingleAccessList(true, id, c.remote, mText, false, "")));
    }
    int before = ImportRows(id);
    EXPECT_TRUE(Succeeded(mImporter.ImportSingleAccessList(c.replace, id, c.remote, mText, c.tracking, "ignored"))) << c.what;
    EXPECT_EQ(c.after, Stored(id)) << c.what;
    if (c.addedRows >= 0) {
      EXPECT_EQ(before + c.addedRows, ImportRows(id)) << c.what;
    }
    EXPECT_EQ(c.what, Query("SELECT mName FROM lists WHERE id=" + std::to_string(id))) << "name kept";
  }
  EXPECT_EQ("0", Query("SELECT count(*) FROM lists WHERE mName='ignored'"));
}

// Without tracking nothing stored changes when the parse fails, the name is
// not in the text, or the target cannot be loaded; the import message stays
// as it was while the reason is still available.
TEST_F(ImporterTest, FailuresWithoutTrackingStoreNothing) {
  int id = StoreExisting("kept");
  Importer unscanned;
  Result unparsed = unscanned.ImportSingleAccessList(true, id, "edge-in", mText, false, "");
  EXPECT_EQ(Result::Code::kRefused, unparsed.GetCode());
  EXPECT_EQ("Cannot interpret list format", unparsed.Message());
  EXPECT_EQ("", unscanned.Mesg());
  EXPECT_EQ("Cannot interpret list format", unscanned.LastParseMessage());

  EXPECT_FALSE(Succeeded(mImporter.ImportSingleAccessList(true, id, "edge-ni", mText, false, "")));
  EXPECT_EQ("Access list \"edge-ni\" was not found in the text. It holds these access-lists: edge-in, mgmt",
            mImporter.LastParseMessage());
  EXPECT_FALSE(Succeeded(mImporter.ImportSingleAccessList(true, 0, "", mText, false, "new")));
  EXPECT_EQ("", mImporter.Mesg());

  for (bool replace : {false, true}) {
    Result missing = mImporter.ImportSingleAccessList(replace, id + 1000, "mgmt", mText, false, "");
    EXPECT_FALSE(missing.IsOk()) << replace;
    EXPECT_NE(std::string::npos, missing.Message().find(std::to_string(id + 1000))) << "the load's reason: " << missing.Message();
    EXPECT_EQ("", mImporter.Mesg());
  }
  EXPECT_EQ(std::vector<std::string>{kExisting}, Stored(id));
  EXPECT_EQ(0, ImportRows(id));
  EXPECT_EQ("1", Query("SELECT count(*) FROM lists"));
}

// For the change tracker a list the reader refuses (an unreadable deny) or a
// text it cannot interpret leaves the stored list as it was, with the reason
// at hand; a list removed from a configuration that still holds others
// empties the stored copy with an import row.
TEST_F(ImporterTest, TrackingStoresOnlyWhatWasRead) {
  std::string refusing = std::string(kImportedConfig) + "access-list broken extended permit tcp any any eq 80\n" +
                         "access-list broken extended deny bogus any any\n";
  struct Case {
    const char* what;
    bool scanned;
    std::string text;
    const char* remote;
    bool result;
    std::vector<std::string> after;
    int addedRows;
    const char* reason;  // part of LastParseMessage
  } cases[] = {
      {"never scanned", false, kImportedConfig, "edge-in", false, {kExisting}, 0, "Cannot interpret list format"},
      {"deny refused", true, refusing, "broken", false, {kExisting}, 0, "bogus"},
      {"removed on the device", true, kImportedConfig, "gone", true, {}, 1, ""},
  };
  for (const Case& c : cases) {
    int id = StoreExisting(c.what);
    cpBuffer text;
    text = c.text;
    Importer importer;
    if (c.scanned) { ASSERT_TRUE(importer.Scan(text)) << c.what; }
    EXPECT_EQ(c.result, importer.ImportSingleAccessList(true, id, c.remote, text, /*tracking=*/true, "").IsOk()) << c.what;
    EXPECT_EQ(c.after, Stored(id)) << c.what;
    EXPECT_EQ(c.addedRows, ImportRows(id)) << c.what;
    EXPECT_NE(std::string::npos, importer.LastParseMessage().find(c.reason)) << c.what << ": "
                                                                              << importer.LastParseMessage();
    if (!c.result) { EXPECT_EQ("", importer.Mesg()) << c.what; }
  }
}

// A list file names sub-lists by id. Imported into a stored list, an include
// that comes back to that list (at once or through the lists it includes)
// is refused as the list editor and the web service refuse it, and nothing
// is stored; an include that closes no cycle is taken.
TEST_F(ImporterTest, IncludeThatComesBackToTheListIsRefused) {
  AppList plain;
  plain.SetComment("plain");
  Add(plain, Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0));
  ASSERT_TRUE(Succeeded(SaveACL(plain, kEventListCreated, "")));
  struct Case {
    const char* what;
    bool replace;
    bool xml;  // else the binary store
    bool throughAnother;
    bool refused;
  } const cases[] = {
      {"xml import of an include of itself", false, true, false, true},
      {"store importover of an include of itself", true, false, false, true},
      {"xml importover of a list that includes it", true, true, true, true},
      {"store import of a list that includes it", false, false, true, true},
      {"xml import of a list that includes nothing", false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int id = StoreExisting(c.what);
    int included = id;
    if (c.throughAnother) {
      AppList outer;
      outer.SetComment(std::string("outer of ") + c.what);
      Add(outer, SublistRef(static_cast<unsigned int>(id)));
      ASSERT_TRUE(Succeeded(SaveACL(outer, kEventListCreated, "")));
      included = outer.ID();
    }
    if (!c.refused) included = plain.ID();
    ACLList file;
    file.SetComment("from file");
    Add(file, SublistRef(static_cast<unsigned int>(included)));
    Add(file, Rule(ACLPermit, 6, "192.0.2.0", 24, "0.0.0.0", 0, 22, 22));
    cpBuffer text;
    if (c.xml) {
      std::string xml;
      ASSERT_TRUE(AclXml().Write(xml, file, -1, 0));
      text = xml;
    } else {
      ASSERT_TRUE(file.WriteToBufferV7(text, /*expanded=*/true));
    }
    Importer importer;
    ASSERT_TRUE(importer.Scan(text));
    Result imported =
        importer.ImportSingleAccessList(c.replace, id, c.xml ? "from file" : "", text, /*tracking=*/false, "");
    if (!c.refused) {
      EXPECT_TRUE(Succeeded(imported));
      EXPECT_EQ(1, ImportRows(id));
      continue;
    }
    EXPECT_EQ(Result::Code::kRefused, imported.GetCode()) << imported.Message();
    EXPECT_NE(std::string::npos, imported.Message().find("includes itself")) << imported.Message();
    EXPECT_EQ(std::vector<std::string>{kExisting}, Stored(id));
    EXPECT_EQ(0, ImportRows(id));
  }
}

TEST_F(ImporterTest, MessagesOfSeveralCallsAreJoined) {
  ASSERT_TRUE(Succeeded(mImporter.ImportSingleAccessList(false, 0, "edge-in", mText, false, "one")));
  std::string first = mImporter.Mesg();
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(Succeeded(mImporter.ImportSingleAccessList(false, 0, "edge-in", mText, false, "two")));
  EXPECT_EQ(first + first, mImporter.Mesg());
}

// An ASA prints its banners one line each, without a delimiter. The tracker
// reading a device whose lists are as stored finds nothing changed: no import
// row, and the deny the device holds stays in the stored copy.
TEST_F(ImporterTest, TrackingAnAsaWithABannerKeepsTheListAsTheDeviceHoldsIt) {
  const std::string withoutBanner =
      "ASA Version 9.8(1)\nhostname fw\n"
      "access-list web extended deny ip host 192.0.2.9 any\n"
      "access-list web remark Allow https\n"
      "access-list web extended permit tcp any host 10.1.1.1 eq 443\n";
  cpBuffer first;
  first = withoutBanner;
  Importer initial;
  ASSERT_TRUE(initial.Scan(first));
  ASSERT_TRUE(Succeeded(initial.ImportSingleAccessList(true, 0, "web", first, /*tracking=*/true, "web copy")));
  const int id = std::stoi(Query("SELECT id FROM lists WHERE mName='web copy'"));
  const std::vector<std::string> stored = Stored(id);
  ASSERT_EQ(3u, stored.size());  // the deny, the remark, the permit

  cpBuffer device;
  device = std::string(withoutBanner).insert(withoutBanner.find("access-list"), "banner motd Authorized access only\n");
  Importer tracker;
  ASSERT_TRUE(tracker.Scan(device));
  EXPECT_TRUE(Succeeded(tracker.ImportSingleAccessList(true, id, "web", device, /*tracking=*/true, "")));
  EXPECT_EQ(stored, Stored(id));
  EXPECT_EQ(1, ImportRows(id));
}

}  // namespace
