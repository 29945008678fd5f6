#ifndef VANTREL_BASE_XMLSHAPE_H
#define VANTREL_BASE_XMLSHAPE_H

#include <cstddef>
#include <string>
#include <string_view>

// Bounds on the shape of an XML text, checked on its bytes before any parser
// sees it. The parser's cost grows faster than the text with deep nesting, and
// its memory with many elements and long texts, so a text from outside is
// measured first in one linear pass that keeps nothing.
struct XmlLimits {
  size_t maxBytes = 32 * 1024 * 1024;
  unsigned maxDepth = 256;
  size_t maxElements = static_cast<size_t>(-1);
  // The longest run of character data (text or CDATA) between two tags.
  size_t maxText = static_cast<size_t>(-1);
  // Lists written by this system begin with an external document type line;
  // an internal subset (entity declarations) is refused even so.
  bool allowDoctype = true;
};

enum class XmlShapeFault { kNone, kTooLarge, kDoctype, kTooDeep, kTooManyElements, kTextTooLong };

XmlShapeFault CheckXmlShape(std::string_view xml, const XmlLimits& limits);
// Says what the fault is, with the bound that was passed.
std::string XmlShapeMessage(XmlShapeFault fault, const XmlLimits& limits);

#endif
