#ifndef VANTREL_SOAP_LISTOPERATIONS_H
#define VANTREL_SOAP_LISTOPERATIONS_H

#include <string>

#include "soap/WSDLBuilder.h"

// The operations on stored lists. GetACL and AddEntry are offered to the
// status daemon first and then work on its cached list; SetACL and
// RemoveEntry always run in the web request's own process. Every change is
// saved with the history event "Web Service Change" under the session's login.

// A list's load as the client is told it: notFound only for an id no list
// has; the database failing says so and is the server's fault.
Result ListLoadAnswer(const Result& loaded, const std::string& notFound);

class GetList : public WSDLFunc {
 public:
  static std::string FunctionName() { return "GetACL"; }
  std::string Name() const override { return FunctionName(); }
  void InType(WSDLBuilder& b, DOMElement* complexType) override;
  void OutType(WSDLBuilder& b, DOMElement* complexType) override;
  Result Run(Request& request, WSDLBuilder& b, DOMElement* out, DOMElement* in) override;
};

class SetList : public WSDLFunc {
 public:
  static std::string FunctionName() { return "SetACL"; }
  std::string Name() const override { return FunctionName(); }
  void InType(WSDLBuilder& b, DOMElement* complexType) override;
  void OutType(WSDLBuilder&, DOMElement*) override {}
  Result Run(Request& request, WSDLBuilder& b, DOMElement* out, DOMElement* in) override;
};

class AddEntry : public WSDLFunc {
 public:
  static std::string FunctionName() { return "AddEntry"; }
  std::string Name() const override { return FunctionName(); }
  void InType(WSDLBuilder& b, DOMElement* complexType) override;
  void OutType(WSDLBuilder&, DOMElement*) override {}
  Result Run(Request& request, WSDLBuilder& b, DOMElement* out, DOMElement* in) override;
};

class RemoveEntry : public WSDLFunc {
 public:
  static std::string FunctionName() { return "RemoveEntry"; }
  std::string Name() const override { return FunctionName(); }
  void InType(WSDLBuilder& b, DOMElement* complexType) override;
  void OutType(WSDLBuilder&, DOMElement*) override {}
  Result Run(Request& request, WSDLBuilder& b, DOMElement* out, DOMElement* in) override;
};

// The entry search's match type (0 Intersection, 1 Superset, 2 Subset, 3
// Exact) for a name written whole in any letter case, or for an unambiguous
// beginning of one in the name's own letter case; false for any other text.
bool WebServiceMatchType(const std::string& name, int& type);

#endif
