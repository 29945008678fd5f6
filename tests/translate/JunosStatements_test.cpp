#include "translate/JunosStatements.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cpPlatform.h"
#include "bench/ImportConfigs.h"
#include "tests/translate/TranslateTestUtil.h"

using junos::Statement;
using junos::Statements;

namespace {

// Statements of a text after comment protection, each as header|comment|body.
std::string Split(const std::string& text) {
  Statements statements;
  junos::SplitStatements(statements, junos::ProtectComments(text));
  std::string out;
  for (const Statement& s : statements) out += "[" + s.header + "|" + s.comment + "|" + s.body + "]";
  return out;
}

TEST(JunosStatements, SplitsOneLevel) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"a { b; } c;", "[a|| b; ]"},
      {"a { } d", "[a||;][d||]"},
      {"a {}", "[a||;]"},
      {"a {  }", "[a||  ]"},
      {"replace: filter F { x; }", "[filter F|| x; ]"},
      {";replace: filter F { x; }", "[filter F|| x; ]"},
      {"REPLACE: replace: f { x; }", "[f|| x; ]"},
      {"/* header */\nreplace: filter F { x; }", "[filter F|header| x; ]"},
      {"a { } /* note */ replace: b { }", "[a||;][b|note|;]"},
      {"# saved { by tool\nfirewall { x; }", "[firewall|saved { by tool| x; ]"},
      {"a { b; }\n  ## set c { d; }\ne { }", "[a|| b; ][e|# set c { d; }|;]"},
      {"a { b#c; }", "[a|| b#c; ]"},
      {"/* allow web */ term t1 { then accept; }", "[term t1|allow web| then accept; ]"},
      {"x /* one */ y /* two */ { }", "[x  y|one|;]"},
      {"a { /* has } and ; */ b; }", "[a|| /*aGFzIH0gYW5kIDs=*/ b; ]"},
      {"a { b { c; } }", "[a|| b { c; } ]"},
      {"a { b; c { d", "[a { b; c { d||]"},
      {"} a { b; }", "[}||]"},
      {"/* open a { b; } /* shut */ c { }", "[c|shut|;]"},
      {"a { description \"x { y; /* z\"; } b { }", "[a|| description \"x { y; /* z\"; ][b||;]"},
      {"a { name \"q\\\"}\"; }", "[a|| name \"q\\\"}\"; ]"},
      {"", ""},
      {"  \n\t ", ""},
  };
  // Blanks in front move every mark across the sixteen-character steps
  // in which marks are searched for; the cut stays the same.
  for (const Case& c : cases) {
    for (size_t lead = 0; lead <= 33; ++lead) EXPECT_EQ(c.expected, Split(std::string(lead, ' ') + c.text)) << lead << c.text;
  }
}

TEST(JunosStatements, ProtectsAndRecoversComments) {
  EXPECT_EQ("a /*aGk=*/ b", junos::ProtectComments("a /*  hi */ b"));
  EXPECT_EQ("a ", junos::ProtectComments("a /* never closed"));
  EXPECT_EQ("hi", junos::FirstComment(junos::ProtectComments("x /* hi */ y /* there */")));
  EXPECT_EQ("", junos::FirstComment("no comment"));
  EXPECT_EQ("", junos::FirstComment("empty /**/ one"));
  EXPECT_EQ("a /*Yg==*/ c ", junos::ProtectComments("a /* x /* b */ c /* open"));
  // Bytes whose Base64 form is "////" must not close the protected comment.
  Statements statements;
  junos::SplitStatements(statements, junos::ProtectComments("term t { /* \xff\xff\xff */ from { x; } }"));
  ASSERT_EQ(1u, statements.size());
  EXPECT_EQ("\xff\xff\xff", junos::FirstComment(junos::ProtectComments("/* \xff\xff\xff */")));
  EXPECT_NE(std::string::npos, statements[0].body.find("from { x; }")) << statements[0].body;
  EXPECT_EQ("x \"; {\"{} y{}", junos::SemicolonsToBlocks("x \"; {\"; y;"));
}

// Every "/*" of this text is unclosed, so each is looked at against the next:
// the markers are searched once over the text, not once for each comment.
TEST(JunosStatements, ManyOpenCommentsAreReadInOnePass) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "/* ";
  EXPECT_EQ("", junos::ProtectComments(text));
  EXPECT_EQ("a /*Yg==*/ c", junos::ProtectComments("a " + text + "/* b */ c"));
  std::string closes;
  for (int i = 0; i < 200000; ++i) closes += "*/ ";
  EXPECT_EQ(closes, junos::ProtectComments(closes));
}

// Statements know the line their brace opens on, past multi-line comments
// and quoted texts.
TEST(JunosStatements, StatementsKnowTheirLines) {
  Statements statements;
  junos::SplitStatements(statements, junos::ProtectComments("a {\n}\n/* one\ntwo */ b {\n c \"x\ny\"; }\n\nd\n{ }"));
  ASSERT_EQ(3u, statements.size());
  EXPECT_EQ(0u, statements[0].line);
  EXPECT_EQ(3u, statements[1].line);
  EXPECT_EQ(8u, statements[2].line);
}

TEST(JunosStatements, KeywordStatements) {
  Statements statements;
  junos::SplitStatements(statements, junos::SemicolonsToBlocks("source-address   10.0.0.1/32; tcp-established; "
                                                               "port [ 80  443 ]; from { x; } "
                                                               "count\ta \n b\t c ;"));
  junos::SplitKeywordStatements(statements);
  ASSERT_EQ(5u, statements.size());
  EXPECT_EQ("source-address", statements[0].header);
  EXPECT_EQ("10.0.0.1/32", statements[0].body);
  EXPECT_EQ("tcp-established", statements[1].header);
  EXPECT_EQ(";", statements[1].body);
  EXPECT_EQ("port", statements[2].header);
  EXPECT_EQ("[ 80 443 ]", statements[2].body);
  EXPECT_EQ("from", statements[3].header);
  EXPECT_EQ(" x{} ", statements[3].body);
  EXPECT_EQ("count", statements[4].header);
  EXPECT_EQ("a b c", statements[4].body);
}

TEST(JunosStatements, SelectBlock) {
  std::string text = "system { x; } interfaces { ge-0/0/0 { } } interfaces { second; }";
  EXPECT_TRUE(junos::SelectBlock(text, "interfaces"));
  EXPECT_EQ(" ge-0/0/0 { } ", text);
  EXPECT_FALSE(junos::SelectBlock(text, "Ge-0/0/0"));
  EXPECT_EQ(" ge-0/0/0 { } ", text);
}

// Every level of a text, down to depth, cut passing over blocks whose ends
// were found beforehand, as a cut that reads each block through.
void ExpectLevelsCutAlike(const char* begin, const char* end, const junos::BlockEnds& blocks, int depth,
                          const std::string& what) {
  Statements plain, passed;
  junos::SplitStatements(plain, begin, end, false);
  junos::SplitStatements(passed, begin, end, false, &blocks);
  ASSERT_EQ(plain.size(), passed.size()) << what;
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(plain[i].header, passed[i].header) << what;
    EXPECT_EQ(plain[i].comment, passed[i].comment) << what;
    EXPECT_EQ(plain[i].line, passed[i].line) << what << ": " << plain[i].header;
    EXPECT_EQ(plain[i].bodyBegin, passed[i].bodyBegin) << what << ": " << plain[i].header;
    EXPECT_EQ(plain[i].bodyEnd, passed[i].bodyEnd) << what << ": " << plain[i].header;
    if (depth > 0 && plain[i].bodyBegin != plain[i].bodyEnd)
      ExpectLevelsCutAlike(plain[i].bodyBegin, plain[i].bodyEnd, blocks, depth - 1, what);
  }
}

void ExpectBlockEndsCutAlike(const std::string& text, const std::string& what) {
  const std::string guarded = junos::ProtectComments(text);
  const junos::BlockEnds blocks(guarded.c_str(), guarded.c_str() + guarded.size());
  ExpectLevelsCutAlike(guarded.c_str(), guarded.c_str() + guarded.size(), blocks, 8, what);
}

// Quotes, braces and line ends in every arrangement a damaged text can
// hold: braces and line ends inside quotes, escaped quotes, quotes left
// open inside a block, stray and missing closing braces; "replace:" marks
// where a level ends; then the fuzz corpora, the test configurations and a
// generated one.
std::vector<std::string> SampleTexts() {
  std::vector<std::string> texts = {
      "a { b { c; } d \"}\n{\"; }\ne {\n f { g; }\n}\n",
      "a { b \"x\\\"}\"; } c { \"open\n } d { e; }\n",
      "} a { b { } } } c { d; }\n{ e }\n",
      "a { b { c; }\nd { e {\n",
      "a { /* { */ b; }\n# } comment\nc { d { \"}\" } }",
      "x { y { z { w { v { u { t { s { r; } } } } } } } }",
      "{}{}{ {} }\n\"{\"{ \"}\" }",
      "term t { from { replace: source-address { 10.0.0.0/8; } replace:\n } then { replace } }",
      "a { b; replace: REPLACE:c { d replace:; } replace:}replace:",
  };
  const std::string corpus = std::string(VANTREL_TEST_DATA) + "/../../fuzz/corpus/";
  size_t files = 0;
  for (const char* target : {"ACLImport_scan_fuzz", "JunosParser_fuzz", "JunosFilterTerms_fuzz"}) {
    for (const std::string& text : FilesOf(corpus + target)) {
      texts.push_back(text);
      ++files;
    }
  }
  EXPECT_GT(files, 10u) << "the fuzz corpora were not found";
  for (const std::string& text : FilesOf(std::string(VANTREL_TEST_DATA) + "/translate")) texts.push_back(text);
  texts.push_back(bench::JunosConfig(3000));
  return texts;
}

TEST(JunosStatements, PassingOverBlocksCutsAsReadingThemThrough) {
  for (const std::string& text : SampleTexts()) ExpectBlockEndsCutAlike(text, text.substr(0, 80));
}

// Where the block opened at each "{" closes and the line ends inside it, as
// the table answers from anywhere.
std::vector<std::pair<const char*, unsigned long>> EveryClose(const std::string& text,
                                                               const junos::BlockEnds& blocks) {
  std::vector<std::pair<const char*, unsigned long>> closes;
  for (size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
    unsigned long lineEnds = 0;
    size_t next = SIZE_MAX;
    const char* close = blocks.Close(text.c_str() + open, lineEnds, next);
    closes.emplace_back(close, close ? lineEnds : 0);
  }
  return closes;
}

void ExpectSlicesFindWhatTheWholeFinds(const std::string& text, const std::vector<junos::BlockEndsPlan>& plans,
                                       const std::string& what) {
  const std::string guarded = junos::ProtectComments(text);
  const char* begin = guarded.c_str();
  const auto whole = EveryClose(guarded, junos::BlockEnds(begin, begin + guarded.size(), junos::BlockEndsPlan()));
  for (const junos::BlockEndsPlan& plan : plans) {
    const junos::BlockEnds sliced(begin, begin + guarded.size(), plan);
    EXPECT_EQ(whole, EveryClose(guarded, sliced)) << what << ", slices of " << plan.sliceBytes;
  }
}

// Slices of one to eight bytes put a bound before, inside and after every
// quote, escape and brace of the short texts; the long ones are sliced as a
// large configuration is, with slices that quotes and blocks run across.
TEST(JunosStatements, BlockEndsFoundInSlicesAsInTheWholeText) {
  std::vector<junos::BlockEndsPlan> bytePlans;
  for (size_t sliceBytes = 1; sliceBytes <= 8; ++sliceBytes) {
    for (unsigned threads : {1u, 3u}) bytePlans.push_back(junos::BlockEndsPlan{sliceBytes, threads});
  }
  std::vector<std::string> texts = SampleTexts();
  texts.push_back("a { \"" + std::string(40, '{') + "\n}\" } b { \"\\\"\\\\\" { } } \"never closed { }");
  texts.push_back("}}} a { b {\n" + std::string(30, '}') + "{ \"x\" { c; }");
  for (const std::string& text : texts) {
    if (text.size() <= 4096) ExpectSlicesFindWhatTheWholeFinds(text, bytePlans, text.substr(0, 80));
    ExpectSlicesFindWhatTheWholeFinds(text, {{61, 3}, {4096, 2}}, text.substr(0, 80));
  }
}

TEST(JunosStatements, LargeConfigurationsFindTheirBlocksByTheirPlan) {
  const std::string text = bench::JunosConfig(200000);
  const junos::BlockEndsPlan plan = junos::BlockEndsPlan::For(text.size());
  if (cpUsableProcessors() > 1) {
    EXPECT_GT(plan.sliceBytes, 0u);
  }
  ExpectSlicesFindWhatTheWholeFinds(text, {plan}, "200,000 lines");
  const std::string guarded = junos::ProtectComments(text);
  const junos::BlockEnds sliced(guarded.c_str(), guarded.c_str() + guarded.size(), plan);
  ExpectLevelsCutAlike(guarded.c_str(), guarded.c_str() + guarded.size(), sliced, 3, "200,000 lines");
  EXPECT_EQ(0u, junos::BlockEndsPlan::For(100).sliceBytes);
}

// A term is read with its one-line statements turned into blocks and its
// levels cut where they lie: each level must read as a cut that copies
// every body, down to the items of a condition.
void ExpectKeywordLevelsAlike(const std::string& copied, std::string_view inPlace, int depth,
                              const std::string& what) {
  Statements plain, viewed;
  junos::SplitStatements(plain, copied);
  junos::SplitStatements(viewed, inPlace.data(), inPlace.data() + inPlace.size(), false);
  junos::SplitKeywordStatements(plain);
  junos::SplitKeywordStatements(viewed);
  ASSERT_EQ(plain.size(), viewed.size()) << what;
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(plain[i].header, viewed[i].header) << what;
    EXPECT_EQ(plain[i].comment, viewed[i].comment) << what;
    EXPECT_EQ(plain[i].line, viewed[i].line) << what << ": " << plain[i].header;
    EXPECT_EQ(plain[i].body, junos::BodyOf(viewed[i])) << what << ": " << plain[i].header;
    if (depth > 0) ExpectKeywordLevelsAlike(plain[i].body, junos::BodyOf(viewed[i]), depth - 1, what);
  }
}

TEST(JunosStatements, LevelsReadInPlaceAsCopied) {
  for (const std::string& text : SampleTexts()) {
    const std::string blocks = junos::SemicolonsToBlocks(junos::ProtectComments(text));
    ExpectKeywordLevelsAlike(blocks, blocks, 8, text.substr(0, 80));
  }
}

// A level cut in place, its one-line statements taken as blocks, must read
// as the level cut from a copy with every ";" turned into "{}", whether or
// not the cut passes over blocks: its bodies, turned, are the copy's, and
// so are the levels inside a block cut in place the same way. A block of
// just ";" gets a body only once turned, so a text holding one is read in
// the copy (and is not compared).
void ExpectTurnedLevelsAlike(const std::string& turned, std::string_view inPlace, const junos::BlockEnds* blocks,
                             int depth, const std::string& what) {
  Statements plain, cut;
  junos::SplitStatements(plain, turned);
  junos::SplitLevelStatements(cut, inPlace.data(), inPlace.data() + inPlace.size(), blocks);
  ASSERT_EQ(plain.size(), cut.size()) << what;
  for (size_t i = 0; i < plain.size(); ++i) {
    const std::string_view body = junos::BodyOf(cut[i]);
    const bool block = cut[i].bodyBegin != cut[i].bodyEnd;
    // A stray "}" leaves the statements after it in the next header, which
    // the copy holds turned like the rest of its text.
    EXPECT_EQ(plain[i].header, junos::SemicolonsToBlocks(cut[i].header)) << what;
    EXPECT_EQ(plain[i].comment, cut[i].comment) << what;
    EXPECT_EQ(plain[i].line, cut[i].line) << what << ": " << plain[i].header;
    EXPECT_EQ(plain[i].body, block ? junos::SemicolonsToBlocks(body) : std::string(body))
        << what << ": " << plain[i].header;
    if (depth > 0 && block) ExpectTurnedLevelsAlike(plain[i].body, body, blocks, depth - 1, what);
  }
}

TEST(JunosStatements, OneLineStatementsCutInPlaceAsTurnedIntoBlocks) {
  std::vector<std::string> texts = SampleTexts();
  texts.push_back("term t { from { protocol tcp; port [ 1 2 ]; source-address { 10.0.0.0/8 except; } } then accept; }");
  texts.push_back("term t { then { count \"a;b\"; accept; } } ; ;; x { ; } y; z { }");
  for (const std::string& text : texts) {
    const std::string guarded = junos::ProtectComments(text);
    if (guarded.find("{;}") != std::string::npos) continue;
    const junos::BlockEnds blocks(guarded.c_str(), guarded.c_str() + guarded.size());
    const std::string turned = junos::SemicolonsToBlocks(guarded);
    ExpectTurnedLevelsAlike(turned, guarded, nullptr, 8, text.substr(0, 80));
    ExpectTurnedLevelsAlike(turned, guarded, &blocks, 8, text.substr(0, 80));
  }
}

// Only statements at the level's top that begin with the keyword as a word
// give values; a level that holds the keyword only elsewhere gives none.
TEST(JunosStatements, LevelValuesOfTheKeyword) {
  struct Case {
    std::string text;
    std::string values;
  } cases[] = {
      {"filter f1; then accept;", "f1"},
      {"from { filter inner; } filter [ a b ];", "a|b"},
      {"filters x; my-filter y; then { filter z; }", ""},
      {"term t { then accept; }", ""},
      {"filter", ""},
      {"filter \"q f\"; filter g;", "q f|g"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> values;
    junos::LevelValues(values, c.text.data(), c.text.data() + c.text.size(), "filter");
    std::string joined;
    for (const std::string& value : values) joined += (joined.empty() ? "" : "|") + value;
    EXPECT_EQ(c.values, joined) << c.text;
  }
}

}  // namespace
