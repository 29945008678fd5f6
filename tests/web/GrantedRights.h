#ifndef VANTREL_TESTS_WEB_GRANTEDRIGHTS_H
#define VANTREL_TESTS_WEB_GRANTEDRIGHTS_H

#include <set>
#include <string>
#include <utility>

#include "records/LoginState.h"

inline std::set<std::string>& GrantedRights() {
  static std::set<std::string> rights;
  return rights;
}

// Logs alice in (session "session", the request token given) with exactly
// these rights, each "right object".
inline void LogInAliceWithRights(std::set<std::string> rights, const char* token) {
  GrantedRights() = std::move(rights);
  OverrideLoginForCacheProcess("alice", "session");
  SetCurrentCSRFToken(token);
  SetAuthorizeHook([](const char* right, const char* object) {
    return GrantedRights().count(std::string(right) + " " + object) != 0;
  });
}

#endif
