// How the Cisco IOS link judges device answers, without a session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cpStringArray.h"
#include "devices/CiscoLink.h"
#include "devices/DeviceSession.h"
#include "records/Device.h"
#include "tests/devices/CiscoTestUtil.h"

namespace {

// Feeds hand-written device text into a link and checks what it reads from it: whether a command
// was refused, which lines are reported, and whether to proceed. The queue holds the commands, and
// next is the index of the one to send next, so the text is judged against the entry before it.
// Some calls also change the queue, by inserting an answer or appending the commands that leave
// the device. A link remembers earlier output, such as a question already answered or a corruption
// warning, so the cases build a fresh device, runner and link, in that order because each takes
// the one before.
cpStringArray Queue(const std::vector<std::string>& commands) {
  cpStringArray queue;
  for (const std::string& command : commands) queue.push_back(command);
  return queue;
}

// Each row pairs a device text with the command sent before it, because the same text can be
// judged differently by command: "% Odd" is excused after show privilege but refused after an
// ordinary command. A new exclusion needs a row here, and a row that still refuses nearby text.
TEST(CiscoOutput, DeviceMessagesFollowTheTableAndTheLastCommand) {
  const char kInvalid[] = "% Invalid input detected at '^' marker.\r\n";
  const struct {
    const char* name;
    std::string output;
    const char* last;  // the command sent before next
    // The expected value of both refused and proceed, as in this table the two go together. The
    // question test below has proceed set without a refusal, so one can't stand in for the other.
    bool error;
    // A refusal lists the command first and then the message lines without their line ends. A
    // message that is only kept, like the unknown filter-list one, comes without a command and
    // leaves refused false. Excused messages leave the list empty.
    std::vector<std::string> errors;
  } cases[] = {
      {"anything else", "% Bad mask\r\n", "int Gi0/1", true, {"int Gi0/1", "% Bad mask"}},
      {"corruption warning", "% Warning: Saving this config to nvram may corrupt\r\n", "write memory", true,
       {"write memory", "% Warning: Saving this config to nvram may corrupt"}},
      {"list not found", "% Access list not found\r\n", "no ip access-list extended a", false, {}},
      {"list does not exist", "% Error: Access-list a does not exist.\r\n", "x", false, {}},
      {"unknown filter list is kept", "% Unknown filter-list\r\n", "x", false, {"% Unknown filter-list"}},
      {"entry exists", "% Error: Access-list entry already exists\r\n", "x", false, {}},
      {"other user", "% Warning: The following users are currently configuring the system:\r\n", "x", false, {}},
      // A refused binding or removal leaves the interface without the list.
      {"invalid input after a binding", kInvalid, "ip access-group web in", true,
       {"ip access-group web in", "% Invalid input detected at '^' marker."}},
      {"invalid input after a removal", kInvalid, " no ip access-group web in", true,
       {" no ip access-group web in", "% Invalid input detected at '^' marker."}},
      {"invalid input after a v6 binding", kInvalid, "ipv6 traffic-filter web out", true,
       {"ipv6 traffic-filter web out", "% Invalid input detected at '^' marker."}},
      {"invalid input elsewhere", kInvalid, "int Gi0/9", true,
       {"int Gi0/9", "% Invalid input detected at '^' marker."}},
      {"error form of invalid input", "% Error: Invalid input\r\n", "int Gi0/9", true,
       {"int Gi0/9", "% Error: Invalid input"}},
      {"duplicate remark", "% Duplicate remark statement\r\n", "x", false, {}},
      {"password expiry", "% Password expiration warning\r\n", "x", false, {}},
      {"after the enable entry", "% Bad secrets\r\n", "enable\nsecret", false, {}},
      // The enable entry's password line is never shown.
      {"access denied after enable", "% Access denied\r\n", "enable\nsecret", true, {"enable", "% Access denied"}},
      {"after show privilege", "% Odd\r\n", "show privilege", false, {}},
      {"after terminal settings", "% Odd\r\n", "terminal width 500", false, {}},
      {"a message spans to the last line end", "% First\r\nsecond line\r\nrouter1#", "x", true,
       {"x", "% First", "second line"}},
      // Quick answers arrive together: each message is judged on its own.
      {"a refusal read together with an excused answer",
       std::string("% Access list not found\r\nrouter(config)#ip access-list extended a\r\n") + kInvalid,
       "ip access-list extended a", true, {"ip access-list extended a", "% Invalid input detected at '^' marker."}},
      {"a kept warning before a refusal", "% Unknown filter-list\r\n% Bad mask\r\n", "x", true,
       {"% Unknown filter-list", "x", "% Bad mask"}},
      {"no message", "Enter configuration commands\r\n", "x", false, {}},
      // The answers of show commands are the device's own text.
      {"percent in a configuration", "description 100% uplink\r\n", "show running-config", false, {}},
      {"percent in counters", "% banner line\r\n", "show access-lists", false, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Device device;
    DeviceRunner runner(device);
    CiscoLink link(runner);
    cpStringArray queue = Queue({"show privilege", test.last, "quit"});
    // With next at 2, the entry at index 1, the row's own command, is the last one sent, and quit
    // is still waiting.
    unsigned long next = 2;
    OutputReading reading = link.CheckOutputForErrors(test.output.c_str(), queue, next);
    EXPECT_EQ(reading.refused, test.error);
    EXPECT_EQ(reading.lines, test.errors);
    EXPECT_EQ(reading.proceed, test.error);
    // Judging a message neither adds nor removes commands; only a question puts an entry into the
    // queue.
    EXPECT_EQ(queue.size(), 3u);
  }
}

// The last command counts as empty before the first and after the last sent:
// no exclusion applies then.
TEST(CiscoOutput, NoLastCommandOutsideTheQueue) {
  // The queue has two entries, so 0 is before the first, 2 is just past the end and 5 is far past
  // it. At 2 the entry before next is show privilege, which would excuse the text if it were used;
  // the refusal shows that it isn't.
  for (unsigned long next : {0ul, 2ul, 5ul}) {
    Device device;
    DeviceRunner runner(device);
    CiscoLink link(runner);
    cpStringArray queue = Queue({"enable\nsecret", "show privilege"});
    OutputReading reading = link.CheckOutputForErrors("% Odd\r\n", queue, next);
    EXPECT_TRUE(reading.refused) << next;
    // With no last command there is nothing to name, so the message stands alone instead of
    // following a command.
    EXPECT_EQ(reading.lines, std::vector<std::string>{"% Odd"});
  }
}

// Many list lines are in flight at once: the error names the line the device
// echoed before its message, never the line sent last nor a pipeline entry.
TEST(CiscoOutput, TheErrorNamesTheLineTheDeviceRefused) {
  // Positions matter here: the permit lines sit at 4, 5 and 6, and a pipeline flag and its number
  // at 7 and 8. With next at 9 and no echo, the search back from 8 must step over 8 and 7 to reach
  // "eq 3". With next at 6 the last sent line is "eq 2", which is named when the echoed "eq 9"
  // matches nothing sent.
  const std::vector<std::string> queue = {"config terminal", "ip access-list extended a", kPipelineFlag, "20",
                                          "permit tcp any any eq 1", "permit tcp any any eq 2",
                                          "permit tcp any any eq 3", kPipelineFlag, "1", "end", "quit"};
  const char kMessage[] = "% Invalid input detected at '^' marker.";
  const struct {
    const char* name;
    std::string output;
    unsigned long next;
    const char* refused;
  } cases[] = {
      {"echo after the prompt, caret line between",
       "router1(config-ext-nacl)#permit tcp any any eq 1\r\nrouter1(config-ext-nacl)#permit tcp any any eq 2\r\n"
       "                 ^\r\n" +
           std::string(kMessage) + "\r\n",
       9, "permit tcp any any eq 2"},
      {"echo alone at the start of the text", "permit tcp any any eq 1\r\n" + std::string(kMessage) + "\r\n", 9,
       "permit tcp any any eq 1"},
      {"no echo, the pipeline entries sent last", std::string(kMessage) + "\r\n", 9, "permit tcp any any eq 3"},
      {"an echo no sent command has", "router1(config-ext-nacl)#permit tcp any any eq 9\r\n" +
           std::string(kMessage) + "\r\n", 6, "permit tcp any any eq 2"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Device device;
    DeviceRunner runner(device);
    CiscoLink link(runner);
    cpStringArray entries = Queue(queue);
    unsigned long next = test.next;
    OutputReading reading = link.CheckOutputForErrors(test.output.c_str(), entries, next);
    EXPECT_TRUE(reading.refused);
    // The echo, prompt and caret line serve to find the command and are not reported themselves.
    EXPECT_EQ(reading.lines, (std::vector<std::string>{test.refused, kMessage}));
  }
}

TEST(CiscoOutput, EachQuestionIsAnsweredOncePerCommand) {
  const struct {
    const char* question;
    const char* answer;
    const char* crAnswer;
  } cases[] = {
      {"The system has unsaved changes.\r\nWould you like to save them now? ", "n", "n\r"},
      {"Are you sure you want to save?(y/n) ", "y", "y\r"},
      {"Proceed to copy the file? [confirm]: ", "yes", "yes\r"},
      {"Destination filename [startup-config]? ", "", "\r"},
  };
  for (const auto& test : cases) {
    for (bool cr : {false, true}) {
      SCOPED_TRACE(std::string(test.question) + (cr ? " (CR)" : ""));
      Device device;
      DeviceRunner runner(device);
      CiscoLink plain(runner);
      CRLink withCR(runner);
      // Binding by reference keeps the CRLink object whole, so its CLINeedsCR override is the one
      // called and the answer gets its trailing CR.
      CiscoLink& link = cr ? withCR : plain;
      cpStringArray queue = Queue({"copy running-config startup-config", "quit"});
      unsigned long next = 1;
      OutputReading first = link.CheckOutputForErrors(test.question, queue, next);
      EXPECT_FALSE(first.refused);
      EXPECT_TRUE(first.proceed);
      // The same question read again, as when its text is still in the buffer, must not queue a
      // second answer, which the device would take as input to something else.
      OutputReading again = link.CheckOutputForErrors(test.question, queue, next);
      EXPECT_FALSE(again.refused);
      EXPECT_FALSE(again.proceed) << "answered twice";
      // The answer goes in at index 1, where next points, so it is sent before quit. This is
      // compared before the command completes, because the question is then open to an answer
      // again.
      EXPECT_EQ(Texts(queue), (std::vector<std::string>{"copy running-config startup-config",
                                                        cr ? test.crAnswer : test.answer, "quit"}));
      // The command's completion opens the next command to answers again.
      EXPECT_TRUE(link.HandleOutput("copy running-config startup-config", ""));
      OutputReading reopened = link.CheckOutputForErrors(test.question, queue, next);
      EXPECT_FALSE(reopened.refused);
      EXPECT_TRUE(reopened.proceed);
      for (const OutputReading& reading : {first, again, reopened}) EXPECT_TRUE(reading.lines.empty());
    }
  }
}

TEST(CiscoOutput, CleanupLeavesConfigurationModeAndSaysNoAfterACorruptionWarning) {
  for (bool warned : {false, true}) {
    Device device;
    DeviceRunner runner(device);
    CiscoLink link(runner);
    cpStringArray queue = Queue({"config terminal", "int Gi0/1", "ip access-group a in", "end", "quit"});
    // Two commands are sent and three are not when the cleanup starts, so the device may still be
    // in configuration mode.
    unsigned long next = 2;
    bool done = false;
    // The reading is dropped on purpose: what counts is that the link remembers the warning until
    // Cleanup.
    if (warned) (void)link.CheckOutputForErrors("% Saving this config to nvram may corrupt\r\n", queue, next);
    link.Cleanup(queue, next, done);
    EXPECT_TRUE(done);
    // The position jumps from 2 to 5, past the three unsent commands, so they are never sent and
    // the next one out is the first that Cleanup appended.
    EXPECT_EQ(next, 5u);
    std::vector<std::string> all = Texts(queue);
    std::vector<std::string> expected = {"exit", "exit", "exit"};
    // The "no" has to come before the exits, so that it is the first thing the device receives
    // after its warning.
    if (warned) expected.insert(expected.begin(), "no");
    EXPECT_EQ(std::vector<std::string>(all.begin() + 5, all.end()), expected);
  }
}

}  // namespace
