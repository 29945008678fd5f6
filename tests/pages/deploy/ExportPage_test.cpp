#include "pages/deploy/ExportPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acl/ACLListCSV.h"
#include "base/cpBuffer.h"
#include "base/cpStringArray.h"
#include "pages/deploy/DeployPages.h"
#include "records/AppList.h"
#include "records/ListLog.h"
#include "records/ListLookup.h"
#include "records/ListStorage.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/pages/common/PageRowsTest.h"
#include "tests/pages/deploy/DeployLogRows.h"
#include "tests/web/CapturedStdout.h"
#include "translate/ACLImport.h"
#include "tests/base/ResultAssert.h"

namespace {

class ExportPageTest : public DeployLogPages {
 protected:
  // A list whose first rule's source is the stored network object "inside"
  // of two networks, then a plain rule.
  void SetUp() override {
    DeployLogPages::SetUp();
    Grant({"read acl"});
    AppList inside;
    inside.SetListType(ACLListNetwork);
    inside.SetComment("inside");
    Add(inside, Net("10.1.0.0", 16));
    Add(inside, Net("10.2.0.0", 16));
    ASSERT_TRUE(Succeeded(SaveACL(inside, kEventListCreated, "")));
    AppList list;
    ASSERT_TRUE(Succeeded(list.SetName("edge-in")));
    ACLEntry referring = Rule(ACLPermit, 6, "0.0.0.0", 0, "10.9.9.9", 32, 443, 443);
    referring.mSourceIsNetwork = true;
    referring.mSourceNetworkID = static_cast<unsigned int>(inside.ID());
    Add(list, referring);
    Add(list, Rule(ACLDeny, 17, "192.168.1.1", 32, "10.9.9.9", 32, 53, 53));
    ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    mList = list.ID();
  }
  // The body of the download, after its header.
  static std::string Download(const std::string& page, const std::string& items, const std::string& file) {
    std::string answer = CapturingStdout([&] {
      Request([] { RunRowOf(DeployPageRows(), gCgiEnv.GetGetItem("page", "")); }, "page=" + page + items, "");
    });
    std::string header = "Content-Disposition: attachment; filename=" + file + "\n\n";
    size_t at = answer.find(header);
    EXPECT_NE(std::string::npos, at) << answer;
    return at == std::string::npos ? answer : answer.substr(at + header.size());
  }
  std::string Id() const { return "&aclid=" + std::to_string(mList); }
  int mList = 0;
};

TEST_F(ExportPageTest, XmlKeepsReferencesTheOtherFormatsReadBackUnrolled) {
  AppList stored;
  ASSERT_TRUE(Succeeded(stored.LoadNormal(mList)));

  // The CSV writer spells an object out as its member networks.
  std::string csv = Download("exportcsv", Id(), "exported.csv");
  AppList fromCsv;
  cpStringArray messages;
  EXPECT_TRUE(ConvertCSVToACL(fromCsv, messages, csv.c_str())) << csv;

  std::string xml = Download("exportxml", Id(), "exported.xml");
  EXPECT_NE(std::string::npos, xml.find("inside")) << xml;

  // One plain entry per member network in place of the reference.
  std::string text = Download("exportpage", Id() + "&bin=no", "exported.txt");
  size_t lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(3u, lines) << text;
  EXPECT_EQ(text.size(), text.rfind("\r\n") + 2) << text;
  EXPECT_NE(std::string::npos, text.find("10.1.0.0")) << text;
  EXPECT_NE(std::string::npos, text.find("10.2.0.0")) << text;
  EXPECT_EQ(std::string::npos, text.find("inside")) << text;

  std::string binary = Download("exportpage", Id(), "exported.acl");
  AppList fromBinary;
  ASSERT_GT(fromBinary.ReadFromBuffer(reinterpret_cast<const unsigned char*>(binary.data()),
                                      static_cast<unsigned int>(binary.size())),
            0u);
  std::vector<std::string> unrolled = Lines(fromBinary);
  ASSERT_EQ(3u, unrolled.size());
  EXPECT_NE(std::string::npos, unrolled[0].find("10.1.0.0")) << unrolled[0];
  EXPECT_NE(std::string::npos, unrolled[1].find("10.2.0.0")) << unrolled[1];
  EXPECT_EQ(Lines(stored)[1], unrolled[2]);
  EXPECT_EQ(unrolled, Lines(fromCsv)) << csv;
}

// The XML download is a document the import reads back as the stored list:
// its rules, and the object it refers to with that object's networks.
TEST_F(ExportPageTest, XmlImportsBackAsTheStoredList) {
  AppList stored;
  ASSERT_TRUE(Succeeded(stored.LoadNormal(mList)));
  LoadACLDependents(stored, nullptr);
  std::string xml = Download("exportxml", Id(), "exported.xml");
  cpBuffer text;
  ASSERT_TRUE(text.assign(xml.data(), static_cast<uint32_t>(xml.size())));
  ACLImport importer;
  ASSERT_TRUE(importer.Scan(text)) << xml;
  ASSERT_EQ(1u, importer.GetLists().size());
  EXPECT_STREQ("edge-in", importer.GetLists().Get(0));
  ACLList imported;
  std::string error;
  ASSERT_TRUE(importer.ImportList(imported, error, text, "edge-in", true, false, nullptr)) << error;
  EXPECT_EQ("", error);
  EXPECT_EQ(Lines(stored), Lines(imported)) << xml;
  // Still the reference, not the networks in its place.
  ASSERT_EQ(2u, Lines(imported).size());
  EXPECT_NE(std::string::npos, Lines(imported)[0].find("inside")) << Lines(imported)[0];
  ASSERT_EQ(1u, imported.Networks().size());
  const ACLList& inside = *static_cast<const ACLList*>(imported.Networks().Get(0));
  EXPECT_STREQ("inside", inside.GetComment());
  EXPECT_EQ((std::vector<std::string>{"10.1.0.0/16", "10.2.0.0/16"}), Lines(inside));
}

// A list still naming an object that can no longer be loaded (deleted, and
// the follow-up change that drops the references not yet made) is not what
// any download could show: each format would leave the rule out or name an
// object it does not hold. Nothing is downloaded; the page says why.
TEST_F(ExportPageTest, AListWhoseObjectCannotBeLoadedIsNotDownloaded) {
  int inside = -1;
  ASSERT_TRUE(Succeeded(LookupNetwork(inside, "inside")));
  AppList list;
  ASSERT_TRUE(Succeeded(list.LoadNormal(mList)));
  // The referring rule denies: a copy without it lets its traffic through.
  list.GetEntry(0)->mAccess = ACLDeny;
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListSettings, "")));
  ASSERT_TRUE(Succeeded(DeleteACL(inside, false)));
  for (const std::string& format : {std::string("exportcsv"), std::string("exportxml"),
                                    std::string("exportpage"), std::string("exportpage&bin=no")}) {
    SCOPED_TRACE(format);
    std::string answer = CapturingStdout([&] {
      Request([] { RunRowOf(DeployPageRows(), gCgiEnv.GetGetItem("page", "")); }, "page=" + format + Id(), "");
    });
    std::string page = Request([] { RunRowOf(DeployPageRows(), gCgiEnv.GetGetItem("page", "")); },
                               "page=" + format + Id(), "");
    EXPECT_EQ(std::string::npos, answer.find("filename=")) << answer;
    EXPECT_NE(std::string::npos, page.find("unable to load acl dependents for list " + std::to_string(mList)))
        << page;
  }
}

TEST_F(ExportPageTest, UnknownListsAndRights) {
  for (const std::string& items : {std::string(""), std::string("&aclid=999")}) {
    std::string page = Request([] { RunRowOf(DeployPageRows(), "exportcsv"); }, "page=exportcsv" + items, "");
    std::string id = items.empty() ? "-1" : "999";
    EXPECT_NE(std::string::npos, page.find("Cannot load list " + id + " ")) << page;
    EXPECT_EQ(std::string::npos, page.find("filename=")) << page;
  }
  Grant({"read device"});
  std::string denied = CapturingStdout([this] {
    Request([] { RunRowOf(DeployPageRows(), "exportpage"); }, "page=exportpage" + Id(), "");
  });
  EXPECT_EQ(std::string::npos, denied.find("filename=")) << denied;
  std::string page = Request([] { RunRowOf(DeployPageRows(), "exportpage"); }, "page=exportpage" + Id(), "");
  EXPECT_NE(std::string::npos, page.find("Administratively denied")) << page;
}

}  // namespace
