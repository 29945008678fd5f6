#include "web/Markup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What joins Markup as a std::string is text and arrives escaped; literals
// and Markup arrive as written.
TEST(MarkupTest, TextJoinsEscapedAndMarkupAsGiven) {
  const std::string name = "O'Neil & <b>";
  const char* pointer = "<i>";
  Markup html = Markup("<td title='") + name + "'>" + Markup("<b>") + pointer + "</b>";
  html += name;
  html += "<br/>";
  html += Markup("<hr/>");
  EXPECT_EQ(html.Html(),
            "<td title='O&#39;Neil &#38; &#60;b&#62;'><b>&#60;i&#62;</b>O&#39;Neil &#38; &#60;b&#62;<br/><hr/>");
  EXPECT_TRUE(Markup().empty());
}

TEST(MarkupTest, WriterForms) {
  const struct {
    std::string written;
    const char* expected;
  } cases[] = {
      {HtmlText("&<>'\""), "&#38;&#60;&#62;&#39;&#34;"},
      // The text ends at its first NUL, as the C strings it replaced did.
      {HtmlText(std::string("a<\0b", 4)), "a&#60;"},
      {MultilineText("one <1>\ntwo & three\n").Html(), "one &#60;1&#62;<br/>two &#38; three<br/>"},
      {ScriptString("it's \"</script>\"\n"), "'it\\'s \\\"\\x3C/script>\\\"\\n'"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

}  // namespace
