#include "pages/common/ManualPage.h"

#include "base/InstallPaths.h"
#include "base/cpFile.h"
#include "web/Pages.h"

std::string ManualPath() { return BaseDir(nullptr) + "templates/manual.html"; }

void ManualPage() {
  Pages page("", nullptr);
  page.CurrentBar("User Manual", false, false);
  // The text is the installation's own file, written with the program.
  std::string text;
  if (!cpReadTextFile(text, ManualPath())) {
    page.Err("The user manual is not installed");
    return;
  }
  page.Output(Markup(text));
}
