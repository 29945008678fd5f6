/*
 * Tests the logging core in memory: how options become a priority mask, how a line is laid out,
 * and which lines are kept or dropped. Most tests build a CaptureOutput from an option string,
 * hand it messages directly and read back its text; others go through the process-wide functions
 * and their single capture. Masks, defaults and that capture are shared by the whole process, so a
 * test that changes them puts them back before it ends.
 */
#include "base/cpLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <regex>
#include <string>

#include "base/cpConfig.h"
#include "base/cpLogOutput.h"

namespace {

// Rebuilds the mask by asking about each of the 32 priorities, so bit p is set when priority p
// passes.
uint32_t MaskOf(const LogOutput& output) {
  uint32_t mask = 0;
  for (int p = 0; p < 32; ++p) {
    if (output.CheckPriority(p)) mask |= 1u << p;
  }
  return mask;
}

std::string Captured(const CaptureOutput& capture) {
  std::string text;
  capture.GetCaptured(text);
  return text;
}

// ctime_r ends its text with a newline; the first 24 characters are the stamp without it.
std::string Ctime(time_t when) {
  char text[64];
  ctime_r(&when, text);
  return std::string(text, 24);
}

TEST(cpLogTest, PriorityAndFacilityNames) {
  const char* printed[] = {"emerg", "alert", "crit", "err", "warn", "notice", "info", "debug"};
  for (int p = 0; p < 8; ++p) EXPECT_STREQ(printed[p], LogOutput::PriorityString(p));
  EXPECT_STREQ("none", LogOutput::PriorityString(16));
  EXPECT_STREQ("", LogOutput::PriorityString(9));
  EXPECT_STREQ("local3", LogOutput::FacilityString(152));
  EXPECT_STREQ("auth", LogOutput::FacilityString(32));

  // Facility values are multiples of 8, so local3 is 19 * 8 = 152, and too large a number is held
  // at 184, or 23 * 8. Levels are held to 0 through 7. Misspelled names such as "locl3" and "eror"
  // still find their match.
  struct Case {
    const char* text;
    int value;
  } facilities[] = {{"LOCAL3", 152}, {"locl3", 152}, {"500", 184}, {" Local0 ", 128}, {"daemon", 24},
                    {"3", 3},        {"-4", 0}},
    levels[] = {{" warning ", 4}, {"none", 7}, {"3", 3}, {"500", 7}, {"-4", 0}, {"INFO", 6}, {"eror", 3}};
  for (const Case& c : facilities) EXPECT_EQ(c.value, LogOutput::ConvertFacilityString(c.text)) << c.text;
  for (const Case& c : levels) EXPECT_EQ(c.value, LogOutput::ConvertLevelString(c.text)) << c.text;
}

TEST(cpLogTest, LevelSetsTheMaskUpToItAndOverridesMask) {
  // A level n sets bits 0 through n: err is 3 and gives 0x0F, even beside mask=5. An empty level
  // counts as not given, so mask=2 stands.
  struct Case {
    const char* options;
    uint32_t mask;
  } cases[] = {
      {"", 0x1F},           {"level=info", 0x7F},  {"level=debug", 0xFF},          {"level=emerg", 0x01},
      {"level=warning", 0x1F}, {"level=none", 0xFF}, {"level=3", 0x0F},            {"mask=5", 0x05},
      {"mask=5, level=err", 0x0F}, {"level=, mask=2", 0x02},
  };
  for (const Case& c : cases) {
    CaptureOutput output(1000, cpLogOptions(c.options));
    EXPECT_EQ(c.mask, MaskOf(output)) << c.options;
  }
}

TEST(cpLogTest, LinesCarryTimePidPriorityAndTimer) {
  const std::string pid = "[" + std::to_string(getpid()) + "]";
  struct Case {
    const char* options;
    std::string expected;
  } cases[] = {
      {"time=0, pid=0", "info started"},
      {"time=0", pid + ": info started"},
      {"time=off, pid=yes, timer=1", pid + ": info T started"},
  };
  cpLogTimerReset();
  for (const Case& c : cases) {
    CaptureOutput output(1000, cpLogOptions(c.options));
    output.OutputMsg(6, "started");
    std::string line = Captured(output);
    // The elapsed time changes from run to run, so it is replaced by T before the comparison.
    line = std::regex_replace(line, std::regex("info [0-9]+\\.[0-9]{4} "), "info T ");
    EXPECT_EQ(c.expected, line) << c.options;
  }

  CaptureOutput full(1000, cpLogOptions("timer=1"));
  // The clock may pass into the next second during the call, so a stamp from either side of it is
  // accepted.
  time_t before = time(nullptr);
  full.OutputMsg(3, "connect failed");
  time_t after = time(nullptr);
  std::string line = Captured(full);
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(line, parts, std::regex("(.{24}) \\[([0-9]+)\\]: err [0-9]+\\.[0-9]{4} connect failed")))
      << line;
  EXPECT_TRUE(parts[1] == Ctime(before) || parts[1] == Ctime(after)) << line;
  EXPECT_EQ(std::to_string(getpid()), parts[2]);
}

// The 60 and 30 character lines fit in 100 together. Adding 40 would make 130, so the oldest goes
// and 70 remain. The last line has 150 characters, more than the limit by itself, so nothing is
// left.
TEST(cpLogTest, CaptureKeepsTheNewestLinesWithinItsLimit) {
  CaptureOutput capture(100, cpLogOptions("time=0, pid=0"));
  // Each line is "info " and its message: 60, 30 and 40 characters.
  capture.OutputMsg(6, std::string(55, 'a'));
  capture.OutputMsg(6, std::string(25, 'b'));
  capture.OutputMsg(6, std::string(35, 'c'));
  EXPECT_EQ("info " + std::string(25, 'b') + "\ninfo " + std::string(35, 'c'), Captured(capture));
  capture.OutputMsg(6, std::string(145, 'd'));
  EXPECT_EQ("", Captured(capture));
}

TEST(cpLogTest, MasterMaskStreamsAndTheProcessCapture) {
  EXPECT_EQ("", cpLogCaptureString());
  cpSetLogTimeDefault(false);
  // Even with a one-digit process id the two lines below take 13 and 18 characters, 31 together,
  // so the limit of 30 forces the older one out, while a limit of 100000 would have kept both.
  cpLogCaptureStart(30);
  cpLogCaptureStart(100000);  // the first capture and its limit stay

  cpLog(4) << "a" << std::string("b") << cpString("c");
  { cpLogStream silent = cpLog(3); }
  cpLog(7, "%s %d", "debug", 7);  // the capture ignores masks
  std::string text = cpLogCaptureString();
  const std::string pid = "[" + std::to_string(getpid()) + "]: ";
  EXPECT_EQ(pid + "debug debug 7", text);  // "abc" no longer fits in 30 characters

  cpLogCaptureReset();
  cpInfo("one");
  cpWarning("two");
  cpLogError("three");
  cpDebug("four");
  EXPECT_EQ(pid + "debug four", cpLogCaptureString());

  cpLogCaptureReset();
  // The capture ignores the masks of outputs but not the master mask: at 0 nothing reaches it. The
  // setter returns the value it replaces, which is how the old mask is restored.
  int previous = cpSetLogMaskMaster(0);
  cpLogError("silenced");
  EXPECT_EQ("", cpLogCaptureString());
  EXPECT_EQ(0, cpSetLogMaskMaster(previous));
  cpLogError("heard");
  EXPECT_EQ(pid + "err heard", cpLogCaptureString());

  cpLogCaptureStop();
  cpLogError("after stop");
  EXPECT_EQ("", cpLogCaptureString());
  cpSetLogTimeDefault(true);
}

// A line that no output would write is dropped before its format is read:
// the bad argument below would fault if it were formatted.
TEST(cpLogTest, LinesNoOutputWantsAreNeverFormatted) {
  // Outputs live as long as the process, so one that an earlier test of
  // this process made may want the lines this test expects to be dropped.
  if (cpLogWanted(5) || cpLogWanted(7)) GTEST_SKIP() << "an output of this process already wants info or debug lines";
  const char* unreadable = reinterpret_cast<const char*>(16);
  // The output is handed to the process-wide list and is not deleted here; the pointer is kept to
  // read what it captured. Level warn lets priorities 0 to 4 through.
  auto* output = new CaptureOutput(1000, cpLogOptions("time=0, pid=0, level=warn"));
  cpLogAppendOutput(output);
  const struct {
    int priority;
    bool wanted;
  } cases[] = {{0, true}, {4, true}, {5, false}, {7, false}, {31, false}};
  for (const auto& c : cases) EXPECT_EQ(c.wanted, cpLogWanted(c.priority)) << c.priority;
  cpDebug("%s", unreadable);
  cpLog(7) << unreadable;
  cpInfo("%s", unreadable);
  cpWarning("%s %d", "kept", 4);
  EXPECT_EQ("warn kept 4", Captured(*output));

  // 0x07 admits priorities 0 to 2 only, so a warning is dropped although the output itself wants
  // it.
  int previous = cpSetLogMaskMaster(0x07);
  EXPECT_FALSE(cpLogWanted(4)) << "the master mask wins";
  cpWarning("%s", unreadable);
  cpSetLogMaskMaster(previous);
  EXPECT_TRUE(cpLogWanted(4));
  cpLogCaptureStart(1000);
  EXPECT_TRUE(cpLogWanted(7)) << "the capture sees every line";
  cpLogCaptureStop();
  EXPECT_FALSE(cpLogWanted(7));
}

// The setters return the previous value, which serves both to restore the defaults and to show at
// the end that the new ones were in force.
TEST(cpLogTest, DefaultsApplyToOutputsMadeAfterwards) {
  int previousMask = cpSetLogMaskDefault(0x03);
  int previousFacility = cpSetLogFacilityDefault(24);
  bool previousTime = cpSetLogTimeDefault(false);
  EXPECT_FALSE(cpGetLogTimeDefault());
  CaptureOutput output(1000, cpConfig());
  EXPECT_EQ(0x03u, MaskOf(output));
  // Priority 2 lies outside the mask 0x03, yet the line is captured: OutputMsg does not apply the
  // mask, so filtering is up to its caller.
  output.OutputMsg(2, "x");
  EXPECT_EQ("[" + std::to_string(getpid()) + "]: crit x", Captured(output));
  EXPECT_EQ(0x03, cpSetLogMaskDefault(previousMask));
  EXPECT_EQ(24, cpSetLogFacilityDefault(previousFacility));
  EXPECT_FALSE(cpSetLogTimeDefault(previousTime));
}

}  // namespace
