/*
 * Places one installed HTML file in the page frame as markup, or an error message instead when it
 * cannot be read.
 */
#include "pages/common/ManualPage.h"

#include "base/InstallPaths.h"
#include "web/Pages.h"
#include "web/Request.h"

std::string ManualPath() { return BaseDir(nullptr) + "templates/manual.html"; }

void ManualPage(Request& request) {
  Pages page(request, "", nullptr);
  page.CurrentBar("User Manual", false, false);
  Markup manual;
  if (!Pages::InstalledHtml(ManualPath(), manual)) {
    page.Err("The user manual is not installed");
    return;
  }
  page.Output(manual);
}
