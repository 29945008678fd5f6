/*
 * Decides whether a web-service caller may proceed, by asking the authentication daemon through
 * WebLogin. Login trades a login and password for a session key; later requests present that key,
 * and CheckOperationAccess tests it together with the rights the operation's row names. Both kinds
 * of credential meet in AskDaemon, after ReadPair or BothPresent has refused missing ones. With
 * the setting WebServiceAuth off, the checks pass without reading any credentials from the
 * daemon's side.
 */
#include "soap/WebServiceSession.h"

#include "auth/WebLogin.h"
#include "base/cpConfig.h"
#include "base/cpStringArray.h"
#include "records/LoginState.h"

namespace {

// An empty login or second credential is missing.
Result BothPresent(const std::string& login, const std::string& second, const char* secondName) {
  // The login is tested first, so with both absent the refusal names only the login.
  if (login.empty()) return Result::Refused("Missing: login");
  if (second.empty()) return Result::Refused(std::string("Missing: ") + secondName);
  return Result::Ok();
}

// Reads "login" and the element named second by local name, the last of
// each counting.
Result ReadPair(std::string& login, std::string& second, const char* secondName, DOMElement* in) {
  // Cleared first, so an element that is absent from the request leaves an empty string for
  // BothPresent to refuse, not a value from the caller.
  login.clear();
  second.clear();
  for (DOMElement* e = in->getFirstElementChild(); e; e = e->getNextElementSibling()) {
    std::string name = StringFromXStr(e->getLocalName());
    if (name == "login") login = StringFromNodeText(e);
    if (name == secondName) second = StringFromNodeText(e);
  }
  return BothPresent(login, second, secondName);
}

enum class Secret { kPassword, kSessionKey };

Result AskDaemon(const std::string& login, const std::string& secret, Secret kind) {
  WebLogin& web = WebLogin::Current();
  // Sizes count bytes: 1024 still fits, 1025 does not. An oversized value short-circuits the call
  // below and gets the same refusal as a wrong one.
  const bool fits = login.size() <= kMaxCredentialBytes && secret.size() <= kMaxCredentialBytes;
  const bool session = kind == Secret::kSessionKey;
  if (fits && (session ? web.WebServiceSessionAuth(login, secret) : web.WebServiceAuth(login, secret))) {
    return Result::Ok();
  }
  return Result::Refused(session ? "Invalid Session Key" : "Invalid login information");
}

}  // namespace

void WSDLLogin::InType(WSDLBuilder& b, DOMElement* complexType) {
  // AddString is given no parent element, so the sequence has to be opened first.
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

// Covers the names read by both GetSession and GetLogin. The comparison is exact and expects a
// local name: "ns1:login" gives false.
bool WSDLLogin::IsLoginNode(const std::string& name) {
  return name == "login" || name == "sessionKey" || name == "password";
}

Result WSDLLogin::GetSession(std::string& login, std::string& session, DOMElement* in) {
  return ReadPair(login, session, "sessionKey", in);
}

Result WSDLLogin::GetLogin(std::string& login, std::string& password, DOMElement* in) {
  return ReadPair(login, password, "password", in);
}

void WSDLLogin::OutputSession(WSDLBuilder& b, DOMElement* out, const std::string& session) {
  b.AddResult(out, "sessionKey", session);
}

void WSDLLogout::InType(WSDLBuilder& b, DOMElement* complexType) { WSDLLogin::AuthVars(b, b.Sequence(complexType)); }

Result Login::Run(Request&, WSDLBuilder& b, DOMElement* out, DOMElement* in) {
  if (!WebServiceAuthEnabled()) return Result::Ok();
  std::string login, password;
  Result read = GetLogin(login, password, in);
  if (!read.IsOk()) return read;
  Result asked = AskDaemon(login, password, Secret::kPassword);
  if (!asked.IsOk()) return asked;
  // The session code is read from the login state only after the daemon has accepted the password.
  OutputSession(b, out, GetCurrentSession());
  return Result::Ok();
}

// The session was checked before Run (its table row asks for one).
Result Logout::Run(Request&, WSDLBuilder&, DOMElement*, DOMElement*) {
  WebLogin::Current().LogOut();
  return Result::Ok();
}

bool WebServiceAuthEnabled() { return gConfig.GetConfigBoolValue("WebServiceAuth", true); }

Result CheckWebServiceSession(DOMElement* in) {
  if (!WebServiceAuthEnabled()) return Result::Ok();
  std::string login, session;
  Result read = WSDLLogin::GetSession(login, session, in);
  // A refusal from reading names the missing element and is passed on without asking the daemon.
  return read.IsOk() ? AskDaemon(login, session, Secret::kSessionKey) : read;
}

Result CheckWebServiceSession(const std::string& login, const std::string& session) {
  if (!WebServiceAuthEnabled()) return Result::Ok();
  Result present = BothPresent(login, session, "sessionKey");
  return present.IsOk() ? AskDaemon(login, session, Secret::kSessionKey) : present;
}

// The result of reading is dropped so that the setting is consulted first: with WebServiceAuth
// off, a request without credentials still passes, while with it on the empty strings are refused.
Result CheckOperationAccess(const OperationAccess& access, DOMElement* in) {
  if (!access.session) return Result::Ok();
  std::string login, session;
  (void)WSDLLogin::GetSession(login, session, in);  // a missing one is refused below
  return CheckOperationAccess(access, login, session);
}

Result CheckOperationAccess(const OperationAccess& access, const std::string& login, const std::string& session) {
  if (!access.session) return Result::Ok();
  // The rights travel with the session check: one exchange with the
  // authentication daemon instead of one for each.
  cpStringArray rights;
  // The list is flat, each right followed by its object: GetConfig's row gives "read", "device",
  // "sync", "device". Null slots are skipped.
  for (const char* right : access.rights) {
    if (right == nullptr) continue;
    rights.PushCopy(right);
    rights.PushCopy(access.object);
  }
  // Has to precede the session check, since that check is the exchange the rights travel with.
  WebLogin::Current().AskRightsAlong(rights);
  Result checked = CheckWebServiceSession(login, session);
  if (!checked.IsOk() || !WebServiceAuthEnabled()) return checked;
  // Every right named must be held; the first one lacking refuses the operation.
  for (const char* right : access.rights) {
    if (right && !HasRight(right, access.object)) return Result::Refused(AccessDeniedMessage());
  }
  return Result::Ok();
}
