/*
 * Checks how a page collects what is written to it and how it is finally sent. Output gathers in a
 * body, and the stream handed to the constructor stays empty until ProcessTemplate sends header,
 * cookie lines and template text in one go. The form printers and cookies are tested from tables
 * of calls and exact expected text. Tests that redirect std::cout run in a child process, so the
 * runner's own output is left alone.
 */
#include "web/WebPage.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/web/WebTest.h"
#include "tests/web/HttpHeader.h"

namespace {

// A page whose body the test can read.
class BodyPage : public WebPage {
 public:
  explicit BodyPage(std::ostream& out) : WebPage(out) {}
  using WebPage::Body;
  using WebPage::Errors;
};


TEST(WebPageTest, EverythingWrittenLandsInTheBodyInOrder) {
  std::ostringstream out;
  BodyPage page(out);
  page << "a" << 1 << ' ';
  page.Output(Markup("b"));
  page.Output("c");
  // The second argument is a length: of "dXX" just the "d" may arrive.
  page.Output("dXX", 1);
  page.OutputChar('e');
  page.AppendText("<x & 'y'>");  // text is escaped, markup is not
  page << std::string(5000, 'g');
  EXPECT_EQ(page.Body(), "a1 bcde&#60;x &#38; &#39;y&#39;&#62;" + std::string(5000, 'g'));
  EXPECT_EQ(out.str(), "");  // nothing is sent before the template is processed
}

// The expected strings are exact down to the spaces left where an attribute is absent. In the
// first row the limit of 10 includes the three dots, so "Some <l" (7 characters) is kept; the cut
// comes before escaping, as "&#60;" counts as one character. A limit of 0 leaves the text whole.
// "v1" is selected by "V1", so that match ignores case.
TEST(WebPageTest, FormPrinters) {
  const struct {
    std::function<void(WebPage&)> print;
    const char* expected;
  } cases[] = {
      {[](WebPage& p) { p.PrintOption("v1", "Some <long> option text", "V1", 10); },
       "<option value='v1' selected='selected'>Some &#60;l...</option>"},
      {[](WebPage& p) { p.PrintOption("v1", "t", "v2", 0); }, "<option value='v1' >t</option>"},
      {[](WebPage& p) { p.PrintOption(7, "seven", 7, 0); }, "<option value='7' selected='selected'>seven</option>"},
      {[](WebPage& p) { p.PrintRadio("r", 3, true, Markup("x"), "L"); },
       "<label><input type='radio' name='r' value='3'  checked='checked' x />L</label>"},
      {[](WebPage& p) { p.PrintRadio("r", std::string("s"), false, Markup(), "L"); },
       "<label><input type='radio' name='r' value='s'   />L</label>"},
      {[](WebPage& p) { p.PrintCheck("c", "ci", true, Markup(), "Lab"); },
       "<label><input type='checkbox' name='c' id='ci'  checked='checked'  />Lab</label>"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    BodyPage page(out);
    c.print(page);
    EXPECT_EQ(page.Body(), c.expected);
  }
}

// A value that closes its quote must not add attributes of its own: every
// name, value and text label a printer takes stays inside its quotes.
TEST(WebPageTest, FormPrintersEscapeHostileNamesValuesAndLabels) {
  const std::string hostile = "x' onfocus='alert(1)";
  const std::string escaped = "x&#39; onfocus=&#39;alert(1)";
  // The second row passes the hostile string both as the option's value and as the selected one:
  // escaping must not spoil the match.
  const struct {
    std::function<void(WebPage&)> print;
    std::string expected;
  } cases[] = {
      {[&](WebPage& p) { p.PrintOption(hostile, "t", "", 0); }, "<option value='" + escaped + "' >t</option>"},
      {[&](WebPage& p) { p.PrintOption(hostile, "t", hostile, 0); },
       "<option value='" + escaped + "' selected='selected'>t</option>"},
      {[&](WebPage& p) { p.PrintRadio(hostile, hostile, false, Markup(), hostile); },
       "<label><input type='radio' name='" + escaped + "' value='" + escaped + "'   />" + escaped + "</label>"},
      {[&](WebPage& p) { p.PrintCheck(hostile, hostile, false, Markup(), "<b>"); },
       "<label><input type='checkbox' name='" + escaped + "' id='" + escaped + "'   />&#60;b&#62;</label>"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    BodyPage page(out);
    c.print(page);
    EXPECT_EQ(page.Body(), c.expected);
  }
}

// A positive argument sets the index, even to a lower one; zero or a negative one takes the last
// plus one. So 10 is followed by 11, and after going back to 1 the next is 2. The calls share one
// page and depend on their order.
TEST(WebPageTest, TabIndexesCountOnFromTheLastOneGiven) {
  std::ostringstream out;
  WebPage page(out);
  EXPECT_EQ(page.NextTabIndex(0).Html(), " tabindex='1' ");
  EXPECT_EQ(page.NextTabIndex(-3).Html(), " tabindex='2' ");
  EXPECT_EQ(page.NextTabIndex(10).Html(), " tabindex='10' ");
  EXPECT_EQ(page.NextTabIndex(0).Html(), " tabindex='11' ");
  EXPECT_EQ(page.NextTabIndex(1).Html(), " tabindex='1' ");
  EXPECT_EQ(page.NextTabIndex(0).Html(), " tabindex='2' ");
}

// Values are percent-encoded except for characters such as letters, digits and "-._~". The percent
// sign is encoded too: "b%20" goes out as "b%2520" and so decodes to what was set. A space in a
// name is dropped, not encoded. Without strict the line says SameSite=Lax.
TEST(WebPageTest, HeaderCarriesTheCookieLinesOnce) {
  const struct {
    const char* name;
    const char* value;
    bool httpOnly, secure, strict;
    const char* line;
  } cases[] = {
      {"login", "a b;c,d", true, false, true, "Set-Cookie: login=a%20b%3Bc%2Cd; HttpOnly; SameSite=Strict"},
      {"login", "a b;c,d", true, false, false, "Set-Cookie: login=a%20b%3Bc%2Cd; HttpOnly; SameSite=Lax"},
      {"ses sion", "x\t\r\ny", false, true, true, "Set-Cookie: session=x%09%0D%0Ay; secure; SameSite=Strict"},
      {"k", "a=b%20", true, true, true, "Set-Cookie: k=a%3Db%2520; secure; HttpOnly; SameSite=Strict"},
      {"k", "Az09-._~", true, true, true, "Set-Cookie: k=Az09-._~; secure; HttpOnly; SameSite=Strict"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    WebPage page(out);
    page.SetCookie(c.name, c.value, c.httpOnly, c.secure, c.strict);
    // A second cookie shows that lines keep the order of the calls and that the blank line ending
    // the header comes after the last one.
    page.SetCookie("second", "2", true, false, true);
    std::string text = "<p>page</p>";
    page.ProcessTemplate(text);
    EXPECT_EQ(out.str(), std::string("Content-type: text/html\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES "") + c.line +
                             "\nSet-Cookie: second=2; HttpOnly; SameSite=Strict\n\n<p>page</p>");
  }
}

// What a cookie line sets, sent back by a browser, reads back exactly: a
// login name may hold any character an authentication server accepts.
TEST(WebPageTest, CookieValuesReadBackExactly) {
  for (const char* value : {"100%", "a+b", "o'neil", "say \"hi\"", "<b>x</b>&amp;", "j\u00f6rg \u5c71\u7530",
                            "a=b; c,d", "back\\slash", "%41+%2B"}) {
    std::ostringstream out;
    WebPage page(out);
    page.SetCookie("login", value, true, false, true);
    std::string text;
    page.ProcessTemplate(text);
    const std::string answer = out.str();
    // The 12 is the length of "Set-Cookie: ", so the pair starts at the cookie's name and ends
    // before the first attribute.
    const size_t start = answer.find("Set-Cookie: ") + 12;
    const std::string pair = answer.substr(start, answer.find(';', start) - start);
    // Cookie syntax excludes these characters from a bare value, so they must have been encoded.
    EXPECT_EQ(std::string::npos, pair.find_first_of(" \t\",;\\")) << pair;
    CgiEnv env;
    // Another cookie follows, so the reader must also find where the value ends.
    const std::string header = "HTTP_COOKIE=" + pair + "; session=s";
    ParseEnvironment(env, {header.c_str()});
    EXPECT_STREQ(value, env.GetCookieItem("login", "")) << pair;
  }
}

TEST(WebPageTest, HeaderWithoutCookiesAndAnEarlierOwnType) {
  std::ostringstream plain;
  WebPage page(plain);
  std::string text = "x";
  page.ProcessTemplate(text);
  EXPECT_EQ(plain.str(), std::string(kHtmlPageHeader) + "x");

  std::ostringstream xml;
  WebPage soap(xml);
  // A header printed beforehand replaces the HTML one; ProcessTemplate must not add a second.
  soap.PrintHttpHeader("text/xml");
  soap.ProcessTemplate(text);
  EXPECT_EQ(xml.str(), "Content-type: text/xml\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES "\nx");
}

TEST(WebPageTest, ACancelledPageWritesNothingAndAPageIsSentOnce) {
  std::ostringstream cancelledOut;
  {
    BodyPage page(cancelledOut);
    page << "body";
    page.Err("error");
    page.Cancel();
    EXPECT_EQ(page.Body(), "");
    EXPECT_TRUE(page.Errors().empty());
    std::string text = "t";
    page.ProcessTemplate(text);
  }
  // Checked after the page is destroyed, so anything its destructor sent would show as well.
  EXPECT_EQ(cancelledOut.str(), "");

  std::ostringstream out;
  BodyPage page(out);
  page << "body";
  std::string text = "first";
  page.ProcessTemplate(text);
  text = "second";
  page.ProcessTemplate(text);
  EXPECT_EQ(out.str(), std::string(kHtmlPageHeader) + "first");
  EXPECT_EQ(page.Body(), "");
}

TEST(WebPageTest, ErrorsKeepTheirOrder) {
  std::ostringstream out;
  BodyPage page(out);
  cpStringArray more;
  more.PushCopy("c");
  more.PushCopy("d");
  page.Err("a");
  page.Err(std::string("b"));
  // An array is added item by item, in its own order.
  page.Err(more);
  page.ErrPrintf("e%d", 5);
  EXPECT_FALSE(page.ShowFailure(Result::Ok())) << "a success shows nothing";
  EXPECT_TRUE(page.ShowFailure(Result::NotFound("f")));
  std::string joined;
  page.Errors().Join(joined, ",");
  EXPECT_EQ(joined, "a,b,c,d,e5,f");
}

TEST(WebPageTest, StolenCoutWritesIntoTheBodyUntilThePageIsSent) {
  std::string stdoutText = StdoutOfChild([] {
    std::ostringstream out;
    {
      BodyPage page(out);
      page.StealCout();
      // Stealing twice must not lose the original buffer, or "after send;" would never reach
      // standard output.
      page.StealCout();
      std::cout << "into page";
      EXPECT_EQ(page.Body(), "into page");
      std::string text = "sent";
      page.ProcessTemplate(text);
      // The page still exists here: sending gives std::cout back, not just destruction.
      std::cout << "after send;" << std::flush;
    }
    std::cout << "after page" << std::flush;
    EXPECT_EQ(out.str(), std::string(kHtmlPageHeader) + "sent");
  });
  EXPECT_EQ(stdoutText, "after send;after page");
}

// Here the destructor has to restore std::cout; otherwise the stream would keep pointing at a
// buffer that is gone. The unsent text reaches neither output.
TEST(WebPageTest, CoutIsGivenBackByAPageThatIsNeverSent) {
  std::string stdoutText = StdoutOfChild([] {
    std::ostringstream out;
    {
      WebPage page(out);
      page.StealCout();
      std::cout << "lost";
    }
    std::cout << "back" << std::flush;
    EXPECT_EQ(out.str(), "");
  });
  EXPECT_EQ(stdoutText, "back");
}

// With no target the buffer must still report its characters as taken, since a refused write would
// set the stream's badbit.
TEST(WebPageTest, AnUnboundBufferDropsWhatItGets) {
  PageBuf buffer(nullptr);
  std::ostream stream(&buffer);
  stream << "dropped" << 'c';
  EXPECT_TRUE(stream.good());
}

}  // namespace
