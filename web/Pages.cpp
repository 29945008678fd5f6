#include "web/Pages.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <utility>

#include "auth/WebLogin.h"
#include "base/InstallPaths.h"
#include "base/RunTime.h"
#include "base/cpBase64.h"
#include "base/cpDigest.h"
#include "base/cpFile.h"
#include "base/cpLog.h"
#include "base/cpSort.h"
#include "base/cpsStrings.h"
#include "records/LoginState.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/PageMarkers.h"
#include "web/PageTemplate.h"

namespace {

std::ostream* gDefaultPageStream = nullptr;

const char kProgramLink[] = "vantrel?";

// The hash source of a script for a Content-Security-Policy script list.
// A page reader draws the same page again and again, with the same scripts:
// the last digest is kept for them.
std::string ScriptHashSource(const std::string& script) {
  static std::string lastScript, lastSource;
  if (!lastSource.empty() && script == lastScript) return lastSource;
  cpSHA512 digest;
  if (!digest.String(script)) return "";
  char* encoded = cpBase64Encode(digest.data(), digest.length());
  if (!encoded) return "";
  std::string source = std::string(" 'sha512-") + encoded + "' ";
  free(encoded);
  lastScript = script;
  lastSource = source;
  return source;
}

// "vantrel?page=" and the page's name, unescaped.
std::string PageLink(const char* page) {
  std::string url = kProgramLink;
  url += "page=";
  url += page;
  return url;
}

// "&key=value", both escaped to read back as they are.
void AppendLinkPair(std::string& text, const char* key, const char* value) {
  text += '&';
  cpsAppendEscapedQueryText(text, key);
  text += '=';
  cpsAppendEscapedQueryText(text, value);
}

// Key/value pairs as "&key=value" pieces.
void AppendLinkPairs(std::string& text, const cpStringArray& items, uint32_t first) {
  for (uint32_t i = first; i + 1 < items.size(); i += 2) AppendLinkPair(text, items[i], items[i + 1]);
}

std::string LinkPairs(const cpStringArray& items, uint32_t first) {
  std::string text;
  AppendLinkPairs(text, items, first);
  return text;
}

// Taken as it stands by the extras of a link: no piece separator, nothing a
// piece's trimming would take away.
bool PlainLinkText(const std::string& text) {
  return text.find_first_of("&\r\n") == std::string::npos && text.find('\0') == std::string::npos &&
         (text.empty() || (!cpIsWhitespace(text.front()) && !cpIsWhitespace(text.back())));
}

// "&" between the items of a link, as it stands in an attribute.
const std::string& LinkSeparator() {
  static const std::string separator = HtmlText("&");
  return separator;
}

}  // namespace

std::ostream& Pages::ChooseStream(std::ostream* out) {
  if (out) return *out;
  return gDefaultPageStream ? *gDefaultPageStream : std::cout;
}

void Pages::SetDefaultOutputStream(std::ostream* out) { gDefaultPageStream = out; }

Pages::Pages(const Request& request, const std::string& templatePath, std::ostream* out)
    : WebPage(ChooseStream(out)),
      mRequest(request),
      mTemplatePath(templatePath.empty() ? BaseDir(nullptr) + "templates/template.html" : templatePath),
      mReturnURL(cgi("listspage")) {
  if (request.Post().TooLarge()) Err("Request too large");
}

Pages::~Pages() {
  if (!mCurrentBarShown && !Errors().empty() && !mBackground) CurrentBar("", false, false);
  std::string text;
  if (mBackground) {
    text = Body();
  } else {
    (void)ReadPageTemplate(text, mTemplatePath);
  }
  CloseMiddleDiv();
  CloseBottomNav();
  cpDebug("Processing Template");
  if (!mBackground) {
    FinishInlineJavascript();
    SetPolicyScriptHashes(mScriptHash);
    if (WebLogin::Current().NeedLoginCookies()) {
      cpDebug("Setting cookies");
      SetCookies(GetCurrentLoginName(), GetCurrentSession());
    }
    FillMarkers(text, WebLogin::Current().CSRFField());
  } else {
    const PageMarker brand[] = {{kProductNameMarker, ProductName()}};
    FillPageMarkers(text, brand, 1, WebLogin::Current().CSRFField());
  }
  ProcessTemplate(text);
}

void Pages::FillMarkers(std::string& text, const std::string& formField) {
  // The current-item bar holds the places of the error and caption boxes;
  // the template's own places serve pages without one (or whose bar a
  // redirect dropped). Each box shows once.
  for (const char* box : {"<!--ERRORS-->", "<!--CAPTION-->"}) {
    if (Body().find(box) != std::string::npos) cpsReplace(text, box, "");
  }
  // In this order, each at every place, also inside text an earlier marker
  // inserted: the body may use the later markers. The login name is any text
  // an authentication server accepted, so it is escaped. The product name
  // goes last, so every text shows it. The navigation is made only for a
  // template that shows it (the login page's does not).
  const PageMarker markers[] = {
      {"<!--BODYTAG-->", mBodyTag},
      {"<!--CONTENT-->", std::move(Body())},
      {"<!--TABTITLE-->", mTabTitle},
      {"<!--SCRIPTEXTRA-->", mScriptExtra},
      {"<!--SCRIPTHASH-->", mScriptHash},
      {"<!--NAVAREA-->", "", AddNavDiv},
      {"<!--ERRORS-->", GetErrorMsg()},
      {"<!--CAPTION-->", GetCaptionMsg()},
      {"<!--SUBNAV-->", "", AddSubNavDiv},
      {"<!--PAGETITLE-->", mTitle},
      {"<!--LOGIN-->", HtmlText(GetCurrentLoginName())},
      {"<!--BUILD-->", cpGetSvnRevision()},
      {"<!--LOGOUT-->", cgi("logoutpage").Html()},
      {kProductNameMarker, ProductName()},
  };
  FillPageMarkers(text, markers, sizeof markers / sizeof markers[0], formField);
}

std::string Pages::GetCaptionMsg() {
  if (mCaptions.empty()) return "";
  std::string all;
  mCaptions.Join(all, "");
  mCaptions.clear();
  mCaptions.PushCopy(all);
  return "<table><col width='100%'/><tr><td id='caption'><h2>" + all + "</h2></td></tr></table>";
}

std::string Pages::GetErrorMsg() const {
  if (Errors().empty()) return "";
  std::string box =
      "<table><tr><td height='64px' width='48px'><img src='/images/error.gif' alt='Error' /></td><td>"
      "<div id=\"errmsg\">\n";
  for (uint32_t i = 0; i < Errors().size(); ++i) box += HtmlText(Errors()[i]) + "<br/>";
  return box + "</div></td></tr></table>\n";
}

void Pages::Title(const char* text) { mTitle = cpString::Create("<div id=\"ptitle\"><h2>%s</h2></div>\n", text); }

void Pages::LinkStylesheet(const std::string& file) {
  mScriptExtra += "\t<link href=\"../style/" + file + "\" media=\"screen\" rel=\"Stylesheet\" type=\"text/css\"/>\n";
}

// A script linked twice would run twice and set its handlers up twice.
void Pages::LinkScript(const std::string& file) {
  std::string link = "\t<script type=\"text/javascript\" src=\"../script/" + file + "\"></script>\n";
  if (mScriptExtra.find(link) == std::string::npos) mScriptExtra += link;
}

void Pages::SetupRenameButton(std::string kind, int id, std::string name) {
  std::string number = cpString(id);
  mButtonSetup += "elem = document.getElementById('rename" + number +
                  "');\n"
                  "if(elem)\n{\n\telem.addEventListener(\"click\",\n\t\tfunction(event)\n\t\t{\n"
                  "\t\t\tdisplayLayer('editnamediv', 1, 1,0,0,event);\n"
                  "\t\t\tdocument.forms['editnameform'].elements['mName'].value='" +
                  EscapeJSString(name) +
                  "'; \n"
                  "\t\t\tdocument.forms['editnameform'].elements['" +
                  kind + "'].value='" + number +
                  "'; \n"
                  "\t\t\tdocument.forms['editnameform'].elements['mName'].focus();\n"
                  "\t\t\tevent.preventDefault();\n\t\t}\n\t);\n}\n";
}

// The gathered script is tens of kilobytes on a list's editor: it is
// joined on where it goes, not copied into joined texts first.
void Pages::FinishInlineJavascript() {
  if (!mButtonSetup.empty()) {
    mJavascript += "\ndocument.addEventListener(\"DOMContentLoaded\",\n\tfunction(event)\n\t{\n";
    mJavascript += mButtonSetup;
    mJavascript += "\t}\n);\n";
    mButtonSetup.clear();
  }
  if (mJavascript.empty()) return;
  const char kOpen[] = "<script type=\"text/javascript\">";
  const char kClose[] = "</script>\n";
  mScriptExtra.reserve(mScriptExtra.size() + sizeof kOpen + mJavascript.size() + sizeof kClose);
  mScriptExtra += kOpen;
  mScriptExtra += mJavascript;
  mScriptExtra += kClose;
  mScriptHash += ScriptHashSource(mJavascript);
  mJavascript.clear();
}

void Pages::CloseMiddleDiv() {
  if (!mMiddleOpen) return;
  mMiddleOpen = false;
  Output("</div> <!--end middle div-->\n");
  mBottomNavOpen = true;
  Output("<div id='navbars_bot_container'>\n");
}

void Pages::CloseBottomNav() {
  if (!mBottomNavOpen) return;
  mBottomNavOpen = false;
  Output("</div> <!--end nav bot container div-->\n");
}

void Pages::SetCookies(const std::string& login, const std::string& session) {
  cpDebug("SetCookies");
  bool secure = mRequest.Env().IsHTTPS();
  SetCookie("login", login, true, secure, true);
  SetCookie("session", session, true, secure, true);
}

void Pages::Redirect(const Markup& url) {
  if (!SafeRedirectURL(url.Html())) {
    cpWarning("Redirect refused: the address holds a line end, quote or \"<\"");
    Body().clear();
    ClearErrors();
    Err("Invalid redirect address");
    return;
  }
  ClearErrors();
  Body().clear();
  mCaptions.clear();
  mBodyTag.clear();
  SetTabTitle("Redirecting...");
  mScriptExtra.clear();
  mJavascript.clear();
  mButtonSetup.clear();
  mScriptHash.clear();
  mScriptExtra = "<meta HTTP-EQUIV=\"REFRESH\" content=\"0; url=" + url.Html() + "\">\n";
}

Markup Pages::cgi(const char* page) { return Markup(HtmlText(PageLink(page))); }

Markup Pages::LinkTo(const char* page, const std::string* items, size_t count) {
  std::string url = PageLink(page);
  for (size_t i = 0; i + 1 < count; i += 2) AppendLinkPair(url, items[i].c_str(), items[i + 1].c_str());
  cpsEscapeTextForHtml(url);
  return Markup(std::move(url));
}

Markup Pages::cgi(const cpStringArray& items) { return Markup(HtmlText(Address(items))); }

std::string Pages::Address(const cpStringArray& items) {
  if (items.empty()) return PageLink("");
  std::string url = PageLink(items[0]);
  AppendLinkPairs(url, items, 1);
  return url;
}

std::string Pages::Query(const cpStringArray& pairs) {
  std::string text = LinkPairs(pairs, 0);
  return text.empty() ? text : text.substr(1);
}

// A path is all path: its "#" and "?" would start a fragment or a query.
Markup Pages::FileHref(const std::string& path) {
  std::string href = EscapeTextForLink(path);
  cpsReplace(href, "#", "%23");
  cpsReplace(href, "?", "%3F");
  return Markup(HtmlText(href));
}

bool Pages::InstalledHtml(const std::string& path, Markup& out) {
  std::string text;
  if (!cpReadTextFile(text, path)) return false;
  out = Markup(std::move(text));
  return true;
}

Markup Pages::Self(const CgiEnv& env) {
  return Markup(HtmlText(kProgramLink + env.GetItemsForLink("", nullptr)));
}

Markup Pages::SelfExcept(const CgiEnv& env, const std::string& overrides, const cpStringArray* remove) {
  return Markup(HtmlText(kProgramLink + env.GetItemsForLink(overrides.c_str(), remove)));
}

Markup Pages::SelfExcept(const CgiEnv& env, const cpStringArray& pairs, const cpStringArray* remove) {
  return SelfExcept(env, LinkPairs(pairs, 0), remove);
}

SelfLinks::SelfLinks(const CgiEnv& env, std::vector<std::string> keys, const cpStringArray* remove)
    : mEnv(&env), mKeys(std::move(keys)), mLines(env.LinkLines(remove)) {
  if (remove != nullptr) mRemove = *remove;
  for (const std::string& key : mKeys) {
    mPlainKeys = mPlainKeys && !key.empty() && key.find('=') == std::string::npos && PlainLinkText(key);
    std::optional<std::string> current;
    for (const std::string& line : mLines) {
      const char* value = CgiEnv::LineValue(line, key.c_str(), key.size());
      if (value == nullptr) continue;
      current = value;
      break;
    }
    mCurrent.push_back(std::move(current));
  }
  if (mKeys.size() > kMostKeys) mPlainKeys = false;
  mRests.resize(mPlainKeys ? size_t{1} << mKeys.size() : 0);
}

const std::string& SelfLinks::Rest(unsigned changed) const {
  std::optional<std::string>& rest = mRests[changed];
  if (rest) return *rest;
  rest.emplace();
  for (const std::string& line : mLines) {
    bool moved = false;
    for (size_t k = 0; k < mKeys.size() && !moved; ++k)
      moved = (changed & (1u << k)) != 0 && CgiEnv::LineValue(line, mKeys[k].c_str(), mKeys[k].size()) != nullptr;
    if (moved) continue;
    std::string item = line;
    cpsStripLeadingSpace(item);
    cpsStripTrailingSpace(item);
    if (item.empty()) continue;
    if (!rest->empty()) *rest += LinkSeparator();
    cpsAppendEscapedHtml(*rest, item.c_str());
  }
  return *rest;
}

// A changed item goes first, in place of every item of its name; an item
// the request already holds with that value stays where it is. A link the
// fast way cannot take exactly is made the long way.
Markup SelfLinks::To(const std::vector<std::string>& values) const {
  bool fast = mPlainKeys && values.size() == mKeys.size();
  unsigned changed = 0;
  for (size_t k = 0; k < values.size() && fast; ++k) {
    fast = PlainLinkText(values[k]);
    if (mCurrent[k] != values[k]) changed |= 1u << k;
  }
  if (!fast) {
    std::string extra;
    for (size_t k = 0; k < mKeys.size() && k < values.size(); ++k)
      extra += (k > 0 ? "&" : "") + mKeys[k] + "=" + values[k];
    return Pages::SelfExcept(*mEnv, extra, &mRemove);
  }
  const std::string& rest = Rest(changed);
  // Room for the changed items too: a row makes several links.
  std::string url;
  url.reserve(sizeof kProgramLink + rest.size() + 64);
  url += kProgramLink;
  bool first = true;
  for (size_t k = mKeys.size(); k-- > 0;) {
    if ((changed & (1u << k)) == 0) continue;
    if (!first) url += LinkSeparator();
    first = false;
    cpsAppendEscapedHtml(url, mKeys[k].c_str());
    url += '=';
    cpsAppendEscapedHtml(url, values[k].c_str());
  }
  if (!first && !rest.empty()) url += LinkSeparator();
  url += rest;
  return Markup(std::move(url));
}

// Built in one text: tables of records make one or more links per cell.
Markup Pages::Link(const Markup& url, const Markup& content, const std::string& title, const Markup& extra) {
  std::string link;
  link.reserve(url.Html().size() + title.size() + extra.Html().size() + content.Html().size() + 64);
  link += "<a href='";
  link += url.Html();
  link += "' title='";
  cpsAppendEscapedHtml(link, title.c_str());
  link += "' ";
  link += extra.Html();
  link += '>';
  link += content.Html();
  link += "</a>";
  return Markup(std::move(link));
}

Markup Pages::Link(const Markup& url, const std::string& text, const std::string& title, const Markup& extra) {
  return Link(url, Markup() + text, title, extra);
}

void SetUserTimezone(const Request& request) {
  const char* zone = request.UserSettings().GetConfigValue("Timezone", "");
  if (!*zone) return;
  setenv("TZ", zone, 1);
  tzset();
}
