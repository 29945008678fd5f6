/*
 * Checks the navigation bar and the sub-navigation menu that Pages builds from the configuration
 * and the account's rights. Every case goes through NavigationUnder, which loads configuration
 * lines and a rights hook in a child process and returns the HTML printed there. ConfiguredLinks
 * cuts the site's own links out of that menu, so the link cases compare a short string instead of
 * the whole menu.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/cpConfig.h"
#include "records/LoginState.h"
#include "tests/web/WebTest.h"
#include "web/Pages.h"

namespace {

using AuthorizeHook = bool (*)(const char* right, const char* object);

bool Writer(const char*, const char*) { return true; }
// Grants reading on any object and refuses every other right.
bool Reader(const char* right, const char*) { return std::string(right) == "read"; }

// The navigation under the configuration lines, built in a child so that
// the lines stay out of this process's configuration.
std::string NavigationUnder(const std::string& lines, bool subNav, AuthorizeHook rights = Writer) {
  return StdoutOfChild([&] {
    // Configuration and hook must be in place before the HTML is built, since the two builders
    // take neither as an argument.
    gConfig.ReadConfigFileString(lines);
    SetAuthorizeHook(rights);
    printf("%s", (subNav ? Pages::AddSubNavDiv() : Pages::AddNavDiv()).c_str());
  });
}

// The configured links of the reference group: what stands between the
// release notes and "Additional Resources".
std::string ConfiguredLinks(const std::string& lines) {
  std::string menu = NavigationUnder(lines, true);
  size_t start = menu.find("Release Notes (Online)</a>\n");
  size_t end = menu.find("   <a href=\"vantrel?page=resources\">");
  // A marker text, not an empty string, because an empty result is the right answer when no links
  // are configured.
  if (start == std::string::npos || end == std::string::npos) return "<no reference group>";
  // 27 is the length of the text found above: 22 characters of label, 4 of closing tag and the
  // newline.
  start += 27;
  return menu.substr(start, end - start);
}

TEST(PageNavigationTest, DefaultNavigationAndMenu) {
  ExpectGolden("navigation.html", NavigationUnder("", false) + NavigationUnder("", true));
}

TEST(PageNavigationTest, GraphicalViewChangesOnlyTheNetworkTab) {
  std::string graphical = NavigationUnder("daemon-graphical=yes", false);
  EXPECT_NE(std::string::npos, graphical.find("<a id=\"nav_01\" href=\"vantrel?page=graphical\" >")) << graphical;
  EXPECT_EQ(NavigationUnder("", true), NavigationUnder("daemon-graphical=yes", true));
  EXPECT_NE(std::string::npos, NavigationUnder("daemon-graphical=no", false).find("href=\"vantrel?page=tree\""));
}

// The graphical view changes lists and the tree shows devices: the first tab
// opens the first of them the account may open, never a refusal.
TEST(PageNavigationTest, TheFirstTabOpensAPageTheAccountMayOpen) {
  // A reader may open both the tree and the lists, and the tree wins. With no right at all the tab
  // falls back to adminpref.
  const struct {
    const char* name;
    AuthorizeHook rights;
    const char* opens;
  } cases[] = {
      {"writer", Writer, "graphical"},
      {"reader", Reader, "tree"},
      {"lists writer, no devices",
       [](const char*, const char* object) { return std::string(object) == "acl"; }, "graphical"},
      {"lists reader only",
       [](const char* right, const char* object) { return std::string(right) == "read" && std::string(object) == "acl"; },
       "listspage"},
      {"devices reader only",
       [](const char* right, const char* object) {
         return std::string(right) == "read" && std::string(object) == "device";
       },
       "tree"},
      {"no right", [](const char*, const char*) { return false; }, "adminpref"},
  };
  for (const auto& test : cases) {
    std::string tab = std::string("<a id=\"nav_01\" href=\"vantrel?page=") + test.opens + "\" >";
    EXPECT_NE(std::string::npos, NavigationUnder("daemon-graphical=yes", false, test.rights).find(tab)) << test.name;
  }
}

TEST(PageNavigationTest, ConfiguredLinksFollowTheGapRuleAndAreEscaped) {
  // Numbering may start late, but a gap after the first link found ends the list: Link2 and Link3
  // both show, while Link1 with Link3 shows Link1 alone. An empty Link1 counts as absent. A link
  // without a LinkName shows its key as the text, and keys match in any case. Quotes and
  // ampersands in an address are percent-encoded, so they can't end the href.
  const struct {
    const char* lines;
    const char* links;
  } cases[] = {
      {"", ""},
      {"Link2=/b\nLinkName2=Bee", "<a href='/b' title='' >Bee</a>"},
      {"Link2=/b\nLink3=/c", "<a href='/b' title='' >LinkName2</a><a href='/c' title='' >LinkName3</a>"},
      {"Link1=/a\nLink3=/c", "<a href='/a' title='' >LinkName1</a>"},
      {"Link1=\nLink2=/b", "<a href='/b' title='' >LinkName2</a>"},
      {"Link2=/b\nLink4=/d", "<a href='/b' title='' >LinkName2</a>"},
      {"Link1=/docs/a b'c&d", "<a href='/docs/a b%27c%26d' title='' >LinkName1</a>"},
      {"Link1=https://h/x?a=1&b='2'://", "<a href='https://h/x?a=1%26b=%272%27://' title='' >LinkName1</a>"},
      {"Link1=x' onclick='y://z", "<a href='x%27 onclick=%27y://z' title='' >LinkName1</a>"},
      {"Link1=/a\nLinkName1=<b>", "<a href='/a' title='' >&#60;b&#62;</a>"},
      {"link1=/a\nlinkname1=Lower", "<a href='/a' title='' >Lower</a>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.links, ConfiguredLinks(c.lines)) << c.lines;
}

}  // namespace
