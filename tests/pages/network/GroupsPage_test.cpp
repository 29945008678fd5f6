#include "pages/network/GroupsPage.h"

#include <gtest/gtest.h>

#include <string>

#include "status/StatusClient.h"
#include "tests/pages/network/NetworkPagesTest.h"

namespace {

class GroupsPageTest : public NetworkPageTest {
 protected:
  static int NewGroup(const std::string& name) { return SaveGroup(name.c_str()).ID(); }
  static std::string GroupName(int id) { return Query("SELECT mName FROM groups WHERE id=" + std::to_string(id)); }
  static std::string EditorLink(int id, const std::string& text) {
    return "<a href='vantrel?page=editgroup&#38;group=" + std::to_string(id) + "' title='' >" + text + "</a>";
  }
  // The linked names of the table, row by row, "|" after each row.
  static std::string Rows(const std::string& page) {
    std::string rows;
    for (size_t at = page.find("<tr>", page.find("Group Name</th></tr>")); at != std::string::npos;
         at = page.find("<tr>", at + 1)) {
      const std::string row = page.substr(at, page.find("</tr>", at) - at);
      for (size_t name = row.find("page=editgroup"); name != std::string::npos; name = row.find("page=editgroup", name + 1)) {
        size_t text = row.find("' >", name) + 3;
        rows += row.substr(text, row.find("</a>", text) - text) + " ";
      }
      rows += "|";
    }
    return rows.substr(0, rows.find("||") + 1);
  }
};

// Groups run down the columns in name order; names are escaped, cut at 30
// characters in their links and given whole to the rename popup; blank
// names are marked.
TEST_F(GroupsPageTest, GroupsFillColumnsInNameOrder) {
  for (const char* name : {"g", "f", "e", "d", "c", "b", "a"}) NewGroup(name);
  EXPECT_EQ("a d g |b e |c f |", Rows(Request("groupspage", "", "")));

  Query("TRUNCATE groups CASCADE");
  const std::string longName = "<" + std::string(40, 'x');
  int quoted = NewGroup(longName);
  int blank = NewGroup(" ");
  std::string page = Request("groupspage", "", "");
  EXPECT_EQ("", Contains(page, EditorLink(quoted, "&#60;" + std::string(26, 'x') + "...")));
  EXPECT_EQ("", Contains(page, EditorLink(blank, "*no name set*")));
  EXPECT_EQ("", Contains(page, "elements['mName'].value='\\x3C" + std::string(40, 'x') + "'"));
  EXPECT_EQ("", Contains(page, "elements['group'].value='" + std::to_string(quoted) + "'"));
  EXPECT_EQ("", Contains(page, "<a id='rename" + std::to_string(blank) + "' href='#' title='Rename'>"));
  EXPECT_EQ("", Contains(page, "<a href='#' id='newitembutton' title='Add New Group' >"));
  EXPECT_EQ("", Contains(page, "src=\"../script/groupspage.js\""));
  EXPECT_EQ("", Contains(page, "name='editnameform'"));
}

// The column count: from the query when a whole number above 0 (held to
// 10, stored), else the stored count when sound, else 3; three columns page
// 30 groups, other counts 20.
TEST_F(GroupsPageTest, ColumnCount) {
  for (int i = 0; i < 35; ++i) NewGroup("grp" + std::to_string(100 + i));
  const struct {
    const char* query;
    const char* stored;
    int columns;
  } cases[] = {
      {"columns=0", "2", 2},  {"columns=-2", "2", 2}, {"columns=5", "2", 5}, {"columns=x", nullptr, 3},
      {"columns=12", nullptr, 10}, {"", "0", 3}, {"", "x", 3}, {"", nullptr, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " stored " + (c.stored ? c.stored : "none"));
    gUserSettings = Settings();
    if (c.stored != nullptr) gUserSettings.SetConfigValue("GroupsPageColumns", c.stored);
    std::string page = Request("groupspage", c.query, "");
    EXPECT_EQ(c.columns, Count(page, "<col width='" + std::to_string(100 / c.columns) + "%'/>"));
    EXPECT_EQ(c.columns == 3 ? 30 : 20, Count(page, ">grp1")) << "groups on the first page";
  }
  EXPECT_EQ(std::string("3"), gUserSettings.GetConfigValue("GroupsPageColumns", "3"));
  gUserSettings = Settings();
  Request("groupspage", "columns=5", "");
  EXPECT_EQ(std::string("5"), gUserSettings.GetConfigValue("GroupsPageColumns", "-"));
}

// The popups: a new name makes a group and opens its editor; a rename keeps
// the page; an empty name is refused with the rename popup open again; a
// group deleted meanwhile is an error.
TEST_F(GroupsPageTest, NamePopupsCreateAndRename) {
  std::string page = Request("groupspage", "", Posted("action=Save&mName=core+routers"));
  const std::string id = Query("SELECT id FROM groups WHERE mName='core routers'");
  ASSERT_NE("", id);
  EXPECT_EQ("", Contains(page, "url=vantrel?page=editgroup&#38;group=" + id)) << page;
  EXPECT_EQ("1", Query("SELECT count(*) FROM lists WHERE mListType=5 AND id=(SELECT mList FROM groups WHERE id=" + id + ")"));

  page = Request("groupspage", "", Posted("action=Save&group=" + id + "&mName=edge+%3Cs%3E"));
  EXPECT_EQ("edge <s>", GroupName(std::stoi(id)));
  EXPECT_EQ("", Contains(page, EditorLink(std::stoi(id), "edge &#60;s&#62;")));
  page = Request("groupspage", "", Posted("action=Save&group=" + id + "&mName=+"));
  EXPECT_EQ("edge <s>", GroupName(std::stoi(id)));
  EXPECT_EQ("", Contains(page, "Group Name must not be empty"));
  EXPECT_EQ("", Contains(page, "<div id='editnamediv' class='popupdivclass' style='display:block'>"));
  EXPECT_EQ("", Contains(page, "id='mName' size='35' type='text' value=' ' />"));
  EXPECT_EQ("", Contains(page, "name='group' id='group' type='hidden' value='" + id + "' />"));

  page = Request("groupspage", "", Posted("action=Save&group=99999&mName=ghost"));
  EXPECT_EQ("", Contains(page, "The requested group is no longer available"));
  EXPECT_EQ("0", Query("SELECT count(*) FROM groups WHERE mName='ghost'"));
}

// Only a group whose own list has unsaved changes links to it as modified;
// its rename button stays.
TEST_F(GroupsPageTest, ModifiedListsAreMarked) {
  ASSERT_TRUE(JoinPageRows({{"touchgrouplist", TouchListPage, kAnyUser, kPageCacheMode}}));
  Group clean = SaveGroup("clean");
  Group dirty = SaveGroup("dirty");
  StartStatusDaemon();
  Request("touchgrouplist", "aclid=" + std::to_string(dirty.List()), Posted("touch=1"));
  std::string page = Request("groupspage", "", "");
  EXPECT_EQ("", Contains(page, "<a href='vantrel?page=editacl&#38;aclid=" + std::to_string(dirty.List()) +
                                   "' title='List Modified' > <img src='/images/modified_small.png'"))
      << page;
  EXPECT_EQ(std::string::npos, page.find("aclid=" + std::to_string(clean.List())));
  EXPECT_EQ(2, Count(page, "title='Rename'"));
}

// Without the right to read lists: the heading and the refusal only.
TEST_F(GroupsPageTest, RefusedWithoutTheRight) {
  NewGroup("hidden");
  Grant({"read device"});
  std::string page = Request("groupspage", "", "");
  EXPECT_EQ(std::string::npos, page.find("hidden"));
  Request("groupspage", "", Posted("action=Save&mName=new"));
  EXPECT_EQ("0", Query("SELECT count(*) FROM groups WHERE mName='new'"));
}

}  // namespace
