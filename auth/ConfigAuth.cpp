#include "auth/ConfigAuth.h"

#include <cstdlib>

#include "auth/AuthClock.h"
#include "auth/PasswordFile.h"
#include "auth/SecretFile.h"
#include "base/cpBuffer.h"
#include "base/cpConfig.h"
#include "base/cpDigest.h"
#include "base/cpFileLocker.h"
#include "base/cpStringArray.h"

namespace {

constexpr size_t kSessionCodeBytes = 16;

struct Files {
  const std::string& sessionFile;
  const std::string& passwordFile;
  int idleTimeout;
  bool allowBlank;
  bool passwordCheck;
};

struct Request {
  std::string login;
  std::string credential;
  std::string action;
};

std::string SessionLine(const std::string& login, const std::string& code) {
  return login + "\t" + code + "\t" + std::to_string(static_cast<long long>(AuthNow()));
}

// Drops malformed and expired lines and the line of the requested session;
// answers whether that session was among the live ones.
bool TakeSession(cpStringArray& lines, const Request& request, int idleTimeout) {
  time_t now = AuthNow();
  bool found = false;
  cpStringArray fields;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    fields.clear();
    fields.AddSplit(lines.Get(i), "\t");
    bool keep = fields.size() == 3 && strtoll(fields.Get(2), nullptr, 0) + idleTimeout >= now;
    if (keep && request.login == fields.Get(0) && request.credential == fields.Get(1)) {
      found = true;
      keep = false;
    }
    if (!keep) lines.Nullify(i);
  }
  lines.DropNulls();
  return found;
}

bool PasswordRight(const Request& request, const Files& files) {
  std::string text;
  cpConfig passwords;
  // A missing or unreadable file leaves only the blank password, where allowed.
  if (ReadSecretFile(files.passwordFile, text) == SecretRead::kOk) passwords.ReadConfigFileString(text);
  std::string stored = passwords.GetConfigValue(request.login, "");
  cpMd5 digest;
  if (digest.String(request.credential) && digest.ToHex() == stored) return true;
  if (!request.credential.empty()) return request.credential == stored;
  return files.allowBlank && stored.empty();
}

bool NewSessionCode(std::string& code) {
  cpBuffer random;
  if (!random.SetSize(kSessionCodeBytes) || !SystemRandomBytes(random.data(), kSessionCodeBytes)) return false;
  random.ToHex(code);
  return code.size() == 2 * kSessionCodeBytes;
}

bool WriteSessions(const std::string& path, const cpStringArray& lines) {
  std::string text;
  return lines.Join(text, "\n") && WriteSecretFile(path, text);
}

// Steps under the lock: the session file is read, changed and written whole.
bool CheckLocked(const Request& request, std::string& session, const Files& files) {
  std::string text;
  if (ReadSecretFile(files.sessionFile, text) == SecretRead::kFailed) return false;
  cpStringArray lines;
  if (!text.empty()) lines.AddSplitLines(text);
  std::string code;
  // A password is never taken for a session code: its lookup only drops the
  // expired lines.
  Request lookup = request;
  if (files.passwordCheck) lookup.credential.clear();
  if (TakeSession(lines, lookup, files.idleTimeout)) {
    if (request.action == "logout") return WriteSessions(files.sessionFile, lines);
    code = request.credential;
  } else if (!files.passwordCheck || !PasswordRight(request, files) || !NewSessionCode(code)) {
    return false;
  }
  lines.PushCopy(SessionLine(request.login, code));
  if (!WriteSessions(files.sessionFile, lines)) return false;
  session = code;
  return true;
}

}  // namespace

bool ConfigAuth(const cpStringArray& request, std::string& session, const std::string& sessionFile,
                const std::string& passwordFile, const std::string& lockFile, int idleTimeout, bool allowBlank,
                bool passwordCheck) {
  session.clear();
  if (request.size() < 2) return false;
  Request parts = {request.Get(0), request.Get(1), request.size() > 2 ? request.Get(2) : ""};
  // A login with a tab or line end would forge session lines.
  if (!PasswordFile::AccountNameValid(parts.login)) return false;
  cpFileLocker lock(lockFile);
  lock.Lock(/*wait=*/true);
  bool accepted = CheckLocked(parts, session, {sessionFile, passwordFile, idleTimeout, allowBlank, passwordCheck});
  lock.Unlock();
  return accepted;
}
