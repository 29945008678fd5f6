#include "soap/WebServiceSession.h"

#include "auth/WebLogin.h"
#include "base/cpConfig.h"
#include "records/LoginState.h"

namespace {

// Reads "login" and the element named second by local name, the last of
// each counting; an empty one is missing.
bool ReadPair(std::string& login, std::string& second, const char* secondName, WSDLBuilder& b, DOMElement* in) {
  login.clear();
  second.clear();
  for (DOMElement* e = in->getFirstElementChild(); e; e = e->getNextElementSibling()) {
    std::string name = StringFromXStr(e->getLocalName());
    if (name == "login") login = StringFromNodeText(e);
    if (name == secondName) second = StringFromNodeText(e);
  }
  if (login.empty()) {
    b.ClientErr("Missing: login");
    return false;
  }
  if (second.empty()) {
    b.ClientErr(std::string("Missing: ") + secondName);
    return false;
  }
  return true;
}

bool AskDaemon(WSDLBuilder& b, const std::string& login, const std::string& secret) {
  if (WebLogin::Current().WebServiceAuth(login, secret)) return true;
  b.ClientErr("Invalid login information");
  return false;
}

}  // namespace

void WSDLLogin::InType(WSDLBuilder& b, DOMElement* complexType) {
  b.Sequence(complexType);
  b.AddString("login", 1, 1);
  b.AddString("password", 1, 1);
}

void WSDLLogin::OutType(WSDLBuilder& b, DOMElement* complexType) {
  b.Sequence(complexType);
  b.AddString("sessionKey", 1, 1);
}

void WSDLLogin::AuthVars(WSDLBuilder& b, DOMElement* sequence) {
  for (const char* name : {"login", "sessionKey"}) {
    b.AddElem(sequence, "s:element", WSDLBuilder::kSchemaNs);
    b.SetAttributes(name, "s:string", 1, 1);
  }
}

bool WSDLLogin::IsLoginNode(const std::string& name) {
  return name == "login" || name == "sessionKey" || name == "password";
}

bool WSDLLogin::GetSession(std::string& login, std::string& session, WSDLBuilder& b, DOMElement* in) {
  return ReadPair(login, session, "sessionKey", b, in);
}

bool WSDLLogin::GetLogin(std::string& login, std::string& password, WSDLBuilder& b, DOMElement* in) {
  return ReadPair(login, password, "password", b, in);
}

void WSDLLogin::OutputSession(WSDLBuilder& b, DOMElement* out, const std::string& session) {
  b.AddResult(out, "sessionKey", session);
}

void WSDLLogout::InType(WSDLBuilder& b, DOMElement* complexType) { WSDLLogin::AuthVars(b, b.Sequence(complexType)); }

bool Login::Run(WSDLBuilder& b, DOMElement* out, DOMElement* in) {
  if (!WebServiceAuthEnabled()) return true;
  std::string login, password;
  if (!GetLogin(login, password, b, in) || !AskDaemon(b, login, password)) return false;
  OutputSession(b, out, GetCurrentSession());
  return true;
}

bool Logout::Run(WSDLBuilder& b, DOMElement*, DOMElement* in) {
  if (!CheckWebServiceSession(b, in)) return false;
  WebLogin::Current().LogOut();
  return true;
}

bool WebServiceAuthEnabled() { return gConfig.GetConfigBoolValue("WebServiceAuth", true); }

bool CheckWebServiceSession(WSDLBuilder& b, DOMElement* in) {
  if (!WebServiceAuthEnabled()) return true;
  std::string login, session;
  return WSDLLogin::GetSession(login, session, b, in) && AskDaemon(b, login, session);
}

bool CheckWebServiceAccess(WSDLBuilder& b, DOMElement* in, const char* right, const char* object) {
  if (!CheckWebServiceSession(b, in)) return false;
  if (!WebServiceAuthEnabled() || Authorize(right, object)) return true;
  b.ClientErr(AccessDeniedMessage());
  return false;
}
