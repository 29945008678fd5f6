#ifndef VANTREL_BASE_PLAINXML_H
#define VANTREL_BASE_PLAINXML_H

#include <string>
#include <string_view>

// What a reader of plain XML meets, in document order.
class PlainXmlHandler {
 public:
  virtual ~PlainXmlHandler() {}
  // ns is the element's namespace (empty for none), localName its name
  // without the prefix.
  virtual void StartElement(std::string_view ns, std::string_view localName) = 0;
  // The character data between two tags, its entity references replaced;
  // never empty.
  virtual void Text(const std::string& text) = 0;
  virtual void EndElement() = 0;
};

// Reads an XML text written in the plain form most programs write through
// expat, which needs no setting up, instead of the XML library: setting that
// library up costs a short-lived process more than the rest of its work. The
// form: printable ASCII, tabs and line feeds; an optional XML 1.0
// declaration of UTF-8; elements, attributes and namespaces; character data
// with the five predefined entity references. Any other text (a comment, a
// processing instruction, CDATA, a document type, a character reference, a
// carriage return, a byte beyond ASCII) and any text that is not
// well-formed answers false, with the handler told some of it: such a text
// is for the library to read. A text read here reads the same through the
// library, element for element and character for character.
bool ReadPlainXml(std::string_view xml, PlainXmlHandler& handler);

#endif
