#ifndef VANTREL_TESTS_DEVICES_DEVICETESTUTIL_H
#define VANTREL_TESTS_DEVICES_DEVICETESTUTIL_H

#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "base/InstallPaths.h"
#include "base/cpStringArray.h"
#include "devices/DeviceCap.h"
#include "devices/DeviceFamilies.h"
#include "devices/DeviceLink.h"
#include "devices/RunProgram.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "tests/devices/DeviceBench.h"

// The two firewall families, by their numbers.
enum FirewallFamily { kPix = 3, kASA = 5 };

// Lines of a string array as texts, and back.
inline std::vector<std::string> Texts(const cpStringArray& lines) {
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < lines.size(); ++i) texts.push_back(lines[i]);
  return texts;
}

// The lines a run said, as its outcome's message carries them; none for an
// empty message.
inline cpStringArray LinesOf(const Result& outcome) {
  cpStringArray lines;
  if (!outcome.Message().empty()) lines.AddSplit(outcome.Message(), "\n");
  return lines;
}

inline cpStringArray Array(const std::vector<std::string>& texts) {
  cpStringArray lines;
  for (const std::string& text : texts) lines.push_back(text);
  return lines;
}

// A scripted partner for the runner: what it saw in each pass, and a plan of
// what to type when a text appears in the output.
struct ScriptedCallback {
  struct Step {
    std::string await;  // typed once this text has appeared in the output
    std::string type;
    int answer = 0;     // returned in the pass that types
    int notBefore = 0;  // and not before this pass (counted from 1)
  };

  std::vector<Step> steps;
  size_t next = 0;
  std::string output;
  int passes = 0;
  int emptyPasses = 0;
  unsigned long smallestSpace = ~0UL;

  static int Pump(void* context, char* received, unsigned long receivedLength, unsigned long inputSpace,
                  char* input, unsigned long* inputLength) {
    auto* self = static_cast<ScriptedCallback*>(context);
    ++self->passes;
    if (receivedLength == 0) ++self->emptyPasses;
    if (inputSpace < self->smallestSpace) self->smallestSpace = inputSpace;
    self->output.append(received, receivedLength);
    if (self->next >= self->steps.size()) return 0;
    const Step& step = self->steps[self->next];
    if (self->passes < step.notBefore || self->output.find(step.await) == std::string::npos ||
        step.type.size() > inputSpace)
      return 0;
    step.type.copy(input, step.type.size());
    *inputLength = step.type.size();
    ++self->next;
    return step.answer;
  }
};

// A family driven by the test: what counts as a device error, what the
// output callback answers, and how each SendACL of a batch ends. Every link
// made while a FakeFamily lives is a FakeLink sharing its script.
struct FakeLinkScript {
  std::string errorText;  // output holding it is a device error
  std::string throwText;  // output holding it makes the reading throw, as std::string::at does
  bool cleanupExits = true;
  bool handleOutput = true;
  std::vector<std::pair<std::string, std::string>> handled;
  int cleanups = 0;
  int rollbacks = 0;
  std::vector<bool> sendResults;  // one per SendACL call, in order
  size_t sendCalls = 0;
  int linksMade = 0;
  // The list BuildCommands received: its references and its rules' first
  // source and target ports.
  size_t builtReferences = 0;
  std::vector<std::pair<unsigned, unsigned>> builtPorts;
};

class FakeLink : public DeviceLink {
 public:
  explicit FakeLink(DeviceRunner& runner) : DeviceLink(runner) { ++sScript->linksMade; }
  static inline FakeLinkScript* sScript = nullptr;

  Result BuildCommands(Interface&, AppList& list, cpStringArray& commands) override {
    sScript->builtReferences = list.Sublists().size() + list.Networks().size() + list.Services().size();
    sScript->builtPorts.clear();
    for (unsigned i = 0; i < list.CountList(); ++i) 
      sScript->builtPorts.emplace_back(list.GetEntry(i)->mSourcePort1, list.GetEntry(i)->mTargetPort1);
    commands.push_back("fake build");
    return Result::Ok();
  }
  OutputReading CheckOutputForErrors(const char* text, cpStringArray&, unsigned long&) override {
    if (!sScript->throwText.empty() && std::string(text).find(sScript->throwText) != std::string::npos)
      throw std::out_of_range("basic_string::at");
    if (sScript->errorText.empty() || std::string(text).find(sScript->errorText) == std::string::npos) return {};
    return OutputReading().Refuse("device error: " + sScript->errorText);
  }
  void Cleanup(cpStringArray& queue, unsigned long& next, bool& done) override {
    ++sScript->cleanups;
    if (!sScript->cleanupExits) return;
    next = queue.size();
    queue.push_back("end");
    queue.push_back("exit");
    done = true;
  }
  void Rollback(cpStringArray& queue, unsigned long& next) override {
    ++sScript->rollbacks;
    next = queue.size();
    queue.push_back("rollback");
  }
  Result GetConfig(cpStringArray&, const std::string&) override { return Outcome(false); }
  Result SendACL(Interface&, AppList&, cpStringArray&, cpStringArray&) override {
    bool ok = sScript->sendCalls < sScript->sendResults.size() && sScript->sendResults[sScript->sendCalls];
    ++sScript->sendCalls;
    return Outcome(ok || Fail("refused by the device"));
  }
  bool HandleOutput(const char* command, const char* output) override {
    sScript->handled.emplace_back(command, output);
    return sScript->handleOutput;
  }
};

struct FakeFamily {
  FakeFamily() {
    FakeLink::sScript = &script;
    OverrideDeviceFamily(&kRow);
  }
  ~FakeFamily() {
    OverrideDeviceFamily(nullptr);
    FakeLink::sScript = nullptr;
  }
  FakeLinkScript script;
  static inline const DeviceFamily kRow = {0, "FakeLink", MakeLink<FakeLink>, kCapDefault, MethodBit(0)};
};

// The base directory of the devices tests: the bench's where the bench runs
// (it must be the first to set it), else a temporary one with tmp/ and
// script/. Every test that touches files under the base calls it first.
inline const std::string& DevicesBaseDir() {
  static const std::string base = [] {
    if (!DeviceBench::Get().Unavailable().empty()) {
      std::string pattern = "/tmp/vantrel-devices.XXXXXX";
      if (mkdtemp(&pattern[0]) != nullptr) {
        for (const char* sub : {"/cgi-bin", "/tmp", "/lock", "/run"}) mkdir((pattern + sub).c_str(), 0700);
        BaseDir((pattern + "/cgi-bin/vantrel").c_str());
      }
    }
    mkdir((BaseDir(nullptr) + "script").c_str(), 0755);
    return BaseDir(nullptr);
  }();
  return base;
}

#endif
