#ifndef VANTREL_WEB_LOGINMESSAGE_H
#define VANTREL_WEB_LOGINMESSAGE_H

#include <string>

#include "auth/WebLogin.h"
#include "web/Markup.h"

// The summary shown after a form login: "<BR/>Last Login: " and the time (or
// "None"), "<BR/>Failed Login Attempts Since Last Login: " and the count,
// "<BR/>Last Failed Login: " and the time (or "None"), "<BR/>".
Markup LoginMessage(const LoginSummary& summary);

#endif
