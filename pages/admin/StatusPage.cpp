#include "pages/admin/StatusPage.h"

#include <cstdio>

#include "base/cpStringArray.h"
#include "records/StatusNotices.h"
#include "web/CgiPage.h"

void StatusPage(Request& /*request*/) {
  CgiPage::PrintHttpHeader("text/html", nullptr);
  cpStringArray io;
  io.PushCopy("dump");
  if (!SendStatusCommand(io).IsOk()) return;
  // The lines name logins and lists by their comments, which any editor
  // writes: each line is text, only the breaks between them are markup.
  for (uint32_t line = 0; line < io.size(); ++line) {
    if (line > 0) fputs("</br>\n", stdout);
    CgiPage::OutputText(io.Get(line));
  }
}
