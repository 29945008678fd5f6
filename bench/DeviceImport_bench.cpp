// The configuration step of importdevices once a device's configuration is
// read: a generated IOS configuration of about 5,000 lines whose 50 bound
// lists use object groups, made into interfaces, lists and objects on the
// private test cluster (tools/pg-test-cluster.sh, its environment sourced).
// Arg 0 copies the lists into the interfaces (object groups unrolled), arg 1
// stores them as named lists with their objects and includes them.
#include <benchmark/benchmark.h>

#include <string>

#include "base/cpStringArray.h"
#include "bench/BenchDatabase.h"
#include "import/DeviceImport.h"
#include "records/Device.h"

namespace {

const int kLists = 50;
const int kRulesPerList = 90;

// Each list has its own network and service group; list i is bound inbound
// on interface i.
cpStringArray IosConfig() {
  cpStringArray lines;
  lines.push_back("version 15.2");
  lines.push_back("hostname bench");
  for (int l = 0; l < kLists; ++l) {
    std::string n = std::to_string(l);
    lines.push_back("object-group network hosts" + n);
    for (int h = 1; h <= 4; ++h) lines.push_back(" network-object host 10." + n + ".0." + std::to_string(h));
    lines.push_back("object-group service ports" + n + " tcp");
    lines.push_back(" port-object eq 443");
    lines.push_back(" port-object range 8000 8080");
    lines.push_back("interface GigabitEthernet0/" + n);
    lines.push_back(" ip access-group L" + n + " in");
    lines.push_back("ip access-list extended L" + n);
    lines.push_back(" permit tcp any object-group hosts" + n + " object-group ports" + n);
    for (int r = 0; r < kRulesPerList; ++r)
      lines.push_back(" permit tcp 172." + std::to_string(16 + r / 256 % 16) + "." + std::to_string(r % 256) +
                      ".0 0.0.0.255 host 192.168." + n + ".1 eq " + std::to_string(1024 + r));
    lines.push_back(" deny ip any any");
  }
  lines.push_back("end");
  return lines;
}

void BM_DeviceConfigImport(benchmark::State& state) {
  static std::string database;
  static const std::string problem = bench_db::PrepareDatabase("vantrel-import-bench", database);
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  static const cpStringArray config = IosConfig();
  bool named = state.range(0) != 0;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Device device;
    device.SetName("bench" + std::to_string(named) + "-" + std::to_string(++run));
    device.SetType(0);
    device.SetAddress("192.0.2.1");
    if (!device.Save().IsOk()) {
      state.SkipWithError("device not saved");
      return;
    }
    // Every run stores its named lists anew, as a new importer would.
    DeviceImport import;
    import.SetOptions(true, false, false, false, named, false);
    state.ResumeTiming();
    import.ImportConfig(device, config);
    if (!import.Errors().empty()) {
      state.SkipWithError(import.Errors().Get(0));
      return;
    }
  }
  state.counters["lines"] = config.size();
  static struct Dropper {
    ~Dropper() { bench_db::Admin("postgres", "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)"); }
  } dropper;
}
BENCHMARK(BM_DeviceConfigImport)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
