/*
 * Greets the user with the login summary, when there is one, the welcome picture and the text of
 * welcome.html, and turns the firstlogin setting off.
 */
#include "pages/common/WelcomePage.h"

#include "auth/WebLogin.h"
#include "base/cpLog.h"
#include "pages/common/LoginPage.h"
#include "records/LoginState.h"
#include "web/LoginMessage.h"
#include "web/Pages.h"
#include "web/Request.h"

void WelcomePage(Request& request) {
  cpDebug("WelcomePage");
  Pages page(request, "", nullptr);
  const std::optional<LoginSummary>& summary = WebLogin::Current().GetLoginSummary();
  page.Output((summary ? LoginMessage(*summary) : Markup()) +
              "<div id='welcome' >\n<br/><br/>\n<img alt='Welcome' src='../images/welcome.png' />\n"
              "<br/><br/><br/></div>\n");
  // A missing setting counts as true; once it is off, later views leave the settings unmarked.
  if (request.UserSettings().GetConfigBoolValue("firstlogin", true)) {
    request.UserSettings().SetConfigValue("firstlogin", 0);
    request.SettingsChanged();
  }
  page.Output(RebrandText("welcome.html"));
}
