#include "pages/admin/StatusPage.h"

#include <cstdio>

#include "base/cpStringArray.h"
#include "records/StatusNotices.h"
#include "web/CgiPage.h"

void StatusPage() {
  CgiPage::PrintHttpHeader("text/html", nullptr);
  cpStringArray io;
  io.PushCopy("dump");
  if (!SendStatusCommand(io)) return;
  const char* text = io.Merge("</br>\n");
  if (text != nullptr) fputs(text, stdout);
}
