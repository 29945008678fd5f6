#include "pages/common/CommonPages.h"

#include "pages/common/LogoutPage.h"
#include "pages/common/ManualPage.h"
#include "pages/common/SettingsPage.h"
#include "pages/common/WelcomePage.h"
#include "soap/WebServices.h"

const PageRows& CommonPageRows() {
  static const PageRows rows = {
      {"logoutpage", LogoutPage, nullptr, 0},
      {"welcomepage", WelcomePage, nullptr, 0},
      {"settings", SettingsPage, nullptr, 0},
      {"manual", ManualPage, nullptr, 0},
      // The web service: each operation checks its caller's session itself.
      {"wsdl", WSDLPage, nullptr, kPagePublic},
      {"wsapi", WSAPIPage, nullptr, kPagePublic},
      // The deployment table, read by scripts: without a login it answers the
      // plain error text. Until its page is built it shows the welcome page
      // like any unknown name.
      {"deptable", WelcomePage, nullptr, kPagePlainError},
  };
  return rows;
}
