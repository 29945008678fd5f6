#include "web/RequestRights.h"

#include <openssl/crypto.h>

#include <string>

#include "records/LoginState.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"

namespace {

const char* RequestedRight() {
  std::string posted = gCgiPost.GetItem("action", "");
  if (posted == "Synchronize" || posted == "SyncWarnings" || posted == "CancelSync") return "sync";
  if (!posted.empty() || *gCgiEnv.GetGetItem("action", "") != '\0') return "write";
  return "read";
}

}  // namespace

bool PostedCSRFTokenMatches() {
  std::string expected = GetCurrentCSRFToken();
  std::string posted = gCgiPost.GetItem("csrf_token", "");
  return !expected.empty() && posted.size() == expected.size() &&
         CRYPTO_memcmp(posted.data(), expected.data(), expected.size()) == 0;
}

bool Authorize(const char* object) {
  const char* right = RequestedRight();
  if (*gCgiPost.GetItem("action", "") != '\0' && !PostedCSRFTokenMatches()) return false;
  return Authorize(right, object);
}
