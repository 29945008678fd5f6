/*
 * Puts files below the custom resources folder, asks for the page and compares the links it draws
 * with ones built by Link. A link carries the name twice, encoded for the address and escaped
 * without its extension as text, and the tests cover both along with the order, the rows and the
 * message shown for an empty folder.
 */
#include "pages/admin/ResourcesPage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/pages/admin/AdminPagesTest.h"

namespace {

class ResourcesPageTest : public AdminPagesTest {
 protected:
  void SetUp() override {
    AdminPagesTest::SetUp();
    // No rights are granted, so the tests here also show that the page needs none.
    Grant({});
    std::filesystem::remove_all(Root());
  }
  void TearDown() override {
    std::filesystem::remove_all(Root());
    AdminPagesTest::TearDown();
  }
  static std::string Root() { return BaseDir(nullptr) + "html"; }
  static void Files(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      std::string path = Root() + "/custom/resources/" + name;
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      std::ofstream(path) << "x";
    }
  }
  static std::string Link(const std::string& target, const std::string& text) {
    return "<a href='../custom/resources/" + target + "' title='' >" + text + "</a>";
  }
};

TEST_F(ResourcesPageTest, FilesAreListedByPathWithoutRegardToCase) {
  Files({"b.txt", "A.pdf", "c/d.html"});
  // Folders without files must leave no cell in the table.
  std::filesystem::create_directories(Root() + "/custom/resources/empty/deeper");
  std::string page = Page("resources", "", "");
  EXPECT_TRUE(Has(page, "These are provided by the System Administrator.<br/><br/><br/>")) << page;
  // One row of three, in path order without regard to case.
  EXPECT_TRUE(Has(page, "<tr class='even'><td>" + Link("A.pdf", "A") + "</td><td>" + Link("b.txt", "b") + "</td><td>" +
                            Link("c/d.html", "d") + "</td></tr>\n</table>"))
      << page;
}

TEST_F(ResourcesPageTest, NamesAreEscapedForTheirPlace) {
  // Only the last extension is dropped from the text, so Setup.final.pdf reads Setup.final, and
  // .htaccess, whose one dot comes first, has no text left.
  Files({"a&b (1).pdf", "Setup.final.pdf", "readme", ".htaccess", "it's <b>.txt"});
  std::string page = Page("resources", "", "");
  for (const std::string& link :
       {Link("a%26b %281%29.pdf", "a&#38;b (1)"), Link("Setup.final.pdf", "Setup.final"), Link("readme", "readme"),
        Link(".htaccess", ""), Link("it%27s &#60;b&#62;.txt", "it&#39;s &#60;b&#62;")}) {
    EXPECT_TRUE(Has(page, link)) << link << "\n" << page;
  }
  EXPECT_FALSE(Has(page, "<b>")) << page;
}

// A "#" or "?" in a file's name is part of its path: left as it is, the
// browser would take the rest of the name for a fragment or a query and ask
// for another file.
TEST_F(ResourcesPageTest, EachLinkAsksForItsOwnFile) {
  Files({"FAQ #2.pdf", "why?.txt", "50% off.txt"});
  std::string page = Page("resources", "", "");
  for (const std::string& link :
       {Link("FAQ %232.pdf", "FAQ #2"), Link("why%3F.txt", "why?"), Link("50%25 off.txt", "50% off")}) {
    EXPECT_TRUE(Has(page, link)) << link << "\n" << page;
  }
}

TEST_F(ResourcesPageTest, NothingToListSaysWhereResourcesGo) {
  // The first pass has no resources folder, since SetUp removed it; the second has one that holds
  // only an empty folder. Both count as nothing to list.
  for (bool folder : {false, true}) {
    if (folder) std::filesystem::create_directories(Root() + "/custom/resources/sub");
    std::string page = Page("resources", "", "");
    EXPECT_TRUE(Has(page, "The System Administrator can add resources here.<br/><br/><br/>")) << page;
    EXPECT_FALSE(Has(page, "<a href='../custom")) << page;
  }
}

}  // namespace
