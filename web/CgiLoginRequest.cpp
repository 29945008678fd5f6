/*
 * Answers the login state's questions from a web request: posted items, query items, cookies and
 * the client address, each an empty text when missing.
 */
#include "web/CgiLoginRequest.h"

#include <optional>

#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/RequestRights.h"

std::string CgiLoginRequest::PostItem(const char* name) const { return mRequest.Post().GetItem(std::string(name), ""); }

std::string CgiLoginRequest::GetItem(const char* name) const { return mRequest.Env().GetGetItem(name, ""); }

std::string CgiLoginRequest::Cookie(const char* name) const { return mRequest.Env().GetCookieItem(name, ""); }

std::string CgiLoginRequest::ClientAddress() const { return mRequest.Env().GetEnvItem("REMOTE_ADDR", ""); }

bool CgiLoginRequest::IsPost() const { return RequestIsPost(mRequest); }

void InstallCgiLoginRequest(const Request& request) {
  // One slot serves the process: emplace destroys the adapter of the previous request, and the
  // login state is then pointed at the new one.
  static std::optional<CgiLoginRequest> installed;
  installed.emplace(request);
  WebLogin::Current().SetRequest(&*installed);
}
