/*
 * Runs the BSDgetopt parser over small scp command lines and compares a compact text of what it
 * returned. Parse drives the parser's global state, so each run has to reset it first, and the
 * tests choose through BSDopterr and a leading colon in the option string whether messages appear.
 */
#include "base/cpGetopt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs BSDgetopt over args from a fresh start; returns "c" or "c=arg" per
// option, then "|" and the index of the first operand.
std::string Parse(std::vector<std::string> args, const char* options) {
  // The pointers refer to the by-value copies in args, which outlive the loop. The closing null
  // matches the argv convention and is not counted in the size passed.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  cp::BSDoptind = 1;
  cp::BSDoptreset = 1;
  std::string seen;
  for (int c; (c = cp::BSDgetopt(static_cast<int>(args.size()), argv.data(), options)) != -1;) {
    seen += static_cast<char>(c);
    if (cp::BSDoptarg) seen += "=" + std::string(cp::BSDoptarg);
    seen += " ";
  }
  return seen + "|" + std::to_string(cp::BSDoptind);
}

TEST(cpGetoptTest, ParsesTheWayScpNeeds) {
  cp::BSDopterr = 0;
  struct Case {
    std::vector<std::string> args;
    const char* options;
    const char* parsed;
  };
  // In the first case r and p share one word, P takes "2222" from the next, and the index stops at
  // 4, where "a" stands.
  const Case cases[] = {
      {{"scp", "-rp", "-P", "2222", "a", "b"}, "rpP:", "r p P=2222 |4"},
      {{"scp", "-P2222", "a"}, "rpP:", "P=2222 |2"},
      {{"scp", "-r", "--", "-p"}, "rpP:", "r |3"},
      {{"scp", "-", "x"}, "rp", "|1"},
      {{"scp", "a", "-r"}, "rp", "|1"},
      {{"scp", "-x", "-r"}, "rp", "? r |3"},
      {{"scp", "-P"}, "P:", "? |2"},
      {{"scp", "-P"}, ":P:", ": |2"},
      {{"scp", "-:"}, ":P:", "? |2"},
      {{"scp", "--long"}, "rp", "? |1"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.parsed, Parse(c.args, c.options)) << c.args[1];
  // The flag is global, and the message test below needs it on.
  cp::BSDopterr = 1;
}

TEST(cpGetoptTest, MessagesNameTheProgram) {
  testing::internal::CaptureStderr();
  Parse({"scp", "-x", "-P"}, "P:");
  std::string messages = testing::internal::GetCapturedStderr();
  std::string program = program_invocation_short_name;
  EXPECT_EQ(program + ": illegal option -- x\n" + program + ": option requires an argument -- P\n", messages);

  testing::internal::CaptureStderr();
  Parse({"scp", "-x", "-P"}, ":P:");
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

}  // namespace
