#ifndef VANTREL_SOAP_WEBSERVICESESSION_H
#define VANTREL_SOAP_WEBSERVICESESSION_H

#include <string>

#include "soap/WSDLBuilder.h"

// A web-service caller logs in as a browser does: the authentication daemon
// checks login and password once and hands out its session code, which the
// caller presents with the login on every later request.

// The schema and readers shared by every operation that carries a session.
class WSDLLogin : public WSDLFunc {
 public:
  std::string Name() const override { return "Login"; }
  void InType(WSDLBuilder& b, DOMElement* complexType) override;
  void OutType(WSDLBuilder& b, DOMElement* complexType) override;
  Result Run(Request&, WSDLBuilder&, DOMElement*, DOMElement*) override { return Result::Ok(); }

  // "login" and "sessionKey", the first members of every request but Login's.
  static void AuthVars(WSDLBuilder& b, DOMElement* sequence);
  static bool IsLoginNode(const std::string& name);
  static Result GetSession(std::string& login, std::string& session, DOMElement* in);
  Result GetLogin(std::string& login, std::string& password, DOMElement* in);
  void OutputSession(WSDLBuilder& b, DOMElement* out, const std::string& session);
};

class WSDLLogout : public WSDLFunc {
 public:
  std::string Name() const override { return "Logout"; }
  void InType(WSDLBuilder& b, DOMElement* complexType) override;
  void OutType(WSDLBuilder&, DOMElement*) override {}
  Result Run(Request&, WSDLBuilder&, DOMElement*, DOMElement*) override { return Result::Ok(); }
};

class Login : public WSDLLogin {
 public:
  Result Run(Request& request, WSDLBuilder& b, DOMElement* out, DOMElement* in) override;
};

class Logout : public WSDLLogout {
 public:
  Result Run(Request& request, WSDLBuilder& b, DOMElement* out, DOMElement* in) override;
};

// The setting WebServiceAuth (default true), read anew on every call.
bool WebServiceAuthEnabled();
// Verifies the request's login and session key with the authentication
// daemon; a refusal says why ("Invalid Session Key" for a key the daemon
// does not hold for the login). A daemon that cannot be asked refuses.
Result CheckWebServiceSession(DOMElement* in);
// The same for a login and session key read beforehand.
Result CheckWebServiceSession(const std::string& login, const std::string& session);
// No login name, password or session code is this long: a longer one is
// refused before it reaches the authentication daemon or a query.
constexpr size_t kMaxCredentialBytes = 1024;
// What an operation's row asks for, before it runs: the session check, then
// each right (those the pages ask for the same data). With the session check
// switched off there is no user to ask about.
Result CheckOperationAccess(const OperationAccess& access, DOMElement* in);
// The same for a login and session key read beforehand.
Result CheckOperationAccess(const OperationAccess& access, const std::string& login, const std::string& session);

#endif
