#include "translate/LineBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/ImportConfigs.h"
#include "tests/translate/TranslateTestUtil.h"

namespace {

struct Cut {
  bool ok = false;
  bool returns = false;
  std::vector<std::string> lines;
};

Cut CutWith(const std::string& text, const LineCutPlan& plan) {
  LineBlock block;
  Cut cut;
  cut.ok = block.Cut(text.data(), text.size(), plan);
  cut.returns = block.Returns();
  for (uint32_t i = 0; i < block.size(); ++i) cut.lines.push_back(block.Get(i));
  return cut;
}

// The lines as the plain splitter cuts the text's C string.
std::vector<std::string> PlainLines(const std::string& text) {
  cpStringArray lines;
  EXPECT_TRUE(lines.AddSplitLines(text.c_str()));
  std::vector<std::string> out;
  for (uint32_t i = 0; i < lines.size(); ++i) out.push_back(lines.Get(i));
  return out;
}

// Cut whole, the text gives the plain splitter's lines; cut by each plan,
// it gives the same again.
void ExpectSlicesCutAsWhole(const std::string& text, const std::string& what, const std::vector<LineCutPlan>& plans) {
  const Cut whole = CutWith(text, LineCutPlan());
  ASSERT_TRUE(whole.ok) << what;
  EXPECT_EQ(PlainLines(text), whole.lines) << what;
  for (const LineCutPlan& plan : plans) {
    const Cut sliced = CutWith(text, plan);
    const std::string how =
        what + ", slices of " + std::to_string(plan.sliceBytes) + " on " + std::to_string(plan.threads);
    ASSERT_TRUE(sliced.ok) << how;
    EXPECT_EQ(whole.lines, sliced.lines) << how;
    EXPECT_EQ(whole.returns, sliced.returns) << how;
  }
}

// Slices of one to eight bytes put every bound before, inside and after
// every line end of these texts.
TEST(LineBlockTest, SlicesCutAsTheWholeTextAtEveryBound) {
  const std::string texts[] = {
      "",
      "no line end",
      "ends in a feed\n",
      "ab\r\ncd\r\nef\r\n",
      "ab\r\r\ncd\r\r\n",
      "lone\rreturns\r",
      "\r\n\r\n\n\r\rmixed",
      "\n\n\n\nempty lines\n\n",
      "\r",
      "\r\r\r\n",
      "no final newline\r\nat the end",
      std::string("before\r\nthe nul\0after\r\nit\n", 26),
      std::string("ab\r\0\ncd\n", 8),
      std::string("ab\r\n\0cd\n", 8),
      std::string("ab\n\0\n\n\r", 7),
      std::string("\0starts with a nul\n", 19),
  };
  std::vector<LineCutPlan> plans;
  for (size_t sliceBytes = 1; sliceBytes <= 8; ++sliceBytes) {
    for (unsigned threads : {1u, 3u}) plans.push_back(LineCutPlan{sliceBytes, threads});
  }
  for (const std::string& text : texts) ExpectSlicesCutAsWhole(text, "text \"" + text + "\"", plans);
}

// Every text the import readers have been fuzzed with, and the generated
// configurations of the speed benchmark, cut as whole in slices of a line
// or a few lines each, on several threads.
TEST(LineBlockTest, CorporaAndGeneratedConfigurationsCutInSlicesAsWhole) {
  const size_t files = ForEachImportCorpusText(
      [](const std::string& text, const char* target) { ExpectSlicesCutAsWhole(text, target, {{61, 3}}); });
  EXPECT_GT(files, 10u) << "the fuzz corpora were not found";
  ExpectSlicesCutAsWhole(bench::IosConfig(2000), "ios", {{4096, 3}});
  ExpectSlicesCutAsWhole(bench::AsaConfig(2000), "asa", {{4096, 3}});
}

// A configuration of several huge pages is cut by its own plan, in huge
// pages on several threads, with line feeds or carriage returns.
TEST(LineBlockTest, LargeConfigurationsCutByTheirPlanAsWhole) {
  const std::string feeds = bench::AsaConfig(60000);
  std::string returns;
  for (char c : feeds) returns += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::pair<const char*, const std::string*> texts[] = {{"line feeds", &feeds}, {"carriage returns", &returns}};
  for (const auto& [what, text] : texts) {
    const LineCutPlan plan = LineCutPlan::For(text->size());
    ASSERT_GT(plan.sliceBytes, 0u) << what;
    ExpectSlicesCutAsWhole(*text, what, {plan});
  }
}

TEST(LineBlockTest, SmallTextsAreCutWholeOnOneThread) {
  EXPECT_EQ(0u, LineCutPlan::For(100).sliceBytes);
  EXPECT_EQ(1u, LineCutPlan::For(100).threads);
  const LineCutPlan large = LineCutPlan::For(64u << 20);
  EXPECT_GT(large.sliceBytes, 0u);
  EXPECT_GE(large.threads, 1u);
}

}  // namespace
