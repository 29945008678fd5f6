#ifndef VANTREL_TESTS_DEVICES_EMU_EMULATOR_H
#define VANTREL_TESTS_DEVICES_EMU_EMULATOR_H

#include <string>
#include <vector>

#include "tests/devices/emu/IosConfig.h"
#include "tests/devices/emu/JunosConfig.h"
#include "tests/devices/emu/NetscreenConfig.h"
#include "tests/devices/emu/Scenario.h"
#include "tests/devices/emu/Transfer.h"

// Reads lines from one descriptor and answers on another as the scenario's
// device would: the prompt of the current mode, each line echoed (passwords
// not), then what the matching rule says. "\r\n", "\r" and "\n" each end one
// line. Every line received is appended to the received file, one a line.
class Emulator {
 public:
  Emulator(const Scenario& scenario, int in, int out, const std::string& receivedFile)
      : mScenario(scenario), mIn(in), mOut(out), mReceivedFile(receivedFile), mMode(scenario.StartMode()) {}

  // Runs until the input ends (0) or a close action (its status).
  int Run();

 private:
  enum class Read { kLine, kEnd };
  Read ReadLine(std::string& line);
  void Write(const std::string& text);
  void Record(const std::string& line);
  void RecordBindings();
  // Runs the rule's actions; false when one ended the session.
  bool RunActions(const ScenarioRule& rule);
  bool Question(const ScenarioAction& action, bool echo);
  // Shows the prompt and reads one line; false when the input ended.
  bool Answer(const std::string& prompt, bool echo, std::string& answer);
  bool Copy(const ScenarioAction& action);
  bool AskCopyPrompts(Transfer& transfer);
  // Removes a file of the device's own file system, or says it has none.
  void Delete();
  // After a copy into "running-config": the fetched file's lines run in
  // configuration mode as if typed, each answered by the scenario's rules
  // (not echoed) and its bindings recorded, as the router merges a copied
  // file: a line it refuses is reported and the next one taken all the same.
  // False when a rule ended the session.
  bool LoadFetched();
  void Run(const std::vector<std::string>& args);
  void Shell(const std::string& prefix);

  const Scenario& mScenario;
  int mIn;
  int mOut;
  std::string mReceivedFile;
  std::string mMode;
  std::string mLine;  // the line the rule runs for
  std::string mPending;
  JunosConfig mJunos;
  IosConfig mIos;
  NetscreenConfig mNetscreen;
  // The bindings recorded last; the first state is always recorded.
  std::string mBindings = "\n";
  bool mSkipLineFeed = false;
  bool mEnded = false;
  int mStatus = 0;
};

#endif
