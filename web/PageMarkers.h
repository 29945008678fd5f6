#ifndef VANTREL_WEB_PAGEMARKERS_H
#define VANTREL_WEB_PAGEMARKERS_H

#include <cstddef>
#include <string>

// One place holder of the page template and its text. The name starts with
// "<!--" and ends with "-->", with no "<" between.
// A marker whose text is costly and that many templates lack names the
// function that makes it instead: it runs at the marker's first place only.
struct PageMarker {
  const char* name;
  std::string value;
  std::string (*make)() = nullptr;
};

// Fills the markers into the text in one pass, with the result of replacing
// each marker at every place in turn, in the order given: a marker's text
// has the markers after it filled in, and those before it (and itself) left
// as they stand. Text and values end at their first NUL, as the C text
// replacements read them. A place holder that only the joining of two
// pieces would form is not filled.
// A form field, when given, goes right after the ">" that closes each
// "<form" tag of the filled text, as if inserted once the markers were
// filled; a tag start that only the joining of two pieces forms counts too.
void FillPageMarkers(std::string& text, const PageMarker* markers, size_t count,
                     const std::string& formField = std::string());

#endif
