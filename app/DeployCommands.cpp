#include "app/DeployCommands.h"

#include <cerrno>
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
#include "deploy/DeployRefusal.h"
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
Result LoadInterfaceAndDevice(const std::string& argument, Interface& interface, Device& device) {
  Result loaded = LoadRecordArgument(interface, argument, /*quiet=*/false);
  if (!loaded.IsOk()) return loaded;
  loaded = device.Load(interface.GetParent());
  if (!loaded.IsOk()) fputs("Unable to load device\n", stderr);
  return loaded;
}

// The password from the terminal, echo off. Without a terminal it is the next
// line of standard input, read as the other answers are: the password reader
// would stop at the CR of a CR LF end and leave the LF to be taken for the
// next answer (the enable password, then the comment). The end of the input
// gives an empty password; a read error ends the process with status 4.
void AskPassword(Prompter& prompter, std::string& password) {
  char typed[kPasswordSize];
  if (readpassphrase("Password:", typed, sizeof typed, RPP_REQUIRE_TTY) != nullptr) {
    password = typed;
    explicit_bzero(typed, sizeof typed);
    return;
  }
  if (errno == ENOTTY) {
    fputs("Password:", stderr);
    if (prompter.ReadLine(password) || !prompter.ReadFailed()) {
      if (password.size() >= kPasswordSize) password.resize(kPasswordSize - 1);
      return;
    }
  }
  fputs("Need password!\n", stderr);
  exit(4);
}

// The credentials of a device that has them asked for each deployment. They
// stay in memory and reach the worker as a value; they are never written out.
bool AskCredentials(Device& device, Prompter& prompter, PromptedCredentials& prompted) {
  if (!prompter.Ask("Device Login Name: ", prompted.login)) return false;
  AskPassword(prompter, prompted.password);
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

Result InterfaceArgument(const std::string& argument, int& id) {
  Result found = InterfaceIdArgument(argument, id);
  if (!found.IsOk()) fprintf(stderr, "No such interface %s\n", argument.c_str());
  return found;
}

}  // namespace

Result PreviewCommand(const std::string& argument) {
  Interface interface;
  Device device;
  Result loaded = LoadInterfaceAndDevice(argument, interface, device);
  if (!loaded.IsOk()) return loaded;
  AppList list;
  cpStringArray commands;
  DeviceRunner runner(device);
  Result built = BuildCommandsForList(runner, interface, list, commands);
  if (!built.IsOk()) {
    fprintf(stderr, "Unable to convert ACL for interface %d\n%s\n", interface.ID(), built.Message().c_str());
    return Reported();
  }
  // The commands alone on standard output, as the device receives them.
  fputs(runner.LeftOut().c_str(), stderr);
  printf("%s\n", Joined(commands).c_str());
  return Result::Ok();
}

Result SyncCommand(const std::string& argument) {
  Interface interface;
  Device device;
  Result loaded = LoadInterfaceAndDevice(argument, interface, device);
  if (!loaded.IsOk()) return loaded;
  // The worker would pass these over: "started" would be a false report. A
  // row left by a worker that is gone has been closed by the status test.
  const Result refused = DeployRefusal(interface);
  if (!refused.IsOk()) {
    fprintf(stderr, "%s\n", refused.Message().c_str());
    return Reported();
  }
  // Read byte by byte: the password is read from the same descriptor when
  // there is no terminal, so no answer may wait in a stdio buffer.
  setvbuf(stdin, nullptr, _IONBF, 0);
  Prompter prompter(stdin, "nothing synchronized");
  PromptedCredentials prompted;
  if (device.AuthType() == kAuthPrompt && !AskCredentials(device, prompter, prompted)) return Reported();
  std::string comment;
  if (!prompter.Ask("Sync Comment: ", comment)) return Reported();
  cpNumberArray ids;
  ids.Push(interface.ID());
  const Result started = SyncSelected(ids, comment, /*force=*/true, &prompted);
  explicit_bzero(&prompted.password[0], prompted.password.size());
  explicit_bzero(&prompted.enable[0], prompted.enable.size());
  if (!started.IsOk()) {
    fprintf(stderr, "Error starting synchronization of interface: %d\n%s\n", interface.ID(), started.Message().c_str());
    return Reported();
  }
  printf("Synchronization started for interface %d\n", interface.ID());
  return Result::Ok();
}

Result SyncAllCommand(const std::string& argument) {
  Device device;
  Result loaded = argument.empty() ? Result::Ok() : LoadRecordArgument(device, argument, /*quiet=*/false);
  if (!loaded.IsOk()) return loaded;
  Prompter prompter(stdin, "nothing synchronized");
  std::string comment;
  if (!prompter.Ask("Sync Comment: ", comment)) return Reported();
  if (argument.empty()) {
    const Result started = SyncAll(comment);
    if (started.IsOk()) return started;
    fprintf(stderr, "Error starting synchronization\n%s\n", started.Message().c_str());
    return Reported();
  }
  cpStringTable rows;
  loaded = Interface::LoadTable(rows, device.ID());
  if (!loaded.IsOk()) {
    fputs("Unable to load interface table\n", stderr);
    return loaded;
  }
  cpNumberArray ids;
  for (uint32_t row = 0; row < rows.Height(); ++row) ids.Push(rows.toi(0, row));
  const Result started = SyncSelected(ids, comment, /*force=*/false);
  if (!started.IsOk()) {
    fprintf(stderr, "Error starting synchronization\n%s\n", started.Message().c_str());
    return Reported();
  }
  puts("Synchronization started!");
  return Result::Ok();
}

Result SyncStatusCommand(const std::string& argument) {
  Device device;
  Result loaded = argument.empty() ? Result::Ok() : LoadRecordArgument(device, argument, /*quiet=*/false);
  if (!loaded.IsOk()) return loaded;
  cpStringTable rows;
  loaded = Interface::LoadTable(rows, argument.empty() ? -1 : device.ID());
  if (!loaded.IsOk()) {
    fputs("Unable to load interface table\n", stderr);
    return loaded;
  }
  // Nothing to show is a failure, and says so.
  if (rows.Height() == 0) {
    if (argument.empty()) {
      fputs("There are no interfaces\n", stderr);
    } else {
      fprintf(stderr, "Device %d \"%s\" has no interfaces\n", device.ID(), device.Name().c_str());
    }
    return Reported();
  }
  bool anyLoaded = false;
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    Interface interface;
    int id = rows.toi(0, row);
    // The other interfaces are still shown: the reason goes with its line.
    loaded = interface.Load(id);
    if (!loaded.IsOk()) {
      fprintf(stderr, "Unable to load interface %d\n%s\n", id, loaded.Message().c_str());
      continue;
    }
    anyLoaded = true;
    printf("Interface %d: %s%s\n", id, interface.GetName().c_str(),
           interface.IsSynchronized() ? " in sync" : " NOT in sync");
  }
  return anyLoaded ? Result::Ok() : Reported();
}

Result GetConfigCommand(const std::string& argument) {
  Device device;
  Result loaded = LoadRecordArgument(device, argument, /*quiet=*/false);
  if (!loaded.IsOk()) return loaded;
  cpStringArray config;
  const Result read = DeviceRunner(device).GetConfig(config, "");
  if (!read.IsOk()) {
    fprintf(stderr, "Failed to load device configuration\n%s\n", read.Message().c_str());
    return Reported();
  }
  printf("%s\n", Joined(config).c_str());
  return Result::Ok();
}

Result LogCommand(const std::string& argument) {
  int id = 0;
  Result loaded = argument.empty() ? Result::Ok() : InterfaceArgument(argument, id);
  if (!loaded.IsOk()) return loaded;
  cpStringTable rows;
  loaded = DeployLog::LoadTable(rows, "", id, 0, 0);
  if (!loaded.IsOk()) {
    fputs("Unable to load log table\n", stderr);
    return loaded;
  }
  PrintLogRows(rows);
  return Result::Ok();
}

Result DebugCommand(const std::string& argument, int n) {
  int id = 0;
  Result found = InterfaceArgument(argument, id);
  if (!found.IsOk()) return found;
  cpBuffer transcript;
  Result dumped = n < 0 ? Result::NotFound("") : DeployLog::LoadDump(transcript, id, static_cast<unsigned>(n));
  if (!dumped.IsOk()) {
    fputs("Could not load the requested debug information\n", stderr);
    // A missing transcript has no reason beyond the line itself.
    return dumped.GetCode() == Result::Code::kNotFound ? Reported() : dumped;
  }
  fputs(transcript.c_str(), stdout);
  return Result::Ok();
}
