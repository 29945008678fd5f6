#ifndef VANTREL_SOAP_WEBSERVICES_H
#define VANTREL_SOAP_WEBSERVICES_H

#include <string>

class ACLEntry;
class AppList;
class SchemaFactory;
class WSDLBuilder;

// What the web service uses of the layers above it, handed over by the
// program at start-up. Missing parts make the operations that need them
// answer a Server fault.
struct WebServiceParts {
  // Registers every stored record kind with the factory.
  void (*registerSchema)(SchemaFactory& factory) = nullptr;
  // out becomes a copy of in holding only the entries that match the filter
  // or the pattern with that match type (0 intersection, 1 superset, 2
  // subset, 3 exact); a null filter or pattern takes no part. Entries keep
  // their numbers.
  void (*matchList)(AppList& out, const AppList& in, const ACLEntry* pattern, int matchType,
                    const std::string* filter) = nullptr;
};
void SetWebServiceParts(const WebServiceParts& parts);
const WebServiceParts& GetWebServiceParts();

// Names the service, sets its address from the request being served and
// registers its operations in their fixed order.
void RegisterWebServiceFunctions(WSDLBuilder& b);
// The endpoint address the WSDL names, for the request being served.
std::string WebServiceAddress();

// "wsdl": the WSDL description of the service, served without a login.
void WSDLPage();
// "wsapi": one SOAP request in the POST body, answered with one envelope.
// Each operation checks its own caller's session.
void WSAPIPage();

#endif
