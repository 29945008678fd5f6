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

// No login name, password or session code is this long: a longer one is
// refused before it reaches the authentication daemon or a query.
constexpr size_t kMaxCredentialBytes = 1024;

enum class Secret { kPassword, kSessionKey };

bool AskDaemon(WSDLBuilder& b, const std::string& login, const std::string& secret, Secret kind) {
  WebLogin& web = WebLogin::Current();
  const bool fits = login.size() <= kMaxCredentialBytes && secret.size() <= kMaxCredentialBytes;
  const bool session = kind == Secret::kSessionKey;
  if (fits && (session ? web.WebServiceSessionAuth(login, secret) : web.WebServiceAuth(login, secret))) return true;
  b.ClientErr(session ? "Invalid Session Key" : "Invalid login information");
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
  if (!GetLogin(login, password, b, in) || !AskDaemon(b, login, password, Secret::kPassword)) return false;
  OutputSession(b, out, GetCurrentSession());
  return true;
}

// The session was checked before Run (its table row asks for one).
bool Logout::Run(WSDLBuilder&, DOMElement*, DOMElement*) {
  WebLogin::Current().LogOut();
  return true;
}

bool WebServiceAuthEnabled() { return gConfig.GetConfigBoolValue("WebServiceAuth", true); }

bool CheckWebServiceSession(WSDLBuilder& b, DOMElement* in) {
  if (!WebServiceAuthEnabled()) return true;
  std::string login, session;
  return WSDLLogin::GetSession(login, session, b, in) && AskDaemon(b, login, session, Secret::kSessionKey);
}

bool CheckOperationAccess(WSDLBuilder& b, const OperationAccess& access, DOMElement* in) {
  if (!access.session) return true;
  if (!CheckWebServiceSession(b, in)) return false;
  if (!WebServiceAuthEnabled()) return true;
  for (const char* right : access.rights) {
    if (right && !Authorize(right, access.object)) {
      b.ClientErr(AccessDeniedMessage());
      return false;
    }
  }
  return true;
}
