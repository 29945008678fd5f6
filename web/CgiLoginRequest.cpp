#include "web/CgiLoginRequest.h"

#include <strings.h>

#include "web/CgiEnv.h"
#include "web/CgiPost.h"

std::string CgiLoginRequest::PostItem(const char* name) const { return gCgiPost.GetItem(std::string(name), ""); }

std::string CgiLoginRequest::GetItem(const char* name) const { return gCgiEnv.GetGetItem(name, ""); }

std::string CgiLoginRequest::Cookie(const char* name) const { return gCgiEnv.GetCookieItem(name, ""); }

std::string CgiLoginRequest::ClientAddress() const { return gCgiEnv.GetEnvItem("REMOTE_ADDR", ""); }

bool CgiLoginRequest::IsPost() const { return strcasecmp(gCgiEnv.GetEnvItem("REQUEST_METHOD", ""), "POST") == 0; }

void InstallCgiLoginRequest() {
  static const CgiLoginRequest request;
  WebLogin::Current().SetRequest(&request);
}
