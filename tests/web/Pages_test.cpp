/*
 * Checks the page frame that Pages writes: template markers, errors and captions, program links,
 * inline scripts with their hashes, redirects, background pages and login cookies. A Pages object
 * collects content while it lives and writes the finished page in its destructor, which is why
 * Render closes a block before it reads the stream. Field then picks out what one marker became,
 * by the label in kTemplate. Login, request and configuration are process-wide, so tests that
 * change them either run in a child process or put most of them back at the end.
 */
#include "web/Pages.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "auth/WebLogin.h"
#include "base/InstallPaths.h"
#include "base/cpConfig.h"
#include "records/LoginState.h"
#include "tests/web/WebTest.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "tests/web/HttpHeader.h"

namespace {

// Every marker, each behind a label, the body last.
const char kTemplate[] =
    "<!--BODYTAG-->|TAB:<!--TABTITLE-->|EXTRA:<!--SCRIPTEXTRA-->|HASH:<!--SCRIPTHASH-->|NAV:<!--NAVAREA-->"
    "|ERR:<!--ERRORS-->|CAP:<!--CAPTION-->|SUB:<!--SUBNAV-->|TITLE:<!--PAGETITLE-->|LOGIN:<!--LOGIN-->"
    "|BUILD:<!--BUILD-->|OUT:<!--LOGOUT-->|BODY:<!--CONTENT-->";

// The text a label stands before in a rendered page, up to the next "|".
std::string Field(const std::string& page, const std::string& label) {
  // Each label stands between a bar and a colon, which is why the start moves on by the label's
  // length plus 2.
  size_t start = page.find("|" + label + ":");
  // A missing label gives a text of its own, so it can't pass for a marker that was filled with
  // nothing.
  if (start == std::string::npos) return "<no " + label + ">";
  start += label.size() + 2;
  // The body is last in the template and may contain bars itself, so it runs to the end of the
  // page.
  size_t end = label == "BODY" ? std::string::npos : page.find('|', start);
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string Sha512Source(const std::string& script) {
  unsigned char digest[SHA512_DIGEST_LENGTH];
  SHA512(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
  // The 64 digest bytes encode to 88 characters in base64. The size works out as 256 / 3 + 4 = 89,
  // which leaves room for the ending zero that EVP_EncodeBlock writes.
  unsigned char encoded[4 * SHA512_DIGEST_LENGTH / 3 + 4];
  EVP_EncodeBlock(encoded, digest, sizeof digest);
  // The source expression carries its own quotes and a space on either side, because the marker is
  // replaced by exactly this text.
  return std::string(" 'sha512-") + reinterpret_cast<char*>(encoded) + "' ";
}

// A login form as a browser posts it after the login page was shown to it.
class PostedLoginForm : public LoginRequest {
 public:
  // The form sends the same nonce as the cookie below, as a browser does that was shown the login
  // page. Items other than these three are empty.
  std::string PostItem(const char* name) const override {
    const std::string item = name;
    if (item == "login") return "operator1";
    if (item == "password") return "not checked here";
    return item == "csrf_token" ? kNonce : "";
  }
  std::string GetItem(const char*) const override { return ""; }
  // The comparison goes through std::string because comparing two char pointers would compare
  // addresses.
  std::string Cookie(const char* name) const override { return name == std::string(kLoginNonceCookie) ? kNonce : ""; }
  bool IsPost() const override { return true; }

 private:
  static constexpr char kNonce[] = "0123456789abcdef0123456789abcdef";
};

class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/vantrel-pages.XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the string
    // holds the real name afterwards.
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    mDir = pattern;
    mTemplate = mDir + "/template.html";
    WriteFile(mTemplate, kTemplate);
  }
  void TearDown() override {
    // The current login is shared by all tests in this process, so it is reset after each one.
    WebLogin::Current().Reset();
    std::error_code ignored;
    // The overload with an error code doesn't throw, so a failed cleanup can't end the test run.
    std::filesystem::remove_all(mDir, ignored);
  }
  static void WriteFile(const std::string& path, const std::string& text) {
    FILE* file = fopen(path.c_str(), "w");
    // ASSERT macros return from the function they stand in, so this helper must return void, and a
    // failure here doesn't stop the caller.
    ASSERT_NE(file, nullptr);
    fputs(text.c_str(), file);
    fclose(file);
  }
  std::string Render(const std::function<void(Pages&)>& fill) const {
    std::ostringstream out;
    {
      // The page is written when this block ends. Reading the stream inside it would miss the
      // output.
      Pages page(CgiRequest(), mTemplate, &out);
      fill(page);
    }
    return out.str();
  }

  std::string mDir;
  std::string mTemplate;
};

TEST_F(PagesTest, APlainPageFillsEveryMarker) {
  std::string page = Render([](Pages& p) { p << "<p>hello</p>"; });
  EXPECT_EQ(page.rfind(kHtmlPageHeader, 0), 0u);
  // Without SetBodyTag the marker becomes a plain body tag: seven characters, counting the bar
  // that follows.
  EXPECT_EQ(page.substr(strlen(kHtmlPageHeader), 7), "<body>|");
  EXPECT_EQ(Field(page, "TAB"), "Quorvex");
  // These markers must vanish when nothing was set for them, not stay in the page as comments.
  for (const char* empty : {"EXTRA", "HASH", "ERR", "CAP", "TITLE", "LOGIN"}) {
    EXPECT_EQ(Field(page, empty), "") << empty;
  }
  EXPECT_EQ(Field(page, "NAV"), Pages::AddNavDiv());
  EXPECT_EQ(Field(page, "SUB"), Pages::AddSubNavDiv());
  EXPECT_EQ(Field(page, "BUILD"), "9168");
  EXPECT_EQ(Field(page, "OUT"), "vantrel?page=logoutpage");
  EXPECT_EQ(Field(page, "BODY"), "<p>hello</p>");
}

TEST_F(PagesTest, ErrorsAndCaptionTextAreEscapedAndCaptionsJoined) {
  std::string page = Render([](Pages& p) {
    p.Err("a<b");
    p.Err("c");
    // Markup goes in as it is, while the plain text pushed next is escaped. Captions are joined
    // without a separator, so the second brings its own leading space.
    p.PushCaption(Markup("<i>One</i>"));
    p.PushCaption(" two & <three>");
    p.Title("T");
    p.SetTabTitle("Lists");
    p.SetBodyTag("<body class='x'>");
  });
  // The page wrote no current-item bar, so an empty one holds both boxes.
  EXPECT_NE(Field(page, "BODY")
                .find("<table><tr><td height='64px' width='48px'><img src='/images/error.gif' alt='Error' /></td><td>"
                      "<div id=\"errmsg\">\na&#60;b<br/>c<br/></div></td></tr></table>\n\n"
                      "<table><col width='100%'/><tr><td id='caption'><h2><i>One</i> two &#38; "
                      "&#60;three&#62;</h2></td></tr></table>\n"),
            std::string::npos)
      << page;
  // The page title lands in its own marker, and the tab title is put behind the product name.
  EXPECT_EQ(Field(page, "TITLE"), "<div id=\"ptitle\"><h2>T</h2></div>\n");
  EXPECT_EQ(Field(page, "TAB"), "Quorvex Lists");
  EXPECT_NE(page.find("<body class='x'>|"), std::string::npos);
}

TEST_F(PagesTest, ProgramLinks) {
  // An array for cgi holds the page name first, then names and values in turn. A last name without
  // a value is dropped: listspage and sort give just the page.
  cpStringArray items;
  for (const char* text : {"listspage", "sort"}) items.PushCopy(text);
  cpStringArray pairs;
  // The same four texts mean different things below. Address takes the first as the page name,
  // then a&b=q, and drops the fourth; Query reads them as two whole pairs.
  for (const char* text : {"page", "a&b", "q", "(1);"}) pairs.PushCopy(text);
  // Two escapes are at work. Percent-encoding inside a name or value keeps & and quotes from
  // splitting the address, and the & between items is then written as &#38; for HTML. So a&b 'c'
  // becomes a%26b %27c%27, with the space left alone.
  const struct {
    std::string url;
    const char* expected;
  } cases[] = {
      {Pages::cgi("editacl").Html(), "vantrel?page=editacl"},
      {Pages::cgi("editacl", "aclid", 7).Html(), "vantrel?page=editacl&#38;aclid=7"},
      {Pages::cgi("editacl", "aclid", 7u, "name", std::string("a&b 'c'")).Html(),
       "vantrel?page=editacl&#38;aclid=7&#38;name=a%26b %27c%27"},
      {Pages::cgi("p", "k", "v", "n", -1).Html(), "vantrel?page=p&#38;k=v&#38;n=-1"},
      {Pages::cgi(items).Html(), "vantrel?page=listspage"},
      {Pages::cgi(pairs).Html(), "vantrel?page=page&#38;a%26b=q"},
      // Unescaped for HTML: a script escapes it for its own place.
      {Pages::Address(pairs), "vantrel?page=page&a%26b=q"},
      {Pages::Query(pairs), "page=a%26b&q=%281%29%3B"},
      {Pages::FileHref("../it's <b> (1).txt").Html(), "../it%27s &#60;b&#62; %281%29.txt"},
      {Pages::Link(Markup("u?a=1"), "<t>", "ti'tle", Markup("class='c'")).Html(),
       "<a href='u?a=1' title='ti&#39;tle' class='c'>&#60;t&#62;</a>"},
      {Pages::Link(Markup("u"), Markup("<b>t</b>")).Html(), "<a href='u' title='' ><b>t</b></a>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.url, c.expected);
}

TEST_F(PagesTest, LinksNeverCarryTheSessionsToken) {
  // A session with a token is in force here, so a link that added it would differ from the
  // expected text. The cases include action both as an item name and as a value.
  SetCurrentLogin("alice", "s", "T0K");
  const struct {
    std::string url;
    const char* expected;
  } cases[] = {
      {Pages::cgi("editacl", "action", "delete", "id", 3).Html(), "vantrel?page=editacl&#38;action=delete&#38;id=3"},
      {Pages::cgi("editacl", "id", 3).Html(), "vantrel?page=editacl&#38;id=3"},
      {Pages::cgi("editacl", "name", "action").Html(), "vantrel?page=editacl&#38;name=action"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.url, c.expected);
  // Clears the process-wide login again, since other tests expect the login marker to stay empty.
  SetCurrentLogin("", "", "");
}

TEST_F(PagesTest, SelfLinksCarryTheRequestItems) {
  // The value of sort arrives percent-encoded. The links must show it encoded once, neither bare
  // nor encoded a second time.
  ParseEnvironment(gCgiEnv, {"QUERY_STRING=page=edit&id=3&sort=a%26b"});
  cpStringArray remove;
  remove.PushCopy("sort");
  cpStringArray overrides;
  for (const char* text : {"id", "4", "x", "a b"}) overrides.PushCopy(text);
  EXPECT_EQ(Pages::Self(gCgiEnv).Html(), "vantrel?page=edit&#38;id=3&#38;sort=a%26b");
  // The extra item comes first and replaces the request's id, and sort is taken out by the remove
  // list.
  EXPECT_EQ(Pages::SelfExcept(gCgiEnv, "id=9", &remove).Html(), "vantrel?id=9&#38;page=edit");
  // Extras from an array come out last pair first, so x stands before id. The new id of 4 replaces
  // the request's 3, and a null remove list keeps everything else.
  EXPECT_EQ(Pages::SelfExcept(gCgiEnv, overrides, nullptr).Html(),
      "vantrel?x=a b&#38;id=4&#38;page=edit&#38;sort=a%26b");
  // Empties the request again, so that later tests don't build links from this query.
  ParseEnvironment(gCgiEnv, {});
}

// The links a page makes a row of must be the very ones SelfExcept makes:
// keys the request holds (in other case, twice, blank), values it already
// holds, values the extras would trim or split, and removed items.
TEST_F(PagesTest, SelfLinksMatchSelfExcept) {
  // SelfExcept serves as the reference: every query is combined with every removal, key set and
  // value set, and SelfLinks must give the same address each time.
  const char* const queries[] = {
      "page=editacl&aclid=7&entry=2&action=editace",
      "Entry=5&ACTION=x&entry=6&page=editacl&other=%20a%26b%20",
      "flag&=lone&action=&&page=%3Cb%3E&aclid=1",
      "",
  };
  const std::vector<std::vector<std::string>> keySets = {{"page", "entry", "action"}, {"entry", "action"}, {"aclid"},
                                                         {}};
  // Each set has three values, for the longest key set. Some hold blanks, a carriage return, & or
  // =, which change meaning once joined into an extras string.
  const std::vector<std::vector<std::string>> valueSets = {
      {"editacl", "2", "deleteentry"}, {"x", "5", "editace"}, {"", "", ""},      {"<b>", "6", "a b"},
      {" pad", "3 ", "except"},        {"a&b", "3", "c"},     {"v=w", "4", "\r"}, {"editacl", "editace", "2"},
  };
  const std::vector<std::vector<const char*>> removals = {{}, {"action", "entry"}, {"PAGE"}};
  for (const char* query : queries) {
    ParseEnvironment(gCgiEnv, {(std::string("QUERY_STRING=") + query).c_str()});
    for (const std::vector<const char*>& names : removals) {
      cpStringArray remove;
      for (const char* name : names) remove.PushCopy(name);
      for (const std::vector<std::string>& keys : keySets) {
        // One SelfLinks object is built per key set and then used for all value sets, so a To call
        // that left something behind would show in the next comparison. No removals are passed as
        // null, the same way as to SelfExcept below.
        const SelfLinks links(gCgiEnv, keys, names.empty() ? nullptr : &remove);
        // A copy, because the next line cuts it down to the number of keys.
        for (std::vector<std::string> values : valueSets) {
          values.resize(keys.size());
          std::string extra;
          // The values are joined unescaped on purpose: the value a&b for page gives page=a&b,
          // which SelfExcept splits into two items. SelfLinks has to match that result.
          for (size_t k = 0; k < keys.size(); ++k) extra += (k > 0 ? "&" : "") + keys[k] + "=" + values[k];
          EXPECT_EQ(links.To(values).Html(), Pages::SelfExcept(gCgiEnv, extra,
              names.empty() ? nullptr : &remove).Html())
              << query << " + " << extra << " without " << names.size();
        }
      }
    }
  }
  ParseEnvironment(gCgiEnv, {});
}

TEST_F(PagesTest, InlineScriptsBecomeOneHeadBlockWithTheirHash) {
  std::string script = Render([](Pages& p) {
    p.AddJavascript("x();");
    p.LinkScript("search.js");
    p.LinkStylesheet("lists.css");
  });
  // Linked files come before the inline block, although the script was added first. Each kind
  // keeps the form of tag given here.
  EXPECT_EQ(Field(script, "EXTRA"),
            "\t<script type=\"text/javascript\" src=\"../script/search.js\"></script>\n"
            "\t<link href=\"../style/lists.css\" media=\"screen\" rel=\"Stylesheet\" type=\"text/css\"/>\n"
            "<script type=\"text/javascript\">x();</script>\n");
  // The hash of x(); is written out, so this check does not rest on Sha512Source.
  EXPECT_EQ(Field(script, "HASH"),
            " 'sha512-XUdoyGKstvcfzBWA8SAPrbSqzqKKmW2J09vGXPe0iOKJrVbgIiGj6W8b/uhKDPzgCmVPmZvATLKxgn3pMwlSxQ==' ");

  std::string buttons = Render([](Pages& p) { p.AddButtonSetup("b();\n"); });
  // Button setup is wrapped in a listener that waits for the document, since the script stands in
  // the head and the buttons don't exist yet when it runs.
  const std::string wrapped =
      "\ndocument.addEventListener(\"DOMContentLoaded\",\n\tfunction(event)\n\t{\nb();\n\t}\n);\n";
  EXPECT_EQ(Field(buttons, "EXTRA"), "<script type=\"text/javascript\">" + wrapped + "</script>\n");
  // A browser hashes the exact text between the script tags, so the hash must cover the wrapper
  // and its line breaks, not just the code handed over.
  EXPECT_EQ(Field(buttons, "HASH"), Sha512Source(wrapped));

  // The digest of the scripts a page had before is kept, and only for them.
  for (const char* again : {"x();", "y();", "y();", "x();"}) {
    // The order x, y, y, x covers a change, a repeat and a return to an earlier script. A digest
    // kept too long would fail at the first y or at the last x.
    std::string page = Render([&](Pages& p) { p.AddJavascript(again); });
    EXPECT_EQ(Field(page, "HASH"), Sha512Source(again)) << again;
  }
}

TEST_F(PagesTest, RenameButtonNamesCannotLeaveTheScript) {
  std::string page = Render([](Pages& p) { p.SetupRenameButton("aclid", 12, "it's</script>"); });
  std::string extra = Field(page, "EXTRA");
  EXPECT_NE(extra.find("getElementById('rename12')"), std::string::npos);
  // The quote gets a backslash and the < is written as \x3C, so the name can end neither the
  // string nor the script element.
  EXPECT_NE(extra.find(".elements['mName'].value='it\\'s\\x3C/script>'; \n"), std::string::npos);
  EXPECT_NE(extra.find(".elements['aclid'].value='12'; \n"), std::string::npos);
  // The first closing script tag after the button code is also the last on the page, which shows
  // the name added none.
  EXPECT_EQ(extra.find("</script>", extra.find("rename12")), extra.rfind("</script>"));
}

TEST_F(PagesTest, RedirectLeavesOnlyTheRefresh) {
  std::string page = Render([](Pages& p) {
    // Each kind of content is added before the redirect, since Redirect has to throw away what was
    // collected earlier.
    p << "gone";
    p.Err("gone too");
    p.PushCaption("cap");
    p.AddJavascript("x();");
    p.AddButtonSetup("y();");
    p.LinkScript("a.js");
    p.Redirect(Markup("vantrel?page=listspage&id=2"));
  });
  // Even the body tag is gone: the bar follows the header directly.
  EXPECT_EQ(page.substr(strlen(kHtmlPageHeader), 1), "|");
  // The address comes as Markup and is written unchanged, including its bare &.
  EXPECT_EQ(Field(page, "EXTRA"), "<meta HTTP-EQUIV=\"REFRESH\" content=\"0; url=vantrel?page=listspage&id=2\">\n");
  EXPECT_EQ(Field(page, "HASH"), "");
  EXPECT_EQ(Field(page, "TAB"), "Quorvex Redirecting...");
  EXPECT_EQ(Field(page, "ERR"), "");
  EXPECT_EQ(Field(page, "CAP"), "");
  EXPECT_EQ(Field(page, "BODY"), "");

  // Return is a redirect to the list page.
  std::string back = Render([](Pages& p) { p.Return(); });
  EXPECT_EQ(Field(back, "EXTRA"), "<meta HTTP-EQUIV=\"REFRESH\" content=\"0; url=vantrel?page=listspage\">\n");
}

TEST_F(PagesTest, RedirectRefusesAddressesThatLeaveTheMetaElement) {
  // Quotes, < and line breaks could end the content attribute or the tag, so each of them alone
  // must be enough to refuse the address.
  for (const Markup& url :
       {Markup("x\"><script>alert(1)</script>"), Markup("x'y"), Markup("a\nb"), Markup("a\rb"), Markup("a<b")}) {
    std::string page = Render([&](Pages& p) {
      p << "body";
      p.Redirect(url);
    });
    EXPECT_EQ(Field(page, "EXTRA"), "") << url.Html();
    // A refused redirect leaves a normal page that reports the error, with no refresh anywhere on
    // it.
    EXPECT_NE(Field(page, "BODY").find("Invalid redirect address"), std::string::npos) << url.Html();
    EXPECT_EQ(page.find("REFRESH"), std::string::npos) << url.Html();
  }
}

TEST_F(PagesTest, BackgroundPagesSendTheBodyWithCsrfFieldsAndNoTemplate) {
  SetCurrentCSRFToken("T");
  // The hidden field goes right behind the opening form tag, so a page writes its form without
  // thinking of the token.
  const std::string field = "<input type='hidden' name='csrf_token' value='T'/>";
  std::string page = Render([](Pages& p) {
    p.SetupBackground();
    p.AddJavascript("x();");
    p << "<form action='a'><input/></form><!--PRODUCTNAME-->";
  });
  // A background page is the header and the body alone. The added script is dropped, but markers
  // in the body are still replaced.
  EXPECT_EQ(page, std::string(kHtmlPageHeader) + "<form action='a'>" + field + "<input/></form>Quorvex");

  // A page with a template gets the same field in its forms.
  std::string templated = Render([](Pages& p) { p << "<form id='f'>"; });
  EXPECT_EQ(Field(templated, "BODY"), "<form id='f'>" + field);
}

TEST_F(PagesTest, NavigationCookiesAndTheErrorFrame) {
  std::string out = StdoutOfChild([&] {
    // A request that posted a password sets the cookies of the login it
    // made (here the session given below: no master runs to make one).
    PostedLoginForm form;
    // The login is given a pointer to the form, so the form is declared first and outlives the
    // rendering.
    WebLogin::Current().SetRequest(&form);
    // The posted login is evaluated first, and the override then supplies the name and session
    // that the cookies are expected to carry.
    WebLogin::Current().LoggedIn();
    OverrideLoginForCacheProcess("operator1", "s3ss10n");
    ParseEnvironment(gCgiEnv, {"HTTPS=on"});
    std::string withError = Render([](Pages& p) {
      p << "body";
      p.Err("e");
    });
    printf("%s", withError.c_str());
  });
  // The cookies belong to the HTTP header, so they must come before the blank line that ends it.
  EXPECT_EQ(out.rfind("Content-type: text/html\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES ""
                      "Set-Cookie: login=operator1; secure; HttpOnly; SameSite=Strict\n"
                      "Set-Cookie: session=s3ss10n; secure; HttpOnly; SameSite=Strict\n\n",
                      0),
            0u);
  // The parent process has no such login, so equality also shows that the login itself does not
  // change the navigation.
  EXPECT_EQ(Field(out, "NAV"), Pages::AddNavDiv());
  EXPECT_EQ(Field(out, "SUB"), Pages::AddSubNavDiv());
  // The empty current-item bar holds the error box, which shows there only.
  EXPECT_EQ(Field(out, "ERR"), "");
  // The page wrote no bar of its own, so one with an empty heading follows the body.
  EXPECT_EQ(Field(out, "BODY").rfind("body<div id='navbar-current'>\n<table width='900px'><tr><td><h1></h1></td>\n", 0),
            0u)
      << out;
  EXPECT_NE(Field(out, "BODY").find("<div id=\"errmsg\">\ne<br/></div>"), std::string::npos) << out;
  EXPECT_EQ(Field(out, "LOGIN"), "operator1");
}

TEST_F(PagesTest, ErrorsAndCaptionsShowOnceWhereverTheirPlaceIs) {
  // With a bar, or with an error that forces an empty one, both texts belong in the body. A
  // caption alone uses the template's place. After a refused redirect both go to the template's
  // places, even though a bar was written.
  const struct {
    const char* name;
    std::function<void(Pages&)> fill;
    const char* error;         // the error the page shows, "" for none
    const char* errorField;    // where it lands: a template place or the body
    const char* captionField;  // "" when the caption is gone
  } cases[] = {
      {"bar",
       [](Pages& p) {
         p.CurrentBar("T", false, false);
         p.Err("err0r");
       },
       "err0r", "BODY", "BODY"},
      {"no bar", [](Pages& p) { p.Err("err0r"); }, "err0r", "BODY", "BODY"},
      {"caption only", [](Pages&) {}, "", "", "CAP"},
      {"refused redirect",
       [](Pages& p) {
         p.CurrentBar("T", false, false);
         p.Redirect(Markup("x'y"));
       },
       "Invalid redirect address", "ERR", "CAP"},
  };
  for (const auto& c : cases) {
    std::string out = StdoutOfChild([&] {
      printf("%s", Render([&](Pages& p) {
                     // The odd spellings occur nowhere else on the page. Plain words would also
                     // match the name of the error image or the id of the caption cell, and the
                     // count below would be wrong.
                     p.PushCaption("c4pt10n");
                     c.fill(p);
                   }).c_str());
    });
    for (const auto& [text, field] : {std::make_pair(std::string(c.error), std::string(c.errorField)),
                                      std::make_pair(std::string("c4pt10n"), std::string(c.captionField))}) {
      if (text.empty()) continue;
      size_t first = out.find(text);
      if (field.empty()) {
        EXPECT_EQ(first, std::string::npos) << c.name << ": " << text << "\n" << out;
        continue;
      }
      EXPECT_NE(Field(out, field).find(text), std::string::npos) << c.name << ": " << text << "\n" << out;
      // Searching the whole page, not just the field, catches a second copy in any other place.
      EXPECT_EQ(out.find(text, first + 1), std::string::npos) << c.name << ": " << text << " twice\n" << out;
    }
  }
}

TEST_F(PagesTest, LoginNameIsEscapedAndBodyMarkersAreFilled) {
  std::string out = StdoutOfChild([&] {
    // The name holds all four characters that need escaping in this text: <, >, & and a double
    // quote.
    OverrideLogin("<img src=x>&\"");
    printf("%s", Render([](Pages& p) { p << "[<!--LOGOUT-->]"; }).c_str());
  });
  EXPECT_EQ(Field(out, "LOGIN"), "&#60;img src=x&#62;&#38;&#34;");
  // Markers written by the page itself are filled too, since the body is in place before they are
  // replaced.
  EXPECT_EQ(Field(out, "BODY"), "[vantrel?page=logoutpage]");
}

TEST_F(PagesTest, CancelledAndTemplateLessPages) {
  // A cancelled page writes nothing at all, not even the header.
  EXPECT_EQ(Render([](Pages& p) {
              p << "x";
              p.Cancel();
            }),
            "");
  std::ostringstream out;
  { Pages page(CgiRequest(), mDir + "/missing.html", &out); }
  // A template that can't be read leaves the header alone, without an error text or the page's
  // content.
  EXPECT_EQ(out.str(), kHtmlPageHeader);
}

TEST_F(PagesTest, DefaultStreamAndSiteTemplateUnderTheBaseDirectory) {
  std::string out = StdoutOfChild([&] {
    mkdir((mDir + "/cgi-bin").c_str(), 0700);
    mkdir((mDir + "/templates").c_str(), 0700);
    WriteFile(mDir + "/templates/template.html", "site:<!--CONTENT-->");
    // BaseDir is given the program's path inside cgi-bin, and the template is then found in the
    // templates folder beside it. The file has to exist before the first page is written.
    BaseDir((mDir + "/cgi-bin/vantrel").c_str());
    std::ostringstream captured;
    Pages::SetDefaultOutputStream(&captured);
    {
      // An empty template path and a null stream select the defaults: the site template and the
      // default output stream.
      Pages page(CgiRequest(), "", nullptr);
      page << "one";
    }
    // A null default leads back to standard output, so the second page reaches the parent while
    // the first stays in the captured stream.
    Pages::SetDefaultOutputStream(nullptr);
    {
      Pages page(CgiRequest(), "", nullptr);
      page << "two";
    }
    EXPECT_EQ(captured.str(), std::string(kHtmlPageHeader) + "site:one");
  });
  EXPECT_EQ(out, std::string(kHtmlPageHeader) + "site:two");
}

TEST_F(PagesTest, ATooLargeRequestIsReported) {
  std::string body = mDir + "/body";
  WriteFile(body, std::string(100, 'a'));
  std::string out = StdoutOfChild([&] {
    // The limit of 50 must be set before the 100-byte body is parsed, because parsing is where the
    // size is checked.
    gConfig.SetConfigValue("MaxPostSize", "50");
    gCgiPost.ReParse(body.c_str());  // an earlier test may have parsed one already
    printf("%s", Render([](Pages&) {}).c_str());
  });
  EXPECT_NE(Field(out, "BODY").find("Request too large"), std::string::npos) << out;
}

TEST(SetUserTimezoneTest, OnlyASetZoneChangesTZ) {
  std::string out = StdoutOfChild([] {
    OwnRequest own;
    // Starts from a known zone, so that a value left untouched can be told from one that was set.
    // The change stays in the child.
    setenv("TZ", "UTC", 1);
    SetUserTimezone(own.request);
    printf("%s,", getenv("TZ"));
    // An empty setting counts as no choice and must not replace TZ.
    own.settings.SetConfigValue("Timezone", "");
    SetUserTimezone(own.request);
    printf("%s,", getenv("TZ"));
    own.settings.SetConfigValue("Timezone", "Europe/Zurich");
    SetUserTimezone(own.request);
    printf("%s,", getenv("TZ"));
    time_t summer = 1751371200;  // 2025-07-01 12:00 UTC
    char text[16];
    // 12:00 UTC in July is 14:00 in Zurich under summer time, so the hour shows that the time
    // functions follow the new zone and not just the variable.
    strftime(text, sizeof text, "%H", localtime(&summer));
    printf("%s", text);
  });
  EXPECT_EQ(out, "UTC,UTC,Europe/Zurich,14");
}

}  // namespace
