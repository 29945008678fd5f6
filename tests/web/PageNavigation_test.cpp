#include <gtest/gtest.h>

#include <string>

#include "base/cpConfig.h"
#include "records/LoginState.h"
#include "tests/web/WebTest.h"
#include "web/Pages.h"

namespace {

// The navigation under the configuration lines, built in a child so that
// the lines stay out of this process's configuration.
std::string NavigationUnder(const std::string& lines, bool subNav, bool writer = true) {
  return StdoutOfChild([&] {
    gConfig.ReadConfigFileString(lines);
    if (writer) {
      SetAuthorizeHook([](const char*, const char*) { return true; });
    } else {
      SetAuthorizeHook([](const char* right, const char*) { return std::string(right) == "read"; });
    }
    printf("%s", (subNav ? Pages::AddSubNavDiv() : Pages::AddNavDiv()).c_str());
  });
}

// The configured links of the reference group: what stands between the
// release notes and "Additional Resources".
std::string ConfiguredLinks(const std::string& lines) {
  std::string menu = NavigationUnder(lines, true);
  size_t start = menu.find("Release Notes (Online)</a>\n");
  size_t end = menu.find("   <a href=\"vantrel?page=resources\">");
  if (start == std::string::npos || end == std::string::npos) return "<no reference group>";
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
  // The graphical view changes lists: an account that may only read opens
  // the device tree from the tab instead of a refusal.
  EXPECT_NE(std::string::npos, NavigationUnder("daemon-graphical=yes", false, /*writer=*/false)
                                   .find("<a id=\"nav_01\" href=\"vantrel?page=tree\" >"));
}

TEST(PageNavigationTest, ConfiguredLinksFollowTheGapRuleAndAreEscaped) {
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
