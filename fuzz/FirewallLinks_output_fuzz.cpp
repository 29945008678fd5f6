// What Junos, Netscreen and Linux hosts print is outside input: every
// link's output check, the Netscreen configuration parse and the Junos
// interface parse must take any text. A check only ever adds entries at
// the next index; the parse lists each name once.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "base/cpStringArray.h"
#include "devices/DeviceLink.h"
#include "devices/DeviceRunner.h"
#include "devices/JuniperLink.h"
#include "devices/NetscreenLink.h"
#include "records/Device.h"

namespace {

void CheckOutput(int type, const std::string& text) {
  Device device;
  DeviceRunner runner(device);
  device.SetType(type);
  device.SetEnablePass("en");
  cpStringArray queue;
  for (const char* entry : {"sent", "next", "last"}) queue.push_back(entry);
  unsigned long next = 1;
  OutputReading reading = runner.GetLink()->CheckOutputForErrors(text.c_str(), queue, next);
  if (next != 1 || std::string(queue.Get(0)) != "sent" || std::string(queue.back()) != "last") __builtin_trap();
  if (!reading.proceed && type != 4 && queue.size() != 3) __builtin_trap();
}

void CheckUnique(const cpStringArray& names) {
  std::set<std::string> seen;
  for (uint32_t i = 0; i < names.size(); ++i)
    if (!seen.insert(names.Get(i)).second) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  for (int type : {1, 4, 11}) CheckOutput(type, text);
  cpStringArray lines, services, fromAddresses, toAddresses, policies;
  lines.AddSplitLines(text);
  NetscreenLink::ParseCurrentSettings(services, fromAddresses, toAddresses, policies, lines, "web", "trust", "untrust");
  for (const cpStringArray* names : {&services, &fromAddresses, &toAddresses, &policies}) CheckUnique(*names);
  // An interface specification is one line of a form field.
  std::string name, unit, family, spec = lines.empty() ? "" : lines.Get(0);
  if (ParseJuniperInterface(name, unit, family, spec, false).IsOk() &&
      (unit.rfind("unit ", 0) != 0 || family.rfind("family ", 0) != 0))
    __builtin_trap();
  return 0;
}
