/*
 * Runs a deployment against a local text file: the list is unrolled and printed into commands,
 * SendACL writes them to the path DummyPath gives, and GetConfig reads that path back. Both need
 * the same device ID and virtual device to meet at one file.
 */
#include "devices/DummyLink.h"

#include "acl/ACLUnroll.h"
#include "base/InstallPaths.h"
#include "base/cpFile.h"
#include "base/cpLog.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Interface.h"

namespace {

const char kNoConfig[] = "No configuration available at this time";
const char kWriteFailed[] = "Error writing dummy configuration";

}  // namespace

std::string DummyPath(int deviceId, const std::string& virtualDevice) {
  std::string path = TempDir() + "dummyConfig" + std::to_string(deviceId);
  // Device 7 with "ctx/admin" gives "dummyConfig7_admin": dropping the directory part keeps the
  // file directly under TempDir().
  if (!virtualDevice.empty()) path += std::string("_") + cpGetFileNameFromFullPath(virtualDevice.c_str());
  return path;
}

Result DummyLink::BuildCommands(Interface&, AppList& list, cpStringArray& commands) {
  UnrollSublists(list, false);
  UnrollNetworks(list, false, false);
  UnrollServices(list, false, false, false);
  UnrollExcepts(list);
  return Converted(list.PrintList(commands), "");
}

Result DummyLink::GetConfig(cpStringArray& config, const std::string& virtualDevice) {
  cpStringArray lines;
  std::string text;
  // A file that can't be read is no failure: the caller gets the placeholder line and a successful
  // result.
  if (cpReadTextFile(text, DummyPath(mDevice.ID(), virtualDevice)) && lines.AddSplit(text, "\n"))
    config.PushCopy(lines);
  else
    config.push_back(kNoConfig);
  return Outcome(true);
}


// The deployment's message names the file, the one place a dummy
// deployment can be looked at; each row of a batch names its own.
Result DummyLink::SendACL(Interface& iface, AppList&, cpStringArray& commands, cpStringArray&) {
  cpDebug("DummyLink::SendACL");
  const std::string path = DummyPath(mDevice.ID(), iface.VirtualDevice());
  if (!commands.WriteFileLines(path, /*viaTemp=*/true)) return Outcome(Fail(std::string(kWriteFailed) + " to " + path));
  // Reached only after a successful write, so a failed one leaves the earlier run lines as they
  // were.
  RunLines().clear();
  RunLines().push_back("Configuration written to " + path);
  return Outcome(true);
}
