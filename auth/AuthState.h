#ifndef VANTREL_AUTH_AUTHSTATE_H
#define VANTREL_AUTH_AUTHSTATE_H

#include <ctime>
#include <string>

#include "base/cpBuffer.h"
#include "base/cpDigest.h"
#include "base/cpPtrArray.h"
#include "base/cpStringArray.h"

struct tac_handle;

// The open sessions of the authentication master, kept in its memory only: a
// restart of the master forgets them all. The master is single-threaded, so
// nothing here locks.

// One keyed data item of a session; its bytes are the item's data.
class SessionData : public cpBuffer {
 public:
  SessionData(const std::string& key, const cpBuffer& data) : cpBuffer(data), mKey(key) {}
  ~SessionData() override {}
  const std::string& GetKey() const { return mKey; }

 private:
  std::string mKey;
};
void SessionDataFreeFn(void* item);

// The first item whose key equals key exactly, taken out of the list when
// remove is true (the caller then owns it); null when no key matches.
SessionData* FindSessionData(cpPtrArray& list, const std::string& key, bool remove);

// One open session. The session code and the CSRF nonce are 32 lower-case hex
// digits from the system's random source.
class AuthState {
 public:
  AuthState(const char* login, const char* password);
  virtual ~AuthState();
  AuthState(const AuthState&) = delete;
  AuthState& operator=(const AuthState&) = delete;

  // False when the random source gave nothing: such a state must not be used.
  bool Valid() const { return mSessionCode.size() == 32 && mCSRFNonce.size() == 32; }

  bool SetSessionData(const cpBuffer& data, const std::string& key);
  bool GetSessionData(cpBuffer& data, const std::string& key);
  bool DropSessionData(const std::string& key);

  std::string mUser;  // as the login gave it
  cpMd5 mPasswordMd5;
  // Without session codes: the store's password of the account when the
  // session was opened (AuthBackEnd::passwordStamp).
  std::string mPasswordStamp;
  std::string mSessionCode;
  std::string mCSRFNonce;
  tac_handle* mTacHandle = nullptr;  // opened by the TACACS+ back end at login, closed with the session
  cpStringArray mRadiusAttributes;  // kept by the RADIUS back end between login and right checks
  time_t mLastUse;
  cpPtrArray mData{SessionDataFreeFn};
};
void AuthStateFreeFn(void* state);

// The open sessions in the order they were opened.
extern cpPtrArray gAuthStates;

// False when the list cannot grow; the state is then still the caller's.
bool AddState(AuthState* state);
// Removes and deletes the state; one not in the list is left alone.
void LogoutState(AuthState* state);

// The open session of login (exactly as given) whose session code is credential (with
// sessionCodes) or whose password digest is credential's (without). An idle
// time-out of 0 counts as 3600 s; a session unused for longer is removed as the
// list is walked. With session codes a credential that is not 32 characters
// finds nothing and expires nothing. The session found is marked used.
AuthState* FindOpenState(const char* login, const char* credential, long idleTimeout, bool sessionCodes);
// Whether login (exactly as given) has a session in the list.
bool HasOpenState(const char* login);

// 32 lower-case hex digits from 16 random bytes; empty when the random source
// gives none.
void AuthMakeCSRFNonce(std::string& nonce);

#endif
