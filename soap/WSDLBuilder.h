#ifndef VANTREL_SOAP_WSDLBUILDER_H
#define VANTREL_SOAP_WSDLBUILDER_H

#include <memory>
#include <string>
#include <vector>

#include "base/DOMSupport.h"
#include "base/Result.h"

class Request;
class WSDLBuilder;

// What an operation asks of its caller before it runs: a valid session, then
// each right named, on the object. The default asks nothing.
struct OperationAccess {
  bool session = false;
  const char* object = nullptr;
  const char* rights[2] = {nullptr, nullptr};
};

// One operation of the web service: describes its request and response
// elements and does its work. Run answers what became of the work; the
// builder turns a failure into the one fault of the answer.
class WSDLFunc {
 public:
  WSDLFunc() {}
  virtual ~WSDLFunc() {}
  WSDLFunc(const WSDLFunc&) = delete;
  WSDLFunc& operator=(const WSDLFunc&) = delete;

  virtual std::string Name() const = 0;
  virtual void InType(WSDLBuilder& b, DOMElement* complexType) = 0;
  virtual void OutType(WSDLBuilder& b, DOMElement* complexType) = 0;
  // request is the web request that carried it; in is the operation element
  // of the SOAP request; out the response element, already in the response
  // Body and the builder's current element.
  virtual Result Run(Request& request, WSDLBuilder& b, DOMElement* out, DOMElement* in) = 0;

  std::string InputType() const { return Name(); }
  std::string OutputType() const { return Name() + "Response"; }
};

// Builds the web service's WSDL and answers its SOAP requests. Besides the
// current element it keeps a current sequence, the parent of the typed
// members added below it. One builder serves one document or one request.
class WSDLBuilder : public DOMSupport {
 public:
  static const char kSchemaNs[];    // XML Schema 1.0, prefixed "s:"
  static const char kEnvelopeNs[];  // SOAP 1.1 envelope
  static const char kWsdlNs[];      // WSDL 1.1, prefixed "wsdl:"
  static const char kSoapBindingNs[];

  WSDLBuilder() {}
  ~WSDLBuilder() override;

  void SetService(const std::string& service) { mService = service; }
  void SetDescription(const std::string& description) { mDescription = description; }
  void SetAddress(const std::string& address) { mAddress = address; }
  const std::string& Address() const { return mAddress; }
  // The builder owns f from then on; access is checked before each Run.
  void Push(WSDLFunc* f, const OperationAccess& access = OperationAccess()) {
    mFunctions.emplace_back(f);
    mAccess.push_back(access);
  }
  WSDLFunc* F(int i) const { return mFunctions.at(static_cast<size_t>(i)).get(); }
  int FunctionCount() const { return static_cast<int>(mFunctions.size()); }
  DOMElement* GetSchema() const { return mSchema; }
  const DOMSupport& RequestDocument() const { return mRequest; }

  // The one place a failure becomes the answer's fault: a failure of the
  // server's side (the database, a device) is a "Server" fault, any other a
  // "Client" one, with the result's message as its text. The last failure
  // set wins, and nothing clears one.
  void Fail(const Result& result);
  static const char* FaultCodeOf(Result::Code code);
  bool HasErr() const { return !mFaultCode.empty(); }
  const std::string& FaultCode() const { return mFaultCode; }
  const std::string& FaultString() const { return mFaultString; }

  // The refusals of a request's elements, each naming the element.
  static Result Unexpected(const std::string& name);
  static Result BadValue(DOMElement* e);
  // The text of e as a 32-bit s:int, blanks around it allowed; any other
  // text, or a number beyond 32 bits, is a BadValue refusal: a number must
  // never wrap round onto another record.
  static Result IntValue(DOMElement* e, int& value);
  // The text of e as an s:boolean ("true", "false", "1", "0"); any other
  // text is a BadValue refusal.
  static Result BoolValue(DOMElement* e, bool& value);

  // The bounds a request is measured against before it is parsed: no
  // document type, shallow nesting, at most "WebServiceMaxElements" elements
  // (kDefaultMaxElements) and no text longer than any value the operations
  // take.
  static XmlLimits RequestLimits();
  static const unsigned long kDefaultMaxElements = 200000;
  // Parses the request within RequestLimits; false with the fault set.
  bool ParseRequest(const std::string& xml);
  // The operation element of the parsed request: the Body's first child
  // element; null, with the fault set, when there is none.
  DOMElement* RequestOperation();
  // Reads the request only far enough to name its operation: the local name
  // of the Body's first child node (empty when that node is no element).
  bool GetFunctionName(std::string& name, const std::string& xml);
  // Answers one SOAP request of the web request with a response or fault
  // envelope; false only when no envelope could be written.
  bool ProcessRequest(Request& request, std::string& out, const std::string& xml);
  // The same for the SOAP request parsed last (or the fault already set).
  bool Answer(Request& request, std::string& out);
  // The envelope of the fault already set, with no operation run.
  bool AnswerFault(std::string& out) { return Envelope(nullptr, out); }
  Result ProcessFunction(Request& request, DOMElement* body, DOMElement* in, const std::string& name);
  // The session and rights the named operation asks for, checked with the
  // request element in. An operation not registered is refused.
  Result CheckAccess(const std::string& name, DOMElement* in);
  // What the named operation asks of its caller; null when none is registered.
  const OperationAccess* AccessOf(const std::string& name) const;

  // A result element in the service namespace, so that clients reading the
  // WSDL's qualified elements find it.
  DOMElement* AddResult(DOMElement* parent, const std::string& name, const std::string& text);
  // Moves every element below e that has no namespace into the service
  // namespace: the WSDL declares its elements qualified, and writers shared
  // with other documents (the list form) write them without one.
  void Qualify(DOMElement* e);

  // Calls f(localName, element) for each child element of in, in order: the
  // operations read their parameters by local name.
  template <class F>
  static void ForEachParameter(DOMElement* in, F f) {
    for (DOMElement* e = in->getFirstElementChild(); e; e = e->getNextElementSibling()) {
      f(StringFromXStr(e->getLocalName()), e);
    }
  }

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
  DOMElement* AddLong(const std::string& name, int min, int max) { return AddMember(name, "s:long", min, max); }
  // An s:element under the current sequence (the current element before any).
  DOMElement* AddType(const std::string& name, const std::string& type, int min, int max) {
    return AddMember(name, type, min, max);
  }
  static std::string ArrayTypeName(const std::string& name) { return name + "Array"; }

  // The WSDL 1.1 description of the registered operations.
  bool WSDL(std::string& out);

  // Whether the request read last carries an XML signature, made by the key
  // of the certificate in the setting "WebServiceSignatureCertificate"
  // (Base64, line breaks allowed), that verifies. No signature, a signature
  // that fails and an error of the check all answer false. No operation asks
  // it: requests carry no signature.
  bool Auth();
  // The setting's default, built in.
  static const char kDefaultSignatureCertificate[];

 private:
  DOMElement* AddMember(const std::string& name, const std::string& type, int min, int max);
  void AddDocumentation(DOMElement* parent);
  void AddOperationTypes();
  void AddMessagesAndPorts();
  DOMElement* RequestBody();
  // Runs the operation for the request unless a fault is set or the request
  // is null.
  bool Envelope(Request* request, std::string& out);
  void ReplaceWithFault(DOMElement* body);
  void Err(const std::string& code, const std::string& text);
  void ClientErr(const std::string& text) { Err("Client", text); }

  std::string mFaultCode;
  std::string mFaultString;
  std::string mService;
  std::string mDescription;
  std::string mAddress;
  std::vector<std::unique_ptr<WSDLFunc>> mFunctions;
  std::vector<OperationAccess> mAccess;  // one per function
  DOMSupport mRequest;
  DOMElement* mSchema = nullptr;
  DOMElement* mSequence = nullptr;
};

// Keeps found in kept when it is a failure, so that of several checks of
// one request the last failure counts; answers whether found was Ok.
bool KeepFailure(Result& kept, Result found);

// Reads an s:int: decimal digits with an optional sign and blanks around
// them, within 32 bits; false for anything else.
bool ParseInt32(const std::string& text, int& value);

// The namespace of the WSDL's types and of every response element.
extern const char kServiceNamespace[];

#endif
