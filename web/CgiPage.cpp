/*
 * Writes CGI answers straight to standard output and builds the escaped texts that go into them.
 * One flag per process makes PrintHttpHeader print a single header until ResetProcessHeader clears
 * it. Redirect ends the header itself with a "Location:" line, so it has to run before a header
 * has been closed. The escaping functions only return texts, which the caller prints.
 */
#include "web/CgiPage.h"

#include <cstdio>
#include <cstdlib>

#include "base/cpBase64.h"
#include "base/cpsStrings.h"

namespace {

bool gProcessHeaderPrinted = false;
const char kDefaultContentType[] = "text/html";

struct JSEscape {
  const char* from;
  const char* to;
};

// The backslash goes first so that the escapes added later are not doubled.
const JSEscape kJSEscapes[] = {
    {"\\", "\\\\"},
    {"'", "\\'"},
    {"\"", "\\\""},
    {"\n", "\\n"},
    {"\r", "\\r"},
    {"<", "\\x3C"},
    {"\xE2\x80\xA8", "\\u2028"},
    {"\xE2\x80\xA9", "\\u2029"},
};

}  // namespace

CgiPage::CgiPage() {}

CgiPage::~CgiPage() {}

void CgiPage::PrintHttpHeader(const char* type, const char* extra) {
  if (gProcessHeaderPrinted) return;
  gProcessHeaderPrinted = true;
  printf("Content-type: %s\n", type && *type ? type : kDefaultContentType);
  fputs("Cache-Control: no-cache\n", stdout);
  fputs(SecurityHeaderLines("").c_str(), stdout);
  // The extra lines need their own final line feed. Without it the next line feed would merely end
  // the last extra line, and the header would stay open.
  if (extra) fputs(extra, stdout);
  fputs("\n", stdout);
}

// The hashes are placed directly behind 'self', so a list that is not empty must bring its own
// leading space.
std::string CgiPage::SecurityHeaderLines(const std::string& scriptHashes) {
  // The policy of the page templates, which a meta element cannot make
  // complete: frame-ancestors is honoured only in a header.
  return "Content-Security-Policy: default-src 'self'; script-src 'self'" + scriptHashes +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; object-src 'none'; base-uri 'none'; "
         "form-action 'self'; frame-ancestors 'none'\n"
         "X-Frame-Options: DENY\n"
         "X-Content-Type-Options: nosniff\n";
}

void CgiPage::ResetProcessHeader() { gProcessHeaderPrinted = false; }

bool CgiPage::ProcessHeaderPrinted() { return gProcessHeaderPrinted; }

bool CgiPage::SafeRedirectURL(const std::string& url) { return url.find_first_of("\r\n\"'<") == std::string::npos; }

// Checks nothing itself: the caller must have passed the address through SafeRedirectURL first.
std::string CgiPage::RedirectHeaderEnd(const std::string& url) {
  return "Location: " + url + "\n" + SecurityHeaderLines("") + "\n";
}

void CgiPage::Redirect(const char* url) {
  if (SafeRedirectURL(url)) {
    fputs(RedirectHeaderEnd(url).c_str(), stdout);
    return;
  }
  PrintHttpHeader(kDefaultContentType, nullptr);
  fputs("<html><body><p>Error: invalid redirect address</p></body></html>\n", stdout);
}

void CgiPage::OutputBuffer(const unsigned char* data, unsigned int length) {
  if (data) fwrite(data, 1, length, stdout);
}

void CgiPage::OutputBuffer(const cpBuffer& buffer) { OutputBuffer(buffer.data(), buffer.length()); }

void CgiPage::OutputText(const std::string& text) { fputs(HtmlText(text).c_str(), stdout); }

void CgiPage::OutputFile(const char* path) {
  cpBuffer content;
  if (content.ReadFile(path, 0)) OutputBuffer(content);
}

void CgiPage::OutputConvertBase64(const char* text) {
  unsigned int length = 0;
  unsigned char* bytes = cpBase64Decode(text, &length);
  // Null bytes write nothing here, and free accepts null. The decoded block belongs to this
  // method.
  OutputBuffer(bytes, length);
  free(bytes);
}

std::string CgiPage::EscapeTextForLink(const char* text) {
  std::string escaped = text;
  cpsEscapeTextForLink(escaped);
  return escaped;
}

std::string CgiPage::EscapeJSString(const std::string& text) {
  std::string escaped = text;
  for (const JSEscape& escape : kJSEscapes) cpsReplace(escaped, escape.from, escape.to);
  return escaped;
}

// JavaScript escaping comes first because a browser undoes the HTML escapes of an attribute before
// it runs the script in it.
std::string CgiPage::EscapeJSHTMLString(const std::string& text) { return HtmlText(EscapeJSString(text)); }

Markup CgiPage::AddHelp(const Markup& content, const std::string& help) {
  return Markup("<span title='") + help + "' class='showhelp'>" + content + "</span>";
}

bool CgiPage::FitsLimit(const std::string& text, int limit) {
  // The cast turns a negative limit into a huge one, -1 into 4294967295 with 32-bit integers, so
  // such a limit does not shorten.
  return text.size() <= static_cast<unsigned int>(limit == 0 ? 15 : limit);
}

std::string CgiPage::LimitText(const std::string& text, int limit) {
  if (FitsLimit(text, limit)) return text;
  if (limit == 0) limit = 15;
  size_t length = static_cast<unsigned int>(limit);
  // Limits count bytes. With limit 15, a plain text of 20 bytes is cut at 12 and "..." brings it
  // back to 15; with limit 3 it is cut at 3 without dots.
  size_t cut = limit > 3 ? length - 3 : length;
  // Never split a UTF-8 character: step back over its continuation bytes.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + (limit > 3 ? "..." : "");
}

void CgiPage::BuildCookieString(std::string& out, const cpStringArray& pairs) {
  out =
      "<script type=\"text/javascript\">\n"
      "function SetCookie(cookieName,cookieValue,nDays) {\n"
      "document.cookie = cookieName+\"=\"+escape(cookieValue)\n"
      "}\n";
  // Testing i + 1 against the size, rather than i against size - 1, keeps an empty array from
  // wrapping below zero.
  for (uint32_t i = 0; i + 1 < pairs.size(); i += 2) {
    out += "SetCookie(\"" + EscapeJSString(pairs[i]) + "\", \"" + EscapeJSString(pairs[i + 1]) + "\");\n";
  }
  out += "</script>\n";
}
