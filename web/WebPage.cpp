/*
 * Collects a page's text, errors and cookies in memory until one HTTP answer is written. Stream
 * insertion reaches the body through PageBuf, the form printers append to it directly, and after
 * StealCout std::cout lands there too. ProcessTemplate ends the page: it gives std::cout back,
 * sends either a redirect or the header with the text it is handed, and cancels the page so that a
 * second call sends nothing. Cookies and other header settings must therefore be made before it.
 */
#include "web/WebPage.h"

#include <strings.h>

#include <charconv>
#include <cstdarg>
#include <cstdlib>
#include <iostream>

#include "base/cpBase64.h"
#include "base/cpLog.h"
#include "base/cpsStrings.h"
#include "web/ParseEscapes.h"

PageBuf::PageBuf(WebPage* page) : mPage(page) { cpDebug("PageBuf2 ctor page=%p", static_cast<void*>(page)); }

PageBuf::~PageBuf() { cpDebug("~PageBuf2"); }

void PageBuf::Page(WebPage* page) {
  cpDebug("PageBuf2::Page page=%p", static_cast<void*>(page));
  mPage = page;
}

// Reports all n characters as taken even without a page, so the stream does not go into a failed
// state.
std::streamsize PageBuf::xsputn(const char* s, std::streamsize n) {
  if (mPage) mPage->Output(s, static_cast<unsigned int>(n));
  return n;
}

PageBuf::int_type PageBuf::overflow(int_type c) {
  // An eof argument carries no character; not_eof answers success, since returning eof would mean
  // failure.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  if (mPage) mPage->OutputChar(c);
  return c;
}

// The stream base is built before mBuf exists, so it starts with a null buffer and in a bad state;
// rdbuf then attaches mBuf and clears that state.
WebPage::WebPage(std::ostream& out) : std::ostream(nullptr), mOut(out), mBuf(nullptr) {
  mBuf.Page(this);
  rdbuf(&mBuf);
  cpDebug("WebPage ctor");
}

WebPage::~WebPage() {
  cpDebug("~WebPage");
  // std::cout must not keep pointing at mBuf, which dies with the page.
  RestoreCout();
}

void WebPage::RestoreCout() {
  if (!mSavedCoutBuf) return;
  std::cout.flush();
  std::cout.rdbuf(mSavedCoutBuf);
}

void WebPage::Err(const std::string& message) {
  // An earlier "Save failed: disk full" swallows a later "disk full", but not the other way round.
  // An empty message would be found in any text, so it skips the test and is added.
  for (uint32_t i = 0; i < mErrors.size(); ++i)
    if (!message.empty() && std::string(mErrors.Get(i)).find(message) != std::string::npos) return;
  mErrors.PushCopy(message);
}

void WebPage::ErrPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = cpsVConstruct(format, args);
  va_end(args);
  if (!text) return;
  mErrors.PushCopy(text);
  cpDebug("%s", text);
  free(text);
}

namespace {

// What follows an option's value: options are appended in place, with no
// texts in between, as the editor's menus print hundreds on every page.
void AppendOptionEnd(std::string& body, bool selected, const std::string& text, int limit) {
  body += selected ? "' selected='selected'>" : "' >";
  // Most texts fit: they are escaped without a copy.
  if (CgiPage::FitsLimit(text, limit))
    cpsAppendEscapedHtml(body, text.c_str());
  else
    cpsAppendEscapedHtml(body, CgiPage::LimitText(text, limit).c_str());
  body += "</option>";
}

}  // namespace

// The value is compared without regard to case: selected "EN" marks the option "en".
void WebPage::PrintOption(const std::string& value, const std::string& text, const std::string& selected, int limit) {
  mBody += "<option value='";
  cpsAppendEscapedHtml(mBody, value.c_str());
  AppendOptionEnd(mBody, strcasecmp(selected.c_str(), value.c_str()) == 0, text, limit);
}

void WebPage::AppendText(const std::string& text) { cpsAppendEscapedHtml(mBody, text.c_str()); }

void WebPage::OutputNumber(long long number) {
  // The longest number takes 20 characters with its sign, so the conversion cannot run out of
  // room; ptr marks the end of the digits.
  char digits[24];
  mBody.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

// A number needs no escaping.
void WebPage::PrintOption(int value, const std::string& text, int selected, int limit) {
  mBody += "<option value='";
  OutputNumber(value);
  AppendOptionEnd(mBody, value == selected, text, limit);
}

void WebPage::PrintRadio(const std::string& name, int value, bool checked, const Markup& extra,
                         const std::string& label) {
  PrintRadio(name, std::to_string(value), checked, extra, label);
}

void WebPage::PrintRadio(const std::string& name, const std::string& value, bool checked, const Markup& extra,
                         const std::string& label) {
  PrintRadio(name, value, checked, extra, Markup() + label);
}

void WebPage::PrintRadio(const std::string& name, const std::string& value, bool checked, const Markup& extra,
                         const Markup& label) {
  mBody += "<label><input type='radio' name='" + HtmlText(name) + "' value='" + HtmlText(value) + "' " +
           (checked ? " checked='checked'" : "") + " " + extra.Html() + " />" + label.Html() + "</label>";
}

void WebPage::PrintCheck(const std::string& name, const std::string& id, bool checked, const Markup& extra,
                         const std::string& label) {
  PrintCheck(name, id, checked, extra, Markup() + label);
}

void WebPage::PrintCheck(const std::string& name, const std::string& id, bool checked, const Markup& extra,
                         const Markup& label) {
  mBody += "<label><input type='checkbox' name='" + HtmlText(name) + "' id='" + HtmlText(id) + "' " +
           (checked ? " checked='checked'" : "") + " " + extra.Html() + " />" + label.Html() + "</label>";
}

// With the counter at 1, calls with 0, 5 and 0 give 1, 5 and 6.
Markup WebPage::NextTabIndex(int n) {
  int index = n >= 1 ? n : mTabIndex;
  mTabIndex = index + 1;
  return Markup(" tabindex='") + std::to_string(index) + "' ";
}

void WebPage::StealCout() {
  if (mSavedCoutBuf) return;
  mSavedCoutBuf = std::cout.rdbuf(&mBuf);
}

void WebPage::SetCookie(const std::string& name, const std::string& value, bool httpOnly, bool secure,
                        bool sameSiteStrict) {
  // The name is ours; the value (a login name may hold any character) is
  // encoded so that the cookie reader's decoding gives it back exactly.
  std::string cookieName = name;
  // These characters are taken out of the name because "=" or ";" would end it early for whoever
  // reads the cookie.
  cpsStripAllSpace(cookieName);
  cpsReplace(cookieName, ",", "");
  cpsReplace(cookieName, ";", "");
  cpsReplace(cookieName, "=", "");
  std::string line = "Set-Cookie: " + cookieName + "=" + PercentEncoded(value);
  if (secure) line += "; secure";
  if (httpOnly) line += "; HttpOnly";
  line += sameSiteStrict ? "; SameSite=Strict" : "; SameSite=Lax";
  mCookies.PushCopy(line);
}

void WebPage::PrintHttpHeader(const char* type) {
  if (mHeaderSent) return;
  mHeaderSent = true;
  mOut << "Content-type: " << type << "\n"
       << "Cache-Control: " << mCacheControl << "\n"
       << SecurityHeaderLines(mPolicyScriptHashes);
  if (!mCookies.empty()) {
    std::string lines;
    mCookies.Join(lines, "\n");
    // Join puts line ends only between cookies, so the last one needs its own before the blank
    // line that ends the header.
    mOut << lines << "\n";
  }
  mOut << "\n";
}

void WebPage::ProcessTemplate(std::string& text) {
  if (mCancelled) return;
  // Comes before any output: if mOut is std::cout, the answer would otherwise land in the body,
  // which Cancel clears.
  RestoreCout();
  if (ProcessHeaderPrinted()) {
    cpDebug("page not written: the request was already answered");
    Cancel();
    return;
  }
  if (!mSeeOther.empty()) return SendSeeOther();
  PrintHttpHeader("text/html");
  mOut << text;
  mOut.flush();
  Cancel();
}

void WebPage::SendSeeOther() {
  // The address goes into the header, where a line end in it could start a line of its own; a
  // refused one gets a 500 without the cookies.
  if (!SafeRedirectURL(mSeeOther)) {
    cpWarning("Redirect refused: the address holds a line end, quote or \"<\"");
    mOut << "Status: 500 Internal Server Error\n\n";
  } else {
    std::string cookies;
    mCookies.Join(cookies, "\n");
    mOut << "Status: 303 See Other\n" << cookies << (cookies.empty() ? "" : "\n") << RedirectHeaderEnd(mSeeOther);
  }
  mOut.flush();
  Cancel();
}

void WebPage::Cancel() {
  mCancelled = true;
  mErrors.clear();
  mBody.clear();
}
