#include "web/LoginMessage.h"

namespace {

std::string TimeOrNone(unsigned long seconds) {
  return seconds == 0 ? "None" : FormatLoginTime(static_cast<long>(seconds));
}

}  // namespace

Markup LoginMessage(const LoginSummary& summary) {
  return Markup("<BR/>Last Login: ") + TimeOrNone(summary.lastLogin) +
         "<BR/>Failed Login Attempts Since Last Login: " + std::to_string(summary.failedAttempts) +
         "<BR/>Last Failed Login: " + TimeOrNone(summary.lastFailedLogin) + "<BR/>";
}
