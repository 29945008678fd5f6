#include "devices/IptablesLink.h"

#include <cstring>
#include <memory>
#include <vector>

#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpRegex.h"
#include "base/cpStringArray.h"
#include "devices/ScpConfigFile.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "translate/IptablesGenerator.h"

namespace {

const char kRulesFile[] = "iptables.new";
const char kSavedRulesFile[] = "vtrgetconfig";
const char kNoConfig[] = "Unable to save iptables configuration";
const char kPasswordRefused[] = "The host asked for the password again: the enable (or login) password was refused";

enum class LineKind { kNone, kError, kSudoers, kPasswordPrompt };

const struct {
  const char* pattern;
  LineKind kind;
} kLinePatterns[] = {
    {"command not found", LineKind::kError},
    {"No such file or directory", LineKind::kError},
    // The restore programs' own refusals: the rule set was not loaded.
    {"Error occurred at line: |tables-restore: line [0-9]+ failed", LineKind::kError},
    {"is not in the sudoers file", LineKind::kSudoers},
    {"\\[sudo\\] password for", LineKind::kPasswordPrompt},
    {"Password:", LineKind::kPasswordPrompt},
};

// What an output line says, by the first pattern that matches it. The
// patterns are compiled once for all the lines of one output.
class LineClassifier {
 public:
  LineClassifier() {
    for (const auto& known : kLinePatterns) mPatterns.emplace_back(new cpRegex(known.pattern, false));
  }
  LineKind Classify(const char* line) const {
    for (size_t i = 0; i < mPatterns.size(); ++i)
      if (mPatterns[i]->Matches(line)) return kLinePatterns[i].kind;
    return LineKind::kNone;
  }

 private:
  std::vector<std::unique_ptr<cpRegex>> mPatterns;
};

// A prompt that waits for input ends with its colon, blanks at most after it.
bool EndsAsPrompt(const char* line) {
  size_t end = strlen(line);
  while (end > 0 && line[end - 1] == ' ') --end;
  return end > 0 && line[end - 1] == ':';
}

}  // namespace

std::string IptablesLink::Privilege() { return mDevice.IsRoot() ? "" : "sudo "; }

std::string IptablesLink::SudoPassword() {
  std::string enable = mDevice.EnablePass();
  return enable.empty() ? mDevice.Password() : enable;
}

bool IptablesLink::BuildCommands(Interface& iface, AppList& list, cpStringArray& commands, cpStringArray&) {
  cpDebug("Building iptables commands");
  cpBuffer text;
  std::string message;
  if (!ConvertACLToIptables(text, list, iface.V6Flag(), iface.Direction() != kDirectionOut,
                            iface.Direction() != kDirectionIn, &message)) {
    return Fail(message);
  }
  cpDebug("commands built");
  return commands.PushCopyN(text.c_str(), text.length()) != nullptr;
}

// A password prompt is answered only while the host waits at it: the
// prompt ends the pending output. A "Password:" in a banner or in a
// command's output is text, and typing the password there would put it into
// the shell and its history. A prompt right after the password was sent
// means the host refused it: that is an error, and it is not sent again.
bool IptablesLink::CheckOutputForErrors(const char* text, cpStringArray& queue, unsigned long& next,
                                        cpStringArray& errors, bool& proceed) {
  cpStringArray lines;
  lines.AddSplitLines(text);
  LineClassifier classifier;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    const char* line = lines.Get(i);
    switch (classifier.Classify(line)) {
      case LineKind::kNone:
        continue;
      case LineKind::kError:
        errors.push_back(line);
        return true;
      case LineKind::kSudoers:
        errors.push_back("Problem with sudo setup on Linux server.");
        errors.push_back("Please look at device page for instructions.");
        return true;
      case LineKind::kPasswordPrompt: {
        std::string password = SudoPassword();
        bool waiting = i + 1 == lines.size() && EndsAsPrompt(line);
        bool refused = next > 0 && next <= queue.size() && password == queue.Get(next - 1);
        if (!waiting) continue;
        if (refused) {
          errors.push_back(kPasswordRefused);
          return true;
        }
        proceed = true;
        QueueNext(queue, next, password.c_str());
        return false;
      }
    }
  }
  return false;
}

bool IptablesLink::GetConfig(cpStringArray& config, const std::string&) {
  cpStringArray queue;
  queue.push_back(Privilege() + "iptables-save > " + kSavedRulesFile + " || echo");
  queue.push_back(Privilege() + "ip6tables-save >> " + kSavedRulesFile + " || echo");
  queue.push_back("exit");
  cpStringArray output;
  if (!mDevice.SendCommands(queue, output, nullptr)) return Fail(kNoConfig);
  size_t before = config.size();
  if (!FetchFileLines(mDevice, kSavedRulesFile, config)) return false;
  // A file that ends with a line feed reads as one more, empty, line; it
  // is no rule set.
  size_t lines = config.size() - before;
  if (lines > 0 && *config.back() == '\0') --lines;
  return lines >= 2 || Fail(kNoConfig);
}

bool IptablesLink::SendACL(Interface& iface, AppList&, cpStringArray& commands, cpStringArray& output) {
  cpDebug("Sending iptables commands");
  cpStringArray queue;
  queue.Construct("%sip%stables-restore -n < %s", Privilege().c_str(), iface.V6Flag() ? "6" : "", kRulesFile);
  queue.push_back("exit");
  if (!UploadLines(mDevice, commands, kRulesFile)) return false;
  cpDebug("Sending commands");
  return mDevice.SendCommands(queue, output, nullptr);
}
