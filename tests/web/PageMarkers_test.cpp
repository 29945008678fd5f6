#include "web/PageMarkers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cpsStrings.h"

namespace {

// The replacement the one pass stands in for: each marker at every place in
// turn, over the whole text.
std::string FillMarkersOneByOne(std::string text, const std::vector<PageMarker>& markers) {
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
  };
  for (const MarkerCase& c : cases) {
    EXPECT_EQ(c.expected, FillMarkersInOnePass(c.text, c.markers)) << c.what;
    EXPECT_EQ(FillMarkersOneByOne(c.text, c.markers), FillMarkersInOnePass(c.text, c.markers)) << c.what;
  }
}

}  // namespace
