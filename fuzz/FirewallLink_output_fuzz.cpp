// Firewall answers are outside input: the PIX and ASA links judge any text
// for errors and the enable question, read access-group and object-group
// answers, and trim a configuration, without crashing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/cpStringArray.h"
#include "devices/CiscoHelpers.h"
#include "devices/DeviceRunner.h"
#include "devices/FirewallLink.h"
#include "records/Device.h"
#include "records/Interface.h"

// The first byte picks the family and the command the text answers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kCommands[] = {"enable", "no access-list old", "show running-config"};
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  Device device;
  DeviceRunner runner(device);
  device.SetType(data[0] & 1 ? 5 : 3);
  device.SetUseObjectGroups(true);
  auto* link = dynamic_cast<FirewallLink*>(runner.GetLink());
  if (link == nullptr) __builtin_trap();
  const char* command = kCommands[(data[0] >> 1) % 3];
  cpStringArray queue, config;
  queue.push_back(command);
  queue.push_back("quit");
  unsigned long next = 1;
  bool done = false;
  (void)link->CheckOutputForErrors(text.c_str(), queue, next);
  link->HandleOutput(command, text.c_str());
  link->Cleanup(queue, next, done);
  // The ASA's object-group answer against a list that defines two groups.
  cpStringArray groups, removals;
  for (const char* line : {"object-group network web-hosts", " network-object host 10.1.1.1",
                           "object-group service web-ports tcp-udp", " port-object eq www"})
    groups.push_back(line);
  ObjectGroupsNoCommands(removals, text.c_str(), groups, /*asaSyntax=*/true, /*catalystSyntax=*/false);
  config.AddSplitLines(text);
  TrimFirewallConfig(config);
  return 0;
}
