#include "pages/lists/ACLListDeletePage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pages/lists/ListsPagesTest.h"

namespace {

class ACLListDeletePageTest : public ListsPageTest {
 protected:
  static int SaveNamed(const std::string& name, int type = ACLListACL) { return SaveList({}, type, name.c_str()); }
  static std::string Box(int id) { return "check" + std::to_string(id); }
  static std::string Ticked(std::initializer_list<std::pair<int, const char*>> boxes) {
    std::string post = "action=Delete";
    for (const auto& box : boxes) post += "&" + Box(box.first) + "=" + box.second;
    return post;
  }
  static bool Deleted(int id) { return Query("SELECT deleted FROM lists WHERE id=" + std::to_string(id)) == "1"; }
  static int Count(const std::string& page, const std::string& text) {
    int count = 0;
    for (size_t at = page.find(text); at != std::string::npos; at = page.find(text, at + 1)) ++count;
    return count;
  }
};

// Ticked ACLs ("on" in any case) go, in name order, each with its history
// row and notification; other values, other list types and ids not offered
// stay; the page then shows what is left.
TEST_F(ACLListDeletePageTest, TickedListsAreDeletedInNameOrder) {
  int beta = SaveNamed("beta");
  int alpha = SaveNamed("Alpha");
  int gamma = SaveNamed("gamma");
  int network = SaveNamed("a network", ACLListNetwork);
  int device = SaveDevice("edge").List();
  NotificationRecorder notes;
  std::string page = Request(
      "listsdeletepage", "columns=2",
      Posted(Ticked({{beta, "ON"}, {gamma, "yes"}, {network, "on"}, {device, "on"}, {alpha, "on"}, {987654, "on"}})));
  std::vector<std::string> deletions;
  for (const std::string& line : notes.mLines)
    if (line.find(" deleted by ") != std::string::npos) deletions.push_back(line);
  EXPECT_EQ(std::vector<std::string>({"ACL id " + std::to_string(alpha) + " deleted by alice",
                                      "ACL id " + std::to_string(beta) + " deleted by alice"}),
            deletions);
  for (int id : {alpha, beta}) {
    EXPECT_TRUE(Deleted(id));
    EXPECT_EQ("0:alice,9:alice", History(id));
  }
  for (int id : {gamma, network, device}) EXPECT_FALSE(Deleted(id)) << id;

  EXPECT_EQ("", Contains(page, "ERR:|")) << page;
  EXPECT_EQ("", Contains(page, "<label><input type=\"checkbox\" name=\"" + Box(gamma) + "\" id=\"" + Box(gamma) +
                                   "\" /><a href='vantrel?page=editacl&#38;aclid=" + std::to_string(gamma) +
                                   "' title='Edit ACL' >gamma</a></label>"));
  for (const std::string& gone : {Box(alpha), Box(beta), Box(network), Box(device)})
    EXPECT_EQ(std::string::npos, page.find(gone)) << gone;
  // The form posts back with the other items kept.
  EXPECT_EQ("", Contains(page, "<form action='vantrel?action=&#38;page=listsdeletepage&#38;columns=2' method='post' "
                               "name='entrylistactionsform' id='entrylistactionsform'>"));
  EXPECT_EQ("", Contains(page, "<input id='delete' name='action' type='submit' class='dangerous' value='Delete' />"));
  EXPECT_EQ("", Contains(page, "<a id=\"selectalllink\" href=\"#\">Select All</a>"));
  EXPECT_EQ("", Contains(page, "src=\"../script/listsdeletepage.js\""));
  EXPECT_EQ("", Contains(page, ">Return to ACL List</a>"));

  // A view deletes nothing, whatever it carries.
  Request("listsdeletepage", "action=Delete&" + Box(gamma) + "=on", "");
  EXPECT_FALSE(Deleted(gamma));
}

// A box is read as the page names it: the name in any case, the id written
// as the page writes it, the first value of a repeated name.
TEST_F(ACLListDeletePageTest, BoxesAreReadAsThePageNamesThem) {
  const struct {
    const char* before;  // the posted name is before + id + after
    const char* after;
    const char* value;
    bool deleted;
  } cases[] = {
      {"CHECK", "", "on", true},   {"Check", "", "On", true},  {"check0", "", "on", false},
      {"check+", "", "on", false}, {"check", "x", "on", false}, {"checkbox", "", "on", false},
  };
  for (const auto& c : cases) {
    const int id = SaveNamed(std::string("list ") + c.before + c.after);
    const std::string name = c.before + std::to_string(id) + c.after;
    SCOPED_TRACE(name);
    Request("listsdeletepage", "", Posted("action=Delete&" + name + "=" + c.value));
    EXPECT_EQ(c.deleted, Deleted(id));
  }
  const int repeated = SaveNamed("repeated");
  Request("listsdeletepage", "", Posted("action=Delete&" + Box(repeated) + "=off&" + Box(repeated) + "=on"));
  EXPECT_FALSE(Deleted(repeated));
}

// A deletion the database refuses stops the run: the lists before it are
// gone, it and the later ones stay, and the page says why.
TEST_F(ACLListDeletePageTest, AFailedDeletionKeepsTheLaterLists) {
  int first = SaveNamed("a first");
  int refused = SaveNamed("b refused");
  int last = SaveNamed("c last");
  Query("CREATE OR REPLACE FUNCTION refuse_update() RETURNS trigger AS $$ BEGIN "
        "IF OLD.mName = 'b refused' THEN RAISE EXCEPTION 'update refused'; END IF; RETURN NEW; END $$ "
        "LANGUAGE plpgsql");
  Query("CREATE TRIGGER refuse BEFORE UPDATE ON lists FOR EACH ROW EXECUTE FUNCTION refuse_update()");
  std::string page = Request("listsdeletepage", "", Posted(Ticked({{first, "on"}, {refused, "on"}, {last, "on"}})));
  Query("DROP TRIGGER refuse ON lists");
  EXPECT_EQ("", Contains(page, "update refused")) << page;
  EXPECT_TRUE(Deleted(first));
  EXPECT_FALSE(Deleted(refused));
  EXPECT_FALSE(Deleted(last));
  EXPECT_EQ("", Contains(page, Box(refused)));
}

// Names are cut after 40 characters and blank ones marked; the column count
// is the index's (shared setting), and sets the columns and the page size.
TEST_F(ACLListDeletePageTest, NamesColumnsAndPaging) {
  const std::string name40(40, 'n');
  const std::string name41 = "o" + std::string(40, 'x');
  SaveNamed(name40);
  SaveNamed(name41);
  SaveNamed("   ");
  SaveNamed("p <b>");
  for (int i = 0; i < 40; ++i) SaveNamed("z" + std::to_string(100 + i));
  const struct {
    const char* query;
    int columns;
    int perPage;
    const char* stored;
  } cases[] = {
      {"", 3, 30, "-"},
      {"columns=1", 1, 20, "1"},
      {"columns=0", 1, 20, "1"},
      {"columns=5", 5, 20, "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::string page = Request("listsdeletepage", c.query, "");
    EXPECT_EQ(c.perPage, Count(page, "<label><input type=\"checkbox\"")) << page;
    EXPECT_EQ(c.columns, Count(page, "<col width='" + std::to_string(100 / c.columns) + "%'/>"));
    EXPECT_EQ("", Contains(page, "<th colspan='" + std::to_string(c.columns) + "'><div id='cols'>"));
    EXPECT_EQ(c.columns > 1, page.find("title='Show Less Columns'") != std::string::npos);
    EXPECT_EQ(c.columns <= 2, page.find("title='Show More Columns'") != std::string::npos);
    EXPECT_EQ(c.stored, std::string(gUserSettings.GetConfigValue("ACLPageColumns", "-")));
    EXPECT_EQ("", Contains(page, " >" + name40 + "</a>"));
    EXPECT_EQ("", Contains(page, " >o" + std::string(36, 'x') + "...</a>"));
    EXPECT_EQ("", Contains(page, " >*no name set*</a>"));
    EXPECT_EQ("", Contains(page, " >p &#60;b&#62;</a>"));
  }
  // A later page shows the lists after the offset in name order.
  const std::string last = Request("listsdeletepage", "columns=5&offset=40", "");
  EXPECT_EQ(4, Count(last, "<label><input type=\"checkbox\""));
  for (int i = 136; i < 140; ++i) EXPECT_EQ("", Contains(last, " >z" + std::to_string(i) + "</a>"));
  EXPECT_EQ(std::string::npos, last.find(" >z135</a>"));
  // The index and this page share the count.
  EXPECT_EQ(5, Count(Request("listspage", "", ""), "<col width='20%'/>"));
}

// Without the right to write ACLs the page shows only the refusal, and a
// posted deletion is not carried out.
TEST_F(ACLListDeletePageTest, ReadersAreRefused) {
  int id = SaveNamed("kept");
  Grant({"read acl"});
  for (const std::string& post : {std::string(), Posted(Ticked({{id, "on"}}))}) {
    std::string page = Request("listsdeletepage", "", post);
    EXPECT_EQ("", Contains(page, "Administratively denied")) << page;
    EXPECT_EQ(std::string::npos, page.find(Box(id))) << page;
  }
  EXPECT_FALSE(Deleted(id));
}

}  // namespace
