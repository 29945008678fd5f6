#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "acl/ACLListCSV.h"
#include "acl/ACLUnroll.h"
#include "acl/AclXml.h"
#include "base/cpBuffer.h"
#include "base/cpFile.h"
#include "base/cpStringArray.h"
#include "records/AppList.h"
#include "records/ListLookup.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/app/AppTest.h"
#include "tests/base/PlantedFiles.h"
#include "tests/base/ResultAssert.h"

namespace {

// Three access lists; the first has a line the reader leaves out with a message.
const char kCisco[] =
    "hostname edge\n"
    "!\n"
    "access-list edge-in extended permit tcp 10.1.0.0 255.255.0.0 any eq 8080\n"
    "access-list edge-in extended permit bogus any any\n"
    "access-list edge-in extended deny ip any any\n"
    "access-list mgmt extended permit tcp 192.0.2.0 255.255.255.0 any eq 22\n"
    "access-list voice extended permit udp any any range 16384 32767\n"
    "!\n";
const char kCsvHeader[] =
    "Access,Protocol,Source Network,Source Ports,Target Network,Target Ports,ICMP Options,Extra Options,Expiration,"
    "Notes\n";
const char kIptables[] =
    "*filter\n:INPUT DROP [0:0]\n-A INPUT -s 10.0.0.0/8 -p tcp -m tcp --dport 80 -j ACCEPT\n"
    "-A INPUT -j DROP\nCOMMIT\n";
const char kJunos[] =
    "firewall {\n  family inet {\n    filter edge-in {\n      term rest {\n        then discard;\n"
    "      }\n    }\n  }\n}\n";
const char kNetscreen[] =
    "set address \"Untrust\" \"web\" 10.1.1.10 255.255.255.255\r\n"
    "set service \"tcp8080\" protocol tcp src-port 0-65535 dst-port 8080-8080\r\n"
    "set policy id 1 from \"Trust\" to \"Untrust\" \"Any\" \"web\" \"tcp8080\" permit\r\n";

class ListFileCommandTest : public InstalledProgramTest {
 protected:
  void SetUp() override {
    InstalledProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Query("TRUNCATE lists, list_log CASCADE");
    OverrideLogin("tester");
    mEdge = StoreEdge();
  }

  static int Save(AppList& list, const char* name, int type) {
    list.SetComment(name);
    list.SetListType(type);
    EXPECT_TRUE(Succeeded(SaveACL(list, 0, ""))) << name;
    return list.ID();
  }
  // "edge": a sub-list, a rule to a network object of two members, one to a
  // service object of two port ranges, and a closing deny.
  int StoreEdge() {
    AppList common, servers, ports, edge;
    Add(common, Rule(ACLDeny, 0, "203.0.113.0", 24, "0.0.0.0", 0));
    Add(servers, Net("10.9.9.1", 32));
    Add(servers, Net("10.9.8.0", 24));
    Add(ports, Ports(80, 80));
    Add(ports, Ports(8000, 8099));
    mCommon = Save(common, "common", ACLListACL);
    mServers = Save(servers, "servers", ACLListNetwork);
    Save(ports, "webports", ACLListService);
    Add(edge, SublistRef(mCommon));
    ACLEntry& toServers = Add(edge, Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 443, 443));
    toServers.mTargetIsNetwork = true;
    toServers.mTargetNetworkID = mServers;
    ACLEntry& toPorts = Add(edge, Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0));
    toPorts.mTargetIsService = true;
    toPorts.mTargetServiceID = ports.ID();
    Add(edge, Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0));
    return Save(edge, "edge", ACLListACL);
  }

  // The stored list with its objects; unrolled as export writes it.
  static AppList Loaded(int id, bool unroll) {
    AppList list;
    EXPECT_TRUE(Succeeded(list.LoadNormal(id))) << id;
    LoadACLDependents(list, nullptr);
    if (unroll) {
      UnrollSublists(list, false);
      UnrollNetworks(list, false, false);
      UnrollServices(list, false, false, false);
    }
    return list;
  }
  static int IdOf(const std::string& name) {
    std::string id = Query("SELECT coalesce(max(id), 0) FROM lists WHERE mName='" + name + "'");
    return std::stoi(id);
  }
  static std::string Count(const std::string& sql) { return Query("SELECT count(*) FROM " + sql); }

  std::string Path(const std::string& name) const { return mDir + "/tmp/" + name; }
  std::string Write(const std::string& name, const std::string& text) const {
    EXPECT_TRUE(cpWriteTextFile(Path(name).c_str(), text, false));
    return Path(name);
  }
  static std::string Read(const std::string& path) {
    cpBuffer bytes;
    if (!cpReadWholeStream(bytes, path.c_str())) return "(missing)";
    return std::string(bytes.c_str(), bytes.length());
  }

  // Each export of the stored list writes the text expected, byte for byte.
  void ExpectExports(const std::string& name, const std::string& csv, const std::string& xml,
                     const std::string& store) {
    for (const auto& [command, expected] :
         {std::pair{"csv", &csv}, std::pair{"xml", &xml}, std::pair{"export", &store}}) {
      std::string file = Path(name + "." + command);
      ChildResult written = Run({command, name, file});
      EXPECT_EQ(0, written.status) << command << written.errors;
      const std::string text = Read(file);
      EXPECT_TRUE(text == *expected) << command << ": " << text.size() << " bytes, not " << expected->size();
      unlink(file.c_str());
    }
  }

  int mEdge = 0;
  int mCommon = 0;
  int mServers = 0;
};

// Each written form read back into a new list equals the original: export
// and CSV unroll everything; XML keeps the sub-list, and the import expands
// the network and service objects.
TEST_F(ListFileCommandTest, WrittenFormsImportBackEqual) {
  struct Case {
    const char* command;
    const char* saving;
    bool unrollSublists;
  } cases[] = {{"export", "Saving list edge to ", true},
               {"csv", "Saving list edge as CSV to ", true},
               {"xml", "Saving list edge as XML to ", false}};
  for (const Case& c : cases) {
    std::string file = Path(std::string("edge.") + c.command);
    ChildResult written = Run({c.command, "edge", file});
    EXPECT_EQ(0, written.status) << c.command << written.errors;
    EXPECT_EQ(c.saving + file + "\n", written.errors);
    EXPECT_EQ("", written.report);
    // A list named by its number is first looked for by name; that miss
    // is no error of the command.
    ChildResult byNumber = Run({c.command, std::to_string(mEdge), file});
    EXPECT_EQ(c.saving + file + "\n", byNumber.errors);
    std::string copy = std::string("copy-") + c.command;
    ChildResult imported = Run({"import", file, copy});
    EXPECT_EQ(0, imported.status) << c.command << imported.errors;
    EXPECT_EQ(std::string::npos, imported.errors.find("not found")) << imported.errors;
    AppList expected = Loaded(mEdge, false);
    if (c.unrollSublists) UnrollSublists(expected, false);
    UnrollNetworks(expected, false, false);
    UnrollServices(expected, false, false, false);
    AppList got = Loaded(IdOf(copy), false);
    EXPECT_TRUE(got.EqualLists(&expected)) << c.command << "\n" << ::testing::PrintToString(Lines(got));
    EXPECT_EQ("1", Count("list_log WHERE mEvent=6 AND mList=" + std::to_string(IdOf(copy))));
  }
  // The exported store printed shows every unrolled rule.
  ChildResult printed = Run({"print", Path("edge.export")});
  EXPECT_EQ(0, printed.status) << printed.errors;
  cpStringArray lines;
  ASSERT_TRUE(Loaded(mEdge, true).PrintList(lines));
  std::string rules;
  ASSERT_TRUE(lines.Join(rules, "\n"));
  EXPECT_EQ("Comment: edge\nID: " + std::to_string(mEdge) + "\nVersion: 710\n--\n" + rules + "\n", printed.report);
}

// A network or service object written as XML and read back over itself is
// unchanged: a service's ranges stay ranges (the store keeps a range only for
// a protocol with ports), and excluded members stay excluded.
TEST_F(ListFileCommandTest, ObjectsReadBackOverThemselvesUnchanged) {
  AppList service, network;
  Add(service, Ports(80, 80)).mProtocol = 6;
  Add(service, Ports(8000, 8099)).mProtocol = 6;
  Add(service, Ports(8080, 8080, ACLExcept)).mProtocol = 6;
  Add(network, Net("10.9.0.0", 16));
  Add(network, Net("10.9.9.0", 24, ACLExcept));
  Add(network, Net("2001:db8::", 32));
  const int ids[] = {Save(service, "tcpports", ACLListService), Save(network, "campus", ACLListNetwork)};
  for (int id : ids) {
    const std::vector<std::string> before = Lines(Loaded(id, false));
    const std::string file = Path(std::to_string(id) + ".xml");
    ASSERT_EQ(0, Run({"xml", "id:" + std::to_string(id), file}).status);
    ChildResult imported = Run({"importover", file, "id:" + std::to_string(id)});
    EXPECT_EQ(0, imported.status) << imported.errors;
    EXPECT_EQ(before, Lines(Loaded(id, false))) << Read(file);
  }
}

// A list's store may keep old copies of the sub-list and objects its entries
// name; every export writes them as they are stored now, as the export page
// and a deployment read them.
TEST_F(ListFileCommandTest, ExportsWriteTheNamedListsAsStoredNow) {
  AppList edge;
  ASSERT_TRUE(Succeeded(edge.LoadNormal(mEdge)));
  Add(*edge.GetNetworkByID(static_cast<unsigned int>(mServers), true), Net("10.77.0.0", 16));
  ACLList* common = edge.GetSublistByID(static_cast<unsigned int>(mCommon), true);
  common->SetComment("common");
  Add(*common, Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0));
  const int stale = Save(edge, "stale", ACLListACL);
  AppList current = Loaded(stale, false);
  std::string xml;
  ASSERT_TRUE(AclXml().Write(xml, current, -1, 0));
  UnrollSublists(current, false);
  UnrollNetworks(current, false, false);
  UnrollServices(current, false, false, false);
  std::string csv;
  ConvertACLToCSV(csv, current);
  cpBuffer whole;
  ASSERT_TRUE(current.WriteToBufferV7(whole, /*expanded=*/true));
  ExpectExports("stale", csv, xml, std::string(reinterpret_cast<const char*>(whole.data()), whole.length()));
}

// A list long enough to be written in many pieces comes out as the writers
// give it whole; its last note only the DOM writes, so the XML text already
// written is started again. The store, written as it is made, is the store
// made whole in memory, byte for byte.
TEST_F(ListFileCommandTest, LongListsAreWrittenAsTheirWholeTexts) {
  AppList big;
  for (int i = 0; i < 3000; ++i) Add(big, Rule(ACLPermit, 17, "10.3.0.0", 16, "10.0.0.9", 32, 53, 53));
  Add(big, Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0)).SetNotes("tab\there");
  const int id = Save(big, "big", ACLListACL);
  AppList stored = Loaded(id, true);
  std::string csv;
  ConvertACLToCSV(csv, stored);
  std::string xml;
  ASSERT_TRUE(AclXml().Write(xml, stored, -1, 0));
  cpBuffer whole;
  ASSERT_TRUE(stored.WriteToBufferV7(whole, /*expanded=*/true));
  ASSERT_GT(whole.length(), 2u * 256 * 1024);
  const std::string store(reinterpret_cast<const char*>(whole.data()), whole.length());
  ExpectExports("big", csv, xml, store);
}

// 200,000 different rules, some with notes the writers must escape, go into
// the database and out through every export as the writers give them from
// the list in memory: on the way the store's text is sent and joined in
// about a thousand pieces and read back and decoded in dozens.
TEST_F(ListFileCommandTest, TwoHundredThousandRulesComeBackByteForByte) {
  constexpr int kRules = 200000;
  AppList big;
  for (int i = 0; i < kRules; ++i) {
    const std::string source = "10." + std::to_string(i >> 16) + "." + std::to_string(i >> 8 & 255) + "." +
                               std::to_string(i & 255);
    const unsigned int port = 1 + static_cast<unsigned int>(i) % 65535;
    ACLEntry& rule = Add(big, Rule(i % 3 != 0 ? ACLPermit : ACLDeny, i % 2 != 0 ? 6 : 17, source.c_str(), 32,
                                   "192.0.2.0", 24, port, port));
    if (i % 997 == 0) rule.SetNotes("rule <" + std::to_string(i) + ">, \"kept\" & all");
  }
  const int id = Save(big, "huge", ACLListACL);
  cpBuffer made;
  ASSERT_TRUE(big.WriteToBufferV7(made, /*expanded=*/true));
  AppList stored = Loaded(id, false);
  ASSERT_EQ(static_cast<unsigned int>(kRules), stored.CountList());
  cpBuffer read;
  ASSERT_TRUE(stored.WriteToBufferV7(read, /*expanded=*/true));
  const std::string store(reinterpret_cast<const char*>(made.data()), made.length());
  EXPECT_TRUE(store == std::string(reinterpret_cast<const char*>(read.data()), read.length()))
      << "the store read back differs from the one saved";
  std::string csv;
  ConvertACLToCSV(csv, big);
  std::string xml;
  ASSERT_TRUE(AclXml().Write(xml, big, -1, 0));
  ExpectExports("huge", csv, xml, store);
}

TEST_F(ListFileCommandTest, StandardOutputCarriesOnlyData) {
  for (const char* command : {"export", "csv"}) {
    std::string file = Path(std::string("edge.") + command);
    ASSERT_EQ(0, Run({command, "edge", file}).status);
    ChildResult piped = Run({command, "id:" + std::to_string(mEdge), "-"});
    EXPECT_EQ(0, piped.status) << piped.errors;
    EXPECT_EQ(Read(file), piped.report) << command;
    EXPECT_EQ(std::string("Saving list edge ") + (command[0] == 'c' ? "as CSV " : "") + "to -\n", piped.errors);
  }
  // For XML "-" is a file of that name.
  std::string here = std::filesystem::current_path().string();
  std::filesystem::current_path(Path(""));
  ChildResult xml = Run({"xml", "edge", "-"});
  std::filesystem::current_path(here);
  EXPECT_EQ(0, xml.status) << xml.errors;
  EXPECT_EQ("", xml.report);
  EXPECT_NE(std::string::npos, Read(Path("-")).find("common")) << Read(Path("-"));
  // Printing reads standard input for "-".
  ChildResult printed = Run({"print", "-"}, Read(Path("edge.export")));
  EXPECT_EQ(0, printed.status) << printed.errors;
  EXPECT_EQ(0u, printed.report.find("Comment: edge\n")) << printed.report;
}

TEST_F(ListFileCommandTest, ObjectListsAreWrittenOnlyAsXml) {
  const char kNetwork[] =
      "Network export only supported in xml format\nNetwork export will be added in a future update\n";
  const char kService[] =
      "Service export only supported in xml format\nService export will be added in a future update\n";
  struct Case {
    const char* command;
    const char* list;
    const char* errors;
  } cases[] = {{"export", "servers", kNetwork}, {"csv", "servers", kNetwork}, {"export", "webports", kService},
               {"csv", "webports", kService}};
  for (const Case& c : cases) {
    ChildResult refused = Run({c.command, c.list, Path("object")});
    EXPECT_EQ(1, refused.status) << c.command << c.list;
    EXPECT_EQ(c.errors, refused.errors);
    EXPECT_FALSE(cpFileExists(Path("object")));
  }
  ChildResult xml = Run({"xml", "servers", Path("servers.xml")});
  EXPECT_EQ(0, xml.status) << xml.errors;
  EXPECT_NE(std::string::npos, Read(Path("servers.xml")).find("10.9.8.0")) << Read(Path("servers.xml"));
}

TEST_F(ListFileCommandTest, WriteFailuresNameTheFile) {
  std::string unwritable = mDir + "/missing/edge.csv";
  ChildResult csv = Run({"csv", "edge", unwritable});
  EXPECT_EQ(1, csv.status);
  EXPECT_EQ("Saving list edge as CSV to " + unwritable + "\nError writing to " + unwritable +
                "\nUnable to save list to file " + unwritable + "\n",
            csv.errors);

  ChildResult missing = Run({"export", "nosuchlist", Path("x")});
  EXPECT_EQ(1, missing.status);
  EXPECT_EQ(0u, missing.errors.find("Unable to load lists nosuchlist from database.\n")) << missing.errors;

  // A referenced object that cannot be loaded would drop its rules unseen.
  Query("UPDATE lists SET deleted='1' WHERE id=" + std::to_string(mServers));
  for (const char* command : {"export", "csv", "xml"}) {
    ChildResult partial = Run({command, "edge", Path("partial")});
    EXPECT_EQ(1, partial.status) << command;
    EXPECT_EQ("Unable to load dependencies of list ID " + std::to_string(mEdge) +
                  " from database.\nUnable to save list to file " + Path("partial") + "\n",
              partial.errors);
    EXPECT_FALSE(cpFileExists(Path("partial")));
  }
}

// The writers run as root: a link or a non-regular file at the path is
// refused and what it points at is left alone.
TEST_F(ListFileCommandTest, OutputIsNeverWrittenThroughALink) {
  std::string victim = Write("victim", "keep me");
  ASSERT_EQ(0, symlink(victim.c_str(), Path("link").c_str()));
  ASSERT_EQ(0, mkfifo(Path("fifo").c_str(), 0600));
  for (const char* command : {"export", "csv", "xml"}) {
    for (const char* name : {"link", "fifo"}) {
      ChildResult refused = Run({command, "edge", Path(name)});
      EXPECT_EQ(1, refused.status) << command << " " << name;
      EXPECT_NE(std::string::npos, refused.errors.find("Unable to save list to file " + Path(name)))
          << refused.errors;
    }
  }
  EXPECT_EQ("keep me", Read(victim));
  // An existing regular file is replaced.
  Write("old", std::string(5000, 'x'));
  ASSERT_EQ(0, Run({"csv", "edge", Path("old")}).status);
  EXPECT_EQ(std::string::npos, Read(Path("old")).find("xxx"));
}

// Root exports into a folder the web account writes: a second name of a
// root file planted at the target, and a folder that is the web account's
// link to another folder, are refused, and nothing reaches what they name.
TEST_F(ListFileCommandTest, ExportsRefuseWhatTheWebAccountPlants) {
  const std::string shared = mDir + "/shared";
  ASSERT_EQ(0, mkdir(shared.c_str(), 0755));
  ASSERT_TRUE(GiveToWebAccount(shared));
  ASSERT_EQ(0, mkdir((mDir + "/elsewhere").c_str(), 0755));
  Victim victim(mDir + "/victim");
  ASSERT_EQ("", PlantAsWebAccount(Planted::kHardLink, shared + "/edge.csv", victim));
  ChildResult planting = RunInChild([&] {
    if (!BecomeAccount("webservd")) return std::string("cannot become webservd");
    return symlink((mDir + "/elsewhere").c_str(), (shared + "/sub").c_str()) == 0 ? "" : std::string(strerror(errno));
  });
  ASSERT_EQ("", planting.report);
  for (const char* command : {"export", "csv", "xml"}) {
    for (const std::string& target : {shared + "/edge.csv", shared + "/sub/edge.out"}) {
      ChildResult refused = Run({command, "edge", target});
      EXPECT_EQ(1, refused.status) << command << " " << target;
      EXPECT_NE(std::string::npos, refused.errors.find("Unable to save list to file " + target)) << refused.errors;
    }
  }
  EXPECT_EQ("", victim.Changes(2));
  EXPECT_FALSE(cpFileExists(mDir + "/elsewhere/edge.out"));
  // A fresh target in that folder is written, and is root's own file.
  ASSERT_EQ(0, Run({"csv", "edge", shared + "/fresh.csv"}).status);
  struct stat info;
  ASSERT_EQ(0, lstat((shared + "/fresh.csv").c_str(), &info));
  EXPECT_EQ(0u, info.st_uid);
  EXPECT_FALSE(Read(shared + "/fresh.csv").empty());
}

// The web account links a folder of its own, deep below the target, to a
// folder of root's: every export refuses the path, says why, and root's
// file there keeps its bytes and mode.
TEST_F(ListFileCommandTest, ExportsRefuseALinkAnywhereAlongTheTarget) {
  const std::string shared = mDir + "/tmp";
  ASSERT_TRUE(GiveToWebAccount(shared));
  ASSERT_EQ(0, mkdir((mDir + "/elsewhere").c_str(), 0755));
  ASSERT_EQ(0, mkdir((mDir + "/elsewhere/sub").c_str(), 0755));
  const std::string kept = mDir + "/elsewhere/sub/keep";
  ASSERT_TRUE(cpWriteTextFile(kept.c_str(), "root's own\n", false));
  ASSERT_EQ(0, chmod(kept.c_str(), 0600));
  ChildResult planting = RunInChild([&] {
    if (!BecomeAccount("webservd")) return std::string("cannot become webservd");
    if (mkdir((shared + "/x").c_str(), 0755) != 0) return std::string(strerror(errno));
    return symlink((mDir + "/elsewhere").c_str(), (shared + "/x/mid").c_str()) == 0 ? "" : std::string(strerror(errno));
  });
  ASSERT_EQ("", planting.report);
  const std::string target = shared + "/x/mid/sub/keep";
  for (const char* command : {"export", "csv", "xml"}) {
    ChildResult refused = Run({command, "edge", target});
    EXPECT_EQ(1, refused.status) << command;
    EXPECT_NE(std::string::npos,
              refused.errors.find("Refusing to write " + target + ": " + shared + "/x/mid is a symbolic link\n"))
        << command << ": " << refused.errors;
  }
  EXPECT_EQ("root's own\n", Read(kept));
  struct stat info;
  ASSERT_EQ(0, lstat(kept.c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 07777);
  EXPECT_EQ(0, system(("test -z \"$(ls -A " + mDir + "/elsewhere/sub | grep -v '^keep$')\"").c_str()))
      << "something was left beside root's file";
}

TEST_F(ListFileCommandTest, PrintRefusesWhatIsNotAStore) {
  for (const std::string& file : {Write("text", "access-list 1 permit any\n"), Path("absent")}) {
    ChildResult printed = Run({"print", file});
    EXPECT_EQ(1, printed.status);
    EXPECT_EQ("Unable to read ACL from " + file + "\n", printed.errors);
    EXPECT_EQ("", printed.report);
  }
}

TEST_F(ListFileCommandTest, SeveralListsNeedASelection) {
  std::string config = Write("config", kCisco);
  ChildResult refused = Run({"import", config, "chosen"});
  EXPECT_EQ(1, refused.status);
  // The common ending adds the database's note on the list not found.
  EXPECT_EQ(0u, refused.errors.find("There is more than one ACL in  the file.\nYou must select specify one of these "
                                    "access-lists:\nedge-in\nmgmt\nvoice\n"))
      << refused.errors;
  EXPECT_EQ(0, IdOf("chosen"));

  ChildResult chosen = Run({"import", config, "chosen", "mgmt"});
  EXPECT_EQ(0, chosen.status) << chosen.errors;
  EXPECT_EQ((std::vector<std::string>{"Permit tcp 192.0.2.0/24 to Any port 22(ssh)"}),
            Lines(Loaded(IdOf("chosen"), false)));
}

// A selection is honoured even when the file holds one list the scan
// found: a name it did not find is refused with the names it did.
TEST_F(ListFileCommandTest, SelectionNotInTheFileIsRefused) {
  std::string config = Write("config",
                             "ip access-list BLAH\n deny ip host 192.0.2.1 any\n permit tcp any any eq 22\n!\n"
                             "access-list 101 permit ip any any\n");
  ChildResult missing = Run({"import", config, "X", "OTHER"});
  EXPECT_EQ(1, missing.status);
  EXPECT_EQ(0u, missing.errors.find("Access list \"OTHER\" was not found in the text\n"
                                    "It holds these access-lists:\n101\nBLAH\n"))
      << missing.errors;
  EXPECT_EQ(0, IdOf("X"));
  std::string iptables = Write("rules.v4", kIptables);
  ChildResult other = Run({"import", iptables, "X", "OUTPUT-X"});
  EXPECT_EQ(1, other.status);
  EXPECT_NE(std::string::npos, other.errors.find("Access list \"OUTPUT-X\" was not found")) << other.errors;

  ChildResult chosen = Run({"import", config, "X", "BLAH"});
  EXPECT_EQ(0, chosen.status) << chosen.errors;
  EXPECT_EQ((std::vector<std::string>{"Deny ip 192.0.2.1/32 to Any", "Permit tcp Any to Any port 22(ssh)"}),
            Lines(Loaded(IdOf("X"), false)));
}

// A deleted list keeps its row; its name is free for the next list.
TEST_F(ListFileCommandTest, DeletedListNameIsTakenAgain) {
  std::string iptables = Write("rules.v4", kIptables);
  ASSERT_EQ(0, Run({"import", iptables, "X", "INPUT"}).status);
  int first = IdOf("X");
  ASSERT_EQ(0, Run({"deletelist", "X"}).status);
  ChildResult again = Run({"import", iptables, "X", "INPUT"});
  EXPECT_EQ(0, again.status) << again.errors;
  int second = IdOf("X");
  EXPECT_NE(first, second);
  EXPECT_EQ("0", Query("SELECT deleted FROM lists WHERE id=" + std::to_string(second)));
  ASSERT_EQ(0, Run({"deletelist", "X"}).status);
  ASSERT_EQ(0, Run({"createlist", "X"}).status);
  ChildResult addressed = Run({"import", iptables, "X", "INPUT"});
  EXPECT_EQ(0, addressed.status) << addressed.errors;
  EXPECT_EQ((std::vector<std::string>{"Permit tcp 10.0.0.0/8 to Any port 80(http)", "Deny ip Any to Any"}),
            Lines(Loaded(IdOf("X"), false)));
}

// A missing list or an "id:" matching nothing becomes a new list named with
// the whole text; an existing list is appended to or replaced.
TEST_F(ListFileCommandTest, ImportTargets) {
  std::string config = Write("config", kCisco);
  const std::string edgeRules = "Permit tcp 10.1.0.0/16 to Any port 8080";
  ChildResult created = Run({"importover", config, "fresh", "edge-in"});
  ASSERT_EQ(0, created.status) << created.errors;
  ASSERT_EQ(0, Run({"import", config, "id:99", "edge-in"}).status);
  for (const char* name : {"fresh", "id:99"}) {
    EXPECT_EQ((std::vector<std::string>{edgeRules, "Deny ip Any to Any"}), Lines(Loaded(IdOf(name), false))) << name;
  }
  int fresh = IdOf("fresh");
  ChildResult appended = Run({"import", config, "fresh", "mgmt"});
  EXPECT_EQ(0, appended.status) << appended.errors;
  EXPECT_EQ(3u, Lines(Loaded(fresh, false)).size());
  ChildResult replaced = Run({"importover", config, "id:" + std::to_string(fresh), "voice"});
  EXPECT_EQ(0, replaced.status) << replaced.errors;
  EXPECT_EQ((std::vector<std::string>{"Permit udp Any to Any port 16384-32767"}), Lines(Loaded(fresh, false)));
  EXPECT_EQ("3", Count("list_log WHERE mEvent=6 AND mList=" + std::to_string(fresh)));
  // The reader's message on the left-out line follows the success.
  EXPECT_NE(std::string::npos, created.errors.find("Invalid protocol")) << created.errors;
}

TEST_F(ListFileCommandTest, EveryImportableFormIsStoredOnce) {
  ASSERT_EQ(0, Run({"export", "edge", Path("edge.store")}).status);
  ASSERT_EQ(0, Run({"csv", "edge", Path("edge.csv")}).status);
  ASSERT_EQ(0, Run({"xml", "edge", Path("edge.xml")}).status);
  struct Case {
    const char* name;
    std::string file;
    std::string firstRule;
  } cases[] = {
      {"store", Path("edge.store"), "Deny ip 203.0.113.0/24 to Any"},
      {"csv", Path("edge.csv"), "Deny ip 203.0.113.0/24 to Any"},
      {"xml", Path("edge.xml"), "Sublist: common"},
      {"iptables", Write("rules.v4", kIptables), "Permit tcp 10.0.0.0/8 to Any port 80(http)"},
      {"junos", Write("junos.conf", kJunos), "Deny ip Any to Any (rest)"},
      {"cisco", Write("cisco.cfg", std::string(kCisco, strstr(kCisco, "access-list mgmt") - kCisco)),
       "Permit tcp 10.1.0.0/16 to Any port 8080"},
      {"netscreen", Write("ns.cfg", kNetscreen), "Permit tcp Any to 10.1.1.10/32 port 8080"},
  };
  for (const Case& c : cases) {
    ChildResult imported = Run({"import", c.file, c.name});
    EXPECT_EQ(0, imported.status) << c.name << ": " << imported.errors;
    int id = IdOf(c.name);
    ASSERT_NE(0, id) << c.name;
    std::vector<std::string> lines = Lines(Loaded(id, false));
    EXPECT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(c.firstRule, lines.empty() ? "" : lines[0]) << c.name;
    EXPECT_EQ("1", Count("lists WHERE mName='" + std::string(c.name) + "'"));
    EXPECT_EQ("1", Count("list_log WHERE mList=" + std::to_string(id)));
  }
}

// Bad input leaves everything stored as it was.
TEST_F(ListFileCommandTest, BadInputChangesNothing) {
  ASSERT_EQ(0, Run({"export", "edge", Path("edge.store")}).status);
  std::string store = Read(Path("edge.store"));
  std::string corrupt = store;
  corrupt[corrupt.size() - 3] ^= 0x55;
  struct Case {
    const char* what;
    std::vector<std::string> words;
    std::string input;
    std::string errors;
  } cases[] = {
      {"unreadable file", {"importover", Path("absent"), "edge"}, "",
       "Unable to read from " + Path("absent") + ": No such file or directory (the command reads files as the account "},
      {"unrecognised text", {"importover", "-", "edge"}, "hello there\n", "Cannot interpret list format\n"},
      {"no list in the text",
       {"importover", Write("groups", "object-group network servers\n network-object host 10.9.9.9\n"), "edge"},
       "",
       "No access list found in " + Path("groups") + "\n"},
      {"selection not in the text",
       {"importover", Write("config", kCisco), "edge", "nosuch"},
       "",
       "Access list \"nosuch\" was not found in the text\n"},
      {"damaged store", {"importover", "-", "edge"}, corrupt, "Cannot read the list store: "},
      // A port past 65535 or a range given high to low names no port in
      // any form: never read as 65535 or turned around.
      {"CSV port past 65535", {"importover", "-", "edge"}, std::string(kCsvHeader) + "Permit,tcp,Any,,Any,70000,,,,\n",
       "line 1: Bad target port specification: 70000 (ports run from 0 to 65535)"},
      {"CSV range high to low", {"importover", "-", "edge"}, std::string(kCsvHeader) + "Permit,tcp,Any,200-100,Any,,,,,\n",
       "line 1: Bad source port specification: 200-100 (a range is given from its low port to its high port)"},
      // A text that ends inside a row was cut short: the row's missing
      // cells are not taken as empty, which would read 192.168.10.0/24 as
      // 192.0.0.0/2.
      // Expanded into nothing, a rule naming an object the text does not
      // hold would be left out unsaid.
      {"XML naming an object it does not hold",
       {"importover", "-", "edge"},
       "<access-control-list><ruleList><entry><rule>Deny</rule><protocol>tcp</protocol>"
       "<destinationNetwork>999</destinationNetwork></entry><entry><rule>Permit</rule></entry></ruleList>"
       "</access-control-list>",
       "Entry 1 names the network object 999, which the text does not hold: the list is not imported\n"},
      {"CSV cut inside a row",
       {"importover", "-", "edge"},
       std::string(kCsvHeader) + "Deny,tcp,10.1.0.0/16,,Any,,,,,\nPermit,udp,192.168.10.0/2",
       "line 2: Missing fields"},
  };
  std::string before = Query("SELECT mData FROM lists WHERE id=" + std::to_string(mEdge));
  std::string lists = Count("lists");
  for (const Case& c : cases) {
    ChildResult result = Run(c.words, c.input);
    EXPECT_EQ(1, result.status) << c.what;
    EXPECT_EQ(0u, result.errors.find(c.errors)) << c.what << ": " << result.errors;
  }
  EXPECT_EQ(before, Query("SELECT mData FROM lists WHERE id=" + std::to_string(mEdge)));
  EXPECT_EQ(lists, Count("lists"));
  EXPECT_EQ("0", Count("list_log WHERE mEvent=6"));
}

// A device text's rule with a port past 65535 or a range given high to low
// is left out with why; the rules around it are kept.
TEST_F(ListFileCommandTest, TextRulesWithBadPortsAreLeftOutWithWhy) {
  const std::string text =
      "access-list ports extended permit tcp any any eq 70000\n"
      "access-list ports extended permit udp any any range 200 100\n"
      "access-list ports extended permit tcp any any eq 22\n";
  ChildResult imported = Run({"import", Write("ports.cfg", text), "ports"});
  EXPECT_NE(std::string::npos, imported.errors.find("Invalid port value: 70000 (ports run from 0 to 65535)"))
      << imported.errors;
  EXPECT_NE(std::string::npos, imported.errors.find("Invalid port value: range 200 100 is given high to low"))
      << imported.errors;
  const int id = IdOf("ports");
  ASSERT_NE(0, id) << imported.errors;
  EXPECT_EQ(std::vector<std::string>{"Permit tcp Any to Any port 22(ssh)"}, Lines(Loaded(id, false)));
}

}  // namespace
