#include "app/DeployCommands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/MiscTools.h"
#include "app/Prompter.h"
#include "base/cpBuffer.h"
#include "base/cpNumberArray.h"
#include "base/cpReadPassphrase.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "deploy/SyncLaunch.h"
#include "devices/DeviceCap.h"
#include "devices/DeviceRunner.h"
#include "devices/InterfaceCommands.h"
#include "records/AppList.h"
#include "records/DeployLog.h"
#include "records/Device.h"
#include "records/Interface.h"

namespace {

constexpr size_t kPasswordSize = 64;

std::string Joined(const cpStringArray& lines) {
  std::string text;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\n";
    text += lines.Get(i);
  }
  return text;
}

// The interface named by the argument and its device.
bool LoadInterfaceAndDevice(const std::string& argument, Interface& interface, Device& device) {
  if (!LoadRecordArgument(interface, argument, /*quiet=*/false)) return false;
  if (device.Load(interface.GetParent()).IsOk()) return true;
  fputs("Unable to load device\n", stderr);
  return false;
}

// The credentials of a device that has them asked for each deployment. They
// stay in memory and reach the worker as a value; they are never written out.
bool AskCredentials(Device& device, Prompter& prompter, PromptedCredentials& prompted) {
  if (!prompter.Ask("Device Login Name: ", prompted.login)) return false;
  char password[kPasswordSize];
  if (readpassphrase("Password:", password, sizeof password, RPP_ECHO_OFF) == nullptr) {
    fputs("Need password!\n", stderr);
    exit(4);
  }
  prompted.password = password;
  explicit_bzero(password, sizeof password);
  DeviceCap cap;
  DeviceRunner(device).GetCap(cap);
  if (!cap.SupportsEnablePass()) return true;
  return prompter.Ask("Enable Password: ", prompted.enable);
}

// Rows of a log table, one line each.
void PrintLogRows(const cpStringTable& rows) {
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    printf("\"%s\", %s, %s, \"%s\", %s, %s, %s, \"%s\"\n", rows.Get(kLogColumnTargetName, row),
           rows.Get(kLogColumnDeviceName, row), rows.Get(kLogColumnUser, row), rows.Get(kLogColumnNote, row),
           rows.Get(kLogColumnStart, row), rows.Get(kLogColumnFinish, row), rows.Get(kLogColumnResultName, row),
           rows.Get(kLogColumnMessage, row));
  }
}

bool InterfaceArgument(const std::string& argument, int& id) {
  if (InterfaceIdArgument(argument, id)) return true;
  fprintf(stderr, "No such interface %s\n", argument.c_str());
  return false;
}

}  // namespace

bool PreviewCommand(const std::string& argument) {
  Interface interface;
  Device device;
  if (!LoadInterfaceAndDevice(argument, interface, device)) return false;
  AppList list;
  cpStringArray commands;
  DeviceRunner runner(device);
  Result built = BuildCommandsForList(runner, interface, list, commands);
  if (!built.IsOk()) {
    fprintf(stderr, "Unable to convert ACL for interface %d\n%s\n", interface.ID(), built.Message().c_str());
    return false;
  }
  printf("%s\n", Joined(commands).c_str());
  return true;
}

bool SyncCommand(const std::string& argument) {
  Interface interface;
  Device device;
  if (!LoadInterfaceAndDevice(argument, interface, device)) return false;
  // The worker would pass these over: "started" would be a false report. A
  // row left by a worker that is gone has been closed by the status test.
  if (interface.IsInProgress()) {
    fprintf(stderr, "Interface %d is still being synchronized by a deployment that is running\n", interface.ID());
    return false;
  }
  if (interface.IsAwaitingApproval()) {
    fprintf(stderr, "Interface %d has list changes awaiting approval; nothing synchronized\n", interface.ID());
    return false;
  }
  // Read byte by byte: the password is read from the same descriptor when
  // there is no terminal, so no answer may wait in a stdio buffer.
  setvbuf(stdin, nullptr, _IONBF, 0);
  Prompter prompter(stdin, "nothing synchronized");
  PromptedCredentials prompted;
  if (device.AuthType() == kAuthPrompt && !AskCredentials(device, prompter, prompted)) return false;
  std::string comment;
  if (!prompter.Ask("Sync Comment: ", comment)) return false;
  cpNumberArray ids;
  ids.Push(interface.ID());
  const Result started = SyncSelected(ids, comment, /*force=*/true, &prompted);
  explicit_bzero(&prompted.password[0], prompted.password.size());
  explicit_bzero(&prompted.enable[0], prompted.enable.size());
  if (!started.IsOk()) {
    fprintf(stderr, "Error starting synchronization of interface: %d\n%s\n", interface.ID(), started.Message().c_str());
    return false;
  }
  printf("Synchronization started for interface %d\n", interface.ID());
  return true;
}

bool SyncAllCommand(const std::string& argument) {
  Device device;
  if (!argument.empty() && !LoadRecordArgument(device, argument, /*quiet=*/false)) return false;
  Prompter prompter(stdin, "nothing synchronized");
  std::string comment;
  if (!prompter.Ask("Sync Comment: ", comment)) return false;
  if (argument.empty()) {
    const Result started = SyncAll(comment);
    if (started.IsOk()) return true;
    fprintf(stderr, "Error starting synchronization\n%s\n", started.Message().c_str());
    return false;
  }
  cpStringTable rows;
  if (!Recorded(Interface::LoadTable(rows, device.ID()))) {
    fputs("Unable to load interface table\n", stderr);
    return false;
  }
  cpNumberArray ids;
  for (uint32_t row = 0; row < rows.Height(); ++row) ids.Push(rows.toi(0, row));
  const Result started = SyncSelected(ids, comment, /*force=*/false);
  if (!started.IsOk()) {
    fprintf(stderr, "Error starting synchronization\n%s\n", started.Message().c_str());
    return false;
  }
  puts("Synchronization started!");
  return true;
}

bool SyncStatusCommand(const std::string& argument) {
  Device device;
  if (!argument.empty() && !LoadRecordArgument(device, argument, /*quiet=*/false)) return false;
  cpStringTable rows;
  if (!Recorded(Interface::LoadTable(rows, argument.empty() ? -1 : device.ID()))) {
    fputs("Unable to load interface table\n", stderr);
    return false;
  }
  bool anyLoaded = false;
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    Interface interface;
    int id = rows.toi(0, row);
    if (!interface.Load(id).IsOk()) {
      fprintf(stderr, "Unable to load interface %d\n", id);
      continue;
    }
    anyLoaded = true;
    printf("Interface %d: %s%s\n", id, interface.GetName().c_str(),
           interface.IsSynchronized() ? " in sync" : " NOT in sync");
  }
  return anyLoaded;
}

bool GetConfigCommand(const std::string& argument) {
  Device device;
  if (!LoadRecordArgument(device, argument, /*quiet=*/false)) return false;
  cpStringArray config;
  const Result read = DeviceRunner(device).GetConfig(config, "");
  if (!read.IsOk()) {
    fprintf(stderr, "Failed to load device configuration\n%s\n", read.Message().c_str());
    return false;
  }
  printf("%s\n", Joined(config).c_str());
  return true;
}

bool LogCommand(const std::string& argument) {
  int id = 0;
  if (!argument.empty() && !InterfaceArgument(argument, id)) return false;
  cpStringTable rows;
  if (!Recorded(DeployLog::LoadTable(rows, "", id, 0, 0))) {
    fputs("Unable to load log table\n", stderr);
    return false;
  }
  PrintLogRows(rows);
  return true;
}

bool DebugCommand(const std::string& argument, int n) {
  int id = 0;
  if (!InterfaceArgument(argument, id)) return false;
  cpBuffer transcript;
  Result dumped = n < 0 ? Result::NotFound("") : DeployLog::LoadDump(transcript, id, static_cast<unsigned>(n));
  if (!dumped.IsOk()) {
    // A missing transcript has no reason beyond the line itself.
    if (dumped.GetCode() != Result::Code::kNotFound) (void)Recorded(dumped);
    fputs("Could not load the requested debug information\n", stderr);
    return false;
  }
  fputs(transcript.c_str(), stdout);
  return true;
}
