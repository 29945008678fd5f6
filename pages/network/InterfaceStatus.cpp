/*
 * Turns a deployment status into the markup of an interface's two cells and runs the loop that
 * refreshes those cells. The ids taken in by SetInterfaceTable are what Main walks, so they have
 * to be set before the run starts; each pass loads the interfaces and their devices again and
 * hands the status to ShowInterfaceStatus. The answer to a deployment command writes its cells
 * through the same function, so both show the same pictures.
 */
#include "pages/network/InterfaceStatus.h"

#include <unistd.h>

#include "base/InstallPaths.h"
#include "base/RunTime.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/LoginState.h"
#include "web/CgiEnv.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// Pauses of the passes after the first, which fills the page at once.
constexpr useconds_t kPauseBetweenInterfaces = 200000;
constexpr useconds_t kPauseBetweenPasses = 5000000;

Markup ApprovalLink(int id) {
  return Pages::Link(Pages::cgi("edittarget", "target", id, "showApproveLists", "1"),
                     Markup("<img src='/images/approve_small.png' alt='Needs_Approval' title='Needs Approval' />"),
                     "Lists Need Approval");
}

// The picture the page's script turns into the interface's deployment.
Markup SyncPicture(int id) {
  return Markup("<a href='#' class='quicksync' id='quicksync") + std::to_string(id) +
         "' title='Synchronize'><img src='/images/sync.png' alt='Sync' /></a>";
}

}  // namespace

void ShowInterfaceStatus(BackgroundPage& page, int id, int status, bool promptsForCredentials) {
  const std::string number = std::to_string(id);
  Markup message = Markup() + Interface::StatusString(status);
  Markup cell;
  switch (status) {
    case kStatusSuccess:
      cell = Markup("<img src='/images/check.png' alt='Synchronized' />");
      break;
    case kStatusInProgress:
      cell = Markup("<img src='/images/proganim.gif' alt='Progress' />");
      break;
    case kStatusOutOfSync:
    case kStatusFailed:
    case kStatusNeverSynchronized:
      cell = promptsForCredentials ? Markup("--") : SyncPicture(id);
      if (status == kStatusFailed) message = Markup("<div class='errortext'>") + message + "</div>";
      break;
    case kStatusNeedsApproval:
      cell = ApprovalLink(id);
      break;
    default:
      // A status not listed above clears the message but leaves cell empty, so the test below
      // keeps whatever picture the page already shows.
      message = Markup();
      break;
  }
  if (!cell.empty()) page.ReplaceData(cell, "tgt" + number, true, true);
  page.ReplaceData(message, "msg" + number, true, true);
}

StatusProcess::StatusProcess(CgiEnv& env)
    : BackgroundPage(env, TempDir() + env.GetGetItem("page", ""), 1.5, 0.0) {
  SetSessionInfo(GetCurrentLoginName(), GetCurrentSession());
}

StatusProcess::~StatusProcess() {}

void StatusProcess::SetInterfaceTable(const cpStringTable& rows) {
  for (uint32_t row = 0; row < rows.Height(); ++row) mInterfaceIds.Push(rows.toi(0, row));
}

int StatusProcess::Main() {
  // The run's own connection; a load that fails is tried again next pass.
  (void)DatabaseConnect();
  for (bool first = true;; first = false) {
    // The exit tests sit in the inner loop, which never runs without ids; this return keeps such a
    // run from sleeping forever.
    if (mInterfaceIds.empty()) return 0;
    for (uint32_t at = 0; at < mInterfaceIds.size(); ++at) {
      const int id = mInterfaceIds.Get(at);
      Interface iface;
      Device device;
      // A failed load skips the write, so both cells keep their last content until a later pass
      // succeeds.
      if (iface.Load(id).IsOk() && device.Load(iface.GetParent()).IsOk()) {
        ShowInterfaceStatus(*this, id, iface.Status(), device.AuthType() == kAuthPrompt);
      }
      // Tested after each interface rather than once a pass, because passes can be long: 50
      // interfaces take at least 50 x 0.2 = 10 seconds after the first pass, before the 5 second
      // pause.
      if (ClientIdleTime() > kIdleLimit || RunFilesRemoved()) return 0;
      if (!first) usleep(kPauseBetweenInterfaces);
    }
    usleep(kPauseBetweenPasses);
  }
}
