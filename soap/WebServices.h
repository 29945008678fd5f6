#ifndef VANTREL_SOAP_WEBSERVICES_H
#define VANTREL_SOAP_WEBSERVICES_H

#include <string>

class WSDLBuilder;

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
