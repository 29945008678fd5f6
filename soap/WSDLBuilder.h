#ifndef VANTREL_SOAP_WSDLBUILDER_H
#define VANTREL_SOAP_WSDLBUILDER_H

#include <string>

#include "base/DOMSupport.h"

// Builds the web service's WSDL and SOAP documents. Besides the current
// element it keeps a current sequence, the parent of the typed members added
// below it.
class WSDLBuilder : public DOMSupport {
 public:
  static const char kSchemaNs[];  // XML Schema 1.0, prefixed "s:"

  WSDLBuilder() {}

  // Both add under parent, or under the current element when it is null.
  DOMElement* ComplexType(DOMElement* parent, const std::string& name);
  DOMElement* Sequence(DOMElement* parent);
  // name and type on the current element, then minOccurs "0" unless min is
  // 1, and maxOccurs "unbounded" for a negative max or the number above 1.
  void SetAttributes(const std::string& name, const std::string& type, int min, int max);
  DOMElement* AddString(const std::string& name, int min, int max) { return AddMember(name, "s:string", min, max); }
  DOMElement* AddInt(const std::string& name, int min, int max) { return AddMember(name, "s:int", min, max); }
  DOMElement* AddBool(const std::string& name, int min, int max) { return AddMember(name, "s:boolean", min, max); }
  DOMElement* AddInteger(const std::string& name, int min, int max) { return AddMember(name, "s:integer", min, max); }

 private:
  DOMElement* AddMember(const std::string& name, const std::string& type, int min, int max);

  DOMElement* mSequence = nullptr;
};

#endif
