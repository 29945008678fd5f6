/*
 * Times turning generated rule lists into XML text, reading such text back, and a round trip
 * through CSV, at several sizes to show how the cost grows. The lists are filled before the timed
 * loops. The two XML benchmarks set up the XML library first, and the read benchmark also reports
 * the document's size and the page faults per rule.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "acl/ACLList.h"
#include "acl/ACLListCSV.h"
#include "acl/AclXml.h"
#include "base/cpStringArray.h"
#include "bench/PageFaults.h"

namespace {

// The XML library is set up once for the whole benchmark program.
void NeedXmlLibrary() {
  // A local static is initialized on the first call, so either XML benchmark can run first or
  // alone.
  static const bool initialized = DOMSupport::EnsureLibrary();
  (void)initialized;
}

void FillList(ACLList& list, unsigned int count) {
  for (unsigned int i = 0; i < count; ++i) {
    cpAddr_t source = cpAddrFromIPv4(0x0A000000u | (i << 8));
    cpAddr_t target = cpAddrFromIPv4(0xC0A80000u | (i & 0xFF));
    auto* e = new ACLEntry(i % 3 ? ACLPermit : ACLDeny, i % 2 ? 6 : 17, source, 120, 1024, 65535, target, 128,
                           80 + i % 50, 80 + i % 50, kICMPSplat, kICMPSplat, false, 0, 0, 0, "rule note");
    e->mLog = i % 5 == 0;
    list.Push(e);
  }
}

void BM_AclXmlWrite(benchmark::State& state) {
  NeedXmlLibrary();
  ACLList list;
  FillList(list, static_cast<unsigned int>(state.range(0)));
  for (auto _ : state) {
    std::string text;
    AclXml().Write(text, list, -1, 0);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AclXmlWrite)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_AclXmlRead(benchmark::State& state) {
  NeedXmlLibrary();
  ACLList list;
  FillList(list, static_cast<unsigned int>(state.range(0)));
  std::string text;
  AclXml().Write(text, list, -1, 0);
  // Taken after the text is built, so the faults of filling and writing the list are not counted.
  const long faultsBefore = bench::MinorPageFaults();
  for (auto _ : state) {
    ACLList back;
    if (!AclXml().Read(back, text)) {
      state.SkipWithError("the text was not read back (above the document size cap?)");
      return;
    }
    benchmark::DoNotOptimize(back.GetList());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["document_bytes"] = static_cast<double>(text.size());
  state.counters["page_faults_per_rule"] = static_cast<double>(bench::MinorPageFaults() - faultsBefore) /
                                           static_cast<double>(state.iterations() * state.range(0));
}
// At about 470 bytes a rule, a document of 100k rules (47 MB) is above the
// reader's 32 MB cap; 60k rules (28 MB) is the largest round size below it.
BENCHMARK(BM_AclXmlRead)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);

void BM_CSVRoundTrip(benchmark::State& state) {
  ACLList list;
  FillList(list, static_cast<unsigned int>(state.range(0)));
  // One iteration covers both conversions, so the items per second are rules written and read
  // back.
  for (auto _ : state) {
    std::string csv;
    ConvertACLToCSV(csv, list);
    ACLList back;
    cpStringArray messages;
    ConvertCSVToACL(back, messages, csv.c_str());
    benchmark::DoNotOptimize(back.GetList());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CSVRoundTrip)->Arg(1000)->Arg(10000);

}  // namespace
