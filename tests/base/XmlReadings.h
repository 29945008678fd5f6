#ifndef VANTREL_TESTS_BASE_XMLREADINGS_H
#define VANTREL_TESTS_BASE_XMLREADINGS_H

#include <string>

#include "base/DOMSupport.h"
#include "base/PlainXml.h"

// A text as the plain reader reads it and as the XML library reads it, for
// comparing the two.

// Both readings written alike: "<{ns}name", "'text'" (adjacent texts
// joined), ">" at each end of an element.
class Recorder : public PlainXmlHandler {
 public:
  void StartElement(std::string_view ns, std::string_view localName) override {
    Flush();
    mOut += "<{" + std::string(ns) + "}" + std::string(localName);
  }
  void Text(const std::string& text) override { mPending += text; }
  void EndElement() override {
    Flush();
    mOut += ">";
  }
  std::string Done() {
    Flush();
    return mOut;
  }

 private:
  void Flush() {
    if (!mPending.empty()) mOut += "'" + mPending + "'";
    mPending.clear();
  }
  std::string mOut;
  std::string mPending;
};

inline void Walk(DOMNode* node, Recorder& out) {
  for (DOMNode* child = node->getFirstChild(); child; child = child->getNextSibling()) {
    if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
      out.StartElement(StringFromXStr(child->getNamespaceURI()), StringFromXStr(child->getLocalName()));
      Walk(child, out);
      out.EndElement();
    } else if (child->getNodeType() == DOMNode::TEXT_NODE) {
      out.Text(StringFromXStr(child->getNodeValue()));
    } else {
      out.Text("[node " + std::to_string(child->getNodeType()) + "]");
    }
  }
}

// The library's reading as the web service parses a request; "refused"
// when it refuses the text.
inline std::string LibraryReading(const std::string& xml) {
  XmlLimits limits;
  limits.allowDoctype = false;
  DOMSupport doc;
  if (!doc.Parse(xml, false, limits)) return "refused";
  Recorder out;
  Walk(doc.GetDocument(), out);
  return out.Done();
}

inline std::string PlainReading(const std::string& xml) {
  Recorder out;
  return ReadPlainXml(xml, out) ? out.Done() : "refused";
}

#endif
