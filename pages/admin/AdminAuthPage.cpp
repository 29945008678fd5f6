/*
 * Shows and saves the login name and the two passwords of the global device account. AdminAuthPage
 * lets AdminCommand decide whether a command may act, saves if so, and then prints the form from a
 * fresh load. The form and the save share the item names and the placeholder that stands in for a
 * stored password.
 */
#include "pages/admin/AdminAuthPage.h"

#include <string>

#include "pages/admin/AdminFrame.h"
#include "records/AuthTemplate.h"
#include "web/CgiPost.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// A posted password equal to the placeholder the form shows keeps the stored one.
bool PasswordPosted(const std::string& posted) { return posted != kHiddenSecret; }

Markup Heading(const char* field, const char* label, const char* help) {
  return CgiPage::AddHelp(LabelFor(field, label), help);
}

}  // namespace

void SaveGlobalAuth(Request& request, Pages& page) {
  AuthTemplate account;
  // The stored account is loaded first so that a password left at the placeholder keeps its loaded
  // value when the whole record is saved.
  account.LoadGlobalAuth();
  account.SetLoginName(request.Post().GetItem("mLoginName", ""));
  std::string password = request.Post().GetItem("password", "");
  // An emptied field differs from the placeholder, so it sets an empty password rather than
  // keeping the stored one.
  if (PasswordPosted(password)) account.SetPassword(password);
  std::string enable = request.Post().GetItem("mEnablePass", "");
  if (PasswordPosted(enable)) account.SetEnablePass(enable);
  if (account.Save().IsOk()) {
    page.PushCaption("Global device authorization settings updated");
  } else {
    page.Err("Error updating global device authorization settings.");
  }
}

void GlobalAuthForm(Pages& page) {
  AuthTemplate account;
  account.LoadGlobalAuth();
  page.Output("<tr><td>\n<div>\n<p>These settings will be used for devices with &quot;Use Global Authorization "
              "Settings&quot; selected.</p>");
  page.Output(Markup("<form name='globalauth' method='post' action='") +
              Pages::cgi("adminauth", "cmd", "globalauth") + "'>\n<table>\n");
  page.Output(
      Markup("<tr>\n<th>") +
      Heading("mLoginName", "Device Login Name", "Enter Device Login Name to be used when deploying to device.") +
      "</th><th>" +
      Heading("password", "Device Password", "Enter Device Password to be used when deploying to device.") +
      "</th><th>" +
      Heading("mEnablePass", "Enable Password", "Enter Enable Password to be used when deploying to device.") +
      "</th></tr>\n<tr>\n");
  page.Output(Markup("<td>") + TextField("mLoginName", account.LoginName(), 20) + "</td>");
  // The stored passwords never reach the browser, set or not.
  for (const char* field : {"password", "mEnablePass"}) {
    // Both fields carry the placeholder even when no password is stored. It must be the same
    // constant that PasswordPosted compares with, or an untouched form would store the placeholder
    // as the password.
    page.Output(Markup("<td><input name='") + field + "' id='" + field + "' size='20' type='password' value='" +
                kHiddenSecret + "'/></td>");
  }
  page.Output("</tr>\n<tr><td><input id='globalauth' name='action' type='submit'  value='Save Global Authorization "
              "Settings' /></td></tr>\n</table>\n</form>\n</div>\n</td></tr>\n");
}

void AdminAuthPage(Request& request) {
  Pages page(request, "", nullptr);
  std::string command = AdminCommand(request, page, "Admin Page: cmd is: ", "Global Device Account");
  // Saving comes before GlobalAuthForm, which loads the account again and so shows the new login
  // name.
  if (command == "globalauth") SaveGlobalAuth(request, page);
  page.Output("<table>\n");
  GlobalAuthForm(page);
  page.Output("</table>\n");
  AdminNavbar(request, page);
}
