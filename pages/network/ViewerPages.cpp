#include "pages/network/ViewerPages.h"

#include <cstdio>
#include <string>

#include "base/InstallPaths.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "db/DBSession.h"
#include "devices/DeviceRunner.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/LoginState.h"
#include "web/BackgroundPage.h"
#include "web/CgiEnv.h"
#include "web/CgiPage.h"
#include "web/CgiPost.h"
#include "web/FormActions.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

const char kResultId[] = "bgconf";

// What tells the two viewers apart.
struct Viewer {
  const char* page;
  bool wantConfig;
  const char* logLine;
  const char* downloadLogLine;
  const char* heading;
  const char* progress;
};

const Viewer kConfigViewer = {"config", true, "config page", "download config", "Device Configuration for ",
                              "Loading configuration..."};
const Viewer kCountersViewer = {"counters", false, "counters page", "download counters",
                                "Device ACL Counters for: ", "Loading ACL counters..."};

// One read of a device, run in the background. The typed credentials live
// only in this object, in the page's process and the run's, which inherits
// them by fork: never in a file, the database, a log or a command line.
class ConfigProcess : public BackgroundPage {
 public:
  ConfigProcess(CgiEnv& env, int device, const PromptedCredentials& typed, const std::string& virtualDevice,
                const Viewer& viewer)
      : BackgroundPage(env, TempDir() + viewer.page, 3.0, 0),
        mDevice(device),
        mTyped(typed),
        mVirtualDevice(virtualDevice),
        mWantConfig(viewer.wantConfig) {
    SetSessionInfo(GetCurrentLoginName(), GetCurrentSession());
    SetSaveMode();
  }

  int Main() override;

 private:
  bool Read(cpStringArray& lines);

  int mDevice;
  PromptedCredentials mTyped;
  std::string mVirtualDevice;
  bool mWantConfig;
};

bool ConfigProcess::Read(cpStringArray& lines) {
  Device device;
  if (mDevice < 1) {
    lines.PushCopy("Invalid device ID");
    return false;
  }
  if (!device.Load(mDevice).IsOk()) {
    lines.PushCopy("Unable to load device");
    return false;
  }
  // Used only by a device whose credentials are prompted for; the others
  // log in with what is stored.
  DeviceRunner runner(device);
  runner.SetPromptedCredentials(mTyped);
  const Result read =
      mWantConfig ? runner.GetConfig(lines, mVirtualDevice) : runner.GetCounters(lines, mVirtualDevice);
  if (!read.IsOk()) {
    lines.PushCopy("Failed to load data from device");
    lines.PushCopy(read.Message());
  }
  return read.IsOk();
}

int ConfigProcess::Main() {
  // The run's own connection; a missing one shows as a device that did not load.
  (void)DatabaseConnect();
  cpStringArray lines;
  const bool read = Read(lines);
  std::string text;
  lines.Join(text, "\n");
  if (text.empty()) text = " ";
  // The download gets the plain text, the page the text escaped.
  SaveText(text);
  ReplaceData(Markup("<div class='scrollbox'><pre tabindex='0'>") + text + "</pre></div>", kResultId, /*show=*/true,
              /*save=*/false);
  return read ? 0 : 1;
}

// The saved copy, once: it goes with its download.
void SendDownload(ConfigProcess& run, const Viewer& viewer) {
  cpDebug("%s", viewer.downloadLogLine);
  CgiPage::PrintHttpHeader("text/plain", "Content-Disposition: attachment; filename=config.txt\n");
  std::string text;
  if (!run.TakeSavedData(text)) {
    cpDebug("Error loading configuration data");
    return;
  }
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
}

// The first request: the frame, and the read started for a device that loads.
void ShowPage(const Request& request, ConfigProcess& run, const Viewer& viewer, int deviceId) {
  Pages page(request, "", nullptr);
  Device device;
  bool loaded = device.Load(deviceId).IsOk();
  if (!loaded) {
    cpDebug("Unable to load device");
    page.Err("Unable to load device");
  }
  // A read of a device that did not load could only fail.
  const bool started = loaded && run.StartOnPage(page);
  if (loaded) page.DeviceBar(device);
  page.CurrentBar(viewer.heading + (loaded ? device.Name() : std::string()), false, false);
  page.Output("<table width='99%'><tr><td>");
  if (started) {
    page.Output(BackgroundPage::LoaderDiv(kResultId, run.ProgressWithCancel(viewer.progress, Markup())));
  }
  page.Output("</td></tr></table>\n");
  if (!started) return;
  MarkupCells cells;
  cells.emplace_back(Pages::Link(Pages::cgi(viewer.page, "device", deviceId, "download", "yes", "token", run.Token()),
                                 "Download Text File"));
  page.NavbarHeading(cells);
}

void ViewerPage(Request& request, const Viewer& viewer) {
  const int deviceId = request.Env().GetGetItem("device", -1);
  const int target = request.Env().GetGetItem("target", -1);
  const bool download = std::string(request.Env().GetGetItem("download", "")) == "yes";
  PromptedCredentials typed;
  typed.login = request.Post().GetItem(std::string("promptDeviceLoginName"), std::string());
  typed.password = request.Post().GetItem(std::string("promptDevicePassword"), std::string());
  typed.enable = request.Post().GetItem(std::string("promptDeviceEnable"), std::string());
  std::string virtualDevice;
  Interface iface;
  if (target != -1 && iface.Load(target).IsOk()) virtualDevice = iface.VirtualDevice();
  cpDebug("%s", viewer.logLine);
  ConfigProcess run(request.Env(), deviceId, typed, virtualDevice, viewer);
  if (run.Foreground()) return ShowPage(request, run, viewer, deviceId);
  if (WeAreCanceling(request)) {
    run.Cancel();
    Pages page(request, "", nullptr);
    page.Redirect(Pages::cgi("editdevice", "device", deviceId));
    return;
  }
  if (download) return SendDownload(run, viewer);
  run.Dispatch();
}

}  // namespace

void ConfigPage(Request& request) { ViewerPage(request, kConfigViewer); }

void DeviceCountersPage(Request& request) { ViewerPage(request, kCountersViewer); }
