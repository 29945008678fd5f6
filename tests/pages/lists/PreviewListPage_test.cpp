#include "pages/lists/PreviewListPage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/InstallPaths.h"
#include "devices/DeviceRunner.h"
#include "devices/InterfaceCommands.h"
#include "tests/pages/lists/ListsPagesTest.h"
#include "web/FormFields.h"
#include "tests/base/ResultAssert.h"

namespace {

const char kDownloadHeader[] = "Content-Disposition: attachment; filename=preview.txt\n\n";

class PreviewListPageTest : public ListsPageTest {
 protected:
  // An interface of a new device of the type whose list holds the rules
  // (TCP from each source to 10.9.9.9 port 80), with the script run after
  // the conversion (none when empty).
  static Interface PreviewTarget(int deviceType, std::initializer_list<const char*> sources,
                                 const std::string& script = "") {
    Device device;
    device.SetName("edge" + std::to_string(deviceType) + script);
    device.SetType(deviceType);
    EXPECT_TRUE(Succeeded(device.Save()));
    Interface iface;
    iface.SetParent(device.ID());
    iface.SetName("ge0/1");
    iface.SetFilters("in_a");
    iface.SetScript(script);
    EXPECT_TRUE(Succeeded(iface.Save()));
    AppList list;
    EXPECT_TRUE(Succeeded(list.LoadNormal(iface.List())));
    AppList rules = MakeList(ACLListACL, "rules", sources);
    for (ACLEntry* entry = rules.GetEntry(0); entry != nullptr; entry = entry->Next())
      list.Push(new ACLEntry(entry));
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
    return iface;
  }

  static void WriteScript(const std::string& name, const std::string& body) {
    std::string folder = BaseDir(nullptr) + "script/";
    mkdir(folder.c_str(), 0755);
    std::ofstream(folder + name) << "#!/bin/sh\ncat > /dev/null\n" << body;
    chmod((folder + name).c_str(), 0755);
  }

  // What the deployment would send, built here as the deployment builds it.
  static std::string Built(Interface& iface) {
    Device device;
    DeviceRunner runner(device);
    EXPECT_TRUE(Succeeded(device.Load(iface.GetParent())));
    AppList list;
    cpStringArray commands;
    Result built = BuildCommandsForList(runner, iface, list, commands);
    EXPECT_TRUE(built.IsOk()) << built.Message();
    std::string text;
    commands.Join(text, "\n");
    return text;
  }

  static std::string Target(const Interface& iface) { return "target=" + std::to_string(iface.ID()); }

  // The body of the download; "<no download>" and the answer when it was none.
  static std::string Download(const std::string& query) {
    std::string answer = Request("previewlist", query, "");
    size_t header = answer.find(kDownloadHeader);
    if (answer.compare(0, 25, "Content-type: text/plain\n") != 0 || header == std::string::npos)
      return "<no download>" + answer;
    return answer.substr(header + strlen(kDownloadHeader));
  }

  // The text of the page's scroll box.
  static std::string Box(const std::string& page) {
    const std::string open = "<div class='scrollbox'><pre tabindex='0'>";
    size_t at = page.find(open);
    if (at == std::string::npos) return "<no box>";
    at += open.size();
    return page.substr(at, page.find("</pre>", at) - at);
  }
};

// What the deployment sends, in the box and byte-exact in the download: the
// dummy family's commands as built, and for IOS the whole session around
// the list (the staging name first, as the one filter name is in use, and
// notes of what the run inserts or where it stops if the device binds it),
// the enable password left
// out; any non-empty download item downloads, an empty one shows the page.
TEST_F(PreviewListPageTest, CommandsShowAsTheDeploymentSendsThem) {
  for (int type : {7, 0}) {
    SCOPED_TRACE(type);
    Interface iface = PreviewTarget(type, {"10.0.0.1", "10.0.0.2"});
    std::string built = Built(iface);
    ASSERT_NE("", built);
    EXPECT_EQ("", Contains(built, "10.0.0.2"));
    if (type == 0) {
      std::string staged = built, free = built;
      staged.replace(staged.find(" in_a\n"), 6, " in_a_staged\n");
      free.replace(free.find(" in_a\n"), 6, " <free-name>\n");
      std::string noted;
      std::istringstream inserted("config terminal\nno ip access-list extended <free-name>\n" + free + "\nend");
      for (std::string line; std::getline(inserted, line);) noted += "#   " + line + "\n";
      built = "show privilege\nenable\nterminal length 0\nterminal width 500\n"
              "show running-config | include ^interface|access-group|traffic-filter|access-list|_hold\n"
              "# where the device holds a list under a free name of this target (in_a_hold to in_a_hold9) that "
              "nothing it shows binds or names, left by an earlier run, it is removed first:\n"
              "#   config terminal\n#   no ip access-list extended <left-over>\n#   end\n"
              "# where the device shows in_a_staged bound only on this target's interfaces, the new list goes whole "
              "under a name the device neither holds nor binds, and they are bound to it:\n" + noted +
              "# where the device shows in_a_staged bound anywhere else, the run stops here and changes nothing\n"
              "config terminal\nno ip access-list extended in_a_staged\n" + staged +
              "\nend\nconfig terminal\nno ip access-list extended in_a\n" + built +
              "\nend\nconfig terminal\nno ip access-list extended in_a_staged\nend\nwrite memory\nquit";
    }
    std::string page = Request("previewlist", Target(iface) + "&download=", "");
    EXPECT_EQ(HtmlText(built), Box(page)) << page;
    EXPECT_EQ("", Contains(page, "ERR:|")) << page;
    EXPECT_EQ("", Contains(page, "Output Preview"));
    EXPECT_EQ("", Contains(page, "<a href='vantrel?download=yes&#38;page=previewlist&#38;" + Target(iface) +
                                     "' title='' >Download Text File</a>"));
    for (const char* value : {"yes", "1"}) EXPECT_EQ(built, Download(Target(iface) + "&download=" + value));
  }
}

// A device kept on a connection method without ssh (Telnet, SNMP) gets no
// session: a run of any family that opens one sends nothing. The preview
// says why above the commands as built, as it does for any target a run
// refuses, instead of a session no run opens. The test family opens none
// and writes its file on any method.
TEST_F(PreviewListPageTest, AMethodWithoutSshShowsNoSession) {
  const struct {
    int type;
    const char* interfaces;
    int method;
  } families[] = {{0, "Gi0/1", 2}, {6, "Gi0/1", 3}, {3, "outside", 4}, {5, "outside", 2}, {1, "ge-0/0/1", 3},
                  {4, "trust:untrust", 4}, {11, "", 2}, {7, "", 2}};
  for (const auto& family : families) {
    SCOPED_TRACE(family.type);
    Interface iface = PreviewTarget(family.type, {"10.0.0.1"});
    iface.SetInterfaces(family.interfaces);
    ASSERT_TRUE(Succeeded(iface.Save()));
    Device device;
    ASSERT_TRUE(Succeeded(device.Load(iface.GetParent())));
    device.SetProto(family.method);
    ASSERT_TRUE(Succeeded(device.Save()));
    const std::string built = Built(iface);
    ASSERT_NE("", built);
    std::string expected = built;
    if (family.type != 7)
      expected = std::string("# not deployed: Connection method ") + Device::GetProtoDesc(family.method) +
                 " cannot reach the device; nothing was sent\n" + built;
    EXPECT_EQ(expected, Download(Target(iface) + "&download=yes"));
    EXPECT_EQ(HtmlText(expected), Box(Request("previewlist", Target(iface), "")));
  }
}

// An entry the device cannot hold is named above the commands, which go
// without it; the download holds the commands alone, as the device gets them.
TEST_F(PreviewListPageTest, EntriesLeftOutAreNamedAboveTheCommands) {
  Interface iface = PreviewTarget(0, {"10.0.0.1"});
  AppList list;
  ASSERT_TRUE(Succeeded(list.LoadNormal(iface.List())));
  list.Push(new ACLEntry(Rule(ACLRatelimit, kProtoTCP, "0.0.0.0", 0, "10.7.7.7", 32)));
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
  std::string page = Request("previewlist", Target(iface), "");
  size_t named = page.find("Left out entry 2 (");
  ASSERT_NE(std::string::npos, named) << page;
  EXPECT_LT(named, page.find("<div class='scrollbox'>")) << page;
  EXPECT_EQ("", Contains(page, "the device has no rate limit in a list."));
  EXPECT_EQ(std::string::npos, Box(page).find("10.7.7.7")) << Box(page);
  EXPECT_NE(std::string::npos, Box(page).find("10.0.0.1")) << Box(page);
  EXPECT_EQ("", Contains(page, "Download Text File"));
  std::string download = Download(Target(iface) + "&download=yes");
  EXPECT_EQ(std::string::npos, download.find("Left out")) << download;
  EXPECT_NE(std::string::npos, download.find("10.0.0.1")) << download;
}

// An entry whose expiry has passed is sent to no device, also before the
// expiry pass has taken it out of its list: neither in the interface's own
// list nor in a list it includes. One that expires later is sent.
TEST_F(PreviewListPageTest, ExpiredEntriesAreNotSent) {
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  AppList shared = MakeList(ACLListACL, "shared", {"10.0.1.1", "10.0.1.2"});
  shared.GetEntry(0)->SetExpiration(now - 60);
  ASSERT_TRUE(Succeeded(SaveACL(shared, kEventListCreated, "")));
  Interface iface = PreviewTarget(7, {"10.0.0.1", "10.0.0.2", "10.0.0.3"});
  AppList list;
  ASSERT_TRUE(Succeeded(list.LoadNormal(iface.List())));
  list.GetEntry(0)->SetExpiration(now - 60);
  list.GetEntry(1)->SetExpiration(now + 3600);
  cpNumberArray included;
  included.Push(shared.GetID());
  ASSERT_TRUE(Succeeded(list.IncludeSublists(included)));
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesModified, "")));
  const std::string built = Built(iface);
  for (const char* kept : {"10.0.0.2", "10.0.0.3", "10.0.1.2"}) EXPECT_EQ("", Contains(built, kept)) << built;
  for (const char* gone : {"10.0.0.1", "10.0.1.1"}) EXPECT_EQ(std::string::npos, built.find(gone)) << built;
  EXPECT_EQ(built, Download(Target(iface) + "&download=yes"));
}

// What the interface's script makes of the commands goes out unchanged in
// the download and escaped in the box; a script name with "/" is not run.
TEST_F(PreviewListPageTest, ScriptOutputIsEscapedInTheBoxOnly) {
  WriteScript("marks.sh", "printf '%s\\n' \"a<b> & \\\"c\\\" 'd'\" last\n");
  // The test family: the session a router runs would wrap the lines.
  Interface iface = PreviewTarget(7, {"10.0.0.1"}, "marks.sh");
  const std::string raw = "a<b> & \"c\" 'd'\nlast\n";
  EXPECT_EQ(raw, Download(Target(iface) + "&download=yes"));
  std::string page = Request("previewlist", Target(iface), "");
  EXPECT_EQ("a&#60;b&#62; &#38; &#34;c&#34; &#39;d&#39;\nlast\n", Box(page)) << page;

  Interface slashed = PreviewTarget(0, {"10.0.0.1"}, "../marks.sh");
  EXPECT_EQ("ERROR:\nError running script: '/' not allowed in script nameUnable to convert ACL\n",
            Download(Target(slashed) + "&download=yes"));
}

// Every failure shows its messages: one to a line in the page (without the
// download link), run together after "ERROR:" in the download.
TEST_F(PreviewListPageTest, FailuresShowTheirMessages) {
  Interface empty = PreviewTarget(7, {});
  const struct {
    std::string query;
    const char* messages[3];
  } cases[] = {
      {"", {"Unable to load ACL", "Unable to load device"}},
      {"target=987654", {"Unable to load ACL", "Unable to load device"}},
      {Target(empty), {"Empty ACL Sync is not allowed.", "Please Add entries to the Interface's ACL.",
                       "Unable to convert ACL"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::string joined;
    std::string page = Request("previewlist", c.query, "");
    for (const char* message : c.messages) {
      if (message == nullptr) continue;
      joined += message;
      EXPECT_EQ("", Contains(page, HtmlText(message))) << page;
    }
    EXPECT_EQ("", Box(page));
    EXPECT_EQ(std::string::npos, page.find("Download Text File"));
    EXPECT_EQ("ERROR:\n" + joined + "\n", Download(c.query + "&download=yes"));
  }
}

// The commands are read as the list is: with the right to read ACLs.
TEST_F(PreviewListPageTest, NeedsTheRightToReadLists) {
  Interface iface = PreviewTarget(7, {"10.0.0.1"});
  Grant({"read device"});
  for (const std::string& query : {Target(iface), Target(iface) + "&download=yes"}) {
    std::string answer = Request("previewlist", query, "");
    EXPECT_EQ("", Contains(answer, "Administratively denied")) << answer;
    EXPECT_EQ(std::string::npos, answer.find("10.0.0.1")) << answer;
  }
}

}  // namespace
