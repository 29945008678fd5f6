#include "web/RequestRights.h"

#include <string>

#include "auth/LoginState.h"
#include "records/LoginState.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"

bool Authorize(const char* object) {
  return Authorize(RightForActions(gCgiPost.GetItem("action", ""), gCgiEnv.GetGetItem("action", "")), object);
}
