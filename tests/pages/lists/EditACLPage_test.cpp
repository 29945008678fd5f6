#include "pages/lists/EditACLPage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/InstallPaths.h"
#include "pages/lists/EntrySelection.h"
#include "records/ListStorage.h"
#include "records/NetworkOverride.h"
#include "status/StatusClient.h"
#include "tests/pages/lists/ListsPagesTest.h"
#include "tests/base/ResultAssert.h"
#include "web/ParseEscapes.h"

namespace {

class EditACLPageTest : public ListsPageTest {
 protected:
  // A stored list of tcp rules from each source to 10.9.9.9 port 80; a
  // source starting with "!" is an Except entry of the rule above it.
  static int StoredList(const char* name, std::initializer_list<const char*> sources, int type = ACLListACL) {
    AppList list;
    list.SetListType(type);
    list.SetComment(name);
    for (const char* source : sources) {
      const bool except = source[0] == '!';
      list.Push(new ACLEntry(Rule(except ? ACLExcept : ACLPermit, 6, source + (except ? 1 : 0), 32, "10.9.9.9", 32,
                                  except ? 0 : 80, except ? 65535 : 80)));
    }
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    return list.ID();
  }

  // A post of the page's forms: the fields and the version the editor shows now.
  static std::string Current(int id, const std::string& fields) {
    return fields + "&listversion=" + VersionOf(Editor(id, ""));
  }

  // The stored entries by their source hosts, an Except entry's marked "!".
  static std::string Sources(int id) {
    std::string text;
    std::istringstream lines(Entries(id));
    for (std::string line; std::getline(lines, line);) {
      const size_t host = line.find("/32");
      const size_t start = line.rfind(' ', host) + 1;
      text += (text.empty() ? "" : " ") + std::string(line.rfind("--Except", 0) == 0 ? "!" : "") +
              line.substr(start, host - start);
    }
    return text;
  }

  static std::string Missing(const std::string& page, const std::string& text) {
    return page.find(text) == std::string::npos ? "" : "unexpected " + text;
  }
};

TEST_F(EditACLPageTest, ShowsTheEntriesWithTheirControls) {
  const int id = StoredList("edge's <in>", {"10.0.0.1", "10.0.0.2", "!10.0.0.3", "10.0.0.4"});
  const int other = StoredList("other", {"10.1.0.1"});
  StartStatusDaemon();
  const std::string page = Editor(id, "");
  for (const std::string& text : {
           std::string("4 Entries"),
           std::string("<li itemID='0'>"),
           std::string("<li itemID='3'>"),
           std::string("id='check2'"),
           std::string("id='InsertEntryAboveButton3'"),
           std::string("<img src='/images/list-d.png' alt='' /><img src='/images/plus-d.png' alt='' />"),
           std::string("title='Add exception below'"),
           std::string("<a class='postlink' href='vantrel?action=deleteentry&#38;entry=3&#38;page=editacl&#38;aclid=" +
                       std::to_string(id) + "'"),
           std::string("document.getElementById('savelist').disabled = true;"),
           std::string("<option value='" + std::to_string(other) + "' >other</option>"),
           std::string("<h2>Compare ACL <i>edge&#39;s &#60;in&#62;</i> to </h2>"),
           std::string("name='mName' size='35' value='Copy of edge&#39;s &#60;in&#62;'"),
           std::string("id='delete' name='action' class='dangerous'"),
           std::string("id='simplifybutton'"),
           // A script's address is not HTML: its "&" stays as it is.
           std::string("window.location = 'vantrel?page=simplify&aclid=" + std::to_string(id) + "&target=-1"),
       }) {
    EXPECT_EQ("", Contains(page, text)) << page;
  }
  // The Except entry belongs to the item of its rule; the list never offers itself.
  EXPECT_EQ("", Missing(page, "<li itemID='2'>"));
  EXPECT_EQ("", Missing(page, "' >edge&#39;s &#60;in&#62;</option>"));
  EXPECT_EQ("", Missing(page, "<b>edge"));
}

TEST_F(EditACLPageTest, ListTypesLimitTheControls) {
  const int test = StoredList("probe", {"10.0.0.1"}, ACLListTest);
  const int device = SaveDevice("edge").ID();
  const int own = SaveInterface(device, "ge-0/0/1").List();
  StartStatusDaemon();
  std::string page = Editor(test, "");
  EXPECT_EQ("", Contains(page, "id='InsertEntryAboveButton0'"));
  for (const char* text : {"id='InsertSublistButton0'", "title='Add exception below'", "AppendNewSublistButton",
                           "algsearchpage", "simplifybutton", "comparelistbutton", "id='mExpirationDate'"}) {
    EXPECT_EQ("", Missing(page, text)) << text;
  }
  page = Editor(own, "");
  EXPECT_EQ("", Contains(page, "id='savelist'"));
  EXPECT_EQ("", Missing(page, "id='delete' name='action'"));
}

// The popup a link opens: its layout follows the entry and the rule above it.
TEST_F(EditACLPageTest, EntryLinksOpenThePopupOfTheirEntry) {
  AppList list;
  list.SetComment("popups");
  list.Push(new ACLEntry(Rule(ACLPermit, 6, "10.0.0.1", 32, "10.9.9.9", 32, 80, 80)));
  list.Push(new ACLEntry(Rule(ACLExcept, 6, "0.0.0.0", 0, "0.0.0.0", 0, 8080, 8080)));
  list.Push(new ACLEntry(Rule(ACLPermit, 1, "10.0.0.2", 32, "0.0.0.0", 0)));
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  StartStatusDaemon();
  const struct {
    const char* query;
    std::vector<std::string> shown;
    std::vector<std::string> absent;
  } cases[] = {
      {"action=editace&entry=1",
       {"<h2>Edit Exception</h2>", "<input type='hidden' name='mAccess' value='3' />",
        "name='mCustTargetPort' id='mCustTargetPort' size='40' aria-label='Specify Destination Port' value='8080'"},
       {"id='mAccess'", "icmpdiv", "mCommentOnly", "id='mSourceAddr'"}},
      // A rule whose exception narrows ports keeps to TCP and UDP.
      {"action=editace&entry=0",
       {"<h2>Edit Entry</h2>", "<option value='6' selected='selected'>tcp (6)</option><option value='17' >udp (17)"},
       {"icmp (1)"}},
      {"action=except&entry=2",
       {"<h2>Add Exception</h2>", "<input type='hidden' name='mCustSourcePort'"},
       {"Service Definition"}},
      {"action=except&entry=0", {"<h2>Add Exception</h2>", "Service Definition", "<input type='text' name='mCustSourcePort'"}, {}},
      {"action=editace&entry=9", {}, {"<h2>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // The links post, carrying the session's token.
    const std::string page = Editor(list.ID(), c.query, "x=1");
    const size_t start = page.find("<div id='editacediv2'");
    const std::string popup = start == std::string::npos ? "" : page.substr(start, page.find("<div id='editacediv'") - start);
    for (const std::string& text : c.shown) EXPECT_EQ("", Contains(popup, text)) << popup;
    for (const std::string& text : c.absent) EXPECT_EQ("", Missing(popup, text));
    EXPECT_EQ("", Contains(page, "<div id='editacediv' class='popupdivclass'>\n<h2>Add New Entry</h2>"));
  }
}

TEST_F(EditACLPageTest, APageMayStartOnAnExceptEntry) {
  std::vector<const char*> sources;
  std::vector<std::string> texts;
  for (int i = 0; i < 20; ++i) texts.push_back("10.0.1." + std::to_string(i + 1));
  texts.push_back("!10.0.2.1");
  texts.push_back("10.0.2.2");
  AppList list;
  list.SetComment("long");
  for (const std::string& text : texts) {
    const bool except = text[0] == '!';
    list.Push(new ACLEntry(Rule(except ? ACLExcept : ACLPermit, 6, text.c_str() + (except ? 1 : 0), 32, "0.0.0.0", 0)));
  }
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  StartStatusDaemon();
  const std::string page = Editor(list.ID(), "offset=20");
  EXPECT_EQ("", Contains(page, "22 Entries <a id='gotopagebutton2'"));
  EXPECT_EQ("", Contains(page, "id='check20'"));
  EXPECT_EQ("", Missing(page, "<li itemID='20'>"));
  EXPECT_EQ("", Contains(page, "<li itemID='21'>"));
  EXPECT_EQ("", Missing(page, "id='check19'"));
}

TEST_F(EditACLPageTest, AnUnknownListShowsTheDatabaseErrorOnly) {
  const int id = StoredList("edge", {"10.0.0.1"});
  StartStatusDaemon();
  const struct {
    std::string aclid;
    std::string error;
  } cases[] = {
      {"987654", "id 987654"},
      {std::to_string(id) + "x", "id -1"},
  };
  for (const auto& c : cases) {
    const std::string page = Request("editacl", "aclid=" + c.aclid, "");
    EXPECT_EQ("", Missing(page, "entrylist"));
    EXPECT_EQ("", Contains(page, "The requested list could not be loaded, " + c.error)) << page;
  }
}

TEST_F(EditACLPageTest, EntriesAreAddedEditedAndSavedThroughThePopup) {
  const int id = StoredList("edge", {"10.0.0.1", "10.0.0.2"});
  StartStatusDaemon();
  // Appended, inserted in front of position 1, and an exception below rule 0.
  Editor(id, "action=insert", Current(id, "action=Save&entryindex=-1&mAccess=1&mProto=6&mCustSourceAddr=10.0.0.3"));
  Editor(id, "action=insert", Current(id, "action=Save&entryindex=1&mProto=6&mCustSourceAddr=10.0.0.4"));
  Editor(id, "action=insert",
         Current(id, "action=Save&entryindex=0&mAccess=3&mProto=6&mCustSourceAddr=10.0.0.5&mCustTargetPort=22"));
  // A bad address is named and changes nothing.
  std::string page =
      Editor(id, "action=insert", Current(id, "action=Save&entryindex=-1&mProto=6&mCustSourceAddr=10.0.0.300"));
  EXPECT_EQ("", Contains(page, "Unable to process Source Address and Mask: 10.0.0.300")) << page;
  EXPECT_EQ("10.0.0.1 10.0.0.2", Sources(id));
  // Edited in place.
  Editor(id, "action=edit", Current(id, "action=Save&entryindex=3&mProto=17&mCustSourceAddr=10.0.0.6"));
  page = Editor(id, "", "action=Save");
  EXPECT_EQ("", Contains(page, "url=vantrel?page=")) << page;
  EXPECT_EQ("10.0.0.1 !10.0.0.5 10.0.0.4 10.0.0.6 10.0.0.3", Sources(id));
  const std::string stored = Entries(id);
  EXPECT_NE(std::string::npos, stored.find("Deny tcp 10.0.0.3/32")) << stored;
  EXPECT_NE(std::string::npos, stored.find("Permit udp 10.0.0.6/32")) << stored;
  EXPECT_EQ("14", Query("SELECT mEvent FROM list_log WHERE mList=" + std::to_string(id) + " ORDER BY id DESC LIMIT 1"));
}

// The text of an attribute of a tag, its entities read; none when absent.
std::optional<std::string> Attribute(const std::string& tag, const std::string& name) {
  const std::string mark = " " + name + "='";
  size_t at = tag.find(mark);
  if (at == std::string::npos) return std::nullopt;
  at += mark.size();
  std::string text = tag.substr(at, tag.find('\'', at) - at);
  for (const auto& entity : std::vector<std::pair<std::string, std::string>>{
           {"&#39;", "'"}, {"&#34;", "\""}, {"&#60;", "<"}, {"&#62;", ">"}, {"&#38;", "&"}}) {
    for (size_t e = text.find(entity.first); e != std::string::npos; e = text.find(entity.first, e + 1))
      text.replace(e, entity.first.size(), entity.second);
  }
  return text;
}

// What a browser posts for the form as shown: text, date, time and hidden
// inputs, checked boxes and each select's chosen option (the ICMP menus,
// which the page's script fills, aside).
std::string PostOfForm(const std::string& form) {
  std::string body;
  auto add = [&body](const std::string& name, const std::string& value) {
    body += (body.empty() ? "" : "&") + PercentEncoded(name) + "=" + PercentEncoded(value);
  };
  for (size_t at = form.find("<input"); at != std::string::npos; at = form.find("<input", at + 1)) {
    const std::string tag = form.substr(at, form.find('>', at) - at);
    const std::optional<std::string> name = Attribute(tag, "name");
    const std::string type = Attribute(tag, "type").value_or("text");
    if (!name || type == "submit" || type == "button") continue;
    if (type == "checkbox") {
      if (tag.find(" checked") != std::string::npos) add(*name, "on");
    } else {
      add(*name, Attribute(tag, "value").value_or(""));
    }
  }
  for (size_t at = form.find("<select"); at != std::string::npos; at = form.find("<select", at + 1)) {
    const std::string name = Attribute(form.substr(at, form.find('>', at) - at), "name").value_or("");
    const size_t end = form.find("</select>", at);
    const size_t chosen = form.find("selected='selected'", at);
    if (chosen == std::string::npos || chosen > end) continue;
    const std::string value = Attribute(form.substr(form.rfind("<option", chosen), chosen), "value").value_or("");
    if (value != "dummy") add(name, value);
  }
  return body;
}

// Saving an entry's popup as it is shown keeps the entry exactly: its
// expiration to the second and its description byte for byte.
TEST_F(EditACLPageTest, AnEntrySavedUnchangedStaysAsStored) {
  AppList list;
  list.SetComment("unchanged");
  ACLEntry entry(Rule(ACLPermit, 6, "10.0.0.1", 32, "10.9.9.9", 32, 80, 80));
  entry.SetNotes("a+b & 'c' <d> 50% \xC3\xA9");
  entry.SetExpiration(1726887645);  // 2024-09-21 03:00:45; the tests run in UTC
  entry.mLog = true;
  list.Push(new ACLEntry(entry));
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  StartStatusDaemon();
  const std::string before = Entries(list.ID());
  const std::string page = Editor(list.ID(), "action=editace&entry=0", "x=1");
  const size_t start = page.find("<div id='editacediv2'");
  ASSERT_NE(std::string::npos, start) << page;
  const std::string popup = page.substr(start, page.find("</form>", start) - start);
  const std::string edited = Editor(list.ID(), "action=edit", "action=Save&" + PostOfForm(popup));
  EXPECT_NE(std::string::npos, edited.find("|ERR:|BODY:")) << edited.substr(edited.find("|ERR:"), 300);
  Editor(list.ID(), "", "action=Save");
  AppList stored;
  ASSERT_TRUE(Succeeded(stored.Load(list.ID())));
  ASSERT_NE(nullptr, stored.GetEntry(0));
  EXPECT_EQ(1726887645u, stored.GetEntry(0)->Expiration());
  EXPECT_STREQ("a+b & 'c' <d> 50% \xC3\xA9", stored.GetEntry(0)->Notes());
  EXPECT_EQ(before, Entries(list.ID()));
}

TEST_F(EditACLPageTest, EntriesAreDeletedByPostFromACurrentPageOnly) {
  const int id = StoredList("edge", {"10.0.0.1", "!10.0.0.2", "10.0.0.3"});
  Grant({"read acl", "write acl"});
  StartStatusDaemon();
  const std::string stale = VersionOf(Editor(id, ""));
  // A followed link changes nothing.
  Editor(id, "action=deleteentry&entry=2");
  Editor(id, "action=deleteentry&entry=0", "listversion=" + stale);
  std::string page = Editor(id, "action=deleteentry&entry=0", "listversion=" + stale);
  EXPECT_EQ("", Contains(page, "The list has changed since this page was shown")) << page;
  Editor(id, "", "action=Save");
  EXPECT_EQ("10.0.0.3", Sources(id));
}

// The stored list changed under a working copy the daemon still holds (it
// missed the notice): the save is refused, and the refused change is gone
// from the copy, so no later save by anyone stores it.
TEST_F(EditACLPageTest, ASaveRefusedAsChangedMeanwhileLeavesNothingForALaterSave) {
  const int id = StoredList("edge", {"10.0.0.1"});
  StartStatusDaemon();
  const std::string shown =
      Editor(id, "action=insert", Current(id, "action=Save&entryindex=-1&mProto=6&mCustSourceAddr=10.0.0.9"));
  Query("UPDATE lists SET mMTime = mMTime + 5 WHERE id=" + std::to_string(id));
  std::string page = Editor(id, "", "action=Save&listversion=" + VersionOf(shown));
  EXPECT_EQ("", Missing(page, "url=vantrel?page=")) << page;
  EXPECT_EQ("", Contains(page, "after it was loaded: reload it and make the change again. The unsaved changes were "
                               "discarded; nothing of them was stored."))
      << page;
  EXPECT_EQ("", Missing(page, "10.0.0.9/32")) << page;
  Editor(id, "action=insert", Current(id, "action=Save&entryindex=-1&mProto=6&mCustSourceAddr=10.0.0.8"));
  page = Editor(id, "", Current(id, "action=Save"));
  EXPECT_EQ("", Contains(page, "url=vantrel?page=")) << page;
  EXPECT_EQ("10.0.0.1 10.0.0.8", Sources(id));
}

// Makes the process's temporary folder a small file system of its own, full:
// as a machine whose temporary space ran out. The process (and what it forks
// afterwards) gets a mount namespace of its own, so nothing else sees it; it
// ends with status 3 when that cannot be made. Needs root.
void FillTemporaryFolder() {
  const std::string folder = TempDir();
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k,mode=0700") != 0)
    _exit(3);
  const int fd = open((folder + "filler").c_str(), O_WRONLY | O_CREAT, 0600);
  const std::string block(4096, 'x');
  while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
  }
  if (fd >= 0) close(fd);
}

// A save whose versions must be compared in the temporary folder (changes
// at both ends of the list) while it is full says why, once, and stores
// nothing; the changes stay in the editor.
TEST_F(EditACLPageTest, ASaveWithTheTemporaryFolderFullNamesTheCauseOnce) {
  if (getuid() != 0) GTEST_SKIP() << "a file system of the test's own needs root";
  const int id = StoredList("edge", {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"});
  StartStatusDaemon({/*switchToWebUser=*/false, /*clock=*/nullptr}, FillTemporaryFolder);
  Editor(id, "action=insert", Current(id, "action=Save&entryindex=-1&mProto=6&mCustSourceAddr=10.0.0.8"));
  const std::string shown =
      Editor(id, "action=insert", Current(id, "action=Save&entryindex=0&mProto=6&mCustSourceAddr=10.0.0.9"));
  const std::string page = Editor(id, "", "action=Save&listversion=" + VersionOf(shown));
  EXPECT_EQ("", Missing(page, "url=vantrel?page=")) << page;
  EXPECT_EQ("", Contains(page, "Could not record the change of list " + std::to_string(id) +
                                   ": The list&#39;s changes could not be compared: Could not write temporary file: "
                                   "No space left on device. The changes are kept unsaved in the list editor: save "
                                   "the list again."))
      << page;
  EXPECT_EQ(1, Occurrences(page, "No space left on device")) << page;
  EXPECT_EQ("", Missing(page, "no connection to the server")) << page;
  EXPECT_EQ("10.0.0.1 10.0.0.2 10.0.0.3 10.0.0.4", Sources(id));
}

// While the database does not answer, the editor says so, once, and keeps
// the unsaved changes; the daemon's pages make their sessions again by
// themselves once it answers, and the same Save stores the changes.
TEST_F(EditACLPageTest, AnUnreachableDatabaseIsSaidOnceAndOutlived) {
  const int id = StoredList("edge", {"10.0.0.1"});
  const int unseen = StoredList("unseen", {"10.0.0.2"});
  StartStatusDaemon();
  const std::string shown =
      Editor(id, "action=insert", Current(id, "action=Save&entryindex=-1&mProto=6&mCustSourceAddr=10.0.0.9"));
  RefuseSessions();
  std::string page = Editor(id, "", "action=Save&listversion=" + VersionOf(shown));
  EXPECT_EQ(1, Occurrences(page, "The database is not reachable")) << page;
  EXPECT_EQ("", Contains(page, "The changes are kept unsaved in the list editor")) << page;
  // A list the daemon holds no copy of cannot be read: that is the reason
  // given, not that it could not be found.
  page = Editor(unseen, "");
  EXPECT_EQ("", Contains(page, "The database is not reachable")) << page;
  EXPECT_EQ("", Missing(page, "could not be loaded")) << page;
  AcceptSessions();
  page = Editor(id, "", "action=Save&listversion=" + VersionOf(shown));
  EXPECT_EQ("", Contains(page, "url=vantrel?page=")) << page;
  EXPECT_EQ("10.0.0.1 10.0.0.9", Sources(id));
}

TEST_F(EditACLPageTest, SaveCopyStoresANewListAndOpensIt) {
  const int id = StoredList("edge", {"10.0.0.1"});
  StartStatusDaemon();
  Editor(id, "action=insert", Current(id, "action=Save&entryindex=-1&mProto=6&mCustSourceAddr=10.0.0.2"));
  std::string page = Editor(id, "", "action=Save Copy&mName=edge");
  const std::string copy = Query("SELECT max(id) FROM lists");
  EXPECT_EQ("", Contains(page, "url=vantrel?page=editacl&#38;aclid=" + copy + "\"")) << page;
  EXPECT_EQ("Copy of edge", Query("SELECT mName FROM lists WHERE id=" + copy));
  EXPECT_EQ("0|Copied from edge", Query("SELECT mEvent||'|'||mNote FROM list_log WHERE mList=" + copy));
  EXPECT_EQ("10.0.0.1 10.0.0.2", Sources(std::stoi(copy)));
  EXPECT_EQ("10.0.0.1", Sources(id));
  // The working copy became the copy: the daemon holds none of the list any
  // more, and every page reads it as stored.
  EXPECT_EQ(std::vector<std::string>({"", "ok"}), AskStatus({"dirtylist"}));
  EXPECT_EQ("", Contains(Editor(id, ""), "1 Entries"));
  // A name too long to store is refused before anything is saved.
  page = Editor(id, "", "action=Save Copy&mName=" + std::string(128, 'n'));
  EXPECT_EQ("", Contains(page, "longer than 127")) << page;
  EXPECT_EQ(copy, Query("SELECT max(id) FROM lists"));
}

// The editor opens every kind of list, and a list others stand on is deleted
// with them in mind: an own list not at all (its interface, device or group
// would name a deleted list), a network or its local copy as the network
// editor deletes it, with the overrides that name it.
TEST_F(EditACLPageTest, DeleteLeavesNothingNamingADeletedList) {
  const int plain = StoredList("plain", {"10.0.0.1"});
  const Device device = SaveDevice("edge");
  const Interface iface = SaveInterface(device.ID(), "ge-0/0/1");
  const Group group = SaveGroup("core", std::to_string(device.ID()).c_str());
  const int global = StoredList("servers", {}, ACLListNetwork);
  AppList onDevice;
  onDevice.SetComment("servers");
  ASSERT_TRUE(Succeeded(SaveNewOverride(onDevice, global, device.ID(), -1)));
  AppList onInterface;
  onInterface.SetComment("servers");
  ASSERT_TRUE(Succeeded(SaveNewOverride(onInterface, global, -1, iface.ID())));
  StartStatusDaemon();
  auto deleted = [](int id) { return Query("SELECT deleted FROM lists WHERE id=" + std::to_string(id)); };
  auto naming = [](int id) {
    const std::string ident = std::to_string(id);
    return Query("SELECT count(*) FROM device_overrides WHERE mGlobal=" + ident + " OR mLocal=" + ident) + "+" +
           Query("SELECT count(*) FROM interface_overrides WHERE mGlobal=" + ident + " OR mLocal=" + ident);
  };
  const struct {
    int id;
    const char* deleted;
    const char* shows;
  } cases[] = {
      {iface.List(), "0", "deleted with its interface, device or group"},
      {device.List(), "0", "deleted with its interface, device or group"},
      {group.List(), "0", "deleted with its interface, device or group"},
      {onInterface.ID(), "1", "url=vantrel?page="},
      {global, "1", "url=vantrel?page="},
      {plain, "1", "url=vantrel?page="},
  };
  for (const auto& c : cases) {
    const std::string page = Editor(c.id, "", "action=Delete");
    EXPECT_EQ("", Contains(page, c.shows)) << c.id << page;
    EXPECT_EQ(c.deleted, deleted(c.id)) << c.id;
    EXPECT_EQ("0+0", naming(c.id)) << c.id;
  }
  EXPECT_EQ("1", deleted(onDevice.ID())) << "a local copy outlived its network";
  for (int own : {iface.List(), device.List(), group.List()}) EXPECT_EQ("", Contains(Editor(own, ""), "Entries"));
}

TEST_F(EditACLPageTest, CancelDropsUnsavedChangesAndApplyKeepsTheEditorOpen) {
  const int id = StoredList("edge", {"10.0.0.1", "10.0.0.2", "10.0.0.3"});
  StartStatusDaemon();
  Editor(id, "action=insert", Current(id, "action=Save&entryindex=-1&mProto=6&mCustSourceAddr=10.0.0.4"));
  std::string page = Editor(id, "", "action=Cancel");
  EXPECT_EQ("", Contains(page, "url=vantrel?page=")) << page;
  EXPECT_EQ("", Contains(Editor(id, ""), "3 Entries"));
  // A dragged order comes with Apply, is saved, and the editor is shown again.
  page = Editor(id, "", Current(id, "action=Apply&listorder=2|0|1"));
  EXPECT_EQ("", Contains(page, "3 Entries")) << page;
  EXPECT_EQ("10.0.0.3 10.0.0.1 10.0.0.2", Sources(id));
  EXPECT_EQ("4|Drag and Drop", Query("SELECT mEvent||'|'||mNote FROM list_log WHERE mList=" + std::to_string(id) +
                                     " ORDER BY id DESC LIMIT 1"));
}

TEST_F(EditACLPageTest, AListMayNotIncludeItself) {
  const int inner = StoredList("inner", {"10.0.0.1"});
  const int outer = StoredList("outer", {"10.0.0.2"});
  const int plain = StoredList("plain", {"10.0.0.3"});
  StartStatusDaemon();
  Editor(outer, "", Current(outer, "action=Insert Sublist&mSublist=" + std::to_string(inner) + "&insertsubindex=0"));
  Editor(outer, "", "action=Save");
  const struct {
    int list;
    int sublist;
    const char* message;
    const char* count;  // of the list afterwards
  } cases[] = {
      {outer, outer, "Sub-list &#34;outer&#34; includes itself", "2 Entries"},
      {inner, outer, "Sub-list &#34;outer&#34; includes itself", "1 Entries"},
      {inner, plain, nullptr, "2 Entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message == nullptr ? "allowed" : c.message);
    const std::string page = Editor(
        c.list, "", Current(c.list, "action=Insert Sublist&insertsubindex=-1&mSublist=" + std::to_string(c.sublist)));
    EXPECT_EQ("", Contains(page, c.count)) << page;
    if (c.message != nullptr) {
      EXPECT_EQ("", Contains(page, c.message)) << page;
    } else {
      EXPECT_EQ("", Missing(page, "includes itself"));
    }
  }
}

class EditACLSelectionTest : public EditACLPageTest {
 protected:
  static std::string Select(int id, int entry, bool checked, bool post = true) {
    return Request("select",
                   "aclid=" + std::to_string(id) + "&entry=" + std::to_string(entry) +
                       "&checked=" + (checked ? "true" : "false"),
                   post ? Posted("x=1") : "");
  }
  static std::string Selected(int id) {
    cpNumberArray selection;
    EXPECT_TRUE(LoadSelection(selection, "alice", "session", id));
    std::string text;
    selection.Join(text, ",");
    return text;
  }
  static int ManyEntries(const char* name, int count, int type = ACLListACL) {
    AppList list;
    list.SetListType(type);
    list.SetComment(name);
    for (int i = 0; i < count; ++i) {
      const std::string source = "10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
      list.Push(new ACLEntry(Rule(ACLPermit, 6, source.c_str(), 32, "0.0.0.0", 0)));
    }
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    return list.ID();
  }
  static std::string ClipboardOf(int type) {
    AppList list;
    list.SetListType(type);
    return ClipboardPath(list);
  }
};

TEST_F(EditACLSelectionTest, CheckBoxesChangeTheSelectionByPostOnly) {
  const int id = StoredList("edge", {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"});
  StartStatusDaemon();
  Editor(id, "");
  EXPECT_EQ("", Contains(Select(id, 3, true), "ok"));
  Select(id, 3, true);
  Select(id, 1, true);
  Select(id, 2, true, /*post=*/false);
  EXPECT_EQ("1,3", Selected(id));
  Select(id, 3, false);
  EXPECT_EQ("1", Selected(id));
}

TEST_F(EditACLSelectionTest, DeletingARuleMovesTheSelection) {
  const int id = StoredList("edge", {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "!10.0.1.1",
                                     "!10.0.1.2", "10.0.0.8", "10.0.0.9", "10.0.0.10"});
  StartStatusDaemon();
  Editor(id, "");
  for (int n : {0, 4, 5, 9}) Select(id, n, true);
  Editor(id, "action=deleteentry&entry=4", Current(id, ""));
  EXPECT_EQ("0,6", Selected(id));
}

TEST_F(EditACLSelectionTest, CutCopyAndPasteGoThroughTheLoginsClipboard) {
  const int id = ManyEntries("big", 50);
  const int test = ManyEntries("probe", 3, ACLListTest);
  StartStatusDaemon();
  const std::string path = ClipboardOf(ACLListACL);
  unlink(path.c_str());
  unlink(ClipboardOf(ACLListTest).c_str());
  Editor(id, "");
  Select(id, 0, true);
  Select(id, 1, true);
  Editor(id, "action=cutpaste", Current(id, "action=Cut"));
  struct stat info;
  ASSERT_EQ(0, stat(path.c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
  EXPECT_EQ("", Selected(id));
  // Pasted in front of the first selected entry of the page shown, then selected.
  Editor(id, "offset=20");
  Select(id, 25, true);
  Select(id, 30, true);
  std::string page = Editor(id, "action=cutpaste&offset=20", Current(id, "action=Paste"));
  EXPECT_EQ("", Contains(page, "50 Entries")) << page;
  EXPECT_EQ("25,26", Selected(id));
  Editor(id, "", "action=Save");
  std::string order = Sources(id);
  EXPECT_EQ(0u, order.find("10.0.0.3 "));
  EXPECT_NE(std::string::npos, order.find("10.0.0.27 10.0.0.1 10.0.0.2 10.0.0.28")) << order;
  // A Test list has a clipboard of its own.
  page = Editor(test, "");
  EXPECT_EQ("", Contains(page, "id='pasteace' value='Paste' disabled='disabled'")) << page;
  Editor(test, "", "action=Paste");
  Editor(test, "action=cutpaste", Current(test, "action=Paste"));
  EXPECT_EQ("", Contains(Editor(test, ""), "3 Entries"));
}

// A paste is a list edit like any other: an exception of ports pasted below
// an ICMP rule is refused and the list stays as it was.
TEST_F(EditACLSelectionTest, APasteKeepsTheListEditRules) {
  // tcp: a rule to port 80 and its exception of port 443 from 10.0.0.0/24;
  // icmp: one ICMP rule.
  const auto stored = [](const char* name, std::initializer_list<ACLEntry> entries) {
    AppList list;
    list.SetListType(ACLListACL);
    list.SetComment(name);
    for (const ACLEntry& e : entries) Add(list, e);
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    return list.ID();
  };
  const int tcp = stored("tcp", {Rule(ACLPermit, 6, "10.0.0.1", 32, "10.9.9.9", 32, 80, 80),
                                 Rule(ACLExcept, 0, "10.0.0.0", 24, "0.0.0.0", 0, 443, 443)});
  const int icmp = stored("icmp", {Rule(ACLPermit, 1, "10.0.0.2", 32, "10.9.9.9", 32)});
  StartStatusDaemon();
  unlink(ClipboardOf(ACLListACL).c_str());
  Editor(tcp, "");
  Select(tcp, 1, true);
  Editor(tcp, "action=cutpaste", Current(tcp, "action=Copy"));
  const struct {
    int list;
    const char* message;
    const char* count;  // of the list afterwards
  } cases[] = {
      {icmp, "Cannot apply &#39;Except&#39; to port field, previous entry in list is not TCP or UDP.", "1 Entries"},
      {tcp, nullptr, "3 Entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    Editor(c.list, "");
    const std::string page = Editor(c.list, "action=cutpaste", Current(c.list, "action=Paste"));
    EXPECT_EQ("", Contains(page, c.count)) << page;
    if (c.message != nullptr) { EXPECT_EQ("", Contains(page, c.message)) << page; }
  }
}

// Pasted in front of a selected exception, a rule would take that exception
// from its own rule, which would then match what it excepted: refused.
TEST_F(EditACLSelectionTest, APasteNeverSplitsARuleFromItsExceptions) {
  const int id = StoredList("edge", {"10.0.0.1", "!10.0.0.3", "10.0.0.4"});
  StartStatusDaemon();
  unlink(ClipboardOf(ACLListACL).c_str());
  Editor(id, "");
  Select(id, 2, true);
  Editor(id, "action=cutpaste", Current(id, "action=Copy"));
  Select(id, 2, false);
  Select(id, 1, true);
  const std::string page = Editor(id, "action=cutpaste", Current(id, "action=Paste"));
  EXPECT_EQ("", Contains(page, "An entry cannot go between a rule and its exceptions: the exceptions would leave "
                               "their rule; nothing was changed.")) << page;
  EXPECT_EQ("", Contains(page, "3 Entries")) << page;
  Editor(id, "", Current(id, "action=Save"));
  EXPECT_EQ("10.0.0.1 !10.0.0.3 10.0.0.4", Sources(id));
}

TEST_F(EditACLSelectionTest, ACutThatCannotBeWrittenKeepsTheEntries) {
  const int id = StoredList("edge", {"10.0.0.1", "10.0.0.2", "!10.0.0.3", "10.0.0.4"});
  StartStatusDaemon();
  const std::string path = ClipboardOf(ACLListACL);
  unlink(path.c_str());
  ASSERT_EQ(0, mkdir(path.c_str(), 0700));
  Editor(id, "");
  Select(id, 1, true);
  Select(id, 3, true);
  const std::string page = Editor(id, "action=cutpaste", Current(id, "action=Cut"));
  rmdir(path.c_str());
  EXPECT_EQ("", Contains(page, "The clipboard could not be written; the entries were not cut.")) << page;
  EXPECT_EQ("1,3", Selected(id));
  Editor(id, "", "action=Save");
  EXPECT_EQ("10.0.0.1 10.0.0.2 !10.0.0.3 10.0.0.4", Sources(id));
}

// The selection buttons work on the page the editor shows, also one reached
// through the go-to popup, which posts the page number rather than linking
// to an offset.
TEST_F(EditACLSelectionTest, TheButtonsWorkOnThePageReachedByGoTo) {
  const int id = ManyEntries("big", 50);
  StartStatusDaemon();
  unlink(ClipboardOf(ACLListACL).c_str());
  Editor(id, "");
  Select(id, 0, true);
  Editor(id, "action=cutpaste", Current(id, "action=Copy"));
  Select(id, 0, false);
  const std::string shown = Editor(id, "", "action=Goto Page&gotopage=2");
  ASSERT_EQ("", Contains(shown, "id='check25'"));
  // The address the selection buttons post to, as the browser reads it.
  const std::string mark = "name='editacltopform'";
  const size_t form = shown.rfind("<form action='vantrel?", shown.find(mark));
  ASSERT_NE(std::string::npos, form) << shown;
  const size_t start = form + strlen("<form action='vantrel?");
  std::string query = shown.substr(start, shown.find('\'', start) - start);
  for (size_t at = query.find("&#38;"); at != std::string::npos; at = query.find("&#38;", at + 1))
    query.replace(at, 5, "&");
  auto buttons = [&](const char* action) {
    return Request("editacl", query, Posted(Current(id, std::string("action=") + action)));
  };
  buttons("Select Visible");
  std::string visible;
  for (int n = 20; n < 40; ++n) visible += (visible.empty() ? "" : ",") + std::to_string(n);
  EXPECT_EQ(visible, Selected(id));
  buttons("Select None");
  Select(id, 25, true);
  buttons("Paste");
  EXPECT_EQ("25", Selected(id));
  Editor(id, "", "action=Save");
  const std::string order = Sources(id);
  EXPECT_NE(std::string::npos, order.find("10.0.0.25 10.0.0.1 10.0.0.26")) << order;
}

// Entries dropped from a paste for naming a deleted list take their
// exceptions with them: left behind, those would narrow the rule above the
// paste instead.
TEST_F(EditACLSelectionTest, APasteDropsTheExceptionsOfADroppedRule) {
  const int servers = NewDefinition(ACLListNetwork, "servers");
  AppList source;
  source.SetComment("source");
  ACLEntry& named = Add(source, Rule(ACLPermit, 6, "0.0.0.0", 0, "10.9.9.9", 32, 80, 80));
  named.mSourceIsNetwork = true;
  named.mSourceNetworkID = static_cast<unsigned int>(servers);
  Add(source, Rule(ACLExcept, 6, "10.0.0.0", 24, "0.0.0.0", 0));
  Add(source, Rule(ACLPermit, 6, "10.0.0.7", 32, "10.9.9.9", 32, 80, 80));
  ASSERT_TRUE(Succeeded(SaveACL(source, kEventListCreated, "")));
  const int target = StoredList("target", {"10.1.0.1", "10.1.0.2"});
  StartStatusDaemon();
  unlink(ClipboardOf(ACLListACL).c_str());
  Editor(source.ID(), "");
  for (int n : {0, 1, 2}) Select(source.ID(), n, true);
  Editor(source.ID(), "action=cutpaste", Current(source.ID(), "action=Copy"));
  Query("UPDATE lists SET deleted=1 WHERE id=" + std::to_string(servers));
  Editor(target, "");
  Select(target, 1, true);
  Editor(target, "action=cutpaste", Current(target, "action=Paste"));
  Editor(target, "", "action=Save");
  EXPECT_EQ("10.1.0.1 10.0.0.7 10.1.0.2", Sources(target));
}

// A change another session makes moves the entries under this session's
// selection: the selection no longer names what its session checked.
TEST_F(EditACLSelectionTest, AnotherSessionsChangeLeavesNoShiftedSelection) {
  const int id = StoredList("edge", {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"});
  StartStatusDaemon();
  Editor(id, "");
  Select(id, 2, true);  // 10.0.0.3
  OverrideLoginForCacheProcess("alice", "second");
  SetCurrentCSRFToken(kToken);
  // Looking at the list moves nothing.
  Editor(id, "");
  EXPECT_EQ("2", Selected(id));
  Editor(id, "action=insert", Current(id, "action=Save&entryindex=0&mProto=6&mCustSourceAddr=10.0.0.9"));
  OverrideLoginForCacheProcess("alice", "session");
  SetCurrentCSRFToken(kToken);
  const std::string page = Editor(id, "");
  // Entry 2 is 10.0.0.2 now, which this session never checked.
  EXPECT_EQ("", Missing(page, "checked='checked' name='check2'")) << page;
  Editor(id, "action=cutpaste", Current(id, "action=Delete"));
  Editor(id, "", "action=Save");
  const std::string left = Sources(id);
  EXPECT_NE(std::string::npos, left.find("10.0.0.2")) << left;
}

TEST_F(EditACLSelectionTest, ClipboardFilesNeverLeaveTheFolder) {
  const struct {
    const char* login;
    const char* file;
  } cases[] = {
      {"alice", "clipboard_alice"},
      {"../etc/x y", "clipboard_%2E%2E%2Fetc%2Fx%20y"},
      {"o'hara", "clipboard_o%27hara"},
  };
  for (const auto& c : cases) {
    OverrideLogin(c.login);
    EXPECT_EQ(TempDir() + c.file, ClipboardOf(ACLListACL));
  }
  OverrideLogin("alice");
  EXPECT_EQ(TempDir() + "clipboard_tests_alice", ClipboardOf(ACLListTest));
}

}  // namespace
