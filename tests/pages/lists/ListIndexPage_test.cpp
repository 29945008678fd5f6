#include "pages/lists/ListIndexPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "status/StatusClient.h"
#include "tests/pages/lists/ListsPagesTest.h"
#include "tests/base/ResultAssert.h"

namespace {

// The three index pages and what tells them apart in a page.
struct IndexCase {
  const char* page;
  int type;
  const char* editor;
  const char* editTitle;
  const char* setting;
};
const IndexCase kIndexes[] = {
    {"listspage", ACLListACL, "editacl", "Edit ACL", "ACLPageColumns"},
    {"networkspage", ACLListNetwork, "editnetwork", "Edit Network", "NetworksPageColumns"},
    {"servicespage", ACLListService, "editservice", "", "ServicesPageColumns"},
};

const char kEditImage[] = "<img src='/images/edit.png' alt='Edit' />";

class ListIndexPageTest : public ListsPageTest {
 protected:
  static int Save(int type, const std::string& name) { return SaveList({}, type, name.c_str()); }
  static std::string Name(int id) { return Query("SELECT mName FROM lists WHERE id=" + std::to_string(id)); }
  static std::string EditorLink(const IndexCase& index, int id, const std::string& text) {
    return "<a href='vantrel?page=" + std::string(index.editor) + "&#38;aclid=" + std::to_string(id) + "' title='" +
           index.editTitle + "' >" + text + "</a>";
  }
  // The count of cells of the name table: the rows times the columns.
  static int Occurrences(const std::string& page, const std::string& text) {
    int count = 0;
    for (size_t at = page.find(text); at != std::string::npos; at = page.find(text, at + 1)) ++count;
    return count;
  }
};

// Each page lists the names of its own type only, sorted, escaped, the
// blank ones marked; ACL names longer than 40 characters are cut.
TEST_F(ListIndexPageTest, EachPageListsItsOwnTypeByName) {
  const std::string name40(40, 'n');
  const std::string name41 = "m" + std::string(40, 'x');
  for (const IndexCase& index : kIndexes) {
    SCOPED_TRACE(index.page);
    Query("TRUNCATE lists CASCADE");
    int quoted = Save(index.type, "b <it's>");
    int first = Save(index.type, "A first");
    int blank = Save(index.type, "  ");
    int exact = Save(index.type, name40);
    int longer = Save(index.type, name41);
    Save(index.type == ACLListACL ? ACLListNetwork : ACLListACL, "other type");
    Save(ACLListNetworkOverride, "an override");
    std::string page = Request(index.page, "", "");
    bool cut = index.type == ACLListACL;
    for (const std::string& link :
         {EditorLink(index, quoted, "b &#60;it&#39;s&#62;"), EditorLink(index, first, "A first"),
          EditorLink(index, blank, "*no name set*"), EditorLink(index, exact, name40),
          EditorLink(index, longer, cut ? "m" + std::string(36, 'x') + "..." : name41)}) {
      EXPECT_EQ("", Contains(page, link)) << page;
    }
    EXPECT_LT(page.find("A first"), page.find("b &#60;it"));
    EXPECT_EQ(std::string::npos, page.find("other type"));
    EXPECT_EQ(std::string::npos, page.find("an override"));
    // The rename popup gets the whole name, the marked one for a blank name.
    EXPECT_EQ("", Contains(page, "elements['mName'].value='*no name set*'"));
    // The rename script holds the name as a script string, not as markup.
    EXPECT_EQ("", Contains(page, "elements['mName'].value='b \\x3Cit\\'s>'"));
    EXPECT_EQ("", Contains(page, "<a id='rename" + std::to_string(longer) + "' href='#' title='Rename'>"));
    EXPECT_EQ("", Contains(page, "src=\"../script/" + std::string(index.page) + ".js\"")) << page;
  }
}

// The search sees the stored names, before blank ones are marked, and the
// pager counts what it kept.
TEST_F(ListIndexPageTest, SearchFiltersBeforePaging) {
  Save(ACLListService, "web front");
  Save(ACLListService, "Webmail");
  Save(ACLListService, "mail");
  Save(ACLListService, " ");
  std::string page = Request("servicespage", "", Posted("SearchField=WEB"));
  EXPECT_EQ("", Contains(page, ">web front</a>"));
  EXPECT_EQ("", Contains(page, ">Webmail</a>"));
  EXPECT_EQ(std::string::npos, page.find(">mail</a>"));
  EXPECT_EQ("WEB", std::string(gUserSettings.GetConfigValue("servicespageSearchField", "-")));
  page = Request("servicespage", "", Posted("SearchField=no+name"));
  EXPECT_EQ(std::string::npos, page.find("*no name set*")) << page;
}

// A search holding a line break cannot be kept as a setting: it is refused
// with a message and the stored search stays in force.
TEST_F(ListIndexPageTest, SearchWithALineBreakIsRefused) {
  Save(ACLListACL, "edge");
  Save(ACLListACL, "core");
  gUserSettings.SetConfigValue("listspageSearchField", "edge");
  std::string page = Request("listspage", "", Posted("SearchField=co%0Are"));
  EXPECT_EQ("", Contains(page, "A search text cannot hold a line break")) << page;
  EXPECT_EQ("edge", std::string(gUserSettings.GetConfigValue("listspageSearchField", "-")));
  EXPECT_EQ("", Contains(page, ">edge</a>"));
  EXPECT_EQ(std::string::npos, page.find(">core</a>"));
}

// The column count comes from the query (held to 1-10, stored) or the
// setting (read strictly, bad values fall back to 3); it sets the table's
// columns, the links that change it and the default page size.
TEST_F(ListIndexPageTest, ColumnCountIsReadStrictlyAndHeldToItsBounds) {
  for (int i = 0; i < 45; ++i) Save(ACLListNetwork, "net" + std::to_string(100 + i));
  const struct {
    const char* query;
    const char* stored;
    int columns;
    const char* storedAfter;
  } cases[] = {
      {"", nullptr, 3, "-"},
      {"columns=1", nullptr, 1, "1"},
      {"columns=5", "2", 5, "5"},
      {"columns=10", nullptr, 10, "10"},
      {"columns=1000000", nullptr, 10, "10"},
      {"columns=99999999999999999999", nullptr, 10, "10"},
      {"columns=0", "2", 2, "2"},
      {"columns=-4", "2", 2, "2"},
      {"columns=x", "4", 4, "4"},
      {"columns=2x", "4", 4, "4"},
      {"", "-3", 3, "-3"},
      {"", "x", 3, "x"},
      {"", "0", 3, "0"},
      {"", "11", 3, "11"},
      {"", "2", 2, "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " stored " + (c.stored ? c.stored : "none"));
    gUserSettings = Settings();
    if (c.stored != nullptr) gUserSettings.SetConfigValue("NetworksPageColumns", c.stored);
    std::string page = Request("networkspage", c.query, "");
    const int n = c.columns;
    EXPECT_EQ(n, Occurrences(page, "<col width='" + std::to_string(100 / n) + "%'/>")) << page;
    EXPECT_EQ("", Contains(page, "<th colspan='" + std::to_string(n) + "'><div id='cols'>"));
    const std::string fewer = "columns=" + std::to_string(n - 1) + "&#38;page=networkspage' title='Show Less Columns' >&#60;&#60;</a>";
    const std::string more = "columns=" + std::to_string(n + 1) + "&#38;page=networkspage' title='Show More Columns' >&#62;&#62;</a>";
    EXPECT_EQ(n > 1 ? "" : "missing " + fewer, Contains(page, fewer));
    EXPECT_EQ(n <= 2 ? "" : "missing " + more, Contains(page, more));
    if (n == 1) {
      EXPECT_EQ("", Contains(page, "<div id='cols'><< "));
    }
    if (n > 2) {
      EXPECT_EQ("", Contains(page, " >></div>\nNetwork Name</th></tr>"));
    }
    EXPECT_EQ(n == 3 ? 30 : 20, Occurrences(page, ">net1")) << "names on the first page";
    EXPECT_EQ(std::string(c.storedAfter), gUserSettings.GetConfigValue("NetworksPageColumns", "-"));
  }
}

// Names run down the first column, then the second.
TEST_F(ListIndexPageTest, NamesFillTheTableColumnByColumn) {
  for (const char* name : {"a", "b", "c", "d", "e"}) Save(ACLListACL, name);
  std::string page = Request("listspage", "columns=2", "");
  std::string rows;
  for (size_t at = page.find("<tr>", page.find("ACL Name</th></tr>")); at != std::string::npos; at = page.find("<tr>", at + 1)) {
    size_t end = page.find("</tr>", at);
    std::string row = page.substr(at, end - at);
    for (const char* name : {"a", "b", "c", "d", "e"}) {
      if (row.find(std::string(" >") + name + "</a>") != std::string::npos) rows += name;
    }
    rows += "|";
  }
  EXPECT_EQ("ad|be|c|", rows.substr(0, rows.find("||") + 1));
}

// Paged through, the index shows every list once, by name without regard
// to case and equal names in the order they were made; a page past the end
// shows none. The same holds with a search in force.
TEST_F(ListIndexPageTest, PagesShowEveryListOnceInNameOrder) {
  std::vector<int> ids;
  for (const char* name : {"b", "A", "a", "B", "c", "a", "ab"}) ids.push_back(Save(ACLListACL, name));
  Save(ACLListNetwork, "a network");
  const int gone = Save(ACLListACL, "a gone");
  ASSERT_TRUE(Succeeded(DeleteACL(gone, false)));
  const struct {
    const char* search;
    std::vector<int> order;  // positions in ids
  } cases[] = {
      {"", {1, 2, 5, 6, 0, 3, 4}},
      {"A", {1, 2, 5, 6}},
      {"?b", {6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    gUserSettings = Settings();
    gUserSettings.SetConfigValue("listspageSearchField", c.search);
    for (int perPage : {1, 2, 3, 10}) {
      std::string shown;
      for (int offset = 0; offset <= 10; offset += perPage) {
        std::string page = Request("listspage", "columns=1&perpage=" + std::to_string(perPage) + "&offset=" +
                                                    std::to_string(offset), "");
        const std::string link = "page=editacl&#38;aclid=";
        for (size_t at = page.find(link); at != std::string::npos; at = page.find(link, at + 1))
          shown += std::to_string(atoi(page.c_str() + at + link.size())) + " ";
      }
      std::string expected;
      for (int position : c.order) expected += std::to_string(ids[static_cast<size_t>(position)]) + " ";
      EXPECT_EQ(expected, shown) << perPage;
    }
  }
}

// A list with unsaved changes in the daemon or awaiting approval shows its
// marks and cannot be renamed from the index.
TEST_F(ListIndexPageTest, DirtyAndApprovalMarksReplaceTheRenameButton) {
  ASSERT_TRUE(JoinPageRows({{"touchlist", ListsPageTest::TouchListPage, kAnyUser, kPageCacheMode}}));
  int clean = Save(ACLListACL, "clean");
  int dirty = Save(ACLListACL, "dirty");
  int approval = Save(ACLListACL, "approval");
  int both = Save(ACLListACL, "both");
  Query("UPDATE lists SET mNeedApproval=1 WHERE id IN (" + Joined({approval, both}) + ")");
  StartStatusDaemon();
  for (int id : {dirty, both}) Request("touchlist", "aclid=" + std::to_string(id), Posted("touch=1"));
  std::string page = Request("listspage", "", "");
  const std::string modified = "<img src='/images/modified_small.png' alt='Modified' title='Modified' />";
  const std::string approve = " <a href='vantrel?page=aclhistory&#38;aclid=" + std::to_string(approval) +
                              "' title='ACL Needs Approval' ><img src='/images/approve_small.png'";
  EXPECT_EQ("", Contains(page, ">clean</a> <a id='rename" + std::to_string(clean) + "'")) << page;
  EXPECT_EQ("", Contains(page, ">dirty</a> " + modified + "</td>"));
  EXPECT_EQ("", Contains(page, ">approval</a>" + approve));
  EXPECT_EQ("", Contains(page, ">both</a> " + modified + " <a href='vantrel?page=aclhistory"));
  EXPECT_EQ(1, Occurrences(page, kEditImage));

  // A rename of the dirty list would make the daemon drop the unsaved edits.
  page = Request("listspage", "", Posted("action=Save&aclid=" + std::to_string(dirty) + "&mName=renamed"));
  EXPECT_EQ("", Contains(page, "The list has unsaved changes in an editor")) << page;
  EXPECT_EQ("dirty", Name(dirty));
  cpNumberArray stillDirty;
  DirtyLists(stillDirty);
  EXPECT_EQ(Joined({dirty, both}), Joined(stillDirty));

  // The network page's approval link holds its blank.
  int network = Save(ACLListNetwork, "approved net");
  Query("UPDATE lists SET mNeedApproval=1 WHERE id=" + std::to_string(network));
  EXPECT_EQ("", Contains(Request("networkspage", "", ""), "title='Network Needs Approval' > <img"));
}

// A new name creates a list of the page's type and opens its editor; a
// rename changes the name of a list of the page's type only.
TEST_F(ListIndexPageTest, NameFormsCreateAndRename) {
  for (const IndexCase& index : kIndexes) {
    SCOPED_TRACE(index.page);
    Query("TRUNCATE lists, list_log CASCADE");
    std::string page = Request(index.page, "columns=2", Posted("action=save&mName=first"));
    std::string id = Query("SELECT max(id) FROM lists");
    EXPECT_EQ("", Contains(page, "url=vantrel?page=" + std::string(index.editor) + "&#38;aclid=" + id)) << page;
    EXPECT_EQ(std::to_string(index.type) + "|first|0", Query("SELECT mListType||'|'||mName||'|'||deleted FROM lists"));

    int other = Save(index.type == ACLListService ? ACLListNetwork : ACLListService, "kept");
    page = Request(index.page, "", Posted("action=Save&aclid=" + id + "&mName=renamed+%3Cone%3E"));
    EXPECT_EQ("renamed <one>", Name(std::stoi(id)));
    EXPECT_EQ("", Contains(page, ">renamed &#60;one&#62;</a>"));
    EXPECT_EQ("0,13", Query("SELECT string_agg(mEvent::text, ',' ORDER BY id) FROM list_log WHERE mList=" + id));

    page = Request(index.page, "", Posted("action=Save&aclid=" + std::to_string(other) + "&mName=changed"));
    EXPECT_EQ("", Contains(page, "this page renames only")) << page;
    EXPECT_EQ("kept", Name(other));
  }
}

// Refused and failed name forms store nothing and say why.
TEST_F(ListIndexPageTest, RefusedNameFormsStoreNothing) {
  int id = Save(ACLListACL, "kept");
  // Deleted by another session after the index was shown.
  int gone = Save(ACLListACL, "gone");
  ASSERT_TRUE(Succeeded(DeleteACL(gone, false)));
  const std::string denied = "Administratively denied";
  const struct {
    const char* name;
    std::set<std::string> rights;
    std::string post;
    std::string shown;
  } cases[] = {
      {"read only", {"read acl"}, Posted("action=Save&mName=new"), denied},
      {"rename read only", {"read acl"}, Posted("action=Save&aclid=" + std::to_string(id) + "&mName=x"), denied},
      {"no token", {"read acl", "write acl"}, "action=Save&mName=new", "Invalid request token"},
      {"name too long", {"read acl", "write acl"}, Posted("action=Save&mName=" + std::string(128, 'n')), "127"},
      // A list is picked by its name: a blank one is refused, the popup open again.
      {"empty name", {"read acl", "write acl"}, Posted("action=Save&mName="), "List name must not be empty"},
      {"blank rename", {"read acl", "write acl"}, Posted("action=Save&aclid=" + std::to_string(id) + "&mName=+"),
       "<div id='editnamediv' class='popupdivclass' style='display:block'>"},
      {"no such list", {"read acl", "write acl"}, Posted("action=Save&aclid=99999&mName=x"), "ERR:"},
      {"deleted list", {"read acl", "write acl"}, Posted("action=Save&aclid=" + std::to_string(gone) + "&mName=x"),
       "has been deleted"},
  };
  const std::string before = Query("SELECT string_agg(id||mName, ',' ORDER BY id) FROM lists") + "/" +
                             Query("SELECT count(*) FROM list_log");
  for (const auto& c : cases) {
    Grant(c.rights);
    std::string page = Request("listspage", "", c.post);
    EXPECT_EQ("", Contains(page, c.shown)) << c.name << "\n" << page;
    EXPECT_EQ(before, Query("SELECT string_agg(id||mName, ',' ORDER BY id) FROM lists") + "/" +
                          Query("SELECT count(*) FROM list_log"))
        << c.name;
  }
}

}  // namespace
