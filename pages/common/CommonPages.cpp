#include "pages/common/CommonPages.h"

#include "pages/common/LogoutPage.h"
#include "pages/common/ManualPage.h"
#include "pages/common/SettingsPage.h"
#include "pages/common/WelcomePage.h"
#include "soap/WebServices.h"

const PageRows& CommonPageRows() {
  static const PageRows rows = {
      {"logoutpage", LogoutPage, kAnyUser, 0},
      {"welcomepage", WelcomePage, kAnyUser, 0},
      {"settings", SettingsPage, kAnyUser, 0},
      {"manual", ManualPage, kAnyUser, 0},
      // The web service: each operation checks its caller's session itself.
      {"wsdl", WSDLPage, kAnyUser, kPagePublic},
      {"wsapi", WSAPIPage, kAnyUser, kPagePublic},
      // The deployment table, read by scripts: without a login it answers the
      // plain error text. Until its page is built it shows the welcome page
      // like any unknown name.
      {"deptable", WelcomePage, kAnyUser, kPagePlainError},
  };
  return rows;
}
