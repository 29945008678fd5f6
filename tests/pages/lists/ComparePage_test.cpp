/*
 * Stores small lists built from letters, requests the compare page for two of their IDs and checks
 * the report, the names above it and the form that swaps the pair. The list before comes as aclid
 * in the query, the list after as other in the post. The expected report is made by
 * ListComparisonHtml from unsaved lists with the same letters, so the tests cover what the page
 * does around the comparison, not the comparison itself. Requests that must fail are checked for
 * the absence of the report's Key heading.
 */
#include "pages/lists/ComparePage.h"

#include <gtest/gtest.h>

#include <string>

#include "pages/lists/ListComparison.h"
#include "tests/pages/lists/LetterLists.h"
#include "tests/pages/lists/ListsPagesTest.h"
#include "tests/base/ResultAssert.h"

namespace {

class ComparePageTest : public ListsPageTest {
 protected:
  // The ID is read only after SaveACL has stored the list. The checks are EXPECT because the
  // helper returns a value.
  static int StoredLetters(const char* name, const char* letters) {
    AppList list;
    list.SetListType(ACLListACL);
    EXPECT_TRUE(Succeeded(list.SetName(name)));
    FillLetters(list, letters);
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    return list.ID();
  }
  static std::string Compare(const std::string& query, const std::string& post) {
    // An empty post bypasses Posted, which is how a case asks for a request without posted items.
    return Request("compare", query, post.empty() ? "" : Posted(post));
  }
  static std::string Between(int before, int after) {
    return Compare("aclid=" + std::to_string(before), "other=" + std::to_string(after));
  }
  static std::string ExpectedReport(const char* before, const char* after) {
    ACLList first, second;
    FillLetters(first, before);
    FillLetters(second, after);
    return ListComparisonHtml(first, second).Html();
  }
};

// The report of the two stored lists, under their escaped names; the
// reverse form posts the pair the other way round.
TEST_F(ComparePageTest, ComparesTwoStoredLists) {
  // The name holds a tag, so the page must show it escaped; the raw form is searched for below and
  // must be absent.
  int before = StoredLetters("<b>old", "abcde");
  int after = StoredLetters("new", "abdefg");
  std::string page = Between(before, after);
  EXPECT_EQ("", Contains(page, "<h2>Before: &#60;b&#62;old<br/>After: new</h2>" + ExpectedReport("abcde", "abdefg")));
  EXPECT_EQ("", Contains(page, "<form name='reversecompare' method='post' align='right' action='vantrel?page=compare"
                               "&#38;aclid=" + std::to_string(after) + "'>"));
  EXPECT_EQ("", Contains(page, "<input id='other' name='other' type='hidden' value='" + std::to_string(before) +
                               "' /><input id='reverse' name='action' type='submit'  value='Reverse Before/After' />"));
  EXPECT_EQ(std::string::npos, page.find("<b>old"));
  page = Compare("aclid=" + std::to_string(after), "other=" + std::to_string(before) + "&action=Reverse+Before/After");
  EXPECT_EQ("", Contains(page, "<h2>Before: new<br/>After: &#60;b&#62;old</h2>" + ExpectedReport("abdefg", "abcde")));
  // A list compared with itself must give the message instead of differences.
  EXPECT_EQ("", Contains(Between(before, before), "The Lists are the same!"));
}

// Missing ids and lists show why, each once, and no report.
TEST_F(ComparePageTest, BadRequestsShowTheirErrors) {
  int stored = StoredLetters("kept", "ab");
  const std::string id = std::to_string(stored);
  const struct {
    std::string query;
    std::string post;
    // Text expected exactly once; for a list that cannot be loaded it is the ID itself. The second
    // case passes other in the query, which does not count: it has to be posted.
    std::string error;
  } cases[] = {
      {"aclid=" + id, "", "Invalid parameters"},
      {"aclid=" + id + "&other=" + id, "", "Invalid parameters"},
      {"", "other=" + id, "Invalid parameters"},
      {"aclid=" + id, "other=999999", "999999"},
      {"aclid=999998", "other=" + id, "999998"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query + " " + c.post);
    std::string page = Compare(c.query, c.post);
    EXPECT_EQ(1, Occurrences(page, c.error)) << page;
    EXPECT_EQ("", Contains(page, "ACL Comparison"));
    EXPECT_EQ(std::string::npos, page.find("Key</h3>"));
  }
  // With both lists missing, one failure must not hide the other: each ID is reported, and once
  // only.
  std::string page = Compare("aclid=999998", "other=999999");
  EXPECT_EQ(1, Occurrences(page, "999998")) << page;
  EXPECT_EQ(1, Occurrences(page, "999999")) << page;
}

TEST_F(ComparePageTest, NeedsTheReadRight) {
  int stored = StoredLetters("secret", "ab");
  // Another right takes the place of the read right, to show that writing to devices does not
  // include reading lists.
  Grant({"write device"});
  std::string page = Between(stored, stored);
  EXPECT_EQ("", Contains(page, "Administratively denied"));
  EXPECT_EQ(std::string::npos, page.find("secret"));
  EXPECT_EQ(std::string::npos, page.find("Key</h3>"));
}

}  // namespace
