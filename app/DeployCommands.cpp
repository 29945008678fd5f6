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
#include "deploy/SyncLaunch.h"
#include "devices/DeviceCap.h"
#include "records/AppList.h"
#include "records/DeployLog.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "web/CgiPost.h"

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
  if (device.Load(interface.GetParent())) return true;
  fputs("Unable to load device\n", stderr);
  return false;
}

// Hands a credential to the deployment as if a form had posted it: the
// workers' device sessions read it from the POST items. Credentials stay in
// memory; they are never written out.
void PostCredential(const char* name, const std::string& value) {
  gCgiPost.GetStringData().PushCopy(name);
  gCgiPost.GetStringData().PushCopy(value);
}

// The credentials of a device that has them asked for each deployment.
bool AskCredentials(Device& device, Prompter& prompter) {
  std::string login;
  if (!prompter.Ask("Device Login Name: ", login)) return false;
  PostCredential("promptDeviceLoginName", login);
  char password[kPasswordSize];
  if (readpassphrase("Password:", password, sizeof password, RPP_ECHO_OFF) == nullptr) {
    fputs("Need password!\n", stderr);
    exit(4);
  }
  PostCredential("promptDevicePassword", password);
  explicit_bzero(password, sizeof password);
  DeviceCap cap;
  device.GetCap(cap);
  if (!cap.SupportsEnablePass()) return true;
  std::string enable;
  if (!prompter.Ask("Enable Password: ", enable)) return false;
  PostCredential("promptDeviceEnable", enable);
  return true;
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
  cpStringArray errors;
  if (!interface.BuildCommandsForList(device, list, commands, errors)) {
    fprintf(stderr, "Unable to convert ACL for interface %d\n%s\n", interface.ID(), Joined(errors).c_str());
    return false;
  }
  printf("%s\n", Joined(commands).c_str());
  return true;
}

bool SyncCommand(const std::string& argument) {
  Interface interface;
  Device device;
  if (!LoadInterfaceAndDevice(argument, interface, device)) return false;
  // Read byte by byte: the password is read from the same descriptor when
  // there is no terminal, so no answer may wait in a stdio buffer.
  setvbuf(stdin, nullptr, _IONBF, 0);
  Prompter prompter(stdin, "nothing synchronized");
  // The items asked for here are the only POST items of this process.
  gCgiPost.ParseString("");
  if (device.AuthType() == kAuthPrompt && !AskCredentials(device, prompter)) return false;
  std::string comment;
  if (!prompter.Ask("Sync Comment: ", comment)) return false;
  cpNumberArray ids;
  ids.Push(interface.ID());
  if (!SyncSelected(ids, comment, /*force=*/true)) {
    fprintf(stderr, "Error starting synchronization of interface: %d\n", interface.ID());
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
  if (argument.empty()) return SyncAll(comment);
  cpStringTable rows;
  if (!Interface::LoadTable(rows, device.ID())) {
    fputs("Unable to load interface table\n", stderr);
    return false;
  }
  cpNumberArray ids;
  for (uint32_t row = 0; row < rows.Height(); ++row) ids.Push(rows.toi(0, row));
  if (!SyncSelected(ids, comment, /*force=*/false)) {
    fputs("Error starting synchronization\n", stderr);
    return false;
  }
  puts("Synchronization started!");
  return true;
}

bool SyncStatusCommand(const std::string& argument) {
  Device device;
  if (!argument.empty() && !LoadRecordArgument(device, argument, /*quiet=*/false)) return false;
  cpStringTable rows;
  if (!Interface::LoadTable(rows, argument.empty() ? -1 : device.ID())) {
    fputs("Unable to load interface table\n", stderr);
    return false;
  }
  bool anyLoaded = false;
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    Interface interface;
    int id = rows.toi(0, row);
    if (!interface.Load(id)) {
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
  if (!device.GetConfig(config, "")) {
    fprintf(stderr, "Failed to load device configuration\n%s\n", Joined(device.SendErrors()).c_str());
    return false;
  }
  printf("%s\n", Joined(config).c_str());
  return true;
}

bool LogCommand(const std::string& argument) {
  int id = 0;
  if (!argument.empty() && !InterfaceArgument(argument, id)) return false;
  cpStringTable rows;
  if (!DeployLog::LoadTable(rows, "", id, 0, 0)) {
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
  if (n < 0 || !DeployLog::LoadDump(transcript, id, static_cast<unsigned>(n))) {
    fputs("Could not load the requested debug information\n", stderr);
    return false;
  }
  fputs(transcript.c_str(), stdout);
  return true;
}
