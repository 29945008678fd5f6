#include "translate/ImportText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cpBuffer.h"
#include "bench/ImportConfigs.h"
#include "tests/translate/TranslateTestUtil.h"

namespace {

std::vector<std::string> Texts(const cpStringArray& lines) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < lines.size(); ++i) out.push_back(lines.Get(i));
  return out;
}

// The lines as the plain splitter cuts the text's C string.
std::vector<std::string> PlainLines(const cpBuffer& text) {
  cpStringArray lines;
  EXPECT_TRUE(lines.AddSplitLines(text.c_str()));
  return Texts(lines);
}

// The first line is read before the lines are cut, as the scan reads it.
void ExpectPlainCut(const std::string& text, const std::string& what) {
  const cpBuffer buffer(text.data(), static_cast<uint32_t>(text.size()));
  const std::vector<std::string> plain = PlainLines(buffer);
  ImportText cut;
  cut.Read(buffer);
  ASSERT_FALSE(plain.empty()) << what;
  EXPECT_EQ(plain.front(), cut.FirstLine()) << what;
  EXPECT_EQ(plain, Texts(cut.Lines())) << what;
}

TEST(ImportTextTest, CutsLineEndsAsThePlainSplitter) {
  const char* const texts[] = {
      "one line",
      "two\nlines\n",
      "crlf\r\nlines\r\n",
      "lone\rreturns\r",
      "mixed\r\n\r\n\n\r\rends",
      "\n\n",
      "\r",
      "a\r\r\nb",
      " leading and trailing spaces \n\tand tabs\t",
  };
  for (const char* text : texts) ExpectPlainCut(text, text);
  ExpectPlainCut(std::string("before\nthe nul\0after it\n", 24), "a NUL ends the text");
}

// Every text the import readers have been fuzzed with, and the generated
// configurations of the speed benchmark, reach the readers as the same lines.
TEST(ImportTextTest, CorporaAndGeneratedConfigurationsCutAsThePlainSplitter) {
  const size_t files = ForEachImportCorpusText(ExpectPlainCut);
  for (const std::string& text : FilesOf(std::string(VANTREL_TEST_DATA) + "/translate")) ExpectPlainCut(text, "data");
  EXPECT_GT(files, 10u) << "the fuzz corpora were not found";
  ExpectPlainCut(bench::IosConfig(2000), "ios");
  ExpectPlainCut(bench::AsaConfig(2000), "asa");
  ExpectPlainCut(bench::JunosConfig(2000), "junos");
}

}  // namespace
