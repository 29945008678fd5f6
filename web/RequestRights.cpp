#include "web/RequestRights.h"

#include "auth/WebLogin.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"

const char* RequestRight() { return RightForActions(gCgiPost.GetItem("action", ""), gCgiEnv.GetGetItem("action", "")); }
