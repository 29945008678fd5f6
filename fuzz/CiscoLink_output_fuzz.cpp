// Cisco-family answers are outside input: the links judge any text for
// errors and for the questions they answer (copy, save, unsaved changes),
// read applied filters and the configuration, without crashing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/cpStringArray.h"
#include "devices/CiscoLink.h"
#include "devices/DeviceRunner.h"
#include "records/Device.h"

// The first byte picks the family (IOS, Catalyst 6500, Aruba, Force10, SFTOS,
// Force10 E-series) and the command the text answers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int kTypes[] = {0, 2, 6, 8, 9, 10};
  static const char* const kCommands[] = {"enable",
                                          "copy running-config startup-config",
                                          "write memory",
                                          "show running-config",
                                          "show ip interface",
                                          "copy tftp://10.0.0.1/staged running-config",
                                          "configure terminal",
                                          "no ip access-list extended old"};
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  Device device;
  DeviceRunner runner(device);
  device.SetType(kTypes[data[0] % 6]);
  auto* link = dynamic_cast<CiscoLink*>(runner.GetLink());
  if (link == nullptr) __builtin_trap();
  const char* command = kCommands[(data[0] / 6) % 8];
  cpStringArray queue;
  queue.push_back(command);
  queue.push_back("end");
  unsigned long next = 1;
  bool done = false;
  (void)link->CheckOutputForErrors(text.c_str(), queue, next);
  link->HandleOutput(command, text.c_str());
  link->Cleanup(queue, next, done);
  if (next > queue.size()) __builtin_trap();
  return 0;
}
