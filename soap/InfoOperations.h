#ifndef VANTREL_SOAP_INFOOPERATIONS_H
#define VANTREL_SOAP_INFOOPERATIONS_H

#include <string>

#include "soap/WSDLBuilder.h"

// GetDeviceInfo, GetInterfaceInfo and GetListInfo: every record of one kind
// as the rows of its info table, one operation per kind ("devices",
// "interfaces", "lists", the names the kinds are registered under).
class GetInfo : public WSDLFunc {
 public:
  explicit GetInfo(const std::string& table) : mTable(table) {}
  // "deviceInfo" for "devices": the row type's name.
  std::string Singular() const;
  std::string Name() const override;
  void InType(WSDLBuilder& b, DOMElement* complexType) override;
  void OutType(WSDLBuilder& b, DOMElement* complexType) override;
  Result Run(Request& request, WSDLBuilder& b, DOMElement* out, DOMElement* in) override;

 private:
  std::string mTable;
};

// A device's configuration, fetched live through its driver.
class GetConfig : public WSDLFunc {
 public:
  std::string Name() const override { return "GetConfig"; }
  void InType(WSDLBuilder& b, DOMElement* complexType) override;
  void OutType(WSDLBuilder& b, DOMElement* complexType) override;
  Result Run(Request& request, WSDLBuilder& b, DOMElement* out, DOMElement* in) override;
};

// The device id of a GetConfig request: the first "ID" of in; refused when
// it is missing or is not a 32-bit number other than 0.
Result GetRequestID(WSDLBuilder& b, DOMElement* in, int& id);

#endif
