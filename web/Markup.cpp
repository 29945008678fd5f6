#include "web/Markup.h"

#include "base/cpBase64.h"
#include "base/cpsStrings.h"
#include "web/CgiPage.h"

// The text ends at its first NUL, as it would in the C strings the pages
// once passed.
std::string HtmlText(const std::string& text) {
  std::string escaped;
  cpsAppendEscapedHtml(escaped, text.c_str());
  return escaped;
}

// Escaped straight onto the end: rows of a page join many short texts.
Markup& Markup::operator+=(const std::string& text) {
  cpsAppendEscapedHtml(mHtml, text.c_str());
  return *this;
}

std::string ScriptString(const std::string& text) { return "'" + CgiPage::EscapeJSString(text) + "'"; }

Markup MultilineText(const std::string& text) {
  std::string lines = HtmlText(text);
  cpsChangeLineFeeds(lines, "<br/>");
  return Markup(std::move(lines));
}
