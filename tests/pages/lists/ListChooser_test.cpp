#include "pages/lists/ListChooser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pages/lists/ListsPagesTest.h"

namespace {

class ListChooserTest : public ListsPageTest {
 protected:
  // ACLs named prefix000, prefix001, ... stored without entries.
  static void Bulk(const std::string& prefix, int count) {
    Query("INSERT INTO lists (id, mName, mListType, deleted, mNeedApproval) SELECT nextval('lists_seq'), '" + prefix +
          "' || lpad(i::text, 3, '0'), 0, 0, 0 FROM generate_series(0, " + std::to_string(count - 1) + ") AS i");
  }
  // The options of the page's part that starts with the mark, up to the
  // end of its menu, as "id:name"; the placeholder left out.
  static std::vector<std::string> Options(const std::string& page, const std::string& mark) {
    const size_t start = page.find(mark);
    if (start == std::string::npos) return {"no " + mark};
    const size_t end = page.find("</select>", start);
    std::vector<std::string> options;
    const std::string open = "<option value='";
    for (size_t at = page.find(open, start); at < end; at = page.find(open, at + 1)) {
      const size_t value = at + open.size();
      const std::string id = page.substr(value, page.find('\'', value) - value);
      if (id == "-1") continue;
      const size_t text = page.find('>', value) + 1;
      options.push_back(id + ":" + page.substr(text, page.find("</option>", text) - text));
    }
    return options;
  }
  static std::string Joined(const std::vector<std::string>& options) {
    std::string text;
    for (const std::string& option : options) text += (text.empty() ? "" : " ") + option;
    return text;
  }
};

// Up to the chooser's length the editor offers every other ACL, as it always
// did; beyond it the first ones by name and a search field, in both popups.
TEST_F(ListChooserTest, EditorCarriesTheFirstListsAndASearchBeyondThem) {
  const struct {
    int others;
    int shown;
    bool search;
  } cases[] = {{0, 0, false}, {3, 3, false}, {100, 100, false}, {101, 100, true}};
  StartStatusDaemon();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.others);
    Query("TRUNCATE list_log, lists CASCADE");
    Bulk("b", c.others / 2);
    const int edited = NewDefinition(ACLListACL, "b001 edited");
    Bulk("a", c.others - c.others / 2);
    NewDefinition(ACLListNetwork, "a network");
    const std::string page = Request("editacl", "aclid=" + std::to_string(edited), "");
    const std::vector<std::string> sublists = Options(page, "<div id='insertsublistdiv'");
    EXPECT_EQ(static_cast<size_t>(c.shown), sublists.size()) << Joined(sublists);
    EXPECT_EQ(Joined(sublists), Joined(Options(page, "<div id='comparediv'")));
    const std::string shown = " " + Joined(sublists);
    EXPECT_EQ(std::string::npos, shown.find(" " + std::to_string(edited) + ":"));
    EXPECT_EQ(std::string::npos, shown.find("network"));
    if (c.others > 1) { EXPECT_NE(std::string::npos, sublists.front().find(":a000")) << "the first by name"; }
    const std::string field = "class='listchoicesearch' size='30' title='Find a list by its name' data-menu='";
    EXPECT_EQ(c.search, page.find(field + "mSublist' data-exclude='" + std::to_string(edited) + "'") !=
                            std::string::npos);
    EXPECT_EQ(c.search, page.find(field + "other' data-exclude='" + std::to_string(edited) + "'") != std::string::npos);
  }
}

// The chooser's search finds names holding the text anywhere, as the index
// pages' search does, by name, escaped, never the edited list; past the
// chooser's length a disabled last option says more match.
TEST_F(ListChooserTest, ChoicesPageFindsNamesAnywhere) {
  const int in = NewDefinition(ACLListACL, "Edge <in>");
  const int core = NewDefinition(ACLListACL, "core edge");
  const int edited = NewDefinition(ACLListACL, "edge-out");
  NewDefinition(ACLListNetwork, "edge network");
  NewDefinition(ACLListACL, "other");
  const std::string exclude = "&exclude=" + std::to_string(edited);
  const struct {
    const char* search;
    std::string options;
  } cases[] = {
      {"EDGE", std::to_string(core) + ":core edge " + std::to_string(in) + ":Edge &#60;in&#62;"},
      {"e?ge*in", std::to_string(in) + ":Edge &#60;in&#62;"},
      {"nowhere", ""},
  };
  for (const auto& c : cases) {
    const std::string page = Request("listchoices", std::string("search=") + c.search + exclude, "");
    EXPECT_EQ(c.options, Joined(Options("<select>" + page + "</select>", "<select>"))) << c.search;
  }
  Bulk("many", 101);
  const std::string page = Request("listchoices", "search=many" + exclude, "");
  const std::vector<std::string> options = Options("<select>" + page + "</select>", "<select>");
  ASSERT_EQ(101u, options.size());
  EXPECT_EQ("many000", options.front().substr(options.front().find(':') + 1));
  EXPECT_NE(std::string::npos, page.find("<option value='' disabled='disabled' >")) << page;
  EXPECT_EQ(std::string::npos, page.find("many100"));
}

}  // namespace
