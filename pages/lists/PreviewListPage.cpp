/*
 * Builds the commands for one interface's list and answers with a page or a text download. The
 * interface is loaded first, then its device; a DeviceRunner converts the list, and the runner's
 * link lays out the whole session around it. A failure does not end the request: its message goes
 * into errors and failed is set, which skips the later steps and shapes whichever answer was asked
 * for.
 */
#include "pages/lists/PreviewListPage.h"

#include <cstdio>
#include <string>

#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "devices/DeviceLink.h"
#include "devices/DeviceRunner.h"
#include "devices/InterfaceCommands.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "web/CgiEnv.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// The lines with the separator only between neighbours.
std::string Joined(const cpStringArray& lines, const char* separator) {
  std::string text;
  lines.Join(text, separator);
  return text;
}

void SendDownload(bool failed, const cpStringArray& errors, const std::string& commands) {
  cpDebug("download preview");
  CgiPage::PrintHttpHeader("text/plain", "Content-Disposition: attachment; filename=preview.txt\n");
  // On failure the errors take the place of the commands, under a first line that marks them.
  std::string body = failed ? "ERROR:\n" + Joined(errors, "") + "\n" : commands;
  fwrite(body.data(), 1, body.size(), stdout);
  fflush(stdout);
}

void ShowPage(const Request& request, bool failed, const cpStringArray& errors, const std::string& commands,
              const AppList& list, int device, int target) {
  Pages page(request, "", nullptr);
  page.EditEntriesBar(list, device, target, -1);
  page.CurrentBar("Output Preview", false, false);
  page.Output("<table width='99%'><tr><td></td></tr><tr><td>");
  page.Err(errors);
  page.Output(Markup("<div class='scrollbox'><pre tabindex='0'>") + commands + "</pre></div></td></tr></table>");
  // A failed build offers no download link.
  if (failed) return;
  MarkupCells cells;
  cells.emplace_back(Pages::Link(Pages::SelfExcept(request.Env(), "download=yes"), "Download Text File"));
  page.NavbarHeading(cells);
}

}  // namespace

void PreviewListPage(Request& request) {
  const int targetId = request.Env().GetGetItem("target", -1);
  Interface target;
  Device device;
  AppList list;
  cpStringArray commands;
  cpStringArray errors;
  bool failed = false;
  bool targetLoaded = target.Load(targetId).IsOk();
  if (!targetLoaded) {
    errors.PushCopy("Unable to load ACL");
    failed = true;
  }
  // An interface that did not load has no device: both messages stand.
  bool deviceLoaded = targetLoaded && device.Load(target.GetParent()).IsOk();
  if (!deviceLoaded) {
    errors.PushCopy("Unable to load device");
    failed = true;
  }
  DeviceRunner runner(device);
  // After a failed load the conversion is skipped, and the Ok put in its place keeps a second
  // error from being added; failed stays set.
  Result built = failed ? Result::Ok() : BuildCommandsForList(runner, target, list, commands);
  if (!built.IsOk()) {
    failed = true;
    errors.AddSplit(built.Message(), "\n");
    errors.PushCopy("Unable to convert ACL");
    cpDebug("Unable to convert ACL");
  }
  // Permits the device cannot hold are named above what is sent without them.
  const std::string& leftOut = runner.LeftOut();
  // These lines join errors without setting failed, so the page shows them above the commands and
  // still offers the download. The last character of the text is cut before the split.
  if (!failed && !leftOut.empty()) errors.AddSplitLines(leftOut.substr(0, leftOut.size() - 1));
  // What the deployment sends, in order: the list and the commands around it.
  cpStringArray sent;
  // Without a link, the text below is the converted list alone rather than the whole session.
  DeviceLink* link = failed ? nullptr : runner.GetLink();
  if (link != nullptr) link->PreviewSession(target, commands, sent);
  std::string text = Joined(link != nullptr ? sent : commands, "\n");
  if (*request.Env().GetGetItem("download", "") != '\0') return SendDownload(failed, errors, text);
  // A record that did not load is passed on as -1.
  ShowPage(request, failed, errors, text, list, deviceLoaded ? device.ID() : -1, targetLoaded ? target.ID() : -1);
}
