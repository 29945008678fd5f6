#include "pages/common/CommonPages.h"

#include "pages/common/LogoutPage.h"
#include "pages/common/SettingsPage.h"
#include "pages/common/WelcomePage.h"
#include "soap/WebServices.h"

const PageRows& CommonPageRows() {
  static const PageRows rows = {
      {"logoutpage", LogoutPage, nullptr, 0},
      {"welcomepage", WelcomePage, nullptr, 0},
      {"settings", SettingsPage, nullptr, 0},
      // The web service: each operation checks its caller's session itself.
      {"wsdl", WSDLPage, nullptr, kPagePublic},
      {"wsapi", WSAPIPage, nullptr, kPagePublic},
      // Downloads and the deployment table, read by scripts: without a login
      // they answer the plain error text. Until their pages are built they
      // show the welcome page like any unknown name.
      {"exportpage", WelcomePage, nullptr, kPagePlainError},
      {"exportcsv", WelcomePage, nullptr, kPagePlainError},
      {"exportxml", WelcomePage, nullptr, kPagePlainError},
      {"deptable", WelcomePage, nullptr, kPagePlainError},
  };
  return rows;
}
