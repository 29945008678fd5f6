#include "pages/admin/AdminUserPage.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "auth/AuthServer.h"
#include "base/RunTime.h"
#include "base/cpLog.h"
#include "base/cpsStrings.h"
#include "pages/admin/AccountStore.h"
#include "pages/admin/AdminFrame.h"
#include "pages/admin/Privileges.h"
#include "records/LoginState.h"
#include "web/CgiPost.h"
#include "web/PageTable.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// The form shows this in both password fields; posted back, it keeps the password.
const char kPasswordPlaceholder[] = "*****";

struct AccountForm {
  std::string name;
  std::string password;
  std::string action;
};

// Why the name cannot be used; empty when it can. ":" and control characters
// would split or forge records of the password file.
std::string NameProblem(const std::string& name, bool creating) {
  if (name.empty()) return "Username not specified.";
  if (name.find(':') != std::string::npos) return "Username cannot contain ':'.";
  if (!PasswordFile::AccountNameValid(name)) return "Username cannot contain control characters.";
  return creating ? NewAccountNameProblem(name) : "";
}

// Why the password cannot be set; empty when it can. A longer password could
// never log in.
std::string PasswordProblem(const std::string& password) {
  if (std::all_of(password.begin(), password.end(), [](unsigned char c) { return isspace(c) != 0; }))
    return "Password cannot be empty";
  if (password.size() > kLongestPassword)
    return "Password cannot be longer than " + std::to_string(kLongestPassword) + " characters";
  return "";
}

void CreateAccount(Request& request, Pages& page, PasswordFile& accounts, const AccountForm& form, const std::string& extra) {
  // The next new account starts from these privileges, made or not.
  request.UserSettings().SetConfigValue("NewUserRoles", extra);
  request.SettingsChanged();
  cpDebug("adding user %s", form.name.c_str());
  if (accounts.AccountExists(form.name)) {
    page.ErrPrintf("Username %s taken; please enter a different username", form.name.c_str());
    return;
  }
  std::string problem = form.password == kPasswordPlaceholder ? "Enter a password for the new account."
                                                              : PasswordProblem(form.password);
  if (!problem.empty()) {
    page.Err(problem);
  } else if (accounts.CreateAccount(form.name, form.password, extra)) {
    page.PushCaption(Markup("Account Created<br/>"));
  } else {
    page.Err("Error creating account: the account store refused it");
  }
}

void ModifyAccount(Pages& page, PasswordFile& accounts, const AccountForm& form, const std::string& extra) {
  cpDebug("modifying user %s", form.name.c_str());
  // The database store's changes answer true for a name without a row: an
  // account deleted since its form was opened must not read as changed.
  const bool exists = accounts.AccountExists(form.name);
  Markup result;
  // A refused password is a failed change: the privileges are still saved.
  if (form.password != kPasswordPlaceholder) {
    std::string problem = PasswordProblem(form.password);
    if (!problem.empty()) {
      page.Err(problem);
    } else if (exists && accounts.ResetPassword(form.name, form.password)) {
      result += "Password changed<br/>";
    } else {
      page.Err("Error changing password");
    }
  }
  if (accounts.GetUserExtra(form.name) != extra) {
    if (exists && accounts.SetUserExtra(form.name, extra)) {
      result += "User Updated<br/>";
    } else {
      page.Err("Error updating user");
    }
  }
  if (!result.empty()) page.PushCaption(result);
}

void SaveAccount(Request& request, Pages& page, PasswordFile& accounts, const AccountForm& form) {
  cpDebug("save user");
  const bool creating = request.Post().GetItem("adding", 0) != 0;
  std::string problem = NameProblem(form.name, creating);
  if (!problem.empty()) {
    page.Err(problem);
    return;
  }
  cpConfig settings;
  SettingsFromPost(request, settings);
  if (!creating) KeepUnshownPrivileges(settings, accounts.GetUserExtra(form.name).c_str());
  std::string extra = ExtraFromSettings(settings);
  cpLog(7, "extra from settings: %s", extra.c_str());
  if (creating) {
    CreateAccount(request, page, accounts, form, extra);
  } else {
    ModifyAccount(page, accounts, form, extra);
  }
}

void DeleteAccount(Request& request, Pages& page, PasswordFile& accounts, const AccountForm& form) {
  cpDebug("delete user");
  if (form.name.empty()) {
    page.Err("Username not specified.");
    return;
  }
  cpDebug("deleting user %s", form.name.c_str());
  // As for a change: no account, no deletion to report or to notify.
  if (accounts.AccountExists(form.name) && accounts.DeleteAccount(form.name)) {
    page.PushCaption("Account " + form.name + " deleted");
    request.Post().clear();
  } else {
    page.Err("Error deleting account");
  }
}

// For logins checked elsewhere: how to write their privilege texts.
void PrintAuthorizationHelp(Pages& page, const std::string& type) {
  page.Output(Markup("<table  cellpadding='10'>\n<tr><td><b>Using ") + type +
              " authentication.</b></td></tr>\n<tr><td><b>For Authorization Use: &lt;command&gt; "
              "&lt;argument&gt;</b></td></tr>\n<tr><td><b>Commands Are: read,write," +
              (UseApproval() ? "approve," : "") + "sync</b></td></tr>\n<tr><td><b>Arguments Are:</b><br/>\n" +
              PrivilegeArgumentHelp() + "</td></tr></table>\n");
}

void PrintAccountList(Pages& page, AccountStore& store) {
  PasswordFile& accounts = *store.accounts;
  page.Output("Click User Account to reset password or set up Role Based Access<table>\n<tr><td>");
  cpStringArray names;
  // A password file not made yet holds no account; a database that cannot
  // be read is a failure.
  if (!accounts.GetUserList(names) && store.type == "db") page.Err("Could not read the accounts");
  TableCells cells;
  for (uint32_t i = 0; i < names.size(); ++i)
    cells.Link(Markup(Pages::cgi("adminuseredit", "mName", names.Get(i))), names.Get(i));
  TableOptions options;
  options.SetHeadings(CreateEvenColTags(3));
  options.SetCellPadding(5);
  page.Output(PageTable(cells, 3, options));
  page.Output(
      Markup("<form name='update' method='post' action='" + Pages::cgi("adminuseredit") +
             "'><input id='submitcreate' name='action' type='submit'  value='Create New User' /></form>\n</td></tr>\n"
             "</table>\n"));
}

}  // namespace

void AdminUserPage(Request& request) {
  Pages page(request, "", nullptr);
  AccountForm form{request.Post().GetItem("mName", ""), request.Post().GetItem("password", ""), request.Post().GetItem("action", "")};
  cpsLower(form.action);
  page.CurrentBar("User Accounts", false, false);
  AccountStore store = OpenAccountStore();
  if (store.type == "none") {
    page.CurrentBar("Authentication is Administratively Turned Off!", false, false);
    return;
  }
  if (form.action == "save") SaveAccount(request, page, *store.accounts, form);
  if (form.action == "delete") DeleteAccount(request, page, *store.accounts, form);
  cpDebug("Loading user information");
  if (store.Managed()) {
    PrintAccountList(page, store);
  } else {
    PrintAuthorizationHelp(page, store.type);
  }
  AdminNavbar(request, page);
}
