#ifndef VANTREL_SOAP_REQUESTOUTLINE_H
#define VANTREL_SOAP_REQUESTOUTLINE_H

#include <string>
#include <string_view>
#include <vector>

// A web-service request as the forwarding to the status daemon reads it:
// the operation, the element that is the envelope Body's first child node,
// and that operation's parameters, each with the text directly inside it
// (what the operations read of a parameter).
struct RequestOutline {
  struct Parameter {
    std::string name;  // the local name
    std::string text;
    bool holdsElements = false;
  };
  std::string operation;
  std::vector<Parameter> parameters;

  // The text of the last parameter called name, as the operations read it
  // (empty when there is none); false when that parameter holds elements,
  // whose text the request's readers do not all take alike.
  bool LastText(const std::string& name, std::string& text, bool& present) const;
};

// Reads the outline of a request written in plain XML (base/PlainXml.h),
// without the XML library. False for a text the library must read, for a
// root that is no SOAP envelope and for a Body whose first child node is no
// element.
bool ReadRequestOutline(std::string_view xml, RequestOutline& outline);

#endif
