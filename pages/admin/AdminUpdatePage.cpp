/*
 * Draws a help page with links to the files of the latest release and the command line that
 * installs a downloaded one. The links come from a small table, each row giving the visible text
 * and the extension from which UpdateReleaseAddress makes the address. HelpText builds the whole
 * block, and AdminUpdatePage puts it between the command handling and the navigation bar.
 */
#include "pages/admin/AdminUpdatePage.h"

#include <string>

#include "base/InstallPaths.h"
#include "base/UpdateSettings.h"
#include "pages/admin/AdminFrame.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

struct UpdateLink {
  const char* text;
  // After the release's stem: the archive, the manifest with the archive's
  // SHA-256 digest and its signature (what the update command checks), the
  // notes.
  const char* extension;
};

// The links appear in the order of these rows.
const UpdateLink kUpdateLinks[] = {
    {"Latest Patch (Online)", ".tgz"},
    {"Patch Signature (Online)", ".sig"},
    {"Release Notes (Online)", ".txt"},
};

Markup HelpText() {
  Markup help("<br/><div class='helpinfo'><h3>Update Installation</h3>\n");
  bool first = true;
  for (const UpdateLink& link : kUpdateLinks) {
    if (!first) help += "<br/>";
    first = false;
    help += Markup("<a href=\"") + UpdateReleaseAddress(link.extension) +
            "\" target='blank' rel='noopener noreferrer'>" + link.text + "</a>\n";
  }
  return help + "<br/><br/>First download the latest patch then use this command to install.<br/><br/><i>" +
         (BaseDir(nullptr) + "cgi-bin/vantrel") + " update &lt;path-to-patchfile&gt; </i></div>";
}

}  // namespace

void AdminUpdatePage(Request& request) {
  Pages page(request, "", nullptr);
  AdminCommand(request, page, "AdminUpdatePage: cmd is: ", "Software Updates");
  page.Output(HelpText());
  AdminNavbar(request, page);
}
