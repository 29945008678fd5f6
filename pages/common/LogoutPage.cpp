/*
 * Ends the login and then answers with a fixed page on the login template, so no session is needed
 * to show it.
 */
#include "pages/common/LogoutPage.h"

#include "auth/WebLogin.h"
#include "pages/common/LoginPage.h"
#include "pages/common/SessionUpload.h"
#include "records/LoginState.h"
#include "web/Pages.h"
#include "web/Request.h"

void LogoutPage(Request& request) {
  Pages page(request, LoginTemplate(), nullptr);
  page.Title("Logged Out");
  // An upload of the session's unfinished import goes with the session.
  RemoveSessionUpload();
  WebLogin::Current().LogOut();
  // Cookies travel in the response header, so they are set before the body is output.
  page.SetCookies(GetCurrentLoginName(), "");
  page.Output("<div id='account_content'>\n<div title='Account login' id='loginform'>\n"
              "<p>You are now logged out of the system...</p>\n<a href='vantrel'> Login</a>\n</div>\n</div>\n");
}
