/*
 * Checks that FillPageMarkers, which fills a page in one pass, gives the same text as simpler
 * routines that go over the whole page once per step. Those slow routines are written out here as
 * the reference, and each case is run through both. The order of the marker list is part of the
 * result, since a value may hold markers that stand later in the list. The last test adds the
 * session's token field after form tags and the product name to the same pass, and depends on the
 * token set before each run.
 */
#include "web/PageMarkers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/WebLogin.h"
#include "base/RunTime.h"
#include "base/cpsStrings.h"
#include "records/LoginState.h"

namespace {

// The replacement the one pass stands in for: each marker at every place in
// turn, over the whole text.
std::string FillMarkersOneByOne(std::string text, const std::vector<PageMarker>& markers) {
  // A value put in here is seen only by the markers that follow, so a marker earlier in the list
  // stays as text when a later value brings it in. Passing c_str() ends each value at its first
  // NUL.
  for (const PageMarker& marker : markers) cpsReplace(text, marker.name, marker.value.c_str());
  return text;
}

std::string FillMarkersInOnePass(std::string text, const std::vector<PageMarker>& markers) {
  FillPageMarkers(text, markers.data(), markers.size());
  return text;
}

struct MarkerCase {
  const char* what;
  std::string text;
  std::vector<PageMarker> markers;
  std::string expected;
};

TEST(PageMarkersTest, OnePassFillsAsReplacingEachMarkerInTurn) {
  using namespace std::string_literals;
  // TITLE brings in USER, whose value holds TITLE again. Filling until no marker is left would
  // never end, whereas going by list order stops with "alice <!--TITLE-->".
  const std::vector<PageMarker> frame = {
      {"<!--BODY-->", "<p>body <!--TITLE--> <!--BODY--> <!--HEAD--></p>"},
      {"<!--HEAD-->", "<h1>head</h1>"},
      {"<!--TITLE-->", "Title <!--USER-->"},
      {"<!--USER-->", "alice <!--TITLE-->"},
  };
  const MarkerCase cases[] = {
      {"no marker", "plain <!-- comment --> text", frame, "plain <!-- comment --> text"},
      {"each marker at every place", "<!--HEAD-->|<!--USER-->|<!--HEAD-->", frame,
       "<h1>head</h1>|alice <!--TITLE-->|<h1>head</h1>"},
      {"later markers inside a value are filled, earlier ones and itself stay", "[<!--BODY-->]", frame,
       "[<p>body Title alice <!--TITLE--> <!--BODY--> <h1>head</h1></p>]"},
      {"a marker after a lone comment start", "<!--<!--HEAD-->--><!--", frame, "<!--<h1>head</h1>--><!--"},
      {"adjacent markers and a marker at the end", "<!--USER--><!--USER-->", frame,
       "alice <!--TITLE-->alice <!--TITLE-->"},
      {"an empty value removes its marker", "a<!--X-->b<!--X-->", {{"<!--X-->", ""}}, "ab"},
      {"a cut marker is left", "<!--HEAD--", frame, "<!--HEAD--"},
      {"the text ends at its first NUL", "<!--HEAD-->\0tail"s, frame, "<h1>head</h1>"},
      {"a value ends at its first NUL", "<!--X-->!", {{"<!--X-->", "kept\0dropped"s}}, "kept!"},
      {"no markers at all", "<!--X-->", {}, "<!--X-->"},
      {"marks that are no marker start", "!<!DOCTYPE><!-X<!-<!--HEAD-->!--!", frame,
       "!<!DOCTYPE><!-X<!-<h1>head</h1>!--!"},
      {"a value that opens a marker the text closes", "<!--X-->HEAD-->", {{"<!--X-->", "<!--"}},
       "<!--HEAD-->"},
  };
  for (const MarkerCase& c : cases) {
    EXPECT_EQ(c.expected, FillMarkersInOnePass(c.text, c.markers)) << c.what;
    // The second check holds the expected text itself to account, as the reference has to arrive
    // at the same result.
    EXPECT_EQ(FillMarkersOneByOne(c.text, c.markers), FillMarkersInOnePass(c.text, c.markers)) << c.what;
  }
}

int gNavigationsMade = 0;

std::string MakeNavigation() {
  ++gNavigationsMade;
  // The made text holds a marker that stands later in the list, so it has to be filled like any
  // written value.
  return "<nav><!--USER--></nav>";
}

TEST(PageMarkersTest, AMadeTextIsMadeOnceAndOnlyWhereItsMarkerIs) {
  const std::vector<PageMarker> markers = {
      {"<!--BODY-->", "<p><!--NAV--></p>"},
      {"<!--NAV-->", "", MakeNavigation},
      {"<!--USER-->", "alice"},
  };
  // The count covers one fill: two places share one made text, a page without the marker makes
  // none, and a marker that arrives only inside BODY's value still triggers it.
  const struct {
    const char* text;
    const char* filled;
    int made;
  } cases[] = {
      {"<!--USER--> only", "alice only", 0},
      {"<!--NAV-->|<!--NAV-->", "<nav>alice</nav>|<nav>alice</nav>", 1},
      {"<!--BODY-->", "<p><nav>alice</nav></p>", 1},
  };
  for (const auto& c : cases) {
    // The marker list is shared by all cases, yet each fill makes its text anew, so the count has
    // to start from zero.
    gNavigationsMade = 0;
    EXPECT_EQ(c.filled, FillMarkersInOnePass(c.text, markers)) << c.text;
    EXPECT_EQ(c.made, gNavigationsMade) << c.text;
  }
}

// The token pass as it once ran over a finished page: the field right after
// the ">" that closes each "<form" found, compared as written.
void PutFieldAfterFormTags(std::string& page, const std::string& field) {
  if (field.empty()) return;
  std::string result;
  size_t from = 0;
  for (size_t form; (form = page.find("<form", from)) != std::string::npos;) {
    // The first ">" after the start is taken, even one inside a quoted attribute. The search for
    // "<form" also hits <formset> and <forma> but not <FORM>, and the single pass has to match
    // that.
    size_t close = page.find('>', form);
    // A tag that never closes gets no field, and the line after the loop copies the rest of the
    // page unchanged.
    if (close == std::string::npos) break;
    result.append(page, from, close + 1 - from).append(field);
    from = close + 1;
  }
  page.swap(result.append(page, from, std::string::npos));
}

// A page as it was once finished: the markers filled, then the session's
// token field put into every form, then the product name, each a pass of
// its own over the whole page.
std::string FinishedInThreePasses(std::string text, std::vector<PageMarker> markers) {
  // The markers go first so that forms brought in by their values get the field too, and so that a
  // ">" inside a marker's name is gone before the tag's end is looked for.
  FillPageMarkers(text, markers.data(), markers.size());
  PutFieldAfterFormTags(text, WebLogin::Current().CSRFField());
  BrandStrings(text);
  return text;
}

std::string FinishedInOnePass(std::string text, std::vector<PageMarker> markers) {
  // The product name goes last in the list, so it is also filled where another value holds it, as
  // TAB's does with "<!--PRODUCTNAME--> Lists". The list is a copy, so the caller's stays as it
  // was.
  markers.push_back({kProductNameMarker, ProductName()});
  FillPageMarkers(text, markers.data(), markers.size(), WebLogin::Current().CSRFField());
  return text;
}

TEST(PageMarkersTest, FormFieldsAndProductNameInTheMarkerPassMatchTheirOwnPasses) {
  using namespace std::string_literals;
  const char kFrame[] =
      "<html><title><!--TAB--></title><div id='product'><!--PRODUCTNAME--></div>\n"
      "<!--NAV--><div><!--CONTENT--></div><div id='footer'><!--PRODUCTNAME--> build 1</div></html>";
  const std::vector<PageMarker> noMarkers;
  const std::vector<PageMarker> page = {
      {"<!--TAB-->", "<!--PRODUCTNAME--> Lists"},
      {"<!--CONTENT-->", "<form method='post' action='<!--LOGOUT-->'><input name='a'/></form>"
                         "<p>text</p><form id=\"b\">\n<select>x</select></form><!--NAV-->"},
      {"<!--NAV-->", "<a href='vantrel?page=tree'>Network</a>"},
      {"<!--LOGOUT-->", "vantrel?page=logoutpage&amp;x=1"},
  };
  // These cases have no expected text, as the three passes supply it. Several split "<form"
  // between the page and one or two values, so the single pass has to recognise a tag start across
  // the joins.
  const struct {
    const char* what;
    std::string text;
    std::vector<PageMarker> markers;
  } cases[] = {
      {"a framed page with forms in the body and a marker inside a form tag", kFrame, page},
      {"a page without a frame", "<form action='a'><input/></form><!--PRODUCTNAME-->", noMarkers},
      {"no form", "<p><!--PRODUCTNAME--></p>", noMarkers},
      {"a form tag that never closes", "<!--PRODUCTNAME--><form action='a'", noMarkers},
      {"tag names that start with form, and other cases", "<formset><FORM><Form><forma>", noMarkers},
      {"a form tag closed by a marker's text", "<form <!--X-->x", {{"<!--X-->", "a='1'>"}}},
      {"a form tag start that only a marker's text completes", "a<fo<!--X-->", {{"<!--X-->", "rm b='2'>c"}}},
      {"a form tag start over three pieces", "<<!--X--><!--Y-->>", {{"<!--X-->", "fo"}, {"<!--Y-->", "rm"}}},
      {"a lone tag start before a form", "<<form>", noMarkers},
      {"a tag start that ends a marker's text", "<!--X-->form a>b", {{"<!--X-->", "a<"}}},
      {"a form tag start cut short, then a whole one", "<fo<form><f<form>f>", noMarkers},
      {"an f that only a marker's text puts after a tag start", "<<!--X-->orm>", {{"<!--X-->", "f"}}},
      {"the page ends at its first NUL", "<form>\0<form>"s, noMarkers},
      {"a form in the value after a NUL", "<!--X-->", {{"<!--X-->", "<form>\0<form>"s}}},
  };
  // Each case runs with a token and again with an empty one.
  for (const char* token : {"T0k3n", ""}) {
    SetCurrentCSRFToken(token);
    for (const auto& c : cases) {
      EXPECT_EQ(FinishedInThreePasses(c.text, c.markers), FinishedInOnePass(c.text, c.markers))
          << c.what << " (token '" << token << "')";
    }
  }
  SetCurrentCSRFToken("T");
  // Written out in full, because the comparison above would also hold if both ways left the field
  // out.
  EXPECT_EQ(FinishedInOnePass("<p><form id='f'>x</form><!--PRODUCTNAME-->", noMarkers),
            "<p><form id='f'><input type='hidden' name='csrf_token' value='T'/>x</form>Quorvex");
  // The name inside a form tag: the field goes after the tag, not into the
  // marker's own "-->" as a separate pass over the unfilled name put it.
  EXPECT_EQ(FinishedInOnePass("<form title='<!--PRODUCTNAME-->'>", noMarkers),
            "<form title='Quorvex'><input type='hidden' name='csrf_token' value='T'/>");
  // The token outlives this test, so it is cleared for those that run after it.
  SetCurrentCSRFToken("");
}

}  // namespace
