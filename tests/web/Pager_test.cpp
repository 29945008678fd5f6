/*
 * Checks how Pager turns a request into a position and page size, and the HTML of the controls it
 * draws from them. Settings and request data are process-wide, so PagerTest::Request prepares them
 * in a child process and returns what the body reports. Position cases read the numbers from Pager
 * directly; the others take the control HTML and pick out page numbers, size choices or fixed
 * fragments. One middle page is held against a golden file as a whole.
 */
#include "web/Pager.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "records/LoginState.h"
#include "tests/web/WebTest.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/Pages.h"

namespace {

// The request state is kept once per process, so each request runs in a
// child: the query, the posted form and the user's stored settings, then
// what the body reports.
class PagerTest : public ::testing::Test {
 protected:
  static std::string Request(const std::string& query, const std::string& post, const std::string& settings,
                             const std::function<std::string()>& body) {
    return StdoutOfChild([&] {
      // Query, form and settings are loaded before the body runs, because the body builds a Pager
      // that reads them in its constructor.
      ParseEnvironment(gCgiEnv, {("QUERY_STRING=" + query).c_str()});
      gCgiPost.ParseString(post);
      gUserSettings.ReadConfigFileString(settings);
      printf("%s", body().c_str());
    });
  }
  static std::string Controls(const std::string& query, int total) {
    return Request(query, "", "", [total] {
      std::ostringstream out;
      Pages page(CgiRequest(), "/nonexistent", &out);
      std::string text = Pager(CgiRequest(), total, 1).Controls(page).Html();
      // The controls need a Pages object, but its page is not wanted. Cancel keeps the destructor
      // from writing one.
      page.Cancel();
      return text;
    });
  }
};

TEST_F(PagerTest, PositionAndPageSizeFromTheRequest) {
  // Offsets round down to the start of a page, so 25 becomes 20, and negative ones become 0. An
  // offset past the end stays, as with 100 of 45, while the goto actions stop at the last page,
  // 40. Size 0 means all entries on one page, or size 1 when there are none. A negative size is
  // stored as given, but the default is used: 20, or 30 with three columns.
  const struct {
    const char* query;
    const char* post;
    const char* settings;
    int total;
    int columns;
    int offset;
    int perPage;
    int pages;
    const char* stored;  // listsperpage afterwards, "" for none
  } cases[] = {
      {"page=lists&offset=25", "", "", 45, 1, 20, 20, 3, ""},
      {"page=lists&offset=-5", "", "", 45, 1, 0, 20, 3, ""},
      {"page=lists&offset=100", "", "", 45, 1, 100, 20, 3, ""},
      {"page=lists", "", "", 45, 3, 0, 30, 2, ""},
      {"page=lists&perpage=0", "", "", 45, 1, 0, 45, 1, "0"},
      {"page=lists&perpage=0", "", "", 0, 1, 0, 1, 1, "0"},
      {"page=lists&perpage=-3", "", "", 45, 1, 0, 20, 3, "-3"},
      {"page=lists", "", "listsperpage=-3", 45, 2, 0, 20, 3, "-3"},
      {"page=lists&perpage=15", "", "listsperpage=15", 45, 1, 0, 15, 3, "15"},
      {"page=lists", "action=Goto+Page&gotopage=9", "", 45, 1, 40, 20, 3, ""},
      {"page=lists", "action=Goto+Page&gotopage=0", "", 45, 1, 0, 20, 3, ""},
      {"page=lists", "action=Goto+Entry&gotoentry=30", "", 45, 1, 20, 20, 3, ""},
      {"page=lists", "action=Goto+Entry&gotoentry=100", "", 45, 1, 40, 20, 3, ""},
      {"page=lists&offset=40", "action=goto+page&gotopage=1", "", 45, 1, 40, 20, 3, ""},  // exact case only
      // Numbers far out of range stay inside int.
      {"page=lists", "action=Goto+Page&gotopage=-2147483648", "", 45, 1, 0, 20, 3, ""},
      {"page=lists", "action=Goto+Page&gotopage=2147483647", "", 45, 1, 40, 20, 3, ""},
      {"page=lists&perpage=2147483647", "", "", 45, 1, 0, 2147483647, 1, "2147483647"},
  };
  for (const auto& c : cases) {
    std::string seen = Request(c.query, c.post, c.settings, [&] {
      Pager pager(CgiRequest(), c.total, c.columns);
      return std::to_string(pager.Offset()) + " " + std::to_string(pager.PerPage()) + " " +
             std::to_string(pager.NPages()) + " [" + gUserSettings.GetConfigValue("listsperpage", "") + "] " +
             std::to_string(gUserSettingsChanged);
    });
    // Only a new choice marks the settings for saving.
    bool changed = std::string(c.query).find("perpage") != std::string::npos && *c.settings == '\0';
    EXPECT_EQ(std::to_string(c.offset) + " " + std::to_string(c.perPage) + " " + std::to_string(c.pages) + " [" +
                  c.stored + "] " + std::to_string(changed),
              seen)
        << c.query << " " << c.post << " " << c.settings;
  }
}

TEST_F(PagerTest, ControlsShowFivePageNumbersAroundTheCurrentOne) {
  // Five numbers stay in the window where there are enough pages. Offset 80 is page 5 and sits in
  // the middle, while offset 180 is page 10, the last, so the window moves back to 6. Offset 100
  // of 45 lies past the end, so no number is bold.
  const struct {
    int offset;
    int total;
    const char* numbers;  // the paging text between the back and forward parts
  } cases[] = {
      {0, 200, "<b> 1 </b> | 2 | 3 | 4 | 5"},
      {80, 200, "3 | 4 | <b> 5 </b> | 6 | 7"},
      {180, 200, "6 | 7 | 8 | 9 | <b> 10 </b>"},
      {0, 45, "<b> 1 </b> | 2 | 3"},
      {100, 45, "1 | 2 | 3"},
  };
  for (const auto& c : cases) {
    std::string text = Controls("page=lists&offset=" + std::to_string(c.offset), c.total);
    std::string numbers;
    // Link texts only: drop every tag.
    bool inTag = false;
    // 18 is the length of the searched text including its newline.
    size_t start = text.find("<div id='paging'>\n") + 18;
    size_t end = text.find("</div><!--end paging div-->");
    for (size_t i = start; i < end; ++i) {
      if (text.compare(i, 3, "<b>") == 0 || text.compare(i, 4, "</b>") == 0) {
        numbers += text.compare(i, 3, "<b>") == 0 ? "<b>" : "</b>";
        // Skips the bold tag just copied, less the one character that the loop's own step adds.
        i += text.compare(i, 3, "<b>") == 0 ? 2 : 3;
        continue;
      }
      // The flag is set before the copy and cleared after it, so both angle brackets are dropped
      // with the tag.
      if (text[i] == '<') inTag = true;
      if (!inTag) numbers += text[i];
      if (text[i] == '>') inTag = false;
    }
    EXPECT_NE(std::string::npos, numbers.find(c.numbers)) << c.offset << " " << numbers;
  }

  // With one entry a page, the largest int offset is page 2147483648, one more than an int holds,
  // so the page number needs a wider type.
  std::string far = Controls("page=lists&perpage=1&offset=2147483647", 45);
  EXPECT_NE(std::string::npos, far.find("<b>Page 2147483648 of 45 </b>")) << far;
  EXPECT_NE(std::string::npos, far.find(" &gt;&gt; Last</div>")) << far;

  std::string past = Controls("page=lists&offset=100", 45);
  // Offset 100 at 20 a page is page 6, though 45 entries make only 3. Last is then plain text, not
  // a link.
  EXPECT_NE(std::string::npos, past.find("<b>Page 6 of 3 </b>"));
  EXPECT_NE(std::string::npos, past.find(" &gt;&gt; Last</div>"));
  // No entries still count as one page, so the text never reads "of 0".
  std::string empty = Controls("page=lists", 0);
  EXPECT_NE(std::string::npos, empty.find("<b>Page 1 of 1 </b><div id='gotodiv'>")) << empty;
  EXPECT_NE(std::string::npos, empty.find("First &lt;&lt; <b> 1 </b> &gt;&gt; Last"));
  // The editacl page offers no choice of 0, meaning all entries, but has the field to go to an
  // entry. Its links blank token, action and offset, so following one does not repeat the action
  // of this request.
  std::string editor = Controls("page=editacl&offset=20", 45);
  EXPECT_EQ(std::string::npos, editor.find("value='0'"));
  EXPECT_NE(std::string::npos, editor.find("name='gotoentry'"));
  EXPECT_NE(std::string::npos,
            editor.find("<a href='vantrel?token=&#38;action=&#38;offset=&#38;page=editacl' title='' >First </a>"))
      << editor;
}

TEST_F(PagerTest, SizeChoicesMarkTheSizeInForce) {
  // The choices depend on the number of columns: with three they are multiples of 3, which fill
  // whole rows. A negative size selects the default, while a stored 7 matches no choice and leaves
  // none selected.
  const struct {
    const char* query;
    const char* settings;
    int columns;
    const char* options;  // the values offered, the selected one in brackets
  } cases[] = {
      {"page=lists", "", 1, "10 15 [20] 50 100 0"},
      {"page=lists", "", 2, "[20] 40 60 80 100 0"},
      {"page=lists", "", 3, "[30] 60 90 150 0"},
      {"page=lists&perpage=0", "", 1, "10 15 20 50 100 [0]"},
      {"page=lists&perpage=-3", "", 1, "10 15 [20] 50 100 0"},
      {"page=lists", "listsperpage=-3", 3, "[30] 60 90 150 0"},
      {"page=lists", "listsperpage=50", 1, "10 15 20 [50] 100 0"},
      {"page=lists", "listsperpage=7", 1, "10 15 20 50 100 0"},
      {"page=editacl", "", 1, "10 15 [20] 50 100"},
  };
  for (const auto& c : cases) {
    std::string text = Request(c.query, "", c.settings, [&] {
      std::ostringstream out;
      Pages page(CgiRequest(), "/nonexistent", &out);
      std::string controls = Pager(CgiRequest(), 45, c.columns).Controls(page).Html();
      page.Cancel();
      return controls;
    });
    std::string options;
    for (size_t at = text.find("<option value='"); at != std::string::npos; at = text.find("<option value='", at + 1)) {
      // 15 is the length of the searched text, so the value runs from there to the next quote.
      std::string value = text.substr(at + 15, text.find('\'', at + 15) - at - 15);
      // Two characters on, past the quote and a space, the 19 characters of the selected attribute
      // may follow.
      bool selected = text.compare(text.find('\'', at + 15) + 2, 19, "selected='selected'") == 0;
      options += (options.empty() ? "" : " ") + (selected ? "[" + value + "]" : value);
    }
    EXPECT_EQ(c.options, options) << c.query << " " << c.settings << " " << c.columns;
  }
}

TEST_F(PagerTest, ControlsOfAMiddlePage) {
  // Offset 20 of 45 is the second of three pages, so there are pages on both sides. The quote in
  // sort is a request item that the controls must carry without breaking out of an attribute.
  std::string text = Controls("page=lists&offset=20&sort=a'b", 45);
  ExpectGolden("pager.html", text);
}

}  // namespace
