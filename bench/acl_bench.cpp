/*
 * Times single-rule operations and the conversions between rule text and values, each in a loop of
 * its own. The rule benchmarks draw on one deterministic generator, so every run works on the same
 * input. Rules and texts are prepared before the timed loop, and results go to DoNotOptimize so
 * that the compiler cannot drop the work. Most report a rate per rule, pair or text rather than
 * per pass.
 */
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <memory>
#include <vector>

#include "acl/ACLEntry.h"
#include "acl/acltext.h"

namespace {

ACLEntry MakeRule(unsigned int i) {
  cpAddr_t source = cpAddrFromIPv4(0x0A000000u | (i << 8));
  cpAddr_t target = cpAddrFromIPv4(0xC0A80000u | (i & 0xFF));
  return ACLEntry(i % 3 ? ACLPermit : ACLDeny, i % 2 ? 6 : 17, source, 120, 1024, 65535, target, 128, 80 + i % 50,
                  80 + i % 50, kICMPSplat, kICMPSplat, false, 0, 0, 0, "");
}

std::vector<ACLEntry> MakeRules(unsigned int n) {
  std::vector<ACLEntry> rules;
  for (unsigned int i = 0; i < n; ++i) rules.push_back(MakeRule(i));
  return rules;
}

void BM_CreateIntersection(benchmark::State& state) {
  std::vector<ACLEntry> rules = MakeRules(256);
  ACLEntry any;
  for (auto _ : state) {
    for (const ACLEntry& rule : rules) {
      // The caller owns the result, so freeing it is part of the measured time.
      std::unique_ptr<ACLEntry> overlap(any.CreateIntersection(&rule));
      benchmark::DoNotOptimize(overlap.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * rules.size());
}
BENCHMARK(BM_CreateIntersection);

void BM_SingleEntryCompare(benchmark::State& state) {
  std::vector<ACLEntry> rules = MakeRules(256);
  for (auto _ : state) {
    int sum = 0;
    // Neighbours are compared, so 256 rules give 255 comparisons, the count used for the rate
    // below.
    for (size_t i = 1; i < rules.size(); ++i) sum += ACLEntry::SingleEntryCompare(&rules[i - 1], &rules[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * (rules.size() - 1));
}
BENCHMARK(BM_SingleEntryCompare);

void BM_EqualRules(benchmark::State& state) {
  std::vector<ACLEntry> rules = MakeRules(256);
  // Each rule meets its own copy, so there is no difference at which a comparison could stop
  // early.
  std::vector<ACLEntry> copies = rules;
  for (auto _ : state) {
    int equal = 0;
    for (size_t i = 0; i < rules.size(); ++i) equal += rules[i].EqualRules(copies[i]);
    benchmark::DoNotOptimize(equal);
  }
  state.SetItemsProcessed(state.iterations() * rules.size());
}
BENCHMARK(BM_EqualRules);

void BM_CombineWith(benchmark::State& state) {
  ACLEntry a = MakeRule(0);
  ACLEntry b = MakeRule(0);
  // The two rules differ only in target port, 80 against 81, which makes their ranges adjacent.
  b.mTargetPort1 = b.mTargetPort2 = 81;
  for (auto _ : state) {
    // A fresh copy each time keeps one merge from altering the next one's input; the copying is
    // timed too.
    ACLEntry merged = a;
    benchmark::DoNotOptimize(merged.CombineWith(&b));
  }
}
BENCHMARK(BM_CombineWith);

void BM_TextToPorts(benchmark::State& state) {
  const char* texts[] = {"eq 80", "80-90", "gt 1023", "range 6000 6063", "www", "22(ssh)", "from 80 to 90"};
  for (auto _ : state) {
    for (const char* text : texts) {
      unsigned int low, high;
      benchmark::DoNotOptimize(ACLTextToPorts(text, low, high));
    }
  }
  state.SetItemsProcessed(state.iterations() * (sizeof texts / sizeof texts[0]));
}
BENCHMARK(BM_TextToPorts);

void BM_TextToAddressAndMask(benchmark::State& state) {
  const char* texts[] = {"10.1.1.0/24", "10.1.1.0 255.255.255.0", "host 10.1.1.1", "any",
                         "2001:db8::/32", "10.0.0.0 - 10.0.0.255", "172.16"};
  for (auto _ : state) {
    for (const char* text : texts) {
      cpAddr_t address;
      int prefix;
      benchmark::DoNotOptimize(ACLTextToAddressAndMask(text, address, prefix, true));
    }
  }
  state.SetItemsProcessed(state.iterations() * (sizeof texts / sizeof texts[0]));
}
BENCHMARK(BM_TextToAddressAndMask);

void BM_PortAndAddressToText(benchmark::State& state) {
  std::vector<ACLEntry> rules = MakeRules(64);
  std::string text;
  for (auto _ : state) {
    for (const ACLEntry& rule : rules) {
      ACLAddressAndMaskToText(text, rule.mSource, rule.mSourceCIDR);
      ACLPortToText(text, rule.mProtocol, rule.mTargetPort1, rule.mTargetPort2);
    }
    benchmark::DoNotOptimize(text.data());
  }
  // One item is a rule with both its conversions, so a pass counts 64, not 128.
  state.SetItemsProcessed(state.iterations() * rules.size());
}
BENCHMARK(BM_PortAndAddressToText);

}  // namespace
