#ifndef VANTREL_SOAP_WEBSERVICES_H
#define VANTREL_SOAP_WEBSERVICES_H

#include <cstddef>
#include <string>
#include <string_view>

#include "soap/WSDLBuilder.h"

class SchemaFactory;

// What the web service uses of the layers above it, handed over by the
// program at start-up. Missing parts make the operations that need them
// answer a Server fault.
struct WebServiceParts {
  // Registers every stored record kind with the factory.
  void (*registerSchema)(SchemaFactory& factory) = nullptr;
};
void SetWebServiceParts(const WebServiceParts& parts);
const WebServiceParts& GetWebServiceParts();

// One row of the service's operations: its name, how it is made, what it
// asks of its caller before it runs, and whether it changes anything.
struct WebServiceOperation {
  const char* name;
  WSDLFunc* (*create)();
  OperationAccess access;
  bool writes;
};
// The rows in registration order.
const WebServiceOperation* WebServiceOperations(size_t& count);

// Names the service, sets its address for the request and registers its
// operations in their fixed order, each with its row's access.
void RegisterWebServiceFunctions(const Request& request, WSDLBuilder& b);
// The endpoint address the WSDL names: the setting "WebServiceBaseAddress"
// (scheme, host and port) or, by default, DefaultWebServiceBase(request),
// followed by the program's path and page.
std::string WebServiceAddress(const Request& request);
// The scheme, the server's own address and the port (unless the scheme's
// own) of the request.
std::string DefaultWebServiceBase(const Request& request);

// Answers the request's body into out, reading its operation and caller
// before the document is built and holding a shared place while a large one
// is answered; false when the status daemon answered the request instead.
bool AnswerWebServiceRequest(Request& request, WSDLBuilder& b, std::string_view body, std::string& out);

// "wsdl": the WSDL description of the service, served without a login.
void WSDLPage(Request& request);
// "wsapi": one SOAP request in the POST body, measured before it is parsed
// and answered with one envelope. Each operation's row is checked before it
// runs.
void WSAPIPage(Request& request);

#endif
