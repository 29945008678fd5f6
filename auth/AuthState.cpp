#include "auth/AuthState.h"

#include <openssl/crypto.h>

#include "auth/AuthClock.h"
#include "auth/SecretFile.h"
#include "auth/TacClient.h"
#include "base/cpLog.h"

namespace {

constexpr size_t kRandomBytes = 16;
constexpr long kDefaultIdleTimeout = 3600;
constexpr size_t kSessionCodeLength = 2 * kRandomBytes;

void RandomHex(std::string& out) {
  cpBuffer random;
  out.clear();
  if (random.SetSize(kRandomBytes) && SystemRandomBytes(random.data(), kRandomBytes)) random.ToHex(out);
}

// A session code is a secret: comparing it must take the same time wherever
// the texts differ.
bool SameCode(const std::string& code, const char* credential) {
  return code.size() == kSessionCodeLength && strlen(credential) == kSessionCodeLength &&
         CRYPTO_memcmp(code.data(), credential, kSessionCodeLength) == 0;
}

bool Matches(const AuthState& state, const std::string& login, const char* credential, const cpMd5* digest) {
  if (state.mUser != login) return false;
  return digest ? cpDigestEqual(state.mPasswordMd5, *digest) : SameCode(state.mSessionCode, credential);
}

}  // namespace

void SessionDataFreeFn(void* item) { delete static_cast<SessionData*>(item); }

SessionData* FindSessionData(cpPtrArray& list, const std::string& key, bool remove) {
  for (uint32_t i = 0; i < list.size(); ++i) {
    auto* item = static_cast<SessionData*>(list.Get(i));
    if (item->GetKey() != key) continue;
    if (remove) list.PopIndex(i);
    return item;
  }
  return nullptr;
}

AuthState::AuthState(const char* login, const char* password) : mUser(login), mLastUse(AuthNow()) {
  mPasswordMd5.String(password);
  RandomHex(mSessionCode);
  AuthMakeCSRFNonce(mCSRFNonce);
}

AuthState::~AuthState() {
  tac_close(mTacHandle);
  // The code may still be read from freed memory; leave a harmless text there.
  mSessionCode.assign(kSessionCodeLength, '0');
}

bool AuthState::SetSessionData(const cpBuffer& data, const std::string& key) {
  SessionData* item = FindSessionData(mData, key, /*remove=*/false);
  if (item) return item->assign(data.data(), data.length());
  item = new SessionData(key, data);
  if (item->length() == data.length() && mData.Push(item)) return true;
  delete item;
  return false;
}

bool AuthState::GetSessionData(cpBuffer& data, const std::string& key) {
  SessionData* item = FindSessionData(mData, key, /*remove=*/false);
  return item && data.assign(item->data(), item->length());
}

bool AuthState::DropSessionData(const std::string& key) {
  SessionData* item = FindSessionData(mData, key, /*remove=*/true);
  delete item;
  return item != nullptr;
}

void AuthStateFreeFn(void* state) { delete static_cast<AuthState*>(state); }

cpPtrArray gAuthStates(AuthStateFreeFn);

bool AddState(AuthState* state) { return gAuthStates.Push(state); }

void LogoutState(AuthState* state) {
  for (uint32_t i = 0; i < gAuthStates.size(); ++i) {
    if (gAuthStates.Get(i) != state) continue;
    gAuthStates.DeleteIndex(i);
    return;
  }
}

AuthState* FindOpenState(const char* login, const char* credential, long idleTimeout, bool sessionCodes) {
  if (idleTimeout == 0) idleTimeout = kDefaultIdleTimeout;
  if (sessionCodes && strlen(credential) != kSessionCodeLength) return nullptr;
  cpMd5 digest;
  if (!sessionCodes && !digest.String(credential)) return nullptr;
  // Names compare as the login gave them: another spelling of a name is
  // another account, never a way to show one's own session under it.
  std::string user(login);
  time_t now = AuthNow();
  AuthState* found = nullptr;
  cpDebug("Auth: Checking existing sessions...");
  // Session codes are never logged: the log is read by more people than may log in.
  for (uint32_t i = 0; i < gAuthStates.size();) {
    auto* state = static_cast<AuthState*>(gAuthStates.Get(i));
    if (now - state->mLastUse > idleTimeout) {
      cpInfo("Auth: timing out idle session: User: %s", state->mUser.c_str());
      gAuthStates.DeleteIndex(i);
      continue;
    }
    if (!found) cpDebug("Auth: Checking session: User: %s", state->mUser.c_str());
    if (Matches(*state, user, credential, sessionCodes ? nullptr : &digest)) {
      cpDebug("Auth: Session Found");
      state->mLastUse = now;
      found = state;
    }
    ++i;
  }
  return found;
}

bool HasOpenState(const char* login) {
  for (uint32_t i = 0; i < gAuthStates.size(); ++i) {
    if (static_cast<const AuthState*>(gAuthStates.Get(i))->mUser == login) return true;
  }
  return false;
}

void AuthMakeCSRFNonce(std::string& nonce) { RandomHex(nonce); }
