#ifndef VANTREL_WEB_CGIPAGE_H
#define VANTREL_WEB_CGIPAGE_H

#include <sstream>
#include <string>

#include "base/cpBuffer.h"
#include "base/cpStringArray.h"
#include "web/Markup.h"

// The root of the page classes. Its static operations write an answer straight
// to standard output (through C stdio) and build small HTML, link and script
// texts. HTML escaping is HtmlText's (web/Markup.h).
class CgiPage {
 public:
  CgiPage();
  virtual ~CgiPage();

  // The process's HTTP header, at most once per process: "Content-type: ",
  // the type (null or empty means text/html), "Cache-Control: no-cache", the
  // security lines (SecurityHeaderLines without script hashes), the extra
  // header lines as given, and the blank line.
  static void PrintHttpHeader(const char* type, const char* extra);
  // The lines every answer carries, each ended by a line feed: the page's
  // Content-Security-Policy (scriptHashes: the hash sources of its inline
  // script, as the template's "<!--SCRIPTHASH-->" gets them) with
  // frame-ancestors 'none', "X-Frame-Options: DENY" and
  // "X-Content-Type-Options: nosniff". No other site may frame a page, and no
  // answer is read as another type than the one it names.
  static std::string SecurityHeaderLines(const std::string& scriptHashes);
  // A process that serves several requests (the status daemon's forwarded
  // pages) owes each its own header.
  static void ResetProcessHeader();
  // Whether this request's answer has begun: its header has gone out.
  static bool ProcessHeaderPrinted();
  // A "Location:" header. An address holding a line end, quote or "<" could
  // forge header lines or markup, so it gets an error page instead.
  static void Redirect(const char* url);
  // The header's last lines for a redirect to a safe address: its
  // "Location:", the security lines and the blank line that ends the header.
  static std::string RedirectHeaderEnd(const std::string& url);
  static void OutputBuffer(const unsigned char* data, unsigned int length);
  static void OutputBuffer(const cpBuffer& buffer);
  // Unreadable files and undecodable Base64 write nothing.
  // Text, escaped for HTML on its way out.
  static void OutputText(const std::string& text);
  static void OutputFile(const char* path);
  static void OutputFile(const std::string& path) { OutputFile(path.c_str()); }
  static void OutputConvertBase64(const char* text);

  // % & ' " ; ( ) percent-encoded; everything else passes.
  static std::string EscapeTextForLink(const char* text);
  static std::string EscapeTextForLink(const std::string& text) { return EscapeTextForLink(text.c_str()); }
  static std::string EscapeTextForLink(const std::stringstream& text) { return EscapeTextForLink(text.str()); }
  // For a quoted JavaScript string: backslashes and quotes get a backslash,
  // line ends and the separators U+2028 and U+2029 become escapes, and "<"
  // becomes \x3C so that "</script>" cannot end the script block.
  static std::string EscapeJSString(const std::string& text);
  // A JavaScript string inside an HTML attribute.
  static std::string EscapeJSHTMLString(const std::string& text);
  // The content with the help as its tooltip. The help is text, escaped;
  // the content is text or Markup.
  static Markup AddHelp(const Markup& content, const std::string& help);
  static Markup AddHelp(const std::string& text, const std::string& help) { return AddHelp(Markup() + text, help); }
  // At most limit characters (0 means 15), the last three "..." when cut and
  // the limit is above 3; a negative limit never shortens.
  static std::string LimitText(const std::string& text, int limit);
  // Whether LimitText leaves the text as it is.
  static bool FitsLimit(const std::string& text, int limit);
  // A script block that sets browser cookies from name/value pairs; an odd
  // last element is ignored.
  static void BuildCookieString(std::string& out, const cpStringArray& pairs);

  // Whether a redirect target can be placed into a header line or a quoted
  // attribute as it stands.
  static bool SafeRedirectURL(const std::string& url);

 private:
  CgiPage(const CgiPage&) = delete;
  CgiPage& operator=(const CgiPage&) = delete;
};

#endif
