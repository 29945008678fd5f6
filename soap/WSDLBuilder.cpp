#include "soap/WSDLBuilder.h"

#include <exception>

const char kServiceNamespace[] = "http://vantrel.net/webservices/";

const char WSDLBuilder::kSchemaNs[] = "http://www.w3.org/2001/XMLSchema";
const char WSDLBuilder::kEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";

WSDLBuilder::~WSDLBuilder() {
  // The request goes first, then the operations, then the document built.
  mRequest.Reset();
  mFunctions.clear();
  Reset();
}

void WSDLBuilder::Err(const std::string& code, const std::string& text) {
  mFaultCode = code;
  mFaultString = text;
}

void WSDLBuilder::Unexpected(const std::string& name) { ClientErr("Unexpected element: " + name); }

void WSDLBuilder::BadValue(DOMElement* e) {
  ClientErr("Bad value for element: name=" + StringFromXStr(e->getLocalName()) + " value=" + StringFromNodeText(e));
}

DOMElement* WSDLBuilder::RequestBody() {
  DOMElement* root = mRequest.GetRootElement();
  return root ? FirstElementByNameNS(root, kEnvelopeNs, "Body") : nullptr;
}

bool WSDLBuilder::GetFunctionName(std::string& name, const std::string& xml) {
  name.clear();
  try {
    if (!mRequest.Parse(xml, false) || !mRequest.GetRootElement()) {
      ClientErr("Could not parse xml input");
      return false;
    }
    DOMElement* body = RequestBody();
    if (!body) {
      ClientErr("SOAP body not found");
      return false;
    }
    DOMNode* first = body->getFirstChild();
    if (!first) {
      ClientErr("No function specified");
      return false;
    }
    name = StringFromXStr(first->getLocalName());
    return true;
  } catch (const xercesc::DOMException&) {
    return false;
  }
}

void WSDLBuilder::ReplaceWithFault(DOMElement* body) {
  while (DOMNode* child = body->getLastChild()) body->removeChild(child)->release();
  DOMElement* fault = AddElem(body, "SOAP-ENV:Fault", kEnvelopeNs);
  AddTextElem(fault, "faultcode", mFaultCode, "");
  AddTextElem(fault, "faultstring", mFaultString, "");
}

bool WSDLBuilder::ProcessRequest(std::string& out, const std::string& xml) {
  out.clear();
  if (!CreateNew(kEnvelopeNs, "SOAP-ENV:Envelope")) return false;
  try {
    DOMElement* body = AddElem(GetRootElement(), "SOAP-ENV:Body", kEnvelopeNs);
    if (!HasErr()) {
      if (!mRequest.Parse(xml, false) || !mRequest.GetRootElement()) {
        ClientErr("Could not parse xml input");
      } else if (DOMElement* requestBody = RequestBody(); !requestBody) {
        ClientErr("SOAP body not found");
      } else {
        DOMNode* node = requestBody->getFirstChild();
        while (node && node->getNodeType() != DOMNode::ELEMENT_NODE) node = node->getNextSibling();
        if (!node) {
          ClientErr("No function specified");
        } else {
          ProcessFunction(body, static_cast<DOMElement*>(node), StringFromXStr(node->getLocalName()));
        }
      }
    }
    if (HasErr()) ReplaceWithFault(body);
    return Serialize(out, GetRootElement());
  } catch (const xercesc::DOMException&) {
  } catch (const std::exception&) {
  }
  out.clear();
  return false;
}

bool WSDLBuilder::ProcessFunction(DOMElement* body, DOMElement* in, const std::string& name) {
  for (const std::unique_ptr<WSDLFunc>& f : mFunctions) {
    if (f->Name() != name) continue;
    DOMElement* out = AddElem(body, f->OutputType(), kServiceNamespace);
    return f->Run(*this, out, in);
  }
  ClientErr("This Function Not Found");
  return false;
}

DOMElement* WSDLBuilder::AddResult(DOMElement* parent, const std::string& name, const std::string& text) {
  return AddTextElem(parent, name, text, kServiceNamespace);
}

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
