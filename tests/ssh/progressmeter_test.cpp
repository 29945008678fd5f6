/*
 * Compares the progress meter's output with literal lines, character for character, while clock,
 * foreground test and terminal width are replaced by fixed values. The fixture installs a clock
 * that returns gNow, so a test moves time by assigning that variable before it asks for a refresh.
 * MeterOutput points standard output at a temporary file while the meter runs and hands back the
 * text.
 */
#include "ssh/progressmeter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

time_t gNow = 0;
time_t FakeClock() { return gNow; }
int AlwaysForeground() { return 1; }

// What the meter writes to standard output while body runs.
std::string MeterOutput(const std::function<void()>& body) {
  // Text still buffered from before must leave now, or it would end up in the temporary file once
  // descriptor 1 is switched.
  fflush(stdout);
  FILE* file = tmpfile();
  int saved = dup(STDOUT_FILENO);
  dup2(fileno(file), STDOUT_FILENO);
  body();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string text;
  // The duplicated descriptor shares its file offset with this stream, so after the meter's writes
  // the position is no longer at the start.
  rewind(file);
  int c;
  while ((c = fgetc(file)) != EOF) text += static_cast<char>(c);
  fclose(file);
  return text;
}

std::string NameField(const std::string& name, size_t width) {
  // The width includes the carriage return: "file.txt" at 46 gives 1 + 8 + 37 spaces. The name may
  // have at most width - 1 characters, otherwise the unsigned subtraction wraps.
  return "\r" + name + std::string(width - 1 - name.size(), ' ');
}

class ProgressMeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ssh::set_meter_clock(&FakeClock);
    ssh::set_meter_foreground(&AlwaysForeground);
    ssh::set_meter_width(80);
    gNow = 1000;
  }
  void TearDown() override {
    // A pending alarm has to go before the default action returns, because an unhandled SIGALRM
    // ends the process.
    alarm(0);
    signal(SIGALRM, SIG_DFL);
    signal(SIGWINCH, SIG_DFL);
    ssh::set_meter_clock(nullptr);
    ssh::set_meter_foreground(nullptr);
    ssh::set_meter_width(-1);
  }
};

// The rates can be traced by hand: 50000 bytes in the first second are 48.8KB/s, the stalled line
// shows 90% of that, and the next mixes 90% of the old rate with 10% of the 10000 bytes just
// moved, giving 40.5KB/s.
TEST_F(ProgressMeterTest, LinesShowProgressRateStallsAndTheFinalAverage) {
  off_t counter = 0;
  std::string name = NameField("file.txt", 46);
  struct Step {
    time_t at;
    off_t counter;
    std::string line;
  } steps[] = {
      {1001, 50000, name + "  50%   49KB  48.8KB/s   00:01 ETA"},
      // Six seconds without a byte: the rate decays and the line says so.
      {1007, 50000, name + "  50%   49KB  44.0KB/s - stalled -"},
      {1008, 60000, name + "  60%   59KB  40.5KB/s   00:00 ETA"},
      // Complete: the average over the whole transfer and the time it took.
      {1010, 100000, name + " 100%   98KB   9.8KB/s   00:10    "},
  };
  std::string output = MeterOutput([&] {
    ssh::start_progress_meter("file.txt", 100000, &counter);
    for (const Step& step : steps) {
      gNow = step.at;
      counter = step.counter;
      ssh::refresh_progress_meter();
    }
    ssh::stop_progress_meter();
  });
  // Starting the meter already prints a line at zero, ahead of the first refresh.
  std::string expected = name + "   0%    0     0.0KB/s   --:-- ETA";
  for (const Step& step : steps) expected += step.line;
  EXPECT_EQ(expected + "\n", output);
  for (const Step& step : steps) EXPECT_EQ(80u, step.line.size());
}

// 9999 bytes are still printed as bytes, while 10000 become 10KB (9.77 rounded up).
TEST_F(ProgressMeterTest, SizesScaleAtTenThousandAndNarrowTerminalsDropTheName) {
  struct Case {
    int columns;
    off_t total;
    off_t moved;
    std::string line;
  } cases[] = {
      {80, 20000, 9999, NameField("f", 46) + "  49% 9999     9.8KB/s   00:01 ETA"},
      {80, 20000, 10000, NameField("f", 46) + "  50%   10KB   9.8KB/s   00:01 ETA"},
      {80, 0, 0, NameField("f", 46) + " 100%    0     0.0KB/s   00:01    "},
      {30, 20000, 10000, "  50%   10KB   9.8KB/s   00:01"},
      {120, 3000000000LL, 1500000000LL, NameField("f", 86) + "  50% 1431MB   1.4GB/s   00:01 ETA"},
  };
  for (const Case& c : cases) {
    ssh::set_meter_width(c.columns);
    off_t counter = 0;
    gNow = 1000;
    std::string output = MeterOutput([&] {
      ssh::start_progress_meter("f", c.total, &counter);
      gNow = 1001;
      counter = c.moved;
      ssh::refresh_progress_meter();
      // Nothing stops the meter here, so its timer is cancelled before standard output is
      // restored.
      alarm(0);
    });
    // Two full lines are needed: the first comes from the start and is skipped by its length, and
    // substr would throw on a shorter text.
    ASSERT_GE(output.size(), static_cast<size_t>(c.columns) * 2);
    EXPECT_EQ(c.line, output.substr(static_cast<size_t>(c.columns))) << c.columns << " " << c.moved;
  }
}

}  // namespace
