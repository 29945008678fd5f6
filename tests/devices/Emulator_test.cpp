/*
 * Runs the device emulator as a child process and checks both the conversation it holds and its
 * complaints about faulty scenario files. RunProgram passes the emulator's output to
 * ScriptedCallback::Pump, which types a step once its awaited text has appeared. The emulator also
 * records the lines it read in a file in the test's temporary directory, so typed input can be
 * compared apart from the echo.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "devices/RunProgram.h"
#include "tests/base/TempDir.h"
#include "tests/devices/DeviceTestUtil.h"

namespace {

// Pump searches all output so far, not just the newest part, so a step must await text that has
// not appeared earlier: after a wrong password that is "denied", as "router1>" was already there.
struct EmulatorCase {
  const char* name;
  std::vector<ScriptedCallback::Step> steps;
  const char* output;    // the whole session as the device wrote it
  const char* received;  // the emulator's record of the lines it read
};

class EmulatorTest : public TempDirTest {
 protected:
  // Runs the emulator on pipes, the way sshd's forced command would on a terminal.
  Result Run(const std::string& scenarios, ScriptedCallback& callback, int* status = nullptr) {
    return RunProgram({VANTREL_DEVEMU, "--family", "ios", "--scenarios", scenarios, "--received", Path("received")},
                      "", ScriptedCallback::Pump, &callback, status);
  }
};

// The record ends each line with LF whatever was typed: "bogus" and "exit" ended by a lone CR are
// stored as two LF lines. A password appears in the record but not in the output.
TEST_F(EmulatorTest, SpeaksTheIosScenario) {
  const char* kBanner = "\r\nUser Access Verification\r\n";
  const EmulatorCase kCases[] = {
      {"CR LF ends one line",
       {{"router1>", "show privilege\r\nexit\r\n"}},
       "router1>show privilege\r\nCurrent privilege level is 1\r\nrouter1>exit\r\n",
       "show privilege\nexit\n"},
      {"a lone CR ends a line", {{"router1>", "bogus\rexit\r"}},
       "router1>bogus\r\n% Invalid input detected at '^' marker.\r\nrouter1>exit\r\n", "bogus\nexit\n"},
      {"enable password read without echo",
       {{"router1>", "enable\n"}, {"Password: ", "enable-secret\n"}, {"router1#", "show privilege\nexit\n"}},
       "router1>enable\r\nPassword: \r\nrouter1#show privilege\r\nCurrent privilege level is 15\r\nrouter1#exit\r\n",
       "enable\nenable-secret\nshow privilege\nexit\n"},
      {"wrong enable password",
       {{"router1>", "enable\n"}, {"Password: ", "guess\n"}, {"denied", "exit\n"}},
       "router1>enable\r\nPassword: \r\n% Access denied\r\nrouter1>exit\r\n", "enable\nguess\nexit\n"},
      {"a question answered",
       {{"router1>", "enable\nenable-secret\n"}, {"router1#", "copy running-config startup-config\n"}, {"]? ", "\n"},
        {"[OK]", "exit\n"}},
       "router1>enable\r\nPassword: \r\nrouter1#copy running-config startup-config\r\nDestination filename "
       "[startup-config]? \r\n[OK]\r\nrouter1#exit\r\n",
       "enable\nenable-secret\ncopy running-config startup-config\n\nexit\n"},
  };
  for (const EmulatorCase& test : kCases) {
    SCOPED_TRACE(test.name);
    // Without this, a run that records nothing could be judged by the previous case's file.
    unlink(Path("received").c_str());
    ScriptedCallback device;
    device.steps = test.steps;
    Result run = Run(std::string(VANTREL_TEST_DATA) + "/devices", device);
    EXPECT_TRUE(run.IsOk()) << run.Message();
    EXPECT_EQ(device.output, kBanner + std::string(test.output));
    std::ifstream in(Path("received"));
    // The extra parentheses keep this from being parsed as a function declaration. A missing file
    // reads as an empty string, which matches no case.
    std::string received((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(received, test.received);
  }
}

// A message carries the line of the mistake, except for the missing start prompt, which belongs to
// no single line.
TEST_F(EmulatorTest, ScenarioMistakesNameFileAndLine) {
  const struct {
    const char* text;
    const char* message;
  } kCases[] = {
      {"prompt exec \"r>\"\nstart exec\non exec is \"x\n", "ios.scn:3: unterminated text or unknown escape"},
      {"prompt exec \"r>\"\nstart exec\n  say \"x\"\n", "ios.scn:3: an action outside a rule"},
      {"prompt exec \"r>\"\nstart exec\non exec is x\n  shout x\n", "ios.scn:4: unknown action shout"},
      {"prompt exec \"r>\"\nstart exec\non exec regex \"(\"\n", "ios.scn:3: bad regular expression ("},
      {"prompt exec \"r>\"\nstart enable\n", "ios.scn: no start mode with a prompt"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.message);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // emulator starts. Its name matches the "ios" family that Run asks for.
    std::ofstream(Path("ios.scn")) << test.text;
    // It has no steps and types nothing, so the emulator has to stop by itself.
    ScriptedCallback device;
    int status = 0;
    Result run = Run(mDir, device, &status);
    EXPECT_EQ(status, 2);
    // A search, since the message may hold more than this text, such as a directory before the
    // file name.
    EXPECT_NE(run.Message().find(test.message), std::string::npos) << run.Message();
  }
}

}  // namespace
