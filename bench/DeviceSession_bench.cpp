// A session over a long configuration list: 10,000 lines sent twenty in
// flight to a scripted device that echoes each line and answers with its
// configuration prompt, transcript written as in a real deployment.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/InstallPaths.h"
#include "devices/DeviceRunner.h"
#include "devices/DeviceSession.h"
#include "records/Device.h"

namespace {

const std::string& BenchBase() {
  static const std::string base = [] {
    char pattern[] = "/tmp/vantrel-session-bench.XXXXXX";
    std::string dir = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    mkdir((dir + "/cgi-bin").c_str(), 0700);
    mkdir((dir + "/tmp").c_str(), 0700);
    BaseDir((dir + "/cgi-bin/vantrel").c_str());
    return dir;
  }();
  return base;
}

// The device's answer to what the session wrote: each line echoed, then the prompt.
std::string Answer(const char* input, unsigned long length) {
  std::string answer;
  std::string written(input, length);
  for (size_t start = 0, end; (end = written.find('\n', start)) != std::string::npos; start = end + 1)
    answer += written.substr(start, end - start) + "\r\nfw1(config)#";
  return answer;
}

void BM_SessionPipelinedList(benchmark::State& state) {
  BenchBase();
  const int lines = static_cast<int>(state.range(0));
  cpStringArray queue;
  queue.push_back(kPipelineFlag);
  queue.push_back("20");
  for (int i = 0; i < lines; ++i) queue.push_back("access-list 101 permit tcp any host 10.0.0." + std::to_string(i % 250));
  queue.push_back(kPipelineFlag);
  queue.push_back("1");
  queue.push_back("end");
  Device device;
  device.SetType(7);
  device.SetID(9000);
  DeviceRunner runner(device);
  std::vector<char> input(65536);
  for (auto _ : state) {
    DeviceSession session(&runner);
    session.QueueCommands(queue);
    std::string received = "fw1(config)#";
    int result = 0;
    while (result != 2) {
      unsigned long written = 0;
      result = session.HandleCallback(&runner, &received[0], received.size(), input.size(), input.data(), &written);
      received = Answer(input.data(), written);
      if (received.empty() && result != 2) received = "\r\nfw1(config)#";
    }
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_SessionPipelinedList)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
