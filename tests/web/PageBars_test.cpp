/*
 * Checks the bars, rows and popups that Pages writes around a page's content, and the search text
 * that goes with them. Most tests hand RenderInChild a query, posted data, stored settings and a
 * callback that draws on a Pages, then compare the body, head, tab title, settings or return
 * address that comes back. Two long bodies are compared with golden files. The search tests fill
 * the global request and settings objects themselves, and do so before they ask for the search,
 * because the setting's name starts with the page named in the query.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/cpStringTable.h"
#include "records/LoginState.h"
#include "tests/web/WebTest.h"
#include "web/CgiEnv.h"
#include "web/FormActions.h"
#include "web/Pages.h"
#include "web/SearchText.h"

namespace {

size_t Count(const std::string& text, const std::string& piece) {
  size_t count = 0;
  // The search resumes one character further on, so overlapping hits count as well: "aa" is found
  // twice in "aaa".
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// The widths are 901 divided by the number of cells and rounded down, so three cells get 300 each.
// Each cell but the last carries the dash class.
TEST(PageBarsTest, HeadingRowsShareTheWidth) {
  const struct {
    std::initializer_list<const char*> cells;
    const char* row;
  } cases[] = {
      {{"a"}, "<td width='901px'>a</td>"},
      {{"a", "b"}, "<td class='dash' width='450px'>a</td><td width='450px'>b</td>"},
      {{"a", "b", "c"}, "<td class='dash' width='300px'>a</td><td class='dash' width='300px'>b</td><td "
                        "width='300px'>c</td>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ("<div class='navbar-heading'>\n<table>\n<tr>\n" + std::string(c.row) + "</tr>\n</table>\n</div>\n",
              Pages::NavbarHeadingString(Cells(c.cells)).Html());
  }
}

// Every row is a whole div and table of its own, so three cells in two columns give two of them.
// The width follows the column count, not the cells present: 901 / 5 gives 180. The dash class
// goes only to a cell with another filled cell to its right, so "c" next to an empty cell has
// none. No cells at all write nothing, not even an empty table.
TEST(PageBarsTest, ListingRowsFillTheLastRowWithEmptyCells) {
  const char kOpen[] = "<div class='navbar-listing'>\n<table>\n<tr>\n";
  const char kClose[] = "</tr>\n</table>\n</div>\n";
  const struct {
    std::initializer_list<const char*> cells;
    unsigned int columns;
    std::string rows;
  } cases[] = {
      {{}, 2, ""},
      {{"a", "b", "c"}, 2,
       kOpen + std::string("<td class='dash' width='450px'>a</td>\n<td width='450px'>b</td>\n") + kClose + kOpen +
           "<td width='450px'>c</td>\n<td width='450px'></td>\n" + kClose},
      {{"a", "b"}, 1, kOpen + std::string("<td width='901px'>a</td>\n") + kClose + kOpen + "<td width='901px'>b</td>\n" +
                          kClose},
      {{"a", "b"}, 5,
       kOpen + std::string("<td class='dash' width='180px'>a</td>\n<td width='180px'>b</td>\n") +
           "<td width='180px'></td>\n<td width='180px'></td>\n<td width='180px'></td>\n" + kClose},
  };
  for (const auto& c : cases) {
    RenderedPage shown = RenderInChild("page=x", "", "", [&](Pages& page) {
      page.CurrentBar("t", false, false);
      page.NavbarListing(Cells(c.cells), c.columns);
    });
    // A listing stays inside the middle area.
    size_t middle = shown.body.find("<div id='middle'>\n");
    // Stopping here matters: npos + 18 would wrap round to 17, and the comparison below would run
    // on unrelated text. The 18 is the length of the opening tag with its line break.
    ASSERT_NE(middle, std::string::npos) << shown.body;
    EXPECT_EQ(c.rows + "</div> <!--end middle div-->\n<div id='navbars_bot_container'>\n</div> <!--end nav bot "
                       "container div-->\n",
              shown.body.substr(middle + 18))
        << c.cells.size() << " in " << c.columns;
  }
}

TEST(PageBarsTest, CurrentBarWithLongTitleHelpAndSearch) {
  std::string title = "Long <title> & " + std::string(45, 'x');
  // The fixed part has 15 characters and the x's add 45. The golden body belongs to a title of
  // exactly this length.
  ASSERT_EQ(60u, title.size());
  RenderedPage shown = RenderInChild("page=listspage", "SearchField=a'b\"<c>", "", [&](Pages& page) {
    page.CurrentBar(title, true, true, Markup("<p>Help text</p>"),
                    Markup("<img src='/images/list_large.png' alt='ACL' />"), Markup("<a href='#'>+</a>"));
    page.Err("Stored <nothing>");
    page.PushCaption("Saved");
    page.NavbarHeading(Cells("below"));
  });
  ExpectGolden("currentbar.html", shown.body);
  // The tab shows the title in full, escaped and after the product name.
  EXPECT_EQ("Quorvex Long &#60;title&#62; &#38; " + std::string(45, 'x'), shown.tabTitle);
  EXPECT_EQ("\t<script type=\"text/javascript\" src=\"../script/help.js\"></script>\n", shown.head);
  // The posted SearchField is stored under the page's name plus "SearchField", with its quotes and
  // tag as typed. Escaping is thus the task of whatever writes the value into a page.
  EXPECT_NE(std::string::npos, shown.settings.find("listspageSearchField=a'b\"<c>")) << shown.settings;
}

TEST(PageBarsTest, PlainCurrentBarOpensTheMiddle) {
  RenderedPage shown = RenderInChild("page=x", "", "", [](Pages& page) {
    page.CurrentBar("Plain", false, false);
    page.Output("content\n");
  });
  EXPECT_EQ("<div id='navbar-current'>\n<table width='900px'><tr><td><h1>Plain</h1></td>\n</tr></table>\n</div> "
            "<!--end current nav item-->\n\n\n<div id='middle'>\ncontent\n</div> <!--end middle div-->\n<div "
            "id='navbars_bot_container'>\n</div> <!--end nav bot container div-->\n",
            shown.body);
  // With both flags off the bar adds no script to the head.
  EXPECT_EQ("", shown.head);
}

TEST(PageBarsTest, PopupsAndActionRows) {
  // The sort item and the stored search carry quotes and an ampersand, which would break an
  // attribute if they were written out raw.
  RenderedPage shown = RenderInChild("page=networkspage&sort=a'b", "", "networkspageSearchField=r1 & \"x\"",
                                     [](Pages& page) {
                                       page.NewItemBar("Add New Network Definition");
                                       page.EditNameDiv("aclid");
                                       page.NavbarSearch();
                                       page.AdvancedBar();
                                       // A raw </textarea> would end a text area early and let the
                                       // script tag after it take effect. The second text ends in
                                       // a backslash and an n, two characters and not a line
                                       // break.
                                       page.AdvancedDiv("a='1'\n</textarea><script>x()</script>", "b=\"2\"\\n");
                                       PrintSaveButtons(page, true);
                                     });
  ExpectGolden("popups.html", shown.body);
  // The whole head is compared, so a script line that is added twice or in another order fails.
  EXPECT_EQ("\t<script type=\"text/javascript\" src=\"../script/popup.js\"></script>\n"
            "\t<script type=\"text/javascript\" src=\"../script/search.js\"></script>\n"
            "\t<script type=\"text/javascript\" src=\"../script/advanced.js\"></script>\n",
            shown.head);
}

TEST(PageBarsTest, SearchRowWithoutSearchHasNoReset) {
  RenderedPage shown = RenderInChild("page=lists", "", "", [](Pages& page) { page.NavbarSearch(); });
  EXPECT_NE(std::string::npos, shown.body.find("<td width='901px'><a id='searchbutton' href='#' title='Search' ><img "
                                               "src='/images/search.png' alt='Magnifying Glass Image for Searching' "
                                               "/> Search</a></td></tr>"))
      << shown.body;
  EXPECT_EQ(std::string::npos, shown.body.find(" - "));
  EXPECT_EQ(std::string::npos, shown.body.find("resetsearchbutton"));
}

TEST(PageBarsTest, SaveButtonsWithoutDelete) {
  RenderedPage shown = RenderInChild("page=x", "", "", [](Pages& page) { PrintSaveButtons(page, false); });
  // Both buttons are named action and the browser sends only the one pressed, so the form's
  // receiver tells them apart by value.
  EXPECT_EQ("<div id='pageactionsdiv'>\n<input id='savebutton' name='action' type='submit' value='Save' /><input "
            "id='cancel' name='action' type='submit' value='Cancel' /></div> <!--end page actions div-->\n",
            shown.body);
}

// A page tells a cause once, however many of its steps were refused for it.
TEST(PageBarsTest, AccessDeniedIsShownOnceHoweverOftenItIsCalled) {
  RenderedPage shown = RenderInChild("page=x", "", "", [](Pages& page) {
    page.AccessDenied();
    page.AccessDenied();
  });
  // Exactly one is asked for, so a message that is missing fails as well as one that is repeated.
  EXPECT_EQ(1u, Count(shown.body, "Administratively denied: Please contact your System Administrator.<br/>"))
      << shown.body;
}

TEST(PageBarsTest, ListRowsLeadBackAndSetTheReturnPage) {
  const struct {
    void (Pages::*row)();
    const char* links;  // the rows' links, in order
    // The return page need not be a page the row links to: AllDevicesBar links to the tree but
    // returns to listspage. AllTestsBar has two links and returns to the second.
    const char* returnURL;
  } cases[] = {
      {&Pages::AllDevicesBar, "vantrel?page=tree>Network Tree", "vantrel?page=listspage"},
      {&Pages::AllListsBar, "vantrel?page=listspage>All ACLs", "vantrel?page=listspage"},
      {&Pages::AllGroupsBar, "vantrel?page=groupspage>All Groups", "vantrel?page=groupspage"},
      {&Pages::AllNetworksBar, "vantrel?page=networkspage>All Network Definitions", "vantrel?page=networkspage"},
      {&Pages::AllServicesBar, "vantrel?page=servicespage>All Service Definitions", "vantrel?page=servicespage"},
      {&Pages::AllSchedulesBar, "vantrel?page=schedulespage>All Synchronization Schedules",
       "vantrel?page=schedulespage"},
      {&Pages::AllTestsBar, "vantrel?page=testreport>All Test Reports vantrel?page=tests>All Tests",
       "vantrel?page=tests"},
  };
  for (const auto& c : cases) {
    // The parentheses are needed because a call binds tighter than the .* operator.
    RenderedPage shown = RenderInChild("page=x", "", "", [&](Pages& page) { (page.*c.row)(); });
    std::string links;
    for (size_t at = shown.body.find("<a href='"); at != std::string::npos; at = shown.body.find("<a href='", at + 1)) {
      // The 9 skips "<a href='" and the 11 below skips " title='' >". A link to vantrel?page=tree
      // with the text Network Tree is thus noted as "vantrel?page=tree>Network Tree", and several
      // links are joined by a space.
      size_t url = at + 9;
      size_t text = shown.body.find(" title='' >", url) + 11;
      links += (links.empty() ? "" : " ") + shown.body.substr(url, shown.body.find('\'', url) - url) + ">" +
               shown.body.substr(text, shown.body.find("</a>", text) - text);
    }
    EXPECT_EQ(c.links, links) << shown.body;
    EXPECT_EQ(c.returnURL, shown.returnURL) << c.links;
  }
}

TEST(PageBarsTest, ReferencesLinkKeepsTheListItemsOfThePage) {
  // The link takes over the items of the current query but replaces page with depbrowser and puts
  // mType in front. The quote in x is percent-encoded as %27 for the address, and each & is then
  // escaped for the attribute.
  RenderedPage shown = RenderInChild("page=editacl&aclid=12&x=a'b", "", "", [](Pages& page) { page.ReferencedBar(12); });
  EXPECT_EQ(
      Pages::NavbarHeadingString(
          Cells("<a href='vantrel?mType=-1&#38;page=depbrowser&#38;aclid=12&#38;x=a%27b' title='' >References</a>"))
          .Html(),
      shown.body);
}

TEST(SearchTextTest, EachPageKeepsItsOwnSearch) {
  const struct {
    const char* query;
    const char* post;
    const char* settings;
    const char* search;  // the text in force
    bool changed;
  } cases[] = {
      {"page=listspage", "SearchField=ab", "networkspageSearchField=n", "ab", true},
      {"page=listspage", "", "listspageSearchField=ab\nnetworkspageSearchField=n", "ab", false},
      {"page=networkspage", "", "listspageSearchField=ab\nnetworkspageSearchField=n", "n", false},
      {"page=listspage", "SearchField=", "listspageSearchField=ab", "", true},
      {"page=listspage", "other=1", "", "", false},
  };
  for (const auto& c : cases) {
    std::string out = StdoutOfChild([&] {
      ParseEnvironment(gCgiEnv, {(std::string("QUERY_STRING=") + c.query).c_str()});
      gCgiPost.ParseString(c.post);
      gUserSettings.ReadConfigFileString(c.settings);
      std::string search;
      GetCurrentSearchString(CgiRequest(), search);
      std::string page = gCgiEnv.GetGetItem("page", "");
      // The lambda hands its results back as printed text: the search in force, the changed flag
      // as 0 or 1, and the stored setting.
      printf("%s|%d|%s", search.c_str(), gUserSettingsChanged,
             gUserSettings.GetConfigValue(page + "SearchField", "<none>"));
    });
    std::string stored = *c.search || c.changed ? c.search : "<none>";
    EXPECT_EQ(std::string(c.search) + "|" + std::to_string(c.changed) + "|" + stored, out) << c.query << " " << c.post;
  }
}

TEST(SearchTextTest, FilterKeepsRowsMatchingAnywhereWithoutCase) {
  const struct {
    const char* settings;
    // Columns count from 0 and -1 searches all of them: "ab" then also keeps the row abc, z
    // through its first cell. With an empty or absent search every row stays, even for column 7 of
    // a table two columns wide.
    int column;
    const char* kept;
  } cases[] = {
      {"listsSearchField=ab", 1, "xaby,AB,"},
      {"listsSearchField=ab", -1, "xaby,AB,z,"},
      {"listsSearchField=a*c", 1, "axxc,"},
      {"listsSearchField=a?x", 1, "axxc,"},
      {"listsSearchField=", 7, "xaby,AB,z,axxc,"},
      {"", 7, "xaby,AB,z,axxc,"},
  };
  for (const auto& c : cases) {
    std::string out = StdoutOfChild([&] {
      ParseEnvironment(gCgiEnv, {"QUERY_STRING=page=lists"});
      gUserSettings.ReadConfigFileString(c.settings);
      cpStringTable table;
      table.SetWidth(2);
      for (const char* cell : {"1", "xaby", "2", "AB", "abc", "z", "4", "axxc"}) table.PushCopy(cell);
      FilterTable(CgiRequest(), table, c.column);
      // FilterTable removes rows from the table it is given, so the height is read after the call.
      for (uint32_t row = 0; row < table.Height(); ++row) printf("%s,", table.Get(1, row));
    });
    EXPECT_EQ(c.kept, out) << c.settings << " " << c.column;
  }
}

}  // namespace
