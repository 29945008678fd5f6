#ifndef VANTREL_WEB_CGILOGINREQUEST_H
#define VANTREL_WEB_CGILOGINREQUEST_H

#include "auth/WebLogin.h"

// The CGI request (gCgiEnv and gCgiPost) as the login state reads it.
class CgiLoginRequest : public LoginRequest {
 public:
  std::string PostItem(const char* name) const override;
  std::string GetItem(const char* name) const override;
  std::string Cookie(const char* name) const override;
  bool IsPost() const override;
  std::string ClientAddress() const override;
};

// Makes the login state read this process's CGI request.
void InstallCgiLoginRequest();

#endif
