#include "base/XmlShape.h"

#include <cstring>

namespace {

// Walks the text once, from markup to markup. It does not judge whether the
// text is well-formed (the parser does); a text it cannot follow to its end
// is measured as far as it goes.
class ShapeScanner {
 public:
  ShapeScanner(std::string_view xml, const XmlLimits& limits) : mXml(xml), mLimits(limits) {}

  XmlShapeFault Run() {
    if (mXml.size() > mLimits.maxBytes) return XmlShapeFault::kTooLarge;
    while (mAt < mXml.size()) {
      size_t open = mXml.find('<', mAt);
      size_t textEnd = open == std::string_view::npos ? mXml.size() : open;
      if (textEnd - mAt > mLimits.maxText) return XmlShapeFault::kTextTooLong;
      if (open == std::string_view::npos) break;
      mAt = open;
      XmlShapeFault fault = Markup();
      if (fault != XmlShapeFault::kNone) return fault;
    }
    return XmlShapeFault::kNone;
  }

 private:
  bool At(const char* prefix) const { return mXml.compare(mAt, strlen(prefix), prefix) == 0; }

  // Moves past the first end mark at or after from; to the end without one.
  // Answers how many bytes lay between from and the mark.
  size_t SkipPast(size_t from, const char* mark) {
    size_t end = mXml.find(mark, from);
    if (end == std::string_view::npos) end = mXml.size();
    mAt = end == mXml.size() ? end : end + strlen(mark);
    return end - from;
  }

  // The position of the tag's closing ">" outside quoted values (the end of
  // the text when there is none); sets whether a "[" came before it.
  size_t TagEnd(size_t from, bool& bracket) const {
    char quote = 0;
    bracket = false;
    for (size_t i = from; i < mXml.size(); ++i) {
      const char c = mXml[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        bracket = true;
      } else if (c == '>') {
        return i;
      }
    }
    return mXml.size();
  }

  XmlShapeFault Markup() {
    if (At("<!--")) {
      SkipPast(mAt + 4, "-->");
      return XmlShapeFault::kNone;
    }
    if (At("<![CDATA[")) {
      return SkipPast(mAt + 9, "]]>") > mLimits.maxText ? XmlShapeFault::kTextTooLong : XmlShapeFault::kNone;
    }
    if (At("<!")) return Declaration();
    if (At("<?")) {
      SkipPast(mAt + 2, "?>");
      return XmlShapeFault::kNone;
    }
    if (At("</")) {
      if (mDepth > 0) --mDepth;
      SkipPast(mAt + 2, ">");
      return XmlShapeFault::kNone;
    }
    return StartTag();
  }

  // Only a document type line without an internal subset passes, and only
  // where the caller allows one: entities are declared in the subset.
  XmlShapeFault Declaration() {
    if (!mLimits.allowDoctype || !At("<!DOCTYPE")) return XmlShapeFault::kDoctype;
    bool bracket = false;
    size_t end = TagEnd(mAt + 9, bracket);
    if (bracket) return XmlShapeFault::kDoctype;
    mAt = end < mXml.size() ? end + 1 : end;
    return XmlShapeFault::kNone;
  }

  XmlShapeFault StartTag() {
    bool bracket = false;
    size_t end = TagEnd(mAt + 1, bracket);
    const bool empty = end < mXml.size() && mXml[end - 1] == '/';
    mAt = end < mXml.size() ? end + 1 : end;
    if (++mElements > mLimits.maxElements) return XmlShapeFault::kTooManyElements;
    if (!empty && ++mDepth > mLimits.maxDepth) return XmlShapeFault::kTooDeep;
    return XmlShapeFault::kNone;
  }

  std::string_view mXml;
  const XmlLimits& mLimits;
  size_t mAt = 0;
  size_t mElements = 0;
  unsigned mDepth = 0;
};

}  // namespace

XmlShapeFault CheckXmlShape(std::string_view xml, const XmlLimits& limits) {
  return ShapeScanner(xml, limits).Run();
}

std::string XmlShapeMessage(XmlShapeFault fault, const XmlLimits& limits) {
  switch (fault) {
    case XmlShapeFault::kNone:
      return "";
    case XmlShapeFault::kTooLarge:
      return "XML document larger than " + std::to_string(limits.maxBytes) + " bytes";
    case XmlShapeFault::kDoctype:
      return limits.allowDoctype ? "Entity declarations are not accepted"
                                 : "Document type declarations are not accepted";
    case XmlShapeFault::kTooDeep:
      return "Elements nested deeper than " + std::to_string(limits.maxDepth) + " levels";
    case XmlShapeFault::kTooManyElements:
      return "More than " + std::to_string(limits.maxElements) + " elements";
    case XmlShapeFault::kTextTooLong:
      return "A text longer than " + std::to_string(limits.maxText) + " bytes";
  }
  return "";
}
