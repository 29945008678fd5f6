#include "web/RequestRights.h"

#include <openssl/crypto.h>

#include <string>

#include "auth/LoginState.h"
#include "records/LoginState.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"

bool PostedCSRFTokenMatches() {
  std::string expected = GetCurrentCSRFToken();
  std::string posted = gCgiPost.GetItem("csrf_token", "");
  return !expected.empty() && posted.size() == expected.size() &&
         CRYPTO_memcmp(posted.data(), expected.data(), expected.size()) == 0;
}

bool Authorize(const char* object) {
  std::string posted = gCgiPost.GetItem("action", "");
  if (!posted.empty() && !PostedCSRFTokenMatches()) return false;
  return Authorize(RightForActions(posted, gCgiEnv.GetGetItem("action", "")), object);
}
