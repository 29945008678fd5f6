// Device output is outside input: the session must take any bytes, in any
// chunking, without crashing, and never write more than the runner's space.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/InstallPaths.h"
#include "devices/DeviceRunner.h"
#include "devices/DeviceSession.h"
#include "records/Device.h"

namespace {

void UseTemporaryBase() {
  static bool done = false;
  if (done) return;
  done = true;
  char pattern[] = "/tmp/vantrel-session-fuzz.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  std::string dir = pattern;
  mkdir((dir + "/cgi-bin").c_str(), 0700);
  mkdir((dir + "/tmp").c_str(), 0700);
  BaseDir((dir + "/cgi-bin/vantrel").c_str());
}

}  // namespace

// The first byte picks the runner's input space; each later 0xff byte ends a chunk.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UseTemporaryBase();
  if (size == 0) return 0;
  unsigned long space = 1 + data[0] % 64;
  Device device;
  device.SetType(7);
  device.SetID(1);
  DeviceRunner runner(device);
  DeviceSession session(&runner);
  cpStringArray queue;
  for (const char* entry : {"terminal length 0", kPipelineFlag, "3", "a", "b", "c", kPipelineFlag, "x", "exit"})
    queue.push_back(entry);
  session.QueueCommands(queue);
  std::vector<char> input(space);
  size_t start = 1;
  while (start <= size) {
    size_t end = start;
    while (end < size && data[end] != 0xff) ++end;
    std::string chunk(reinterpret_cast<const char*>(data) + start, end - start);
    unsigned long written = 0;
    session.HandleCallback(&runner, &chunk[0], chunk.size(), space, input.data(), &written);
    if (written > space) __builtin_trap();
    start = end + 1;
  }
  cpStringArray output;
  session.GetOutput(output);
  return 0;
}
