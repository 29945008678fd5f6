#include "translate/IptablesParser.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "acl/ImportRefusal.h"
#include "acl/ProtocolNames.h"
#include "acl/ServiceName.h"
#include "acl/acltext.h"
#include "base/cpBuffer.h"
#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "base/cpsNumbers.h"
#include "base/cpsStrings.h"

namespace {

constexpr unsigned int kMaxFailingLines = 6;

const char kNotUnderstood[] = "Parsing Line: %s\n \"%s\" is not understood by this converter.\n";
const char kMissingArgument[] = "Parsing Line: %s\n Expecting an argument after \"%s\"\n";
const char kCouldNotParse[] = "Could not parse line: %s\n";
const char kInterfaceRule[] =
    "Parsing Line: %s\n Rules for one interface (\"%s\") are not imported: the list would apply to every "
    "interface.\n";
const char kStateNotTCP[] = "Parsing Line: %s\n Connection state (\"%s\") is imported for TCP rules only.\n";
const char kMatchWithoutProtocol[] = "Parsing Line: %s\n \"%s\" needs a matching \"-p\" protocol.\n";
const char kJumpToChain[] = "Parsing Line: %s\n Jump to chain \"%s\" is not imported.\n";
const char kUserChain[] = "Chain \"%s\" is a user chain: its rules are not imported.\n";

// Match modules and the protocol each needs; the kernel refuses a protocol
// module without the matching "-p". The state modules only carry the state
// options read below. Any other module narrows a rule in a way this reader
// cannot keep, so it fails the line. A comment matches every packet.
struct MatchModule {
  const char* name;
  unsigned char protocol;
  bool needsProtocol;
};
const MatchModule kMatchModules[] = {
    {"tcp", kProtoTCP, true},       {"udp", kProtoUDP, true},      {"icmp", kProtoICMP, true},
    {"icmp6", kProtoICMPv6, true},  {"state", kProtoAny, false},   {"conntrack", kProtoAny, false},
    {"comment", kProtoAny, false},
};

bool IsOneOf(const std::string& word, std::initializer_list<const char*> choices) {
  for (const char* choice : choices) {
    if (word == choice) return true;
  }
  return false;
}

// Words at blanks; a double-quoted argument ("-m comment --comment \"a b\"",
// as iptables-save writes it) stays one word with its quotes.
bool SplitOptionWords(cpStringArray& words, const std::string& line) {
  cpStringArray pieces;
  if (!pieces.AddSplitWords(line)) return false;
  std::string quoted;
  for (unsigned int i = 0; i < pieces.size(); i++) {
    std::string piece = pieces[i];
    if (quoted.empty() && (piece[0] != '"' || (piece.size() > 1 && piece.back() == '"'))) {
      words.PushCopy(piece);
      continue;
    }
    quoted += quoted.empty() ? piece : " " + piece;
    if (quoted.size() > 1 && quoted.back() == '"') {
      words.PushCopy(quoted);
      quoted.clear();
    }
  }
  return quoted.empty();
}

bool IsBuiltinChain(const std::string& name) {
  return IsOneOf(name, {"INPUT", "OUTPUT", "FORWARD", "PREROUTING", "POSTROUTING"});
}

// What one option did to the line being read.
enum OptionResult {
  kOptionTaken,
  kLineIgnored,       // the line belongs to another chain
  kArgumentRejected,  // the argument is not understood
  kInterfaceMatch,    // the rule is bound to an interface
  kJumpElsewhere,     // the rule jumps to a chain, or to an outcome not known here
};

// The rule that one option line builds up, word by word.
struct OptionLine {
  ACLEntry rule;
  bool inChain = false;    // "-A" names the chain being read
  bool hasAction = false;  // "-j ACCEPT" or "-j DROP"
  bool isLog = false;      // "-j LOG"
  const char* portOption = nullptr;
  const char* icmpOption = nullptr;
  const MatchModule* protocolModule = nullptr;
  std::string state;
};

// Protocol names that iptables writes and the protocol table spells otherwise.
bool ReadProtocol(const std::string& text, unsigned char& protocol) {
  if (text == "all") {
    protocol = kProtoAny;
    return true;
  }
  if (text == "ipv6-icmp") {
    protocol = kProtoICMPv6;
    return true;
  }
  return ACLTextToDeployProtocol(text.c_str(), protocol);
}

// One end of a port range: a decimal port or a service name ("http"), never
// a word quietly read as port 0.
bool ReadPort(const std::string& text, unsigned int emptyValue, unsigned int& port) {
  if (text.empty()) {
    port = emptyValue;
    return true;
  }
  if (cpsWholeStringIsNumber(text.c_str())) {
    port = text.size() <= 5 ? static_cast<unsigned int>(strtoul(text.c_str(), nullptr, 10)) : CP_MAX_PORT + 1;
    return port <= CP_MAX_PORT;
  }
  unsigned short named = 0;
  if (!GetPortServiceNumber(text.c_str(), &named)) return false;
  port = named;
  return true;
}

// "80", "http", "1024:65535"; as iptables itself, ":80" starts at 0 and
// "1024:" runs to 65535.
// The rule's ports change only when the whole range reads.
bool ParsePort(const std::string& text, uint16_t& low, uint16_t& high) {
  cpStringArray parts;
  if (text.empty() || !parts.AddSplit(text.c_str(), ":") || parts.size() > 2) return false;
  unsigned int first = 0, last = 0;
  if (!ReadPort(parts[0], CP_MIN_PORT, first)) return false;
  if (parts.size() == 1) {
    last = first;
  } else if (!ReadPort(parts[1], CP_MAX_PORT, last) || first > last) {
    return false;
  }
  low = static_cast<uint16_t>(first);
  high = static_cast<uint16_t>(last);
  return true;
}

// "8", "8/0", or a message name of the rule's ICMP family ("echo-request").
bool ParseIcmp(const std::string& text, bool icmpv6, unsigned short& type, unsigned short& code) {
  cpStringArray parts;
  if (!parts.AddSplit(text.c_str(), "/") || parts.size() > 2) return false;
  if (parts.size() == 1 && !cpsWholeStringIsNumber(parts[0])) return GetICMPMsgID(icmpv6, parts[0], &type, &code);
  unsigned short values[2] = {kICMPSplat, kICMPSplat};
  for (unsigned int i = 0; i < parts.size(); i++) {
    if (!cpsWholeStringIsNumberInRange(parts[i], 0, 255)) return false;
    values[i] = static_cast<unsigned short>(atoi(parts[i]));
  }
  type = values[0];
  code = values[1];
  return true;
}

// A text read one line at a time, each line in the same string, as
// AddSplitLines would cut it: a large rule set is never held twice.
struct TextLines {
  const char* text;
};

// Calls visit(line, index) for every line until it answers false.
template <typename Visit>
void ForEachLine(const cpStringArray& lines, Visit visit) {
  std::string line;
  for (unsigned int i = 0; i < lines.size(); i++) {
    line.assign(lines[i]);
    if (!visit(line, i)) return;
  }
}

template <typename Visit>
void ForEachLine(const TextLines& lines, Visit visit) {
  std::string line;
  unsigned int index = 0;
  for (const char *text = lines.text, *start = text;; ++text) {
    if (*text && *text != '\r' && *text != '\n') continue;
    line.assign(start, static_cast<size_t>(text - start));
    if (!visit(line, index++) || !*text) return;
    if (text[0] == '\r' && text[1] == '\n') ++text;
    start = text + 1;
  }
}

class Convert {
 public:
  Convert(ACLList& list, bool input) : mChain(input ? "INPUT" : "OUTPUT"), mResultList(list) {}
  virtual ~Convert() {}

  template <typename Lines>
  bool Parse(const Lines& lines);
  // Whether the last Parse read the lines as a rule set, even one refused
  // for a denying rule it could not read.
  bool Recognised() const { return mRecognised; }
  // Whether the lines hold a rule of any chain.
  static bool HasRuleLine(const cpStringArray& lines);
  const std::string& Error() const { return mError; }

 private:
  typedef OptionResult (Convert::*OptionReader)(const std::string& argument, OptionLine& line);
  struct Option {
    const char* name;
    OptionReader reader;
  };
  static const Option kOptions[];

  bool ProcessLine(const std::string& line);
  bool ProcessTableLine(const std::string& line);
  bool ProcessComment(const std::string& line);
  bool ProcessDefault(const std::string& line);
  bool ProcessOptions(const std::string& line);
  bool ReadOption(const std::string& line, const std::string& option, const std::string& argument,
                  OptionLine& parsed, bool& ignoreLine);
  bool CheckMatches(const std::string& line, OptionLine& parsed);
  void FinishRule(OptionLine& parsed);
  bool Fail(const std::string& message);
  bool MayDeny(const std::string& line) const;
  void AddUserChain(const std::string& name);
  unsigned int CountRules() const;

  OptionResult Flush(const std::string& chain, OptionLine& line);
  OptionResult Append(const std::string& chain, OptionLine& line);
  OptionResult Source(const std::string& text, OptionLine& line);
  OptionResult Target(const std::string& text, OptionLine& line);
  OptionResult Protocol(const std::string& text, OptionLine& line);
  OptionResult IgnoreArgument(const std::string& text, OptionLine& line);
  OptionResult Match(const std::string& module, OptionLine& line);
  OptionResult NewChain(const std::string& chain, OptionLine& line);
  OptionResult Interface(const std::string& text, OptionLine& line);
  OptionResult SourcePort(const std::string& text, OptionLine& line);
  OptionResult TargetPort(const std::string& text, OptionLine& line);
  OptionResult Jump(const std::string& target, OptionLine& line);
  OptionResult Icmp(const std::string& text, OptionLine& line);
  OptionResult State(const std::string& text, OptionLine& line);

  std::string mError;
  std::string mChain;
  bool mDefaultDrop = true;
  ACLList& mResultList;
  ACLEntry mLogEntry;
  bool mLogPending = false;
  // A saved rule set holds several tables; only the filter table's lines
  // count (a mangle table has an INPUT chain and policy of its own). A text
  // without table lines is read whole.
  bool mHasTables = false;
  bool mInFilter = true;
  bool mRecognised = false;
  std::vector<std::string> mUserChains;
  ImportRefusal mRefusal;
};

const Convert::Option Convert::kOptions[] = {
    {"-F", &Convert::Flush},
    {"-A", &Convert::Append},
    {"-s", &Convert::Source},
    {"--source", &Convert::Source},
    {"-d", &Convert::Target},
    {"--destination", &Convert::Target},
    {"-p", &Convert::Protocol},
    {"--protocol", &Convert::Protocol},
    {"-m", &Convert::Match},
    {"--match", &Convert::Match},
    {"-N", &Convert::NewChain},
    {"--new-chain", &Convert::NewChain},
    {"--reject-with", &Convert::IgnoreArgument},
    {"--comment", &Convert::IgnoreArgument},
    {"-i", &Convert::Interface},
    {"--in-interface", &Convert::Interface},
    {"-o", &Convert::Interface},
    {"--out-interface", &Convert::Interface},
    {"--sport", &Convert::SourcePort},
    {"--dport", &Convert::TargetPort},
    {"-j", &Convert::Jump},
    {"--jump", &Convert::Jump},
    {"--icmp-type", &Convert::Icmp},
    {"--icmpv6-type", &Convert::Icmp},
    {"--state", &Convert::State},
    {"--ctstate", &Convert::State},
};

// A failing line that may deny traffic of the chain refuses the whole chain;
// other failing lines are only reported, up to a few.
template <typename Lines>
bool Convert::Parse(const Lines& lines) {
  mResultList.clear();
  ForEachLine(lines, [this](const std::string& line, unsigned int) {
    mHasTables = line[0] == '*';
    return !mHasTables;
  });
  mInFilter = !mHasTables;
  unsigned int failing = 0;
  ForEachLine(lines, [this, &failing](const std::string& line, unsigned int index) {
    if (ProcessLine(line)) return true;
    if (MayDeny(line)) mRefusal.AddLine(index + 1, line);
    return ++failing < kMaxFailingLines;
  });
  for (const std::string& chain : mUserChains) mError += cpString::Create(kUserChain, chain.c_str());
  mError += mRefusal.Text();
  mRecognised = failing < kMaxFailingLines && CountRules() >= failing;
  if (!mRecognised || !mRefusal.empty()) {
    mResultList.clear();
    return false;
  }
  if (!mDefaultDrop) mResultList.Push(new ACLEntry());
  return true;
}

bool Convert::HasRuleLine(const cpStringArray& lines) {
  for (unsigned int i = 0; i < lines.size(); i++) {
    const char* word = lines[i];
    while (cpIsWhitespace(*word)) ++word;
    size_t length = 0;
    while (word[length] && !cpIsWhitespace(word[length])) ++length;
    std::string_view first(word, length);
    if (first == "-A" || first == "--append") return true;
  }
  return false;
}

// A rule of this chain whose target is anything but ACCEPT or LOG: DROP,
// REJECT, or a jump whose outcome is not known here.
bool Convert::MayDeny(const std::string& line) const {
  cpStringArray words;
  if (!SplitOptionWords(words, line)) {
    words.clear();
    if (!words.AddSplitWords(line)) return false;
  }
  bool inChain = false;
  std::string target;
  for (unsigned int i = 0; i + 1 < words.size(); i++) {
    if (IsOneOf(words[i], {"-A", "--append"})) inChain = inChain || mChain == words[i + 1];
    if (IsOneOf(words[i], {"-j", "--jump", "-g", "--goto"})) target = words[i + 1];
  }
  return inChain && !target.empty() && target != "ACCEPT" && target != "LOG";
}

void Convert::AddUserChain(const std::string& name) {
  for (const std::string& known : mUserChains) {
    if (known == name) return;
  }
  mUserChains.push_back(name);
}

// Comment lines are entries of the list but no rules.
unsigned int Convert::CountRules() const {
  unsigned int rules = 0;
  for (const ACLEntry* entry = mResultList.GetList(); entry; entry = entry->Next()) rules += !entry->CommentOnly();
  return rules;
}

bool Convert::ProcessLine(const std::string& line) {
  if (line.empty()) return true;
  if (line[0] == '*') return ProcessTableLine(line);
  std::string trimmed = line;
  cpsStripTrailingSpace(trimmed);
  if (trimmed == "COMMIT") mInFilter = !mHasTables;
  if (!mInFilter || trimmed == "COMMIT") return true;
  if (line[0] == '#') return ProcessComment(line);
  if (line[0] == ':') return ProcessDefault(line);
  return ProcessOptions(line);
}

bool Convert::ProcessTableLine(const std::string& line) {
  std::string table = line;
  cpsStripTrailingSpace(table);
  mInFilter = table == "*filter";
  return true;
}

bool Convert::ProcessComment(const std::string& line) {
  if (line == "#") return true;
  ACLEntry* comment = new ACLEntry();
  comment->SetNotes(line.c_str() + (line[1] == ' ' ? 2 : 1));
  comment->SetCommentOnly(true);
  return mResultList.Push(comment);
}

bool Convert::ProcessDefault(const std::string& line) {
  cpStringArray words;
  if (!words.AddSplitWords(line.c_str() + 1) || words.size() < 2) return Fail(cpString::Create(kCouldNotParse, line.c_str()));
  if (!IsBuiltinChain(words[0])) AddUserChain(words[0]);
  if (mChain != words[0]) return true;
  if (strcasecmp(words[1], "DROP") == 0) {
    mDefaultDrop = true;
  } else if (strcasecmp(words[1], "ACCEPT") == 0) {
    mDefaultDrop = false;
  } else {
    return Fail(cpString::Create(kCouldNotParse, line.c_str()));
  }
  return true;
}

bool Convert::ProcessOptions(const std::string& line) {
  cpStringArray words;
  if (!SplitOptionWords(words, line)) return Fail(cpString::Create(kCouldNotParse, line.c_str()));
  OptionLine parsed;
  for (unsigned int i = 0; i < words.size(); i++) {
    std::string word = words[i];
    if (word[0] != '-') {
      if (word == "COMMIT") continue;
      return Fail(cpString::Create(kNotUnderstood, line.c_str(), word.c_str()));
    }
    if (i + 1 == words.size()) return Fail(cpString::Create(kMissingArgument, line.c_str(), word.c_str()));
    bool ignoreLine = false;
    if (!ReadOption(line, word, words[++i], parsed, ignoreLine)) return false;
    if (ignoreLine) return true;
  }
  if (parsed.hasAction && parsed.isLog) return Fail(cpString::Create(kCouldNotParse, line.c_str()));
  if (!CheckMatches(line, parsed)) return false;
  FinishRule(parsed);
  return true;
}

bool Convert::ReadOption(const std::string& line, const std::string& option, const std::string& argument,
                         OptionLine& parsed, bool& ignoreLine) {
  for (const Option& known : kOptions) {
    if (option != known.name) continue;
    switch ((this->*known.reader)(argument, parsed)) {
      case kOptionTaken:
        return true;
      case kLineIgnored:
        ignoreLine = true;
        return true;
      case kArgumentRejected:
        return Fail(cpString::Create(kNotUnderstood, line.c_str(), argument.c_str()));
      case kInterfaceMatch:
        return Fail(cpString::Create(kInterfaceRule, line.c_str(), argument.c_str()));
      case kJumpElsewhere:
        return Fail(cpString::Create(kJumpToChain, line.c_str(), argument.c_str()));
    }
  }
  return Fail(cpString::Create(kNotUnderstood, line.c_str(), option.c_str()));
}

// Matches that only make sense with a protocol are checked once the whole
// line is read, so that their order on the line does not matter. A state
// match makes a rule of any protocol a TCP rule; on another protocol it
// cannot be kept, and dropping it would widen the rule.
bool Convert::CheckMatches(const std::string& line, OptionLine& parsed) {
  ACLEntry& rule = parsed.rule;
  const MatchModule* module = parsed.protocolModule;
  if (module && module->protocol != rule.mProtocol) {
    return Fail(cpString::Create(kMatchWithoutProtocol, line.c_str(), (std::string("-m ") + module->name).c_str()));
  }
  if (parsed.portOption && !HasPorts(rule.mProtocol)) return Fail(cpString::Create(kMatchWithoutProtocol, line.c_str(), parsed.portOption));
  if (parsed.icmpOption && !IsICMPProtocol(rule.mProtocol)) {
    return Fail(cpString::Create(kMatchWithoutProtocol, line.c_str(), parsed.icmpOption));
  }
  if (!parsed.state.empty()) {
    if (rule.mProtocol == kProtoAny) rule.mProtocol = kProtoTCP;
    if (rule.mProtocol != kProtoTCP) return Fail(cpString::Create(kStateNotTCP, line.c_str(), parsed.state.c_str()));
    rule.mTCPEstablished = true;
  }
  return true;
}

void Convert::FinishRule(OptionLine& parsed) {
  if (parsed.isLog) {
    mLogPending = true;
    mLogEntry = ACLEntry(&parsed.rule);
    return;
  }
  if (parsed.hasAction && mLogPending) {
    mLogEntry.mAccess = parsed.rule.mAccess;
    if (mLogEntry.EqualRules(parsed.rule)) parsed.rule.mLog = true;
    mLogPending = false;
  }
  if (parsed.inChain && parsed.hasAction) mResultList.Push(new ACLEntry(&parsed.rule));
}

bool Convert::Fail(const std::string& message) {
  mError += message;
  return false;
}

OptionResult Convert::Flush(const std::string& chain, OptionLine&) {
  if (chain != mChain) return kLineIgnored;
  mResultList.clear();
  return kOptionTaken;
}

OptionResult Convert::Append(const std::string& chain, OptionLine& line) {
  if (chain != mChain) return kLineIgnored;
  line.inChain = true;
  return kOptionTaken;
}

OptionResult Convert::Source(const std::string& text, OptionLine& line) {
  int prefix = 0;
  if (!ACLTextToAddressAndMask(text.c_str(), line.rule.mSource, prefix, true)) return kArgumentRejected;
  line.rule.mSourceCIDR = static_cast<unsigned int>(prefix);
  return kOptionTaken;
}

OptionResult Convert::Target(const std::string& text, OptionLine& line) {
  int prefix = 0;
  if (!ACLTextToAddressAndMask(text.c_str(), line.rule.mTarget, prefix, true)) return kArgumentRejected;
  line.rule.mTargetCIDR = static_cast<unsigned int>(prefix);
  return kOptionTaken;
}

OptionResult Convert::Protocol(const std::string& text, OptionLine& line) {
  return ReadProtocol(text, line.rule.mProtocol) ? kOptionTaken : kArgumentRejected;
}

OptionResult Convert::IgnoreArgument(const std::string&, OptionLine&) { return kOptionTaken; }

OptionResult Convert::Match(const std::string& module, OptionLine& line) {
  for (const MatchModule& known : kMatchModules) {
    if (module != known.name) continue;
    if (known.needsProtocol) line.protocolModule = &known;
    return kOptionTaken;
  }
  return kArgumentRejected;
}

OptionResult Convert::NewChain(const std::string& chain, OptionLine&) {
  AddUserChain(chain);
  return kLineIgnored;
}

OptionResult Convert::Interface(const std::string&, OptionLine&) { return kInterfaceMatch; }

OptionResult Convert::SourcePort(const std::string& text, OptionLine& line) {
  line.portOption = "--sport";
  return ParsePort(text, line.rule.mSourcePort1, line.rule.mSourcePort2) ? kOptionTaken : kArgumentRejected;
}

OptionResult Convert::TargetPort(const std::string& text, OptionLine& line) {
  line.portOption = "--dport";
  return ParsePort(text, line.rule.mTargetPort1, line.rule.mTargetPort2) ? kOptionTaken : kArgumentRejected;
}

OptionResult Convert::Jump(const std::string& target, OptionLine& line) {
  if (target == "LOG") {
    line.isLog = true;
  } else if (target == "ACCEPT" || target == "DROP" || target == "REJECT") {
    line.rule.mAccess = target == "ACCEPT" ? ACLPermit : ACLDeny;
    line.hasAction = true;
  } else {
    return kJumpElsewhere;
  }
  return kOptionTaken;
}

OptionResult Convert::Icmp(const std::string& text, OptionLine& line) {
  line.icmpOption = "--icmp-type";
  bool icmpv6 = line.rule.mProtocol == kProtoICMPv6;
  return ParseIcmp(text, icmpv6, line.rule.mICMPType, line.rule.mICMPCode) ? kOptionTaken : kArgumentRejected;
}

// Only ESTABLISHED and RELATED make the rule one of established sessions; a
// set that includes NEW matches every packet of the rule's protocol.
OptionResult Convert::State(const std::string& text, OptionLine& line) {
  cpStringArray states;
  if (!states.AddSplit(text.c_str(), ",")) return kArgumentRejected;
  bool includesNew = false;
  for (unsigned int i = 0; i < states.size(); i++) {
    if (strcmp(states[i], "NEW") == 0) {
      includesNew = true;
    } else if (strcmp(states[i], "ESTABLISHED") != 0 && strcmp(states[i], "RELATED") != 0) {
      return kArgumentRejected;
    }
  }
  if (!includesNew) line.state = text;
  return kOptionTaken;
}

bool NamesChain(const cpStringArray& lines, const std::string& chain) {
  for (unsigned int i = 0; i < lines.size(); i++) {
    cpStringArray words;
    if (!words.AddSplitWords(lines[i]) || words.empty()) continue;
    if (words[0] == ":" + chain) return true;
    if (IsOneOf(words[0], {"-A", "--append", "-F", "--flush"}) && chain == words.SafeGet(1)) return true;
  }
  return false;
}

}  // namespace

bool ConvertIptablesToACL(ACLList& list, std::string& error, const cpStringArray& lines, bool input,
                          bool /*second*/) {
  Convert convert(list, input);
  bool result = convert.Parse(lines);
  error = convert.Error();
  return result;
}

// The text is read where it lies, a line at a time: the reader holds the
// text once and the rules, not a copy of every line.
bool ConvertIptablesToACL(ACLList& list, std::string& error, const cpBuffer& text, bool input, bool /*second*/) {
  if (!text.c_str()) return false;
  Convert convert(list, input);
  bool result = convert.Parse(TextLines{text.c_str()});
  error = convert.Error();
  return result;
}

bool ConvertIptablesToACL(ACLList& list, std::string& error, const std::string& fileName, bool input,
                          bool second) {
  cpStringArray lines;
  if (!lines.AddSplitFileLines(fileName.c_str())) {
    error = "Error reading file";
    return false;
  }
  return ConvertIptablesToACL(list, error, lines, input, second);
}

// A chain is offered when it holds a rule, or when the text names it in a
// policy, flush or rule line: a list of comments alone is no chain. A chain
// refused for a denying rule is offered all the same, so that its import
// can say why it is refused.
bool IptablesScanAccessLists(cpStringArray& names, const cpStringArray& lines) {
  if (!Convert::HasRuleLine(lines)) return false;
  for (const char* chain : {"INPUT", "OUTPUT"}) {
    ACLList scratch;
    Convert convert(scratch, strcmp(chain, "INPUT") == 0);
    convert.Parse(lines);
    if (!convert.Recognised()) continue;
    bool hasRule = false;
    for (const ACLEntry* entry = scratch.GetList(); entry && !hasRule; entry = entry->Next()) {
      hasRule = !entry->CommentOnly();
    }
    if (hasRule || NamesChain(lines, chain)) names.PushCopy(chain);
  }
  return !names.empty();
}
