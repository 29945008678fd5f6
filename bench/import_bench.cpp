#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "acl/ACLList.h"
#include "bench/ImportConfigs.h"
#include "base/cpBuffer.h"
#include "base/cpConfig.h"
#include "base/cpStringArray.h"
#include "acl/ACLListCSV.h"
#include "translate/ACLImport.h"
#include "translate/CiscoParser.h"
#include "translate/IptablesParser.h"
#include "translate/JunosConfigIndex.h"
#include "translate/JunosParser.h"

namespace {

using namespace bench;

typedef std::string (*ConfigMaker)(unsigned int lines);

// The benchmarks read texts above the default import limit on purpose.
void AllowLargeImports() { gConfig.SetConfigValue("MaxImportSize", "1g"); }

unsigned int CountLines(const std::string& text) {
  unsigned int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// The whole import as the device import runs it: one scan, then every list;
// entries, when asked, counts the entries of the lists that were read.
bool ImportAll(const cpBuffer& text, unsigned int* entries = nullptr) {
  ACLImport importer;
  if (!importer.Scan(text)) return false;
  for (uint32_t i = 0; i < importer.GetLists().size(); ++i) {
    ACLList list;
    std::string error;
    bool read = importer.ImportList(list, error, text, importer.GetLists()[i], true, false, nullptr);
    benchmark::DoNotOptimize(read);
    if (read && entries) *entries += list.CountList();
  }
  return true;
}

void ImportEveryList(benchmark::State& state, ConfigMaker make) {
  AllowLargeImports();
  const std::string config = make(static_cast<unsigned int>(state.range(0)));
  cpBuffer text(config.data(), static_cast<uint32_t>(config.size()));
  for (auto _ : state) {
    if (!ImportAll(text)) {
      state.SkipWithError("the configuration was not recognised");
      return;
    }
  }
  state.counters["lines"] = CountLines(config);
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(CountLines(config)) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(ImportEveryList, ios, IosConfig)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ImportEveryList, asa, AsaConfig)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
// A JUNOS configuration of that many filters of twenty terms, each term
// naming its filter's prefix list; one prefix list per filter.
std::string JunosPrefixListConfig(unsigned int filters) {
  std::string text = "policy-options {\n";
  for (unsigned int f = 0; f < filters; ++f) {
    text += " prefix-list P" + std::to_string(f) + " { 10." + std::to_string(f % 250) + ".0.0/16; 192.168." +
            std::to_string(f % 250) + ".0/24; }\n";
  }
  text += "}\nfirewall {\n family inet {\n";
  for (unsigned int f = 0; f < filters; ++f) {
    text += "  filter F" + std::to_string(f) + " {\n";
    for (unsigned int t = 0; t < 20; ++t) {
      text += "   term t" + std::to_string(t) + " { from { source-prefix-list P" + std::to_string(f) +
              "; protocol tcp; destination-port [ 80 443 " + std::to_string(1024 + t) + " ]; } then accept; }\n";
    }
    text += "  }\n";
  }
  return text + " }\n}\n";
}

// Beside the JUNOS import by list count, every filter converted the plain
// way: each conversion reads every prefix list of the configuration again
// and searches them by name.
void BM_JunosConvertEveryFilterPlain(benchmark::State& state) {
  const unsigned int filters = static_cast<unsigned int>(state.range(0));
  const JunosConfigIndex config(JunosPrefixListConfig(filters).c_str());
  for (auto _ : state) {
    for (unsigned int f = 0; f < filters; ++f) {
      ConvertJuniper converter;
      benchmark::DoNotOptimize(converter.ReadPrefixLists(config) &&
                               converter.ReadFilter(config, "F" + std::to_string(f), false));
      converter.ReplacePrefixListReferences();
    }
  }
  state.SetComplexityN(filters);
  state.counters["seconds_per_filter"] =
      benchmark::Counter(filters, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_JunosConvertEveryFilterPlain)
    ->Arg(106)
    ->Arg(212)
    ->Arg(424)
    ->Arg(848)
    ->Complexity(benchmark::oNSquared)
    ->Unit(benchmark::kMillisecond);

// Configurations of that many lists whose rules name shared definitions:
// each list of twenty rules names an object group of its own and one that
// every list shares; iptables jumps from INPUT into that many user chains.
// Every list of the configuration is imported, as the device import does.
std::string IosGroupConfig(unsigned int lists) {
  std::string text = "version 15.2\nhostname bench\n"
                     "object-group network SHARED\n network-object 172.16.0.0 255.240.0.0\n";
  for (unsigned int l = 0; l < lists; ++l) {
    const std::string n = std::to_string(l);
    text += "object-group network G" + n + "\n network-object 10." + std::to_string(l % 250) +
            ".0.0 255.255.0.0\n network-object host 192.168." + std::to_string(l % 250) + ".1\n";
  }
  for (unsigned int l = 0; l < lists; ++l) {
    text += "ip access-list extended L" + std::to_string(l) + "\n";
    for (unsigned int r = 0; r < 20; ++r) {
      text += " permit tcp object-group " + std::string(r % 2 ? "SHARED" : "G" + std::to_string(l)) +
              " any eq " + std::to_string(1024 + r) + "\n";
    }
  }
  return text;
}

std::string AsaGroupConfig(unsigned int lists) {
  std::string text = "ASA Version 9.8(4)\nhostname bench\n"
                     "object-group network SHARED\n network-object 172.16.0.0 255.240.0.0\n"
                     "object-group service WEB tcp\n port-object eq www\n port-object eq https\n";
  for (unsigned int l = 0; l < lists; ++l) {
    const std::string n = std::to_string(l);
    text += "object network O" + n + "\n subnet 10." + std::to_string(l % 250) + ".0.0 255.255.0.0\n";
    text += "object-group network G" + n + "\n network-object object O" + n + "\n network-object host 192.168." +
            std::to_string(l % 250) + ".1\n";
  }
  for (unsigned int l = 0; l < lists; ++l) {
    for (unsigned int r = 0; r < 20; ++r) {
      text += "access-list L" + std::to_string(l) + " extended permit tcp object-group " +
              std::string(r % 2 ? "SHARED" : "G" + std::to_string(l)) +
              (r % 3 ? " any eq " + std::to_string(1024 + r) : std::string(" any object-group WEB")) + "\n";
    }
  }
  return text;
}

std::string IptablesChainConfig(unsigned int chains) {
  std::string text = "*filter\n:INPUT DROP [0:0]\n:FORWARD DROP [0:0]\n:OUTPUT ACCEPT [0:0]\n";
  for (unsigned int c = 0; c < chains; ++c) text += ":C" + std::to_string(c) + " - [0:0]\n";
  for (unsigned int c = 0; c < chains; ++c) {
    text += "-A INPUT -s 10." + std::to_string(c / 250 % 250) + "." + std::to_string(c % 250) + ".0/24 -j C" +
            std::to_string(c) + "\n";
  }
  for (unsigned int c = 0; c < chains; ++c) {
    for (unsigned int r = 0; r < 20; ++r) {
      text += "-A C" + std::to_string(c) + " -d 192.168." + std::to_string(r) + ".0/24 -p tcp -m tcp --dport " +
              std::to_string(1024 + r) + " -j ACCEPT\n";
    }
  }
  return text + "-A OUTPUT -p tcp -m tcp --dport 22 -j ACCEPT\nCOMMIT\n";
}

// Every list imported as the lists (and the definitions they name) double:
// the time per list stays flat when each definition is read once per scan
// and found by its name.
void ImportByListCount(benchmark::State& state, ConfigMaker make) {
  AllowLargeImports();
  const unsigned int lists = static_cast<unsigned int>(state.range(0));
  const std::string config = make(lists);
  cpBuffer text(config.data(), static_cast<uint32_t>(config.size()));
  unsigned int entries = 0;
  for (auto _ : state) {
    entries = 0;
    if (!ImportAll(text, &entries)) {
      state.SkipWithError("the configuration was not recognised");
      return;
    }
  }
  state.SetComplexityN(lists);
  state.counters["entries"] = entries;
  state.counters["seconds_per_list"] =
      benchmark::Counter(lists, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// From 128 to 1,024 lists, fitted to a straight line.
void Doubling(benchmark::internal::Benchmark* b) {
  b->RangeMultiplier(2)->Range(128, 1024)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(ImportByListCount, ios_groups, IosGroupConfig)->Apply(Doubling);
BENCHMARK_CAPTURE(ImportByListCount, asa_groups, AsaGroupConfig)->Apply(Doubling);
BENCHMARK_CAPTURE(ImportByListCount, junos_prefix_lists, JunosPrefixListConfig)
    ->Arg(106)
    ->Arg(212)
    ->Arg(424)
    ->Arg(848)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ImportByListCount, iptables_chains, IptablesChainConfig)->Apply(Doubling);

BENCHMARK_CAPTURE(ImportEveryList, junos, JunosConfig)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// A store of n pieces: the main list and sub-lists, network and service
// objects of one rule each.
void BM_StoreReadPieces(benchmark::State& state) {
  ACLList list;
  for (int64_t id = 1; id < state.range(0); ++id) {
    auto* piece = new ACLList;
    piece->SetID(static_cast<unsigned int>(id));
    piece->Push(new ACLEntry(ACLPermit, 6, cpAddrFromIPv4(0x0A000000u | static_cast<uint32_t>(id << 8)), 120, 0,
                             65535, cpAddrFromIPv4(0), 96, 22, 22, kICMPSplat, kICMPSplat, false, 0, 0, 0, ""));
    cpPtrArray& array = id % 3 == 0 ? list.Sublists() : id % 3 == 1 ? list.Networks() : list.Services();
    array.Push(piece);
  }
  cpBuffer store;
  list.WriteToBufferV7(store, true);
  for (auto _ : state) {
    ACLList back;
    if (back.ReadFromBuffer(store) == 0) state.SkipWithError(back.ReadError().c_str());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StoreReadPieces)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Peak memory of one reader on a 100 MB text, measured in a child process so
// that each reader's peak stands alone. The child inherits the text, so the
// peak counts the input once (and the program itself); "peak_per_input" is
// the peak over the text's size.
constexpr unsigned int kPeakInputBytes = 100u << 20;

// A text of the maker's kind a little above the given size, held as the
// readers take it.
cpBuffer Grow(ConfigMaker make, unsigned int bytes) {
  const unsigned int sample = 10000;
  size_t perLine = make(sample).size() / sample + 1;
  const std::string text = make(static_cast<unsigned int>(bytes / perLine + sample));
  return cpBuffer(text.data(), static_cast<uint32_t>(text.size()));
}

typedef bool (*Reader)(const cpBuffer& text);

void PeakOf(benchmark::State& state, ConfigMaker make, Reader read) {
  AllowLargeImports();
  const cpBuffer text = Grow(make, kPeakInputBytes);
  for (auto _ : state) {
    pid_t child = fork();
    if (child == 0) _exit(read(text) ? 0 : 1);
    int status = 0;
    struct rusage usage = {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the reader failed");
      return;
    }
    double peak = static_cast<double>(usage.ru_maxrss) * 1024;
    state.counters["input_MB"] = static_cast<double>(text.length()) / (1 << 20);
    state.counters["peak_MB"] = peak / (1 << 20);
    state.counters["peak_per_input"] = peak / static_cast<double>(text.length());
  }
}

// The import as the upload page runs it: the scan, then the first list.
bool ScanAndImport(const cpBuffer& text) {
  ACLImport importer;
  ACLList list;
  std::string error;
  return importer.Scan(text) && importer.ImportList(list, error, text, importer.GetLists()[0], true, false, nullptr);
}

std::string IptablesConfig(unsigned int lines) {
  std::string text = "*filter\n:INPUT ACCEPT [0:0]\n:FORWARD ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n";
  for (unsigned int i = 0; i < lines; ++i) {
    text += "-A INPUT -s 10." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) +
            ".0/24 -p tcp -m tcp --dport " + std::to_string(1024 + i % 60000) + " -j ACCEPT\n";
  }
  return text + "COMMIT\n";
}

std::string CsvConfig(unsigned int lines) {
  std::string text = "Access,Protocol,Source Network,Source Ports,Target Network,Target Ports,ICMP Options,"
                     "Extra Options,Expiration,Notes\n";
  for (unsigned int i = 0; i < lines; ++i) {
    text += "Permit,tcp,10." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ".0/24,,any," +
            std::to_string(1024 + i % 60000) + ",,,,\n";
  }
  return text;
}

bool ReadIptables(const cpBuffer& text) {
  ACLList list;
  std::string error;
  return ConvertIptablesToACL(list, error, text, true, false);
}

bool ReadJunos(const cpBuffer& text) {
  ACLList list;
  std::string messages;
  return ConvertJuniperData(list, messages, text.c_str(), "L0", false);
}

bool ReadCisco(const cpBuffer& text) {
  ACLList list;
  char* messages = nullptr;
  bool ok = ConvertCiscoToACL(list, text, "L0", &messages, true);
  free(messages);
  return ok;
}

bool ReadCsv(const cpBuffer& text) {
  ACLList list;
  cpStringArray messages;
  return ConvertCSVToACL(list, messages, text.c_str());
}

BENCHMARK_CAPTURE(PeakOf, import_ios, IosConfig, ScanAndImport)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeakOf, import_junos, JunosConfig, ScanAndImport)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeakOf, iptables, IptablesConfig, ReadIptables)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeakOf, junos, JunosConfig, ReadJunos)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeakOf, cisco, IosConfig, ReadCisco)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeakOf, csv, CsvConfig, ReadCsv)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
