#include "auth/AuthClient.h"

#include "auth/AuthMaster.h"
#include "auth/AuthServer.h"
#include "auth/ConfigAuth.h"
#include "base/AuthSettings.h"
#include "base/cpBuffer.h"
#include "base/cpClient.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "base/cpsStrings.h"

namespace {

constexpr long kDefaultIdleTimeout = 3600;

bool ConfigAuthorize(std::string& session, std::string& token, const cpStringArray& request, unsigned key,
                     bool passwordCheck) {
  token.clear();
  long idle = gAuthConfig->GetConfigDurationValue("AuthIdleTimeout", kDefaultIdleTimeout);
  return ConfigAuth(request, session, AuthSessionFilePath(key), gAuthConfig->GetConfigValue("ConfigPasswordFile", ""),
                    AuthLockPath(key), static_cast<int>(idle ? idle : kDefaultIdleTimeout),
                    gAuthConfig->GetConfigBoolValue("ConfigAllowBlank", false), passwordCheck);
}

bool ConfigType() {
  std::string type = gAuthConfig->GetConfigValue("AuthType", "db");
  cpsLower(type);
  return type == "config";
}

// A connection to the running master with the request sent; false, without
// connecting, when no master runs.
bool SendToMaster(cpClient& client, uint32_t code, const cpStringArray& request, unsigned key) {
  if (AuthMasterLockFree(key) || !client.ConnectToUnix(AuthSocketPath(key))) return false;
  return client.SendRequest(code, request);
}

bool ReadText(cpClient& client, std::string& text) {
  cpBuffer body;
  if (!client.DoubleRead(body)) return false;
  text.assign(reinterpret_cast<const char*>(body.data()), body.length());
  return true;
}

// Asks the master; a request code 6 or 7 answer brings the verdicts of its
// rights too (verdicts null for any other code).
Result AskMaster(std::string& session, std::string& token, uint32_t requestCode, const cpStringArray& request,
                 unsigned key, cpStringArray* verdicts = nullptr) {
  cpClient client;
  if (!SendToMaster(client, requestCode, request, key))
    return Result::Failed("the authentication master cannot be asked");
  unsigned result = 0;
  std::string code, nonce;
  const Result lost = Result::Failed("the authentication master's answer was lost");
  if (!client.Read32(result)) {
    cpDebug("Auth Client: Error receiving message");
    return lost;
  }
  if (result != 1) {
    cpDebug("DENIED");
    return result == 2 ? Result::Refused("refused") : Result::NotFound("refused");
  }
  if (!ReadText(client, code) || !ReadText(client, nonce) || (verdicts != nullptr && !client.DoubleRead(*verdicts))) {
    cpDebug("Auth Client: Error receiving message");
    return lost;
  }
  session = code;
  token = nonce;
  cpDebug("AUTHENTICATED");
  return Result::Ok();
}

// The "config" store cannot tell an unknown account from a wrong password.
Result ConfigAnswer(bool accepted) { return accepted ? Result::Ok() : Result::NotFound("refused"); }

Result AskWithRights(uint32_t requestCode, std::string& session, std::string& token, cpStringArray& verdicts,
                     const cpStringArray& request, const cpStringArray& rights, unsigned key) {
  verdicts.clear();
  bool pairs = !rights.empty() && rights.size() % 2 == 0 && rights.size() / 2 <= kMostRightsAlong;
  if (ConfigType() || !pairs) return AskAuthMaster(session, token, request, key);
  cpStringArray combined(request);
  combined.PushCopy(rights);
  Result accepted = AskMaster(session, token, requestCode, combined, key, &verdicts);
  // Whatever the master answered, a verdict is trusted only for its own pair.
  if (accepted.IsOk() && verdicts.size() != rights.size() / 2) verdicts.clear();
  return accepted;
}

}  // namespace

Result AskAuthMaster(std::string& session, std::string& token, const cpStringArray& request, unsigned key) {
  if (ConfigType()) return ConfigAnswer(ConfigAuthorize(session, token, request, key, /*passwordCheck=*/false));
  // The client never starts a master; without one every request is refused.
  return AskMaster(session, token, kAuthCheckCredentials, request, key);
}

Result AskSessionWithRights(std::string& session, std::string& token, cpStringArray& verdicts,
                            const cpStringArray& request, const cpStringArray& rights, unsigned key) {
  return AskWithRights(kAuthCheckSessionRights, session, token, verdicts, request, rights, key);
}

Result AskEveryRight(std::string& session, std::string& token, cpStringArray& verdicts, const cpStringArray& request,
                     const cpStringArray& rights, unsigned key) {
  return AskWithRights(kAuthCheckRights, session, token, verdicts, request, rights, key);
}

Result AuthorizePassword(std::string& session, std::string& token, const std::string& login,
                         const std::string& password, const std::string& address, unsigned key) {
  cpStringArray request;
  request.PushCopy(login);
  request.PushCopy(password);
  if (ConfigType()) return ConfigAnswer(ConfigAuthorize(session, token, request, key, /*passwordCheck=*/true));
  request.PushCopy(address);
  return AskMaster(session, token, kAuthCheckPassword, request, key);
}

bool ReportPassphraseAttempt(const std::string& address, const std::string& outcome, unsigned key) {
  if (ConfigType()) return true;  // no master to keep the count
  cpStringArray request;
  request.PushCopy(address);
  request.PushCopy(outcome);
  cpClient client;
  unsigned result = 0;
  return SendToMaster(client, kAuthPassphraseAttempt, request, key) && client.Read32(result) && result == 1;
}
