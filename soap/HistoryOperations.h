#ifndef VANTREL_SOAP_HISTORYOPERATIONS_H
#define VANTREL_SOAP_HISTORYOPERATIONS_H

#include <string>

#include "soap/WSDLBuilder.h"

// The change history of a list and the deployment history of interfaces,
// filtered by user and time, newest first, paged by count (default 1, 0 for
// no limit) and offset. Times are whole seconds since 1970 UTC.

class GetACLHistory : public WSDLFunc {
 public:
  std::string Name() const override { return "GetACLHistory"; }
  void InType(WSDLBuilder& b, DOMElement* complexType) override;
  void OutType(WSDLBuilder& b, DOMElement* complexType) override;
  Result Run(Request& request, WSDLBuilder& b, DOMElement* out, DOMElement* in) override;
};

class GetDeployHistory : public WSDLFunc {
 public:
  std::string Name() const override { return "GetDeployHistory"; }
  void InType(WSDLBuilder& b, DOMElement* complexType) override;
  void OutType(WSDLBuilder& b, DOMElement* complexType) override;
  Result Run(Request& request, WSDLBuilder& b, DOMElement* out, DOMElement* in) override;
};

#endif
