// The three steps of the import wizard on the system's tables.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "acl/ACLEntry.h"
#include "acl/AclXml.h"
#include "base/InstallPaths.h"
#include "base/cpConfig.h"
#include "pages/import/ImportWizard.h"
#include "base/cpBuffer.h"
#include "base/cpNumberArray.h"
#include "records/AppList.h"
#include "records/Interface.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "tests/pages/import/ImportPagesTest.h"
#include "web/FormFields.h"
#include "tests/base/ResultAssert.h"

namespace {

// Two access lists, one using the network object group.
const char kRouterConfig[] =
    "hostname r1\n"
    "object-group network web-servers\n"
    " network-object host 10.0.0.5\n"
    " network-object 10.0.1.0 255.255.255.0\n"
    "ip access-list extended inbound\n"
    " permit tcp any object-group web-servers eq 80\n"
    " deny ip any any\n"
    "ip access-list extended outbound\n"
    " permit ip 10.0.0.0 0.255.255.255 any\n"
    "end\n";

class ImporterPagesTest : public ImportPageRequests {
 protected:
  void SetUp() override {
    ImportPageRequests::SetUp();
    Grant({"write acl", "read device"});
    mkdir(TempDir().c_str(), 0700);
    RemoveImportFile();
  }
  static std::string Step1(const std::string& query) { return Open("importerpage1", query, ""); }
  // Step 2 with the file uploaded under that name and the other fields.
  static std::string Step2(const std::string& query, const std::string& file, const char* fileName = "r1.cfg",
                           std::vector<FormPart> fields = {}) {
    fields.push_back({"importfile", file, fileName});
    fields.push_back({"action", "Import"});
    return Open("importerpage2", query, Multipart(fields));
  }
  static std::string Step3(const std::string& query, const std::string& fields) {
    return Open("importerpage3", query, Posted(fields));
  }
  static bool ImportFileExists() { return access(ImportTempFileName().c_str(), F_OK) == 0; }
  static std::string IdOf(const std::string& name, int type) {
    return Query("SELECT coalesce(max(id)::text, 'none') FROM lists WHERE deleted='0' AND mName='" + name +
                 "' AND mListType=" + std::to_string(type));
  }
  static std::string Row(const char* kind, const char* page, const std::string& id, const std::string& name,
                         const char* result) {
    return std::string("<tr><td>") + kind + ": <a href='vantrel?page=" + page + "&#38;aclid=" + id + "' title='' >" +
           name + "</a> " + result + " </td></tr>";
  }
  static int Count(const std::string& page, const std::string& text) {
    int count = 0;
    for (size_t at = page.find(text); at != std::string::npos; at = page.find(text, at + 1)) ++count;
    return count;
  }
  // The hidden fields of a form, posted as a browser would send them.
  static std::string HiddenFields(const std::string& form) {
    static const std::string kStart = "<input type='hidden' name='";
    std::string fields;
    for (size_t at = form.find(kStart); at != std::string::npos; at = form.find(kStart, at + 1)) {
      const size_t name = at + kStart.size();
      const size_t nameEnd = form.find('\'', name);
      const size_t value = form.find("value='", nameEnd) + 7;
      const size_t valueEnd = form.find('\'', value);
      fields += "&" + form.substr(name, nameEnd - name) + "=" + FormEncoded(form.substr(value, valueEnd - value));
    }
    return fields;
  }
  static std::string FormEncoded(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text) {
      if (isalnum(c) || c == '.' || c == '-' || c == '_') {
        encoded += static_cast<char>(c);
      } else {
        encoded += '%';
        encoded += kHex[c >> 4];
        encoded += kHex[c & 15];
      }
    }
    return encoded;
  }
  // A stored list, empty, as the pages save one; answers its id.
  static std::string StoreList(const std::string& name, int type) {
    AppList list;
    list.SetComment(name);
    list.SetListType(type);
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventImport, "")));
    return std::to_string(list.ID());
  }
};

// An upload without a target: both lists and the group are offered (the
// group ticked, as the one of its kind), imported with links, the list
// pointing at the stored group and noting the file; the text is then gone.
TEST_F(ImporterPagesTest, UploadOfferedImportedAndTheFileGone) {
  std::string offer = Step2("", kRouterConfig);
  EXPECT_EQ("", Missing(offer, {"<h1>ACL Import",
                                "action='vantrel?page=importerpage3' enctype='multipart/form-data'",
                                "<tr><th colspan='2'>The Following ACLs Are Available</th></tr>",
                                "name='ACL0' id='ACL0'   />inbound</label>",
                                "name='ACL1' id='ACL1'   />outbound</label>",
                                "<input name='tACL1' size='40' type='text' value='outbound'/>",
                                "<tr><th colspan='2'>The Following Networks Are Available</th></tr>",
                                "name='Network0' id='Network0'  checked='checked'  />web-servers</label>",
                                "<div id='importhidden'>",
                                "name='unroll_group' value='0'  checked='checked'",
                                "<input type='hidden' name='aclid' value='-1'/>",
                                "<input type='hidden' name='importfile.filename' value='r1.cfg'/>"}))
      << offer;
  EXPECT_EQ(std::string::npos, offer.find("Overwrite")) << "nothing stored yet";
  struct stat info {};
  ASSERT_EQ(0, stat(ImportTempFileName().c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777u);

  std::string done = Step3("", "ACL0=on&ACL1=on&Network0=on&unroll_group=0&importfile.filename=c%3A%5Cconf%5Cr1.cfg");
  std::string network = IdOf("web-servers", 1);
  std::string inbound = IdOf("inbound", 0);
  std::string outbound = IdOf("outbound", 0);
  EXPECT_EQ("", Missing(done, {Row("Network", "editnetwork", network, "web-servers", "Success") +
                                   Row("ACL", "editacl", inbound, "inbound", "Success"),
                               Row("ACL", "editacl", outbound, "outbound", "Success"),
                               Row("Network", "editnetwork", network, "web-servers", "Has Not Changed, Will Not Import"),
                               "action='vantrel?page=importerpage1' enctype='multipart/form-data'",
                               "value='Import Another'"}))
      << done;
  EXPECT_FALSE(ImportFileExists());
  EXPECT_EQ("1", Query("SELECT count(*) FROM lists WHERE mListType=1"));

  AppList list;
  ASSERT_TRUE(Succeeded(list.LoadNormal(std::stoi(inbound))));
  ASSERT_NE(nullptr, list.GetList());
  EXPECT_TRUE(list.GetList()->CommentOnly());
  EXPECT_STREQ("Imported From: c:\\conf\\r1.cfg", list.GetList()->Notes());
  EXPECT_EQ("r1.cfg", list.ImportFilename());
  cpNumberArray uses;
  list.CalcDirectDeps(uses);
  ASSERT_EQ(1u, uses.size());
  EXPECT_EQ(network, std::to_string(uses.Get(0))) << "the list refers to the stored group";
  EXPECT_EQ("6", Query("SELECT max(mEvent) FROM list_log WHERE mList=" + inbound));

  std::string again = Step3("", "ACL0=on&unroll_group=0");
  EXPECT_NE(std::string::npos, again.find("Error reading temp file")) << again;
  EXPECT_EQ(std::string::npos, again.find("<tr><td>ACL: ")) << again;
}

// A stored network of the found name is offered for Overwrite (checked) or
// Create New; a stored list of another type of that name is not.
TEST_F(ImporterPagesTest, OverwriteOrCreateNewForAStoredNetwork) {
  const struct {
    const char* name;
    int storedType;
    const char* fields;
    bool offered;
    const char* storedAs;  // the name of the network list the import makes or replaces
    bool sameId;
  } cases[] = {
      {"overwrite", 1, "Network0=on&cNetwork0=0", true, "web-servers", true},
      {"create new", 1, "Network0=on&cNetwork0=1&tNetwork0=dmz+%3Cweb%3E", true, "dmz <web>", false},
      {"choice absent", 1, "Network0=on&tNetwork0=fresh", true, "fresh", false},
      {"an ACL of the name", 0, "Network0=on&cNetwork0=0", false, "web-servers", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Query("TRUNCATE lists CASCADE");
    const std::string stored = StoreList("web-servers", c.storedType);
    std::string offer = Step2("", kRouterConfig);
    EXPECT_EQ(c.offered ? 1 : 0, Count(offer, "name='cNetwork0' value='0'  checked='checked'  />Overwrite")) << offer;
    EXPECT_EQ(c.offered ? 1 : 0, Count(offer, "name='cNetwork0' value='1'   />Create New")) << offer;
    std::string done = Step3("", std::string(c.fields) + "&unroll_group=0");
    std::string id = IdOf(c.storedAs, 1);
    EXPECT_EQ(c.sameId, id == stored) << id;
    EXPECT_NE(std::string::npos, done.find(Row("Network", "editnetwork", id, HtmlText(c.storedAs), "Success")))
        << done;
    EXPECT_EQ(std::to_string(c.storedType), Query("SELECT mListType FROM lists WHERE id=" + stored));
  }
}

// Service groups go the way of networks: made, then found unchanged when
// overwritten with the same ports.
TEST_F(ImporterPagesTest, ServiceGroupsAreImported) {
  const char kServices[] = "object-group service web-svc tcp\n port-object eq 80\n port-object eq 443\n";
  std::string offer = Step2("", kServices);
  EXPECT_EQ("", Missing(offer, {"<tr><th colspan='2'>The Following Services Are Available</th></tr>",
                                "name='Service0' id='Service0'  checked='checked'  />web-svc</label>"}))
      << offer;
  EXPECT_EQ(std::string::npos, offer.find("The Following ACLs")) << offer;
  std::string done = Step3("", "Service0=on&tService0=web-svc&unroll_group=0");
  const std::string id = IdOf("web-svc", 2);
  EXPECT_NE(std::string::npos, done.find(Row("Service", "editservice", id, "web-svc", "Success"))) << done;

  offer = Step2("", kServices);
  EXPECT_NE(std::string::npos, offer.find("name='cService0' value='0'  checked='checked'  />Overwrite")) << offer;
  done = Step3("", "Service0=on&cService0=0&tService0=web-svc&unroll_group=0");
  EXPECT_NE(std::string::npos,
            done.find(Row("Service", "editservice", id, "web-svc", "Has Not Changed, Will Not Import")))
      << done;
  EXPECT_EQ("1", Query("SELECT count(*) FROM lists"));
}

// A single choice goes into the target list under its own name and type;
// the same text again leaves it alone; without a target nothing is imported
// and the file is gone all the same.
TEST_F(ImporterPagesTest, SingleChoiceIntoTheTargetList) {
  const std::string edge = StoreList("edge-in", 0);
  const std::string query = "&aclid=" + edge;
  std::string offer = Step2(query, kRouterConfig);
  EXPECT_EQ("", Missing(offer, {"Import ACL into : edge-in", "<input type='radio' name='acl' value='0'  checked='checked'",
                                "<input type='radio' name='acl' value='1'", "<input type='hidden' name='aclid' value='" + edge + "'/>",
                                "action='vantrel?page=importerpage3&#38;aclid=" + edge + "'"}))
      << offer;
  EXPECT_EQ(std::string::npos, offer.find("tACL0")) << offer;

  std::string done = Step3(query, "acl=1&unroll_group=1&importfile.filename=r1.cfg");
  EXPECT_NE(std::string::npos, done.find(Row("ACL", "editacl", edge, "edge-in", "Success"))) << done;
  EXPECT_EQ("edge-in|0", Query("SELECT mName||'|'||mListType FROM lists WHERE id=" + edge));
  EXPECT_STREQ("0", gUserSettings.GetConfigValue("UseObjectGroups", "unset"));

  Step2(query, kRouterConfig);
  done = Step3(query, "acl=1&unroll_group=1&importfile.filename=r1.cfg");
  EXPECT_NE(std::string::npos,
            done.find(Row("ACL", "editacl", edge, "edge-in", "Has Not Changed, Will Not Import")))
      << done;
  EXPECT_EQ("2", Query("SELECT count(*) FROM list_log WHERE mList=" + edge)) << "made and imported once";

  Step2("", kRouterConfig);
  done = Step3("", "acl=0&unroll_group=0");
  EXPECT_EQ("", Missing(done, {"<h1>ACL Import", "Output List Not Specified"})) << done;
  EXPECT_EQ(std::string::npos, done.find("Import Another")) << done;
  EXPECT_FALSE(ImportFileExists());
}

// A list file names sub-lists by id: a list whose include comes back to
// the stored list it would replace is reported failed, as an edit making
// that include is refused, and the stored list keeps its history.
TEST_F(ImporterPagesTest, ListIncludingTheTargetIsNotImported) {
  const std::string edge = StoreList("edge-in", 0);
  const std::string query = "&aclid=" + edge;
  ACLList file;
  file.SetComment("edge-in");
  ACLEntry include;
  include.mHasSublist = true;
  include.mSublistID = static_cast<unsigned int>(std::stoi(edge));
  file.Push(new ACLEntry(&include));
  std::string xml;
  ASSERT_TRUE(AclXml().Write(xml, file, -1, 0));
  Step2(query, xml, "edge.xml");
  std::string done = Step3(query, "acl=0&unroll_group=1&importfile.filename=edge.xml");
  EXPECT_NE(std::string::npos, done.find("includes itself")) << done;
  EXPECT_EQ(std::string::npos, done.find(" Success ")) << done;
  EXPECT_EQ("1", Query("SELECT count(*) FROM list_log WHERE mList=" + edge)) << "made only";
}

// What the conversion said comes with each row: a list refused for denies
// it cannot read is offered and then reported failed with those lines; a
// list imported with lines left out shows them line by line; a name longer
// than a list's name holds is cut on a whole character, and the row says so.
TEST_F(ImporterPagesTest, ConversionNotesComeWithTheRows) {
  Step2("",
        "ip access-list extended EDGE\n"
        " deny tcp any any time-range NIGHT\n"
        " permit ip any any\n"
        "ip access-list extended kept\n"
        " permit tcp any any neq 22\n"
        " permit tcp any any range 1 2 3\n"
        " permit ip any any\n");
  // 128 characters, the last of two bytes: the name keeps the first 127.
  const std::string longName = std::string(127, 'n') + "\xc3\xa9";
  std::string done = Step3("", "ACL0=on&ACL1=on&cACL1=1&tACL1=" + std::string(127, 'n') + "%C3%A9&unroll_group=0");
  const std::string cut(127, 'n');
  const std::string id = IdOf(cut, 0);
  EXPECT_EQ("", Missing(done, {"<tr><td>ACL: EDGE Failed </td></tr><div class = 'helpinfo'>IMPORT NOTES:<br/>",
                               "List not imported: these entries deny traffic and cannot be read:<br/>",
                               "time-range NIGHT",
                               Row("ACL", "editacl", id, longName, "Success") + "<div class = 'helpinfo'>",
                               "neq 22", "<br/>The name was cut to fit: " + cut + "</div>"}))
      << done;
  EXPECT_EQ("none", IdOf("EDGE", 0));
}

// An interface's own list as the target: the chosen list replaces its
// entries and it stays the interface's list, of its own type and name.
TEST_F(ImporterPagesTest, SingleChoiceIntoAnInterfaceList) {
  Interface itf;
  itf.SetParent(SaveDevice("r9"));
  itf.SetName("gi0");
  ASSERT_TRUE(Succeeded(itf.Save()));
  ASSERT_TRUE(Succeeded(itf.Load(itf.ID())));
  const std::string own = std::to_string(itf.List());
  const std::string before = Query("SELECT mName||'|'||mListType FROM lists WHERE id=" + own);
  AppList header;
  ASSERT_TRUE(Succeeded(header.LoadLight(itf.List(), false)));

  const std::string targetField = std::to_string(itf.ID());
  std::string offer = Step2("", kRouterConfig, "r1.cfg", {{"target", targetField}});
  EXPECT_EQ("", Missing(offer, {"Import ACL into : " + header.Title(), "<input type='radio' name='acl' value='1'",
                                "<input type='hidden' name='aclid' value='" + own + "'/>",
                                "<input type='hidden' name='target' value='" + targetField + "'/>"}))
      << offer;
  std::string done = Step3("", "acl=1&unroll_group=1&target=" + targetField);
  EXPECT_NE(std::string::npos, done.find(Row("ACL", "editacl", own, HtmlText(header.Title()), "Success"))) << done;
  EXPECT_EQ(before, Query("SELECT mName||'|'||mListType FROM lists WHERE id=" + own));
  AppList list;
  ASSERT_TRUE(Succeeded(list.LoadNormal(itf.List())));
  EXPECT_EQ(1u, list.CountList()) << "the rule of the list outbound";
}

// Cancel goes back to the first step, keeps the object-group choice and
// removes the text, which may hold a device's secrets.
TEST_F(ImporterPagesTest, CancelRemovesTheText) {
  Step2("", kRouterConfig);
  ASSERT_TRUE(ImportFileExists());
  std::string page = Step3("", "action=Cancel&unroll_group=1&ACL0=on");
  EXPECT_NE(std::string::npos, page.find("vantrel?page=importerpage1")) << page;
  EXPECT_EQ(std::string::npos, page.find("<tr><td>ACL: ")) << page;
  EXPECT_FALSE(ImportFileExists());
  EXPECT_STREQ("0", gUserSettings.GetConfigValue("UseObjectGroups", "unset"));
  EXPECT_EQ("0", Query("SELECT count(*) FROM lists"));
}

// What the second step refuses, and the text it keeps meanwhile.
TEST_F(ImporterPagesTest, SecondStepRefusals) {
  const struct {
    const char* query;
    std::string file;
    bool filePart;
    const char* message;
  } cases[] = {
      {"", "", true, "File empty"},
      {"", "", false, "Error loading posted file data"},
      {"", "just some words\n", true, "No ACLs found in file"},
      {"&aclid=900600", "object-group network only\n network-object host 10.0.0.5\n", true, "No ACLs found in file"},
  };
  Query("INSERT INTO lists (id, mName, mListType) VALUES (900600, 'edge-in', 0)");
  for (const auto& c : cases) {
    std::string page = c.filePart ? Step2(c.query, c.file)
                                  : Open("importerpage2", c.query, Multipart({{"action", "Import"}}));
    EXPECT_NE(std::string::npos, page.find(c.message)) << page;
    EXPECT_EQ(std::string::npos, page.find("importform")) << page;
    EXPECT_FALSE(ImportFileExists());
  }
  // A text above the import limit is refused for its size, unread.
  gConfig.SetConfigValue("MaxImportSize", "64");
  std::string large = Step2("", kRouterConfig);
  gConfig.SetConfigValue("MaxImportSize", "0");
  EXPECT_NE(std::string::npos, large.find("more than the import limit (MaxImportSize) of 64 bytes")) << large;
  EXPECT_FALSE(ImportFileExists());

  Query("INSERT INTO devices (id, mName, mType) VALUES (13, 'ftos', 8)");
  std::string page = Open("importerpage2", "", Posted("fromdevice=13&action=Import"));
  EXPECT_NE(std::string::npos, page.find("Importing from this device type is not currently supported.")) << page;
  EXPECT_NE(std::string::npos, page.find("<h1></h1>")) << "no heading";
  Grant({"read acl"});
  page = Step2("", kRouterConfig);
  EXPECT_EQ("", Missing(page, {"Administratively denied"})) << page;
  EXPECT_EQ(std::string::npos, page.find("<h1>ACL Import")) << "refused before the page runs";
  EXPECT_FALSE(ImportFileExists());
}

// A list found without a name (CSV) is offered under the file's name; with
// a stored list of that name, Overwrite replaces that list.
TEST_F(ImporterPagesTest, NamelessListTakesTheFileName) {
  const std::string csv =
      "Access,Protocol,Source Network,Source Ports,Target Network,Target Ports,ICMP Options,Extra Options,"
      "Expiration,Notes\nPermit,ip,any,,any,,,,,\n";
  std::string offer = Step2("", csv, "c:\\configs\\router1.csv");
  EXPECT_EQ("", Missing(offer, {"id='ACL0'  checked='checked'  />router1</label>",
                                "<input name='tACL0' size='40' type='text' value='router1'/>"}))
      << offer;
  EXPECT_EQ(std::string::npos, offer.find("Overwrite")) << offer;
  std::string done = Step3("", "ACL0=on&tACL0=router1&unroll_group=0");
  const std::string id = IdOf("router1", 0);
  EXPECT_NE(std::string::npos, done.find(Row("ACL", "editacl", id, "router1", "Success"))) << done;

  offer = Step2("", csv + "Deny,ip,any,,any,,,,,\n", "router1.csv");
  EXPECT_NE(std::string::npos, offer.find("name='cACL0' value='0'  checked='checked'  />Overwrite")) << offer;
  done = Step3("", "ACL0=on&cACL0=0&tACL0=router1&unroll_group=0");
  EXPECT_NE(std::string::npos, done.find(Row("ACL", "editacl", id, "router1", "Success"))) << done;
  EXPECT_EQ("1", Query("SELECT count(*) FROM lists"));
}

// A name field emptied for a new list or group stores nothing nameless.
TEST_F(ImporterPagesTest, EmptiedNamesAreRefused) {
  Step2("", kRouterConfig);
  std::string done = Step3("", "ACL1=on&cACL1=1&tACL1=&Network0=on&cNetwork0=1&tNetwork0=&unroll_group=0");
  EXPECT_EQ("", Missing(done, {"<tr><td>ACL: outbound Failed </td></tr>", "A list needs a name to be imported",
                               "<tr><td>Network: web-servers Failed </td></tr>"}))
      << done;
  EXPECT_EQ("0", Query("SELECT count(*) FROM lists"));
}

// The last step ends early without importing: the kept text stays when
// the page ends before reading it, and goes once it was read.
TEST_F(ImporterPagesTest, ThirdStepRefusals) {
  const struct {
    const char* name;
    const char* kept;  // the text kept before the step; null for none
    std::string fields;
    std::vector<std::string> rights;
    const char* message;
    bool keptAfter;
  } cases[] = {
      {"no text kept", nullptr, "ACL0=on", {"write acl"}, "Error reading temp file", false},
      {"an empty text", "", "ACL0=on", {"write acl"}, "File empty or invalid", false},
      {"nothing found", "some words\n", "ACL0=on", {"write acl"}, "File empty or invalid", false},
      {"an unknown target", kRouterConfig, "ACL0=on&target=77", {"write acl"}, "77", true},
      {"no write right", kRouterConfig, "ACL0=on", {"read acl"}, "Administratively denied", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveImportFile();
    if (c.kept != nullptr) {
      cpBuffer text;
      text = std::string(c.kept);
      ASSERT_TRUE(SaveImportFile(text));
    }
    Grant(std::set<std::string>(c.rights.begin(), c.rights.end()));
    std::string page = Step3("", c.fields + "&unroll_group=0");
    EXPECT_NE(std::string::npos, page.find(c.message)) << page;
    EXPECT_EQ(std::string::npos, page.find("Import Another")) << page;
    EXPECT_EQ(c.keptAfter, ImportFileExists());
  }
  // A post without the session's token is refused before the page runs.
  Grant({"write acl"});
  std::string page = Open("importerpage3", "", "ACL0=on&tACL0=inbound&unroll_group=0");
  EXPECT_NE(std::string::npos, page.find("Invalid request token")) << page;
  EXPECT_TRUE(ImportFileExists());
  EXPECT_EQ("0", Query("SELECT count(*) FROM lists"));
}

// The last step's address reached without a post (a link, or the reload of
// a result whose kept answer a later post of the session replaced) changes
// nothing: the offer's text stays for its own import and the object-group
// choice stays as the operator last posted it.
TEST_F(ImporterPagesTest, ThirdStepByGetChangesNothing) {
  gUserSettings.SetConfigValue("UseObjectGroups", 0);
  std::string offer = Step2("", kRouterConfig);
  std::string page = Open("importerpage3", "&shown=0123", "");
  EXPECT_NE(std::string::npos, page.find("Nothing was imported")) << page;
  EXPECT_EQ(std::string::npos, page.find("<tr><td>ACL: ")) << page;
  EXPECT_TRUE(ImportFileExists());
  EXPECT_STREQ("0", gUserSettings.GetConfigValue("UseObjectGroups", "unset"));

  std::string done = Step3("", "ACL1=on&tACL1=outbound&unroll_group=1" + HiddenFields(offer));
  EXPECT_NE(std::string::npos, done.find(Row("ACL", "editacl", IdOf("outbound", 0), "outbound", "Success"))) << done;
}

// Two offers in one login session (two windows): the import of the first
// never takes the text of the second by the positions of the first, and
// leaves that text for the second window's import.
TEST_F(ImporterPagesTest, AnOfferReplacedInTheSessionIsNotImported) {
  const char kFirst[] =
      "ip access-list extended alpha\n permit tcp any any eq 22\nip access-list extended beta\n deny ip any any\nend\n";
  const char kSecond[] =
      "ip access-list extended gamma\n permit ip any any\nip access-list extended delta\n deny tcp any any\nend\n";
  std::string first = Step2("", kFirst);
  std::string second = Step2("", kSecond, "r2.cfg");
  ASSERT_NE(std::string::npos, first.find("/>alpha</label>")) << first;
  ASSERT_NE(std::string::npos, second.find("/>gamma</label>")) << second;

  std::string done = Step3("", "ACL0=on&tACL0=alpha&unroll_group=0" + HiddenFields(first));
  EXPECT_NE(std::string::npos, done.find("was replaced by a later offer")) << done;
  EXPECT_EQ(std::string::npos, done.find("<tr><td>ACL: ")) << done;
  EXPECT_EQ("0", Query("SELECT count(*) FROM lists"));
  EXPECT_TRUE(ImportFileExists()) << "the later offer's text stays for its own import";

  done = Step3("", "ACL0=on&tACL0=gamma&unroll_group=0" + HiddenFields(second));
  const std::string gamma = IdOf("gamma", 0);
  EXPECT_NE(std::string::npos, done.find(Row("ACL", "editacl", gamma, "gamma", "Success"))) << done;
  EXPECT_EQ("1", Query("SELECT count(*) FROM lists"));
  EXPECT_FALSE(ImportFileExists());
}

// A name typed for a new group that is longer than a list's name holds is
// stored cut on a whole character, as a list's is, and the row says so.
TEST_F(ImporterPagesTest, TypedGroupNamesThatDoNotFitSaySo) {
  const std::string cut(127, 'n');
  Step2("", kRouterConfig);
  std::string done = Step3("", "Network0=on&cNetwork0=1&tNetwork0=" + cut + "n&unroll_group=0");
  const std::string id = IdOf(cut, 1);
  EXPECT_EQ("", Missing(done, {Row("Network", "editnetwork", id, cut + "n", "Success") +
                                   "<div class = 'helpinfo'>IMPORT NOTES:<br/>The name was cut to fit: " + cut +
                                   "</div>"}))
      << done;
  EXPECT_EQ("1", Query("SELECT count(*) FROM lists"));
}

// A list or group stored under the name after the offer showed none (by
// another user's import, say) was never offered for Overwrite or Create
// New: the import refuses rather than store a second list of that name.
TEST_F(ImporterPagesTest, AListStoredSinceTheOfferIsNotDuplicated) {
  const struct {
    const char* name;
    int type;
    const char* storedName;
    std::string fields;
    std::string refusedRow;
  } cases[] = {
      {"a list", 0, "outbound", "ACL1=on&tACL1=outbound", "<tr><td>ACL: outbound Failed </td></tr>"},
      {"a network", 1, "web-servers", "Network0=on&tNetwork0=web-servers",
       "<tr><td>Network: web-servers Failed </td></tr>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Query("TRUNCATE lists CASCADE");
    std::string offer = Step2("", kRouterConfig);
    ASSERT_EQ(std::string::npos, offer.find("Overwrite")) << offer;
    const std::string theirs = StoreList(c.storedName, c.type);
    std::string done = Step3("", c.fields + "&unroll_group=0");
    EXPECT_EQ("", Missing(done, {c.refusedRow, "is stored already"})) << done;
    EXPECT_EQ("1", Query("SELECT count(*) FROM lists"));
    EXPECT_EQ(theirs, IdOf(c.storedName, c.type));
  }
}

// Unrolled, a list holds the group's members itself: no group is stored.
TEST_F(ImporterPagesTest, UnrolledListsCarryNoGroups) {
  Step2("", kRouterConfig);
  std::string done = Step3("", "ACL0=on&tACL0=inbound&unroll_group=1");
  std::string inbound = IdOf("inbound", 0);
  EXPECT_NE(std::string::npos, done.find(Row("ACL", "editacl", inbound, "inbound", "Success"))) << done;
  EXPECT_EQ(std::string::npos, done.find("Network: ")) << done;
  EXPECT_EQ("0", Query("SELECT count(*) FROM lists WHERE mListType=1"));
  AppList list;
  ASSERT_TRUE(Succeeded(list.LoadNormal(std::stoi(inbound))));
  cpNumberArray uses;
  list.CalcDirectDeps(uses);
  EXPECT_EQ(0u, uses.size());
  EXPECT_EQ(3u, list.CountList()) << "a rule for each of the group's two members, and the deny";
}

// Names from the file and the client's file name are text wherever they land.
TEST_F(ImporterPagesTest, FoundNamesAreEscaped) {
  std::string offer = Step2("", "ip access-list extended a<b>'x\n permit ip any any\n", "it's&<.cfg");
  EXPECT_EQ("", Missing(offer, {"/>a&#60;b&#62;&#39;x</label>", "value='a&#60;b&#62;&#39;x'/>",
                                "name='importfile.filename' value='it&#39;s&#38;&#60;.cfg'/>"}))
      << offer;
  EXPECT_EQ(std::string::npos, offer.find("a<b>")) << offer;
  std::string done = Step3("", "ACL0=on&cACL0=1&tACL0=%3Cnew%3E");
  EXPECT_NE(std::string::npos, done.find(">&#60;new&#62;</a> Success")) << done;
  EXPECT_EQ(std::string::npos, done.find("<new>")) << done;

  // A group the list uses but the text never defines leaves its rule out,
  // and the note naming it is text too.
  Step2("", "ip access-list extended uses\n permit ip any object-group n<1>\n");
  done = Step3("", "ACL0=on&tACL0=uses&unroll_group=0");
  EXPECT_EQ("", Missing(done, {">uses</a> Success </td></tr><div class = 'helpinfo'>IMPORT NOTES:<br/>"
                               "Network Object Group n&#60;1&#62; not found<br/>"}))
      << done;
  EXPECT_EQ(std::string::npos, done.find("n<1>")) << done;
}

// Without the right to read devices the wizard neither names a device nor
// reads one's configuration, whatever is asked for.
TEST_F(ImporterPagesTest, DevicesOnlyForThoseWhoMayReadThem) {
  Query("INSERT INTO devices (id, mName, mType, mAuthType) VALUES (9, 'secret-core', 0, 0)");
  Query("INSERT INTO interfaces (id, mName, mParent) VALUES (31, 'wan', 9)");
  Grant({"write acl"});
  const std::string first = Step1("");
  EXPECT_EQ("", Missing(first, {"<h1>ACL Import", "import_file"})) << first;
  EXPECT_EQ(std::string::npos, first.find("secret-core")) << first;
  EXPECT_NE(std::string::npos, first.find("<select id='fromdevice' name='fromdevice'><option value='-1' selected='selected'>none</option>"
                                          "</select>")) << first;
  for (const std::string& page : {Step1("&fromdevice=9"), Open("importerpage2", "", Posted("fromdevice=9&action=Import")),
                                   Step3("", "fromdevice=9&unroll_group=0")}) {
    EXPECT_NE(std::string::npos, page.find("Administratively denied")) << page;
    EXPECT_EQ(std::string::npos, page.find("secret-core")) << page;
    EXPECT_EQ(std::string::npos, page.find("importform")) << page;
  }
  Grant({"write acl", "read device"});
  EXPECT_NE(std::string::npos, Step1("").find("secret-core")) << Step1("");
}

// The first step: the Import Into states, the source choosers and the
// devices whose login is typed at use.
TEST_F(ImporterPagesTest, FirstStepStates) {
  Query("INSERT INTO devices (id, mName, mType, mAuthType) VALUES (4, 'a-prompt', 0, 2), (9, 'b-static', 0, 0), "
        "(12, 'c-prompt', 1, 2), (13, 'd-ftos', 8, 0)");
  Query("INSERT INTO lists (id, mName, mListType) VALUES (900600, 'edge-in', 0)");
  const struct {
    const char* query;
    std::vector<std::string> shown;
    std::vector<std::string> absent;
  } cases[] = {
      {"",
       {"<h1>ACL Import", "class='importintovisible'", "value='0'  checked='checked' id='importintonamed'",
        "<input type='file' id='import_file' name='importfile'", "<select id='fromdevice' name='fromdevice'>",
        "<input type='hidden' id='promptdevlist' value='4|12' />", "action='vantrel?page=importerpage2'",
        "<select id='target' name='target' disabled='disabled'", "Enable Password:  ", "id='importbutton'"},
       {"value='3'  checked='checked'"}},
      {"&aclid=900600",
       {"Import ACL into : edge-in", "class='importintohidden'", "value='0'  checked='checked' id='importintonamed'",
        "action='vantrel?page=importerpage2&#38;aclid=900600'"},
       {}},
      {"&aclid=900600&device=9",
       {"value='4'  checked='checked' id='importintodevice'", "<option value='9' selected='selected'>b-static"},
       {"value='0'  checked='checked'"}},
      {"&fromdevice=12",
       {"Import ACL From Device: c-prompt", "<input type='hidden' id='promptdevlist' value='12' />",
        "name='fromdevice' id='fromdevice' value='12'"},
       {"import_file", "Enable Password:  "}},
      {"&fromdevice=13",
       {"Importing from this device type is not currently supported.", "<h1>ACL Import", "import_file",
        "<input type='hidden' id='promptdevlist' value='4|12' />"},
       {}},
  };
  for (const auto& c : cases) {
    std::string page = Step1(c.query);
    EXPECT_EQ("", Missing(page, c.shown)) << c.query << "\n" << page;
    for (const std::string& text : c.absent) EXPECT_EQ(std::string::npos, page.find(text)) << c.query << " " << text;
  }
  std::string page = Step1("&fromdevice=77");
  EXPECT_NE(std::string::npos, page.find("Device id 77 not found")) << page;
  EXPECT_EQ(std::string::npos, page.find("importform")) << page;
}

}  // namespace
