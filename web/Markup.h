#ifndef VANTREL_WEB_MARKUP_H
#define VANTREL_WEB_MARKUP_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The page writers take two kinds of input. Text is anything a page holds (a
// name, a comment, device output, a message) and is escaped for the place it
// lands. Markup is HTML the program wrote itself: its own literals and what
// the frame's builders (links, fields, tables, bars) return. A page never
// escapes by hand; it hands text to a writer or joins it onto Markup, which
// escapes it on the way in.

// Text for an element's content or a quoted attribute: & " < > ' as
// character references. Every HTML writer escapes through this one function.
std::string HtmlText(const std::string& text);

class Markup;
class cpStringArray;
class TableOptions;
class Pages;
class BackgroundPage;
// Text of several lines: escaped, each line feed a <br/>.
Markup MultilineText(const std::string& text);

// The text as a quoted JavaScript string ('...') for a script block.
std::string ScriptString(const std::string& text);

class Markup {
 public:
  Markup() = default;
  // A literal of the program's own. A writable array is no literal: its
  // text may come from anywhere.
  template <size_t N>
  explicit Markup(const char (&literal)[N]) : mHtml(literal) {}
  template <size_t N>
  explicit Markup(char (&buffer)[N]) = delete;

  const std::string& Html() const { return mHtml; }
  bool empty() const { return mHtml.empty(); }

  Markup& operator+=(const Markup& more) {
    mHtml += more.mHtml;
    return *this;
  }
  template <size_t N>
  Markup& operator+=(const char (&literal)[N]) {
    mHtml += literal;
    return *this;
  }
  template <size_t N>
  Markup& operator+=(char (&buffer)[N]) = delete;
  // Text joins escaped.
  Markup& operator+=(const std::string& text);

 private:
  // HTML a builder of the frame made from text it escaped itself.
  explicit Markup(std::string html) : mHtml(std::move(html)) {}
  friend class Pages;
  friend class SelfLinks;
  friend class BackgroundPage;
  friend Markup MultilineText(const std::string& text);
  friend Markup PageTable(cpStringArray& cells, unsigned long columns, const TableOptions& options);

  std::string mHtml;
};

// Each join moves the text on: a chain of joins copies none of what it holds.
inline Markup operator+(Markup left, const Markup& right) {
  left += right;
  return left;
}
template <size_t N>
Markup operator+(Markup left, const char (&literal)[N]) {
  left += literal;
  return left;
}
template <size_t N>
Markup operator+(Markup left, char (&buffer)[N]) = delete;
inline Markup operator+(Markup left, const std::string& text) {
  left += text;
  return left;
}
// A literal of the program's own before Markup.
template <size_t N>
Markup operator+(const char (&literal)[N], const Markup& right) {
  Markup joined(literal);
  joined += right;
  return joined;
}
template <size_t N>
Markup operator+(char (&buffer)[N], const Markup& right) = delete;

// The cells of a bar's row, each written unchanged.
using MarkupCells = std::vector<Markup>;

#endif
