#include "pages/import/NetImporterPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acl/ACLEntry.h"
#include "base/cpBuffer.h"
#include "import/NetImporter.h"
#include "records/AppList.h"
#include "tests/pages/import/ImportPagesTest.h"

namespace {

const char kExamples[] = "1.2.3.0/24, One Network, include\n1.2.3.4/32, "
                         "Another Network, exclude\n1.1.1.1/32, A Host\n";

class NetImporterPageTest : public ImportPageRequests {
protected:
  void SetUp() override {
    ImportPageRequests::SetUp();
    Grant({"write acl"});
  }
  // The page for a multipart post of the name and, unless null, the file.
  static std::string Upload(const std::string &name, const char *file,
                            const std::string &action = "Import") {
    std::vector<FormPart> parts = {{"import_name", name}};
    if (file != nullptr)
      parts.push_back({"importfile", file, "nets.csv"});
    parts.push_back({"action", action});
    return Open("netimporter", "", Multipart(parts));
  }
  // The stored lists of that name as id|type, by type.
  static std::string ListsNamed(const std::string &name) {
    return Query("SELECT coalesce(string_agg(id||'|'||mListType, ';' ORDER BY "
                 "mListType), '') FROM lists WHERE mName='" +
                 name + "' AND deleted='0'");
  }
  // The entries of the stored list: access type and notes, one a line.
  static std::string Entries(const std::string &id) {
    AppList list;
    if (!list.LoadSimple(std::stoi(id), false).IsOk())
      return "cannot load";
    std::string text;
    for (ACLEntry *entry = list.GetList(); entry != nullptr;
         entry = entry->Next())
      text += std::to_string(entry->Access()) + " " + entry->Notes() + "\n";
    return text;
  }
  static const char *EmptyNameField() {
    return "<input name='import_name' id='import_name' size='30' type='text' "
           "value=''/>";
  }
};

// A new name makes a network list; the same name again replaces its entries
// (not merged) under the same id, whatever line ends the file uses.
TEST_F(NetImporterPageTest, ImportCreatesThenReplaces) {
  std::string page = Upload("edge nets", kExamples);
  std::string id = Query("SELECT id FROM lists WHERE mName='edge nets'");
  EXPECT_EQ(
      "",
      Missing(
          page,
          {"Import Successful",
           "<h3 id='heading'>The following network was created:</h3>",
           "page=editnetwork&#38;aclid=" + id + "' title='' >edge nets</a>",
           "<h1 id='heading'>Would you like to import another network?</h1>",
           EmptyNameField(), "src=\"../script/netimporter.js\""}))
      << page;
  EXPECT_EQ(id + "|1", ListsNamed("edge nets"));
  EXPECT_EQ("0 One Network\n3 Another Network\n0 A Host\n", Entries(id));
  EXPECT_EQ("6", Query("SELECT max(mEvent) FROM list_log WHERE mList=" + id))
      << "the save is an Import event";

  for (const char *file :
       {"10.0.0.0/8,Ten,EXCLUDE\r\r\n10.1.0.0/16,Sub\r\r\n",
        "10.0.0.0/8,Ten,Exclude\r10.1.0.0/16,Sub\r",
        "10.0.0.0/8,Ten,exclude\r\n10.1.0.0/16,Sub,other\r\n"}) {
    page = Upload("edge nets", file);
    EXPECT_EQ(
        "",
        Missing(
            page,
            {"<h3 id='heading'>The following network was modified:</h3>",
             "page=editnetwork&#38;aclid=" + id + "' title='' >edge nets</a>"}))
        << page;
    EXPECT_EQ(id + "|1", ListsNamed("edge nets"));
    EXPECT_EQ("3 Ten\n0 Sub\n", Entries(id)) << file;
  }
}

// Only a stored network list is replaced: a list of another type bearing
// the name keeps its entries and type, and the file becomes a new network.
TEST_F(NetImporterPageTest, ListOfAnotherTypeIsNotTakenOver) {
  Query(
      "INSERT INTO lists (id, mName, mListType) VALUES (900400, 'shared', 0)");
  std::string page = Upload("shared", kExamples);
  std::string id =
      Query("SELECT id FROM lists WHERE mName='shared' AND id <> 900400");
  EXPECT_NE(std::string::npos, page.find("The following network was created:"))
      << page;
  EXPECT_EQ("900400|0;" + id + "|1", ListsNamed("shared"));
}

// Rows whose address does not read are left out; the first ten are named,
// each later one adds a line, and the page shows them beside the success.
TEST_F(NetImporterPageTest, UnreadableRowsAreReportedBesideTheImport) {
  std::string file = "10.9.9.0/24,good\n";
  for (int row = 0; row < 11; ++row)
    file += "bad<" + std::to_string(row) + ">,x\n";
  NetImporter importer;
  int id = -1;
  cpBuffer text;
  ASSERT_TRUE(text.append(file.data(), static_cast<uint32_t>(file.size())));
  ASSERT_TRUE(importer.ImportNetwork(id, "eleven bad", text));
  EXPECT_EQ("0 good\n", Entries(std::to_string(id)));
  std::string expected = "\n";
  for (int row = 0; row < 10; ++row)
    expected += "Could not translate bad<" + std::to_string(row) + ">\n";
  EXPECT_EQ(expected + "More errors... only listing first 10", importer.Mesg());
  EXPECT_EQ("eleven bad", importer.Created());
  EXPECT_EQ("", importer.Modified() + importer.Failed());

  std::string page = Upload("eleven bad", file.c_str());
  EXPECT_EQ("", Missing(page, {"The following network was modified:",
                               "Could not translate bad&#60;3&#62;",
                               "More errors... only listing first 10"}))
      << page;
}

// Refusals and failures keep the typed name in the form and store nothing.
TEST_F(NetImporterPageTest, RefusalsKeepTheFormAndStoreNothing) {
  const struct {
    std::string name;
    const char *file;
    std::vector<std::string> shown;
    std::string field;
  } cases[] = {
      {"",
       kExamples,
       {"You must specify a name for the imported network."},
       EmptyNameField()},
      {"",
       nullptr,
       {"You must specify a name for the imported network."},
       EmptyNameField()},
      {"kept", nullptr, {"Error loading list data"}, "value='kept'"},
      {"kept", "", {"File empty"}, "value='kept'"},
      {"<b>'n'",
       "nonsense,one\n\n,only a description\n",
       {"Error importing network", "No Network Definitions Found",
        "<h3 id='heading'>The following network failed to "
        "import:</h3>\n&#60;b&#62;&#39;n&#39;",
        "Would you like to import another network?"},
       "value='&#60;b&#62;&#39;n&#39;'"},
  };
  for (const auto &c : cases) {
    std::string page = Upload(c.name, c.file);
    EXPECT_EQ("", Missing(page, c.shown)) << page;
    EXPECT_NE(std::string::npos, page.find(c.field)) << page;
    EXPECT_EQ(std::string::npos, page.find("Import Successful")) << page;
    EXPECT_EQ(std::string::npos, page.find("<b>")) << page;
  }
  EXPECT_EQ("0", Query("SELECT count(*) FROM lists"));
  // The name check comes first: nothing else is said.
  EXPECT_EQ(std::string::npos,
            Upload("", nullptr).find("Error loading list data"));
}

// A name longer than a list name holds is refused, not stored cut: the cut
// name would never be found again, and each new import of the file would
// make one more list.
TEST_F(NetImporterPageTest, NamesThatDoNotFitAreRefused) {
  const std::string tooLong(128, 'n');
  for (int run = 0; run < 2; ++run) {
    std::string page = Upload(tooLong, kExamples);
    EXPECT_EQ("", Missing(page, {"Error importing network", "List name is longer than 127 characters",
                                 "The following network failed to import:"}))
        << page;
    EXPECT_EQ(std::string::npos, page.find("Import Successful")) << page;
  }
  EXPECT_EQ("0", Query("SELECT count(*) FROM lists"));
}

// A row excluding addresses that cannot be read would leave the network
// wider than the file says: the file is refused with the row named, and
// the stored network keeps its entries.
TEST_F(NetImporterPageTest, AnUnreadableExclusionRefusesTheFile) {
  Upload("edge nets", kExamples);
  const std::string id = Query("SELECT id FROM lists WHERE mName='edge nets'");
  const std::string before = Entries(id);
  std::string page = Upload("edge nets", "10.0.0.0/8,Ten\n10.1.0.0/1x,Sub,exclude\n10.2.0.0/16,Two\n");
  EXPECT_EQ("", Missing(page, {"Error importing network", "10.1.0.0/1x",
                               "The following network failed to import:"}))
      << page;
  EXPECT_EQ(std::string::npos, page.find("Import Successful")) << page;
  EXPECT_EQ(before, Entries(id));
  EXPECT_EQ("1", Query("SELECT count(*) FROM list_log WHERE mList=" + id));
}

// Without "Import" (compared exactly) the page only shows the form; without
// the write right on lists it shows the refusal and no form.
TEST_F(NetImporterPageTest, FormAloneAndRefusal) {
  const struct {
    std::string page;
    std::string field;
  } cases[] = {{Open("netimporter", "", ""), EmptyNameField()},
               {Upload("x", kExamples, "import"),
                "id='import_name' size='30' type='text' value='x'/>"}};
  for (const auto &[page, field] : cases) {
    EXPECT_EQ(
        "",
        Missing(
            page,
            {"<h1>Network Import Page",
             "name='importform' method='post' "
             "enctype='multipart/form-data' action='vantrel?page=netimporter'",
             field, "<input type='file' id='import_file' name='importfile'",
             "id='import_submit'",
             "&lt;network&gt;,[description],[include|exclude]",
             "1.1.1.1/32, A Host"}))
        << page;
    EXPECT_EQ(std::string::npos, page.find("Import Successful"));
  }
  EXPECT_EQ("0", Query("SELECT count(*) FROM lists"));

  Grant({"read acl"});
  std::string page = Upload("x", kExamples);
  EXPECT_EQ("", Missing(page, {"Administratively denied"})) << page;
  EXPECT_EQ(std::string::npos, page.find("<h1>Network Import Page")) << "refused before the page runs";
  EXPECT_EQ(std::string::npos, page.find("importform"));
  EXPECT_EQ("0", Query("SELECT count(*) FROM lists"));
}

} // namespace
