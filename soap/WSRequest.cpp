/*
 * Builds a SOAP envelope for one operation and picks the result out of the answer text. Init must
 * come before ProcessRequest, because the name it stores decides which response element is
 * accepted: after Init("GetACL") that is "GetACLResponse".
 */
#include "soap/WSRequest.h"

#include "soap/WSDLBuilder.h"

DOMElement* WSRequest::Init(const std::string& name) {
  mName = name;
  if (!CreateNew(WSDLBuilder::kEnvelopeNs, "SOAP-ENV:Envelope")) return nullptr;
  try {
    DOMElement* body = AddElem(GetRootElement(), "SOAP-ENV:Body", WSDLBuilder::kEnvelopeNs);
    return body ? AddElem(body, "ns1:" + name, kServiceNamespace) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

DOMElement* WSRequest::ProcessRequest(std::string& message, const std::string& answer) {
  message.clear();
  try {
    if (!mResponse.Parse(answer, false) || !mResponse.GetRootElement()) {
      message = "Could not parse xml response";
      return nullptr;
    }
    DOMElement* root = mResponse.GetRootElement();
    DOMElement* body = FirstElementByNameNS(root, WSDLBuilder::kEnvelopeNs, "Body");
    if (!body) {
      message = "SOAP body not found";
      return nullptr;
    }
    // An empty Body gives null here and falls through to the fault search, as a differently named
    // element does.
    DOMElement* first = body->getFirstElementChild();
    if (first && StringFromXStr(first->getLocalName()) == mName + "Response") return first;
    DOMElement* fault = FirstElementByNameNS(root, WSDLBuilder::kEnvelopeNs, "Fault");
    if (!fault) {
      message = "Function output type not found";
      return nullptr;
    }
    // A faultcode "Server" and a faultstring "busy" give "SOAP Fault: Reason: Server; Description:
    // busy".
    message = "SOAP Fault:";
    for (DOMElement* e = fault->getFirstElementChild(); e; e = e->getNextElementSibling()) {
      const std::string name = StringFromXStr(e->getLocalName());
      if (name == "faultcode") message += " Reason: " + StringFromNodeText(e) + ";";
      if (name == "faultstring") message += " Description: " + StringFromNodeText(e);
    }
    return nullptr;
  } catch (const xercesc::DOMException& e) {
    message = StringFromXStr(e.getMessage());
  } catch (...) {
  }
  // Still empty after a foreign exception or a DOMException without text; a failure always leaves
  // a message.
  if (message.empty()) message = "Error parsing xml";
  return nullptr;
}
