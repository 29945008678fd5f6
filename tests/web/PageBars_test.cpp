#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/cpStringTable.h"
#include "records/LoginState.h"
#include "tests/web/WebTest.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/Pages.h"
#include "web/SearchText.h"

namespace {

// The body a page function writes for this request, run in a child (the
// request state is kept once per process).
std::string BodyOf(const std::string& query, const std::string& post, const std::string& settings,
                   void (*fill)(Pages&)) {
  return StdoutOfChild([&] {
    ParseEnvironment(gCgiEnv, {("QUERY_STRING=" + query).c_str()});
    gCgiPost.ParseString(post);
    gUserSettings.ReadConfigFileString(settings);
    std::ostringstream out;
    {
      Pages page("/nonexistent", &out);
      page.SetupBackground();  // the body alone
      fill(page);
    }
    std::string shown = out.str();
    printf("%s|%s", shown.substr(shown.find("\n\n") + 2).c_str(), gUserSettings.GetConfigValue("listsSearchField", "<none>"));
  });
}

TEST(PageBarsTest, HeadingRowsShareTheWidth) {
  cpStringArray one;
  one.PushCopy("a");
  EXPECT_EQ("<div class='navbar-heading'>\n<table>\n<tr>\n<td width='901px'>a</td></tr>\n</table>\n</div>\n",
            Pages::NavbarHeadingString(one));
  one.PushCopy("b");
  EXPECT_EQ("<div class='navbar-heading'>\n<table>\n<tr>\n<td class='dash' width='450px'>a</td><td width='450px'>b"
            "</td></tr>\n</table>\n</div>\n",
            Pages::NavbarHeadingString(one));
}

TEST(PageBarsTest, CurrentBarCutsTheTitleAndShowsTheSearch) {
  std::string shown = BodyOf("page=lists", "SearchField=a%3Cb", "", [](Pages& page) {
    page.CurrentBar(std::string(55, 'x') + "<&", true, false, "", "<img/>", "<a>+</a>");
  });
  EXPECT_NE(std::string::npos, shown.find("<h1><img/> " + std::string(47, 'x') + "...  <a>+</a>  <img src='/images/"
                                          "modified.png' alt='Modified' title='Modified' />\n</h1>"))
      << shown;
  EXPECT_NE(std::string::npos, shown.find("<span class='matched'>&#34;a&#60;b&#34;</span>"));
  EXPECT_NE(std::string::npos, shown.find("<!--ERRORS-->\n<!--CAPTION-->\n<div id='middle'>\n"));
  EXPECT_NE(std::string::npos, shown.find("|a<b")) << "a posted search is stored for the page";

  std::string denied = BodyOf("page=lists", "", "listsSearchField=kept", [](Pages& page) {
    page.AccessDenied();
    page.NavbarSearch();
  });
  EXPECT_NE(std::string::npos, denied.find(" Search</a> - &#34;kept&#34;</td><td width='450px'><a "
                                           "id='resetsearchbutton' href='#'>Reset</a>\n</td>"))
      << denied;
  EXPECT_NE(std::string::npos, denied.find("|kept"));
}

TEST(SearchTextTest, FilterKeepsRowsMatchingAnywhereWithoutCase) {
  const struct {
    const char* settings;
    int column;
    const char* kept;
  } cases[] = {
      {"listsSearchField=ab", 1, "xaby,AB,"},
      {"listsSearchField=ab", -1, "xaby,AB,z,"},
      {"listsSearchField=a*c", 1, "axxc,"},
      {"listsSearchField=", 7, "xaby,AB,z,axxc,"},
  };
  for (const auto& c : cases) {
    std::string out = StdoutOfChild([&] {
      ParseEnvironment(gCgiEnv, {"QUERY_STRING=page=lists"});
      gUserSettings.ReadConfigFileString(c.settings);
      cpStringTable table;
      table.SetWidth(2);
      for (const char* cell : {"1", "xaby", "2", "AB", "abc", "z", "4", "axxc"}) table.PushCopy(cell);
      FilterTable(table, c.column);
      for (uint32_t row = 0; row < table.Height(); ++row) printf("%s,", table.Get(1, row));
    });
    EXPECT_EQ(c.kept, out) << c.settings << " " << c.column;
  }
}

}  // namespace
