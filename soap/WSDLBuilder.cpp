/*
 * Answers a SOAP request with a response or fault envelope, and writes the WSDL of the registered
 * operations. A request is parsed into mRequest, while the answer is built in the builder's own
 * document: Envelope finds the operation element, then ProcessFunction checks access, runs the
 * operation and qualifies its output. A failure is kept as fault code and text; a fault set
 * beforehand stops the operation from running, and a later one replaces what it wrote. WSDL builds
 * in that same document, so it and Envelope each start it anew.
 */
#include "soap/WSDLBuilder.h"

#include <cstdint>
#include <exception>
#include <utility>

#include "base/cpConfig.h"
#include "base/cpsNumbers.h"
#include "soap/WebServiceSession.h"

const char kServiceNamespace[] = "http://vantrel.net/webservices/";

const char WSDLBuilder::kSchemaNs[] = "http://www.w3.org/2001/XMLSchema";
const char WSDLBuilder::kEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char WSDLBuilder::kWsdlNs[] = "http://schemas.xmlsoap.org/wsdl/";
const char WSDLBuilder::kSoapBindingNs[] = "http://schemas.xmlsoap.org/wsdl/soap/";

namespace {

const char kXmlnsNs[] = "http://www.w3.org/2000/xmlns/";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Trims blanks, takes one optional sign and then demands digits to the end: " +42 " gives 42,
// while "4 2" and "0x1F" are refused. value is written only on success.
bool ParseInt32(const std::string& text, int& value) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  size_t at = begin;
  const bool negative = at < end && text[at] == '-';
  if (at < end && (text[at] == '-' || text[at] == '+')) ++at;
  // Nothing is left after the sign: empty text, blanks alone or a lone "-".
  if (at == end) return false;
  long long number = 0;
  for (; at < end; ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    number = number * 10 + (text[at] - '0');
    // Checked at each digit, so number never passes 21474836489 and the long long cannot overflow.
    // 2147483648 itself gets through here because with a minus sign it is INT32_MIN; without one
    // the range check below refuses it.
    if (number > 2147483648LL) return false;
  }
  if (negative) number = -number;
  if (number > INT32_MAX || number < INT32_MIN) return false;
  value = static_cast<int>(number);
  return true;
}

namespace {

// Prefixes the document declares on its root, beside "wsdl".
const char* const kRootPrefixes[][2] = {
    {"xmlns:tns", kServiceNamespace},
    {"xmlns:s", WSDLBuilder::kSchemaNs},
    {"xmlns:soap", WSDLBuilder::kSoapBindingNs},
    {"xmlns:http", "http://schemas.xmlsoap.org/wsdl/http/"},
    {"xmlns:soapend", "http://schemas.xmlsoap.org/soap/encoding/"},
    {"xmlns:tm", "http://vantrel.net/wsdl/mime/textMatching/"},
    {"xmlns:mime", "http://schemas.xmlsoap.org/wsdl/mime/"},
};

}  // namespace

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

const char* WSDLBuilder::FaultCodeOf(Result::Code code) { return code == Result::Code::kFailed ? "Server" : "Client"; }

void WSDLBuilder::Fail(const Result& result) {
  if (!result.IsOk()) Err(FaultCodeOf(result.GetCode()), result.Message());
}

Result WSDLBuilder::Unexpected(const std::string& name) { return Result::Refused("Unexpected element: " + name); }

Result WSDLBuilder::BadValue(DOMElement* e) {
  return Result::Refused("Bad value for element: name=" + StringFromXStr(e->getLocalName()) +
                         " value=" + StringFromNodeText(e));
}

Result WSDLBuilder::IntValue(DOMElement* e, int& value) {
  return ParseInt32(StringFromNodeText(e), value) ? Result::Ok() : BadValue(e);
}

Result WSDLBuilder::BoolValue(DOMElement* e, bool& value) {
  return cpsReadXmlBoolean(StringFromNodeText(e), value) ? Result::Ok() : BadValue(e);
}

bool KeepFailure(Result& kept, Result found) {
  if (found.IsOk()) return true;
  kept = std::move(found);
  return false;
}

DOMElement* WSDLBuilder::RequestBody() {
  DOMElement* root = mRequest.GetRootElement();
  return root ? FirstElementByNameNS(root, kEnvelopeNs, "Body") : nullptr;
}

XmlLimits WSDLBuilder::RequestLimits() {
  XmlLimits limits;
  limits.maxBytes = kMaxDocumentBytes;
  limits.allowDoctype = false;
  limits.maxDepth = 64;
  // Each element parsed costs some 270 bytes and a few microseconds before
  // anyone is known: the default leaves room for a list of some 20,000
  // entries within about 55 MB.
  limits.maxElements = gConfig.GetConfigValue("WebServiceMaxElements", kDefaultMaxElements);
  limits.maxText = 1024 * 1024;
  return limits;
}

bool WSDLBuilder::ParseRequest(const std::string& xml) {
  if (mRequest.Parse(xml, false, RequestLimits()) && mRequest.GetRootElement()) return true;
  const XmlShapeFault shape = mRequest.ShapeFault();
  if (shape == XmlShapeFault::kNone) {
    ClientErr("Could not parse xml input");
  } else if (shape == XmlShapeFault::kTooLarge) {
    ClientErr("Request too large");  // the pages' words for a body over the cap
  } else {
    ClientErr(XmlShapeMessage(shape, RequestLimits()));
  }
  return false;
}

DOMElement* WSDLBuilder::RequestOperation() {
  DOMElement* body = RequestBody();
  if (!body) {
    ClientErr("SOAP body not found");
    return nullptr;
  }
  // Skips text and comments before the operation, unlike GetFunctionName, which looks at the first
  // child node of any kind.
  DOMElement* operation = body->getFirstElementChild();
  if (!operation) ClientErr("No function specified");
  return operation;
}

// Leaves the parsed request in mRequest, so Answer can follow without a second parse. A fault set
// here stays and turns that answer into a fault envelope. A DOMException answers false without
// setting a fault.
bool WSDLBuilder::GetFunctionName(std::string& name, const std::string& xml) {
  name.clear();
  try {
    if (!ParseRequest(xml)) return false;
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
    // When the first node is text, name comes out empty and the answer is still true.
    name = StringFromXStr(first->getLocalName());
    return true;
  } catch (const xercesc::DOMException&) {
    return false;
  }
}

// Removes whatever the operation had written, so that the Body holds the fault alone. A removed
// node has to be released by hand, or its memory stays with the document until that goes.
void WSDLBuilder::ReplaceWithFault(DOMElement* body) {
  while (DOMNode* child = body->getLastChild()) body->removeChild(child)->release();
  DOMElement* fault = AddElem(body, "SOAP-ENV:Fault", kEnvelopeNs);
  AddTextElem(fault, "faultcode", mFaultCode, "");
  AddTextElem(fault, "faultstring", mFaultString, "");
}

bool WSDLBuilder::ProcessRequest(Request& request, std::string& out, const std::string& xml) {
  // The result can be ignored, because a failed parse sets the fault that Envelope looks at. With
  // a fault set beforehand the text is not parsed at all.
  if (!HasErr()) ParseRequest(xml);
  return Answer(request, out);
}

bool WSDLBuilder::Answer(Request& request, std::string& out) { return Envelope(&request, out); }

bool WSDLBuilder::Envelope(Request* request, std::string& out) {
  out.clear();
  if (!CreateNew(kEnvelopeNs, "SOAP-ENV:Envelope")) return false;
  try {
    DOMElement* body = AddElem(GetRootElement(), "SOAP-ENV:Body", kEnvelopeNs);
    if (!HasErr() && request != nullptr) {
      if (DOMElement* in = RequestOperation())
        Fail(ProcessFunction(*request, body, in, StringFromXStr(in->getLocalName())));
    }
    // Covers a fault set before the call, a missing operation and a failed Run alike.
    if (HasErr()) ReplaceWithFault(body);
    return Serialize(out, GetRootElement());
  } catch (const xercesc::DOMException&) {
  } catch (const std::exception&) {
  }
  out.clear();
  return false;
}

namespace {

Result NoSuchFunction() { return Result::NotFound("This Function Not Found"); }

}  // namespace

// Names are compared exactly and the first match is taken, so of two operations with one name the
// later is not reached.
Result WSDLBuilder::ProcessFunction(Request& request, DOMElement* body, DOMElement* in, const std::string& name) {
  for (size_t i = 0; i < mFunctions.size(); ++i) {
    WSDLFunc* f = mFunctions[i].get();
    if (f->Name() != name) continue;
    // Checked before the response element is made and before Run, so a refused caller sets off
    // none of the operation's work.
    const Result access = CheckOperationAccess(mAccess[i], in);
    if (!access.IsOk()) return access;
    DOMElement* out = AddElem(body, f->OutputType(), kServiceNamespace);
    Result ran = f->Run(request, *this, out, in);
    // Only a successful answer is qualified; after a failure Envelope throws the element away.
    if (ran.IsOk()) Qualify(out);
    return ran;
  }
  return NoSuchFunction();
}

Result WSDLBuilder::CheckAccess(const std::string& name, DOMElement* in) {
  for (size_t i = 0; i < mFunctions.size(); ++i) {
    if (mFunctions[i]->Name() == name) return CheckOperationAccess(mAccess[i], in);
  }
  return NoSuchFunction();
}

// The pointer leads into mAccess, so use it before the next Push, which may move the vector's
// elements.
const OperationAccess* WSDLBuilder::AccessOf(const std::string& name) const {
  for (size_t i = 0; i < mFunctions.size(); ++i) {
    if (mFunctions[i]->Name() == name) return &mAccess[i];
  }
  return nullptr;
}

DOMElement* WSDLBuilder::AddResult(DOMElement* parent, const std::string& name, const std::string& text) {
  return AddTextElem(parent, name, text, kServiceNamespace);
}

// Works down the tree below e and leaves e itself as it is. An element that has a namespace keeps
// it, but its children are still visited.
void WSDLBuilder::Qualify(DOMElement* e) {
  XStr ns(kServiceNamespace);
  DOMElement* child = e->getFirstElementChild();
  while (child) {
    if (child->getNamespaceURI() == nullptr) {
      // Renaming into a namespace puts a new element in the old one's place.
      child = static_cast<DOMElement*>(GetDocument()->renameNode(child, ns.unicodeForm(), child->getNodeName()));
    }
    Qualify(child);
    // Steps on from the element now in the tree; one that renameNode replaced has no siblings
    // there any more.
    child = child->getNextElementSibling();
  }
}

DOMElement* WSDLBuilder::ComplexType(DOMElement* parent, const std::string& name) {
  DOMElement* type = AddElem(parent, "s:complexType", kSchemaNs);
  SetAttribute(type, "name", name);
  return type;
}

// From here on AddMember adds to this sequence, until the next call: the members of one type must
// be finished before another's sequence is opened.
DOMElement* WSDLBuilder::Sequence(DOMElement* parent) {
  mSequence = AddElem(parent, "s:sequence", kSchemaNs);
  return mSequence;
}

// XML Schema takes 1 for a bound left out, so min 1 and max 1 write neither attribute, while 0 and
// -1 write minOccurs "0" and maxOccurs "unbounded".
void WSDLBuilder::SetAttributes(const std::string& name, const std::string& type, int min, int max) {
  SetAttribute("name", name);
  SetAttribute("type", type);
  if (min != 1) SetAttribute("minOccurs", "0");
  if (max == 1) return;
  SetAttribute("maxOccurs", max < 0 ? "unbounded" : std::to_string(max));
}

DOMElement* WSDLBuilder::AddMember(const std::string& name, const std::string& type, int min, int max) {
  DOMElement* member = AddElem(mSequence, "s:element", kSchemaNs);  // a null sequence: the current element
  SetAttributes(name, type, min, max);
  return member;
}

void WSDLBuilder::AddDocumentation(DOMElement* parent) {
  if (!mDescription.empty()) AddTextElem(parent, "wsdl:documentation", mDescription, kWsdlNs);
}

void WSDLBuilder::AddOperationTypes() {
  // An operation may add global types to the schema while it fills its
  // own: they land after its element. The count is read on each round.
  for (int i = 0; i < FunctionCount(); ++i) {
    WSDLFunc* f = F(i);
    DOMElement* in = AddElem(mSchema, "s:element", kSchemaNs);
    SetAttribute(in, "name", f->InputType());
    // Until InType opens its own sequence, mSequence is still that of the type filled before, and
    // members added would land there.
    f->InType(*this, AddElem(in, "s:complexType", kSchemaNs));
    DOMElement* out = AddElem(mSchema, "s:element", kSchemaNs);
    SetAttribute(out, "name", f->OutputType());
    f->OutType(*this, AddElem(out, "s:complexType", kSchemaNs));
  }
  DOMElement* text = AddElem(mSchema, "s:element", kSchemaNs);
  SetAttribute(text, "name", "string");
  SetAttribute(text, "nillable", "true");
  SetAttribute(text, "type", "s:string");
}

// Links the parts by name: messages point at the schema's elements, the port type at the messages,
// the binding at the port type and the service's port at the binding. An operation Ping gives
// PingSoapIn with element tns:Ping and PingSoapOut with tns:PingResponse.
void WSDLBuilder::AddMessagesAndPorts() {
  DOMElement* root = GetRootElement();
  for (int i = 0; i < FunctionCount(); ++i) {
    const std::pair<std::string, std::string> messages[] = {{"SoapIn", F(i)->InputType()},
                                                            {"SoapOut", F(i)->OutputType()}};
    for (const auto& [suffix, element] : messages) {
      DOMElement* message = AddElem(root, "wsdl:message", kWsdlNs);
      SetAttribute(message, "name", F(i)->Name() + suffix);
      DOMElement* part = AddElem(message, "wsdl:part", kWsdlNs);
      SetAttribute(part, "name", "parameters");
      SetAttribute(part, "element", "tns:" + element);
    }
  }
  // One name serves port type, binding, service and port; a service "Status" gives "StatusSoap".
  const std::string port = mService + "Soap";
  DOMElement* portType = AddElem(root, "wsdl:portType", kWsdlNs);
  SetAttribute(portType, "name", port);
  for (int i = 0; i < FunctionCount(); ++i) {
    const std::string name = F(i)->Name();
    DOMElement* operation = AddElem(portType, "wsdl:operation", kWsdlNs);
    SetAttribute(operation, "name", name);
    SetAttribute(AddElem(operation, "wsdl:input", kWsdlNs), "message", "tns:" + name + "SoapIn");
    SetAttribute(AddElem(operation, "wsdl:output", kWsdlNs), "message", "tns:" + name + "SoapOut");
  }
  DOMElement* binding = AddElem(root, "wsdl:binding", kWsdlNs);
  SetAttribute(binding, "name", port);
  SetAttribute(binding, "type", "tns:" + port);
  DOMElement* soapBinding = AddElem(binding, "soap:binding", kSoapBindingNs);
  SetAttribute(soapBinding, "transport", "http://schemas.xmlsoap.org/soap/http");
  // Document style with literal use means that the Body holds the schema element itself, which is
  // the form Envelope writes.
  SetAttribute(soapBinding, "style", "document");
  for (int i = 0; i < FunctionCount(); ++i) {
    DOMElement* operation = AddElem(binding, "wsdl:operation", kWsdlNs);
    SetAttribute(operation, "name", F(i)->Name());
    for (const char* direction : {"wsdl:input", "wsdl:output"}) {
      SetAttribute(AddElem(AddElem(operation, direction, kWsdlNs), "soap:body", kSoapBindingNs), "use", "literal");
    }
  }
  DOMElement* service = AddElem(root, "wsdl:service", kWsdlNs);
  SetAttribute(service, "name", port);
  AddDocumentation(service);
  DOMElement* servicePort = AddElem(service, "wsdl:port", kWsdlNs);
  SetAttribute(servicePort, "name", port);
  SetAttribute(servicePort, "binding", "tns:" + port);
  SetAttribute(AddElem(servicePort, "soap:address", kSoapBindingNs), "location", mAddress);
}

bool WSDLBuilder::WSDL(std::string& out) {
  out.clear();
  // Both may point into an earlier document, which CreateNew replaces.
  mSchema = mSequence = nullptr;
  if (!CreateNew(kWsdlNs, "wsdl:definitions")) return false;
  try {
    DOMElement* root = GetRootElement();
    SetAttribute(root, "targetNamespace", kServiceNamespace);
    // DOM accepts an attribute with the prefix xmlns only in this namespace; with another one
    // setAttributeNS throws.
    XStr xmlns(kXmlnsNs);
    // Prefixes used inside attribute values, such as tns:Ping, are plain text to the DOM and have
    // to be declared here by hand.
    for (const auto& prefix : kRootPrefixes) {
      XStr name(prefix[0]), value(prefix[1]);
      root->setAttributeNS(xmlns.unicodeForm(), name.unicodeForm(), value.unicodeForm());
    }
    AddDocumentation(root);
    DOMElement* types = AddElem(root, "wsdl:types", kWsdlNs);
    mSchema = AddElem(types, "s:schema", kSchemaNs);
    SetAttribute(mSchema, "elementFormDefault", "qualified");
    SetAttribute(mSchema, "targetNamespace", kServiceNamespace);
    AddOperationTypes();
    AddMessagesAndPorts();
    if (Serialize(out, root)) return true;
  } catch (const xercesc::DOMException&) {
  } catch (const std::exception&) {
  }
  // Reached by a failed Serialize as well as by an exception.
  out.clear();
  return false;
}
