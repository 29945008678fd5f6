#include "soap/WSDLBuilder.h"

const char WSDLBuilder::kSchemaNs[] = "http://www.w3.org/2001/XMLSchema";

DOMElement* WSDLBuilder::ComplexType(DOMElement* parent, const std::string& name) {
  DOMElement* type = AddElem(parent, "s:complexType", kSchemaNs);
  SetAttribute(type, "name", name);
  return type;
}

DOMElement* WSDLBuilder::Sequence(DOMElement* parent) {
  mSequence = AddElem(parent, "s:sequence", kSchemaNs);
  return mSequence;
}

void WSDLBuilder::SetAttributes(const std::string& name, const std::string& type, int min, int max) {
  SetAttribute("name", name);
  SetAttribute("type", type);
  if (min != 1) SetAttribute("minOccurs", "0");
  if (max == 1) return;
  SetAttribute("maxOccurs", max < 0 ? "unbounded" : std::to_string(max));
}

DOMElement* WSDLBuilder::AddMember(const std::string& name, const std::string& type, int min, int max) {
  DOMElement* member = AddElem(mSequence, "s:element", kSchemaNs);
  SetAttributes(name, type, min, max);
  return member;
}
