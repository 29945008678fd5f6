/*
 * Checks the escaping, shortening and output functions of CgiPage. Functions that return text are
 * compared with literal strings. Those that write to standard output run inside StdoutOfChild,
 * which hands back what they printed, so headers and raw bytes are compared in full. Each such
 * call starts with no header written, which the tests of header and redirect depend on.
 */
#include "web/CgiPage.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/cpBase64.h"
#include "tests/base/TempDir.h"
#include "tests/web/WebTest.h"
#include "tests/web/HttpHeader.h"

namespace {

// Escaping does not look for text that is escaped already: "&#38;" becomes "&#38;#38;", so a
// caller must escape once. The link form leaves blanks, "<", ">", "+", "#" and bytes above 7F as
// they are.
TEST(CgiPageTest, HtmlAndLinkEscaping) {
  const struct {
    const char* text;
    const char* html;
    const char* link;
  } cases[] = {
      {"&<>'\"", "&#38;&#60;&#62;&#39;&#34;", "%26<>%27%22"},
      {"&#38;", "&#38;#38;", "%26#38%3B"},
      {"50% & (x);", "50% &#38; (x);", "50%25 %26 %28x%29%3B"},
      {"a+b=c?d#e/f \xC3\xA9", "a+b=c?d#e/f \xC3\xA9", "a+b=c?d#e/f \xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HtmlText(c.text), c.html) << c.text;
    EXPECT_EQ(CgiPage::EscapeTextForLink(c.text), c.link) << c.text;
    std::stringstream stream;
    // The stream overload has to take the whole content, blanks included, and give the same result
    // as the string one.
    stream << c.text;
    EXPECT_EQ(CgiPage::EscapeTextForLink(stream), c.link) << c.text;
  }
}

// A name ending in a backslash, a line end or "</script>" must not leave the
// quoted string or the script block.
TEST(CgiPageTest, JavaScriptStringsCannotBeLeft) {
  // Writing "<" as \x3C keeps "</script>" out of the output. U+2028 and U+2029 are escaped because
  // JavaScript long counted them as line ends inside strings. The literal is broken before "b"
  // since that is a hex digit and would be read as part of \xA8.
  const struct {
    std::string text;
    std::string js;
  } cases[] = {
      {"it's \"x\"\\", "it\\'s \\\"x\\\"\\\\"},
      {"name\\", "name\\\\"},
      {"a\nb\r", "a\\nb\\r"},
      {"</script><script>", "\\x3C/script>\\x3Cscript>"},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       "a\\u2028b\\u2029"},
      {"plain \xC3\xA9", "plain \xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(CgiPage::EscapeJSString(c.text), c.js) << c.text;
  // This form is for script inside an HTML attribute: the browser turns \&#39; into \' before the
  // script is read, so the backslash still guards the quote.
  EXPECT_EQ(CgiPage::EscapeJSHTMLString("O'Neil & <b>"), "O\\&#39;Neil &#38; \\x3Cb&#62;");
}

// The limit includes the three dots: 19 leaves 16 letters and "...". Up to 3 there is no room for
// dots and the text is just cut, 0 acts as a limit of 15, and -1 means no limit.
TEST(CgiPageTest, LimitText) {
  const std::string twenty = "abcdefghijklmnopqrst";
  const struct {
    int limit;
    std::string expected;
  } cases[] = {
      {0, "abcdefghijkl..."},      {3, "abc"},   {4, "a..."}, {20, twenty},
      {19, "abcdefghijklmnop..."}, {-1, twenty}, {1, "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(CgiPage::LimitText(twenty, c.limit), c.expected) << c.limit;
}

TEST(CgiPageTest, LimitTextKeepsMultiByteCharactersWhole) {
  const std::string name = "ab\u00e9\u20accdefgh";  // bytes: a b C3 A9 E2 82 AC c ...
  const struct {
    int limit;
    std::string expected;
  } cases[] = {
      {3, "ab"}, {5, "ab..."}, {6, "ab..."}, {7, "ab\u00e9..."},
      {9, "ab\u00e9..."}, {10, "ab\u00e9\u20ac..."},
  };
  for (const auto& c : cases) EXPECT_EQ(CgiPage::LimitText(name, c.limit), c.expected) << c.limit;
}

TEST(CgiPageTest, CookieScriptEscapesNamesAndValues) {
  cpStringArray pairs;
  // The list alternates names and values; the last name has no value and gets no SetCookie line.
  for (const char* text : {"theme", "dark", "x\");alert(1);//", "</script>", "odd"}) pairs.PushCopy(text);
  std::string script;
  CgiPage::BuildCookieString(script, pairs);
  EXPECT_EQ(script,
            "<script type=\"text/javascript\">\n"
            "function SetCookie(cookieName,cookieValue,nDays) {\n"
            "document.cookie = cookieName+\"=\"+escape(cookieValue)\n"
            "}\n"
            "SetCookie(\"theme\", \"dark\");\n"
            "SetCookie(\"x\\\");alert(1);//\", \"\\x3C/script>\");\n"
            "</script>\n");
}

// A tooltip is text: a quote in it cannot end the tooltip's attribute. The
// content is Markup or text.
TEST(CgiPageTest, HelpSpanEscapesItsTooltip) {
  EXPECT_EQ(CgiPage::AddHelp(Markup("<b>t</b>"), "h").Html(), "<span title='h' class='showhelp'><b>t</b></span>");
  EXPECT_EQ(CgiPage::AddHelp("<t>", "it's <x>").Html(),
            "<span title='it&#39;s &#60;x&#62;' class='showhelp'>&#60;t&#62;</span>");
}

TEST(CgiPageTest, ProcessHeaderIsWrittenOnce) {
  const struct {
    const char* type;
    const char* extra;
    std::string expected;
  } cases[] = {
      {nullptr, nullptr, "Content-type: text/html\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES "\n"},
      {"", nullptr, "Content-type: text/html\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES "\n"},
      {"text/xml", "X-A: 1\nX-B: 2\n", "Content-type: text/xml\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES "X-A: 1\nX-B: 2\n\n"},
  };
  for (const auto& c : cases) {
    std::string out = StdoutOfChild([&] {
      CgiPage::PrintHttpHeader(c.type, c.extra);
      // The second call must add nothing, not even its extra line, although its type differs.
      CgiPage::PrintHttpHeader("text/plain", "X-C: 3\n");
    });
    EXPECT_EQ(out, c.expected);
  }
}

TEST(CgiPageTest, RedirectRefusesAddressesThatBreakTheHeader) {
  EXPECT_EQ(StdoutOfChild([] { CgiPage::Redirect("vantrel?page=x&id=1"); }), "Location: vantrel?page=x&id=1\n" VANTREL_SECURITY_LINES "\n");
  for (const char* url : {"a\r\nSet-Cookie: x=1", "a\nb", "a\"b", "a'b", "a<b"}) {
    std::string out = StdoutOfChild([&] { CgiPage::Redirect(url); });
    EXPECT_EQ(out.find("Location:"), std::string::npos) << url;
    // A search from the end limited to position 0 tests for a prefix: a refused address yields an
    // ordinary page header followed by the message.
    EXPECT_EQ(out.rfind("Content-type: text/html\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES "\n", 0), 0u) << url;
    EXPECT_NE(out.find("invalid redirect address"), std::string::npos) << url;
  }
}

class CgiPageOutputTest : public TempDirTest {};

TEST_F(CgiPageOutputTest, RawOutputWritesExactBytesOrNothing) {
  // The length is given because the text starts with a NUL, which would otherwise make an empty
  // string.
  const std::string bytes("\x00\x01\xff text\n", 8);
  std::string path = Path("file.bin");
  cpBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())).WriteFile(path, false);
  std::string encoded = bytes;
  ASSERT_TRUE(cpBase64Encode(encoded));

  EXPECT_EQ(StdoutOfChild([&] { CgiPage::OutputFile(path); }), bytes);
  EXPECT_EQ(StdoutOfChild([&] { CgiPage::OutputFile(Path("missing")); }), "");
  EXPECT_EQ(StdoutOfChild([&] { CgiPage::OutputConvertBase64(encoded.c_str()); }), bytes);
  // A null pointer writes nothing, whatever length comes with it.
  EXPECT_EQ(StdoutOfChild([&] { CgiPage::OutputBuffer(nullptr, 5); }), "");
  EXPECT_EQ(StdoutOfChild([&] { CgiPage::OutputBuffer(cpBuffer(bytes.data(), 3)); }), bytes.substr(0, 3));
}

}  // namespace
