/*
 * Draws the form in which an account is created or modified; nothing is stored here, since the
 * form posts to "adminuser". An empty name means a new account throughout, and it decides the
 * heading, the name field, the "adding" flag, the source of the privileges and whether deletion is
 * offered. The account store must be opened and found to be managed before the privilege grid
 * reads from it.
 */
#include "pages/admin/AdminUserEditPage.h"

#include <string>

#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "pages/admin/AccountStore.h"
#include "pages/admin/AdminFrame.h"
#include "pages/admin/Privileges.h"
#include "records/LoginState.h"
#include "web/CgiEnv.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

void PrintNameAndPasswords(Pages& page, const std::string& name) {
  const bool creating = name.empty();
  page.Output("<table>\n<tr><td align='right'>Username:</td>");
  if (creating) {
    page.Output("<td><input value='' type='text' name='mName'/></td></tr>");
  } else {
    // An existing name goes along as a hidden field and is shown only as text, so the form offers
    // no renaming.
    page.Output(Markup("<td><input value='") + name + "' type='hidden' name='mName'/><b>" + name + "</b></td></tr>");
  }
  // AdminUserPage compares the posted password with these same five asterisks: untouched, they
  // keep an existing password, while a new account is refused until a real one is entered. Both
  // places must change together.
  page.Output("<tr><td align='right'>Password:</td><td><input value='*****' type='password' name='password'/></td>"
              "</tr><tr><td align='right'>Confirm Password:</td><td><input value='*****' type='password' "
              "name='mPasswordConfirm'/>");
  page.Output(Markup("<input value='") + (creating ? "1" : "0") + "' type='hidden' name='adding'/></td></tr>");
  page.Output("</table>\n");
}

void PrintPrivileges(Request& request, Pages& page, PasswordFile& accounts, const std::string& name) {
  page.Output("<table>\n<tr><th>User Privileges</th></tr>");
  // A new account starts from the privileges last posted for a new one. Without any, "*" ticks
  // every valid box.
  std::string extra =
      name.empty() ? request.UserSettings().GetConfigValue("NewUserRoles", "*") : accounts.GetUserExtra(name);
  cpLog(7, "extra fromfile: %s", extra.c_str());
  cpConfig settings;
  SettingsFromExtra(settings, extra.c_str());
  page.Output("<tr><td><div>" + HTMLFromSettings(settings) + "</div></td></tr><tr><td>");
  page.Output(PrivilegeArgumentHelp());
  page.Output("</td></tr><tr><td colspan='12' align='center'>\n<input id='save' name='action' type='submit'  "
              "value='Save' /><input id='cancel' name='action' type='submit' value='Cancel' />");
  // Nobody is offered the deletion of the account they are logged in with.
  if (!name.empty() && name != GetCurrentLoginName())
    page.Output("<input id='delete' name='action' type='submit' class='dangerous' value='Delete' />");
  page.Output("</td></tr></table>\n");
}

}  // namespace

void AdminUserEditPage(Request& request) {
  Pages page(request, "", nullptr);
  AccountStore store = OpenAccountStore();
  // Leaves before store.accounts is dereferenced further down.
  if (!store.Managed()) return;
  const std::string name = request.Env().GetGetItem("mName", "");
  AdminNavbarEntry(page, "", "adminuser", "User Accounts");
  page.LinkScript("adminuseredit.js");
  cpDebug("edit user");
  page.Output(name.empty() ? Markup("<h2>Create New User</h2>") : Markup("<h2>Modify User</h2>"));
  page.Output(
      Markup("<form name='update' method='post' action='" + Pages::SelfExcept(request.Env(), "page=adminuser",
          nullptr) + "'>\n"));
  PrintNameAndPasswords(page, name);
  PrintPrivileges(request, page, *store.accounts, name);
  page.Output("</form>");
}
