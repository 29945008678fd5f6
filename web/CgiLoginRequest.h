#ifndef VANTREL_WEB_CGILOGINREQUEST_H
#define VANTREL_WEB_CGILOGINREQUEST_H

#include "auth/WebLogin.h"
#include "web/Request.h"

// A web request as the login state reads it.
class CgiLoginRequest : public LoginRequest {
 public:
  explicit CgiLoginRequest(const Request& request) : mRequest(request) {}

  std::string PostItem(const char* name) const override;
  std::string GetItem(const char* name) const override;
  std::string Cookie(const char* name) const override;
  bool IsPost() const override;
  std::string ClientAddress() const override;

 private:
  Request mRequest;
};

// Makes the login state read the request.
void InstallCgiLoginRequest(const Request& request);

#endif
