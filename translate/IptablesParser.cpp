#include "translate/IptablesParser.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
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
#include "translate/IptablesICMPNames.h"
#include "translate/ImportText.h"

namespace {

constexpr unsigned int kMaxFailingLines = 6;

const char kNotUnderstood[] = "Parsing Line: %s\n \"%s\" is not understood by this converter.\n";
const char kMissingArgument[] = "Parsing Line: %s\n Expecting an argument after \"%s\"\n";
const char kCouldNotParse[] = "Could not parse line: %s\n";
const char kTableNotCommitted[] = "The text ends before the COMMIT of its table %s: it is cut short.\n";
const char kInterfaceRule[] =
    "Parsing Line: %s\n Rules for one interface (\"%s\") are not imported: the list would apply to every "
    "interface.\n";
const char kStateNotTCP[] = "Parsing Line: %s\n Connection state (\"%s\") is imported for TCP rules only.\n";
const char kStateTCPPart[] =
    "Parsing Line: %s\n Connection state (\"%s\") is imported for TCP rules only: the rule's other protocols are "
    "left out.\n";
const char kStateNotDropped[] =
    "Parsing Line: %s\n Connection state (\"%s\") is imported in a rule that drops, returns or jumps only for TCP "
    "rules.\n";
const char kMatchWithoutProtocol[] = "Parsing Line: %s\n \"%s\" needs a matching \"-p\" protocol.\n";
const char kJumpToChain[] = "Parsing Line: %s\n Jump to chain \"%s\" is not imported.\n";
const char kUnreadableChain[] =
    "Parsing Line: %s\n Chain \"%s\" holds a rule that denies traffic and cannot be read.\n";
const char kNoSuchPlace[] = "Parsing Line: %s\n The place given is not in the chain (0, or past its end).\n";
const char kPlaceUnknown[] =
    "Parsing Line: %s\n The place given is not known: a line of the chain before it could not be read.\n";
const char kChainLoop[] = "Parsing Line: %s\n Chain \"%s\" is entered again from within itself.\n";
const char kWideReturn[] =
    "Parsing Line: %s\n A RETURN is imported only when it matches a source or a destination address alone.\n";
const char kTooDeep[] = "Parsing Line: %s\n Chains nest deeper than %u levels.\n";
const char kTooLarge[] = "The chains lay out into more than %zu entries.\n";
// User chains calling user chains deeper than this are taken for a mistake.
constexpr unsigned int kMaxChainDepth = 32;
// Chains entered from many places are laid out once for each; a text whose
// chains lay out into more entries than this is refused, not read.
constexpr size_t kMaxLaidOut = size_t{1} << 21;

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
    {"comment", kProtoAny, false},  {"multiport", kProtoAny, false},
};

bool IsOneOf(const std::string& word, std::initializer_list<const char*> choices) {
  for (const char* choice : choices) {
    if (word == choice) return true;
  }
  return false;
}

// The value of an option at words[i] in any spelling iptables takes: its
// short or long name with the value as the next word, "--long=VALUE", or
// "-sVALUE" run together. False when words[i] is none of the option.
bool OptionValue(const cpStringArray& words, unsigned int i, const char* shortName, const char* longName,
                 std::string& value) {
  const std::string word = words[i];
  const std::string longJoined = std::string(longName) + "=";
  if ((word == shortName || word == longName) && i + 1 < words.size()) {
    value = words[i + 1];
  } else if (word.compare(0, longJoined.size(), longJoined) == 0) {
    value = word.substr(longJoined.size());
  } else if (word.size() > 2 && word.compare(0, 2, shortName) == 0) {
    value = word.substr(2);
  } else {
    return false;
  }
  return true;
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
};

struct PortRange {
  uint16_t low;
  uint16_t high;
};
typedef std::vector<PortRange> PortRanges;

// The rule that one option line builds up, word by word.
struct OptionLine {
  ACLEntry rule;
  std::string chain;       // the chain "-A" appends to: the one read or a user chain
  bool hasAction = false;  // "-j" with anything but LOG
  bool isLog = false;      // "-j LOG"
  bool isReturn = false;   // "-j RETURN"
  std::string jump;        // "-j" to a chain
  const char* portOption = nullptr;
  const char* icmpOption = nullptr;
  const MatchModule* protocolModule = nullptr;
  std::string state;
  // "-I CHAIN [N]": the rule's place in its chain, from 1; 0 for "-A".
  unsigned long position = 0;
  // The port lists of a multiport match: source, destination, either side.
  PortRanges portLists[3];
};

enum PortListSide { kSourceList, kTargetList, kEitherList };

bool ParsePort(const std::string& text, uint16_t& low, uint16_t& high);

// "22,80,8000:8080": the ranges of a multiport match.
bool ParsePortList(const std::string& text, PortRanges& out) {
  cpStringArray parts;
  if (text.empty() || !parts.AddSplit(text.c_str(), ",")) return false;
  out.clear();
  for (uint32_t i = 0; i < parts.size(); ++i) {
    PortRange range{0, 0};
    if (!ParsePort(parts[i], range.low, range.high)) return false;
    out.push_back(range);
  }
  return !out.empty();
}

bool HasPortLists(const OptionLine& parsed) {
  for (const PortRanges& list : parsed.portLists) {
    if (!list.empty()) return true;
  }
  return false;
}

// Each rule once per range, on the given side. Every match of a line must
// hold, so a range meets the ports the rule asks for already ("--dport 80"
// beside the list); a range outside them matches nothing and gives no rule.
std::vector<ACLEntry> WithPorts(const std::vector<ACLEntry>& rules, const PortRanges& ranges, bool source) {
  std::vector<ACLEntry> out;
  for (const PortRange& range : ranges) {
    for (ACLEntry rule : rules) {
      uint16_t& low = source ? rule.mSourcePort1 : rule.mTargetPort1;
      uint16_t& high = source ? rule.mSourcePort2 : rule.mTargetPort2;
      low = std::max(low, range.low);
      high = std::min(high, range.high);
      if (low <= high) out.push_back(rule);
    }
  }
  return out;
}

// The rules a multiport match stands for: one per range of each list; a list
// for either side gives the rules of its source ports, then those of its
// destination ports. Alike in everything else, they decide alike.
std::vector<ACLEntry> PortListRules(const OptionLine& parsed) {
  std::vector<ACLEntry> rules{parsed.rule};
  if (!parsed.portLists[kSourceList].empty()) rules = WithPorts(rules, parsed.portLists[kSourceList], true);
  if (!parsed.portLists[kTargetList].empty()) rules = WithPorts(rules, parsed.portLists[kTargetList], false);
  const PortRanges& either = parsed.portLists[kEitherList];
  if (!either.empty()) {
    std::vector<ACLEntry> bySource = WithPorts(rules, either, true), byTarget = WithPorts(rules, either, false);
    bySource.insert(bySource.end(), byTarget.begin(), byTarget.end());
    rules = bySource;
  }
  return rules;
}

// Where a jump or a RETURN stands, to name it should it refuse the list.
struct JumpSite {
  std::string target;  // the chain jumped to
  unsigned long line;  // counted from 1
  std::string text;
};

// One entry of a chain as read: a rule, a comment, a jump to another chain or
// a RETURN. A jump's and a RETURN's rule is their match. Kept small: a large
// rule set holds one per line.
struct ChainItem {
  enum Kind { kRule, kComment, kJump, kReturn };
  Kind kind;
  std::unique_ptr<ACLEntry> rule;
  std::unique_ptr<JumpSite> site;
};

// The chain read or a user chain: its entries, and the lines of it that
// failed, which count only once a jump reaches the chain.
struct Chain {
  std::vector<ChainItem> items;
  // Where each of the kernel's rules of the chain begins among the items, in
  // the kernel's order: a rule may stand for several items or none.
  std::vector<size_t> rules;
  // A line of the chain failed: a place counted after it may be wrong.
  bool uncounted = false;
  std::vector<std::pair<unsigned long, std::string>> denies;  // failing lines that may deny
  std::string messages;                                      // the failing lines' messages
  unsigned int failing = 0;
  bool reported = false;
  ACLEntry logEntry;
  bool logPending = false;
};

// Protocol names as iptables reads them, from the host's protocol table,
// where the shared names spell them otherwise or give them other numbers
// ("ipip" is 94 there, 5 among the shared names). iptables lowers the word
// first, so "IPIP" is 94 too.
bool ReadProtocol(const std::string& text, unsigned char& protocol) {
  static const struct {
    const char* name;
    unsigned char protocol;
  } kHostNames[] = {{"all", kProtoAny}, {"ipv6-icmp", kProtoICMPv6}, {"ipencap", 4},
                    {"st", 5},          {"igp", 9},                   {"ipip", 94}};
  for (const auto& host : kHostNames) {
    if (strcasecmp(text.c_str(), host.name) != 0) continue;
    protocol = host.protocol;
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

// "8", "8/0", or a message name of the rule's ICMP family as the tool names
// it ("echo-request"; "destination-unreachable" is every code of its type).
bool ParseIcmp(const std::string& text, bool icmpv6, unsigned short& type, unsigned short& code) {
  cpStringArray parts;
  if (!parts.AddSplit(text.c_str(), "/") || parts.size() > 2) return false;
  if (parts.size() == 1 && !cpsWholeStringIsNumber(parts[0])) return IptablesICMPName(parts[0], icmpv6, type, code);
  unsigned short values[2] = {kICMPSplat, kICMPSplat};
  for (unsigned int i = 0; i < parts.size(); i++) {
    if (!cpsWholeStringIsNumberInRange(parts[i], 0, 255)) return false;
    values[i] = static_cast<unsigned short>(atoi(parts[i]));
  }
  // The kernel's ICMPv4 match takes type 255 for every message, whatever
  // the code.
  if (!icmpv6 && values[0] == 255) values[0] = values[1] = kICMPSplat;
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
  // second: the text is known to be a rule set, so the count of failing
  // lines does not refuse it; a denying line that fails still does.
  Convert(ACLList& list, bool input, bool second)
      : mChain(input ? "INPUT" : "OUTPUT"), mResultList(list), mSecond(second) {}
  virtual ~Convert() {}

  template <typename Lines>
  bool Parse(const Lines& lines);
  // Whether the last Parse read the lines as a rule set, even one refused
  // for a denying rule it could not read.
  bool Recognised() const { return mRecognised; }
  // Whether the filter table names the chain read, in a policy, flush or
  // rule line.
  bool Named() const { return mNamed; }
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

  bool ProcessLine(const std::string& line, unsigned long number);
  bool ProcessTableLine(const std::string& line);
  bool ProcessComment(const std::string& line);
  bool ProcessDefault(const std::string& line);
  bool ProcessPolicy(const cpStringArray& words, const std::string& line);
  bool SetPolicy(const char* policy);
  bool ProcessOptions(const std::string& line);
  bool ReadOption(const std::string& line, const std::string& option, const std::string& argument,
                  OptionLine& parsed, bool& ignoreLine);
  bool CheckMatches(const std::string& line, OptionLine& parsed);
  void FinishRule(OptionLine& parsed, const std::string& line);
  void AddItem(Chain& chain, ChainItem::Kind kind, const ACLEntry& rule, const OptionLine& parsed,
               const std::string& line);
  bool Fail(const std::string& message);
  bool MayDeny(const std::string& line, std::string& chain) const;
  bool CheckState(const std::string& line, OptionLine& parsed);
  Chain& ChainNamed(const std::string& name) { return mChains[name]; }
  unsigned int CountRules() const;

  void Expand(Chain& chain, const ACLEntry* context, std::vector<ACLEntry>& excepts,
              std::vector<std::string>& path);
  void ExpandJump(const ChainItem& jump, const ACLEntry* context, std::vector<ACLEntry>& excepts,
                  std::vector<std::string>& path);
  bool ExpandReturn(const ChainItem& item, const ACLEntry* context, std::vector<ACLEntry>& excepts);
  void PushNarrowed(ACLEntry& rule, const ACLEntry* context, const std::vector<ACLEntry>& excepts);
  void Refuse(const ChainItem& item, const std::string& message);

  OptionResult Flush(const std::string& chain, OptionLine& line);
  OptionResult Append(const std::string& chain, OptionLine& line);
  OptionResult Insert(const std::string& chain, OptionLine& line);
  bool CheckPosition(const std::string& line, const OptionLine& parsed);
  void AddRuleItems(Chain& chain, OptionLine& parsed, const std::string& line);
  OptionResult Source(const std::string& text, OptionLine& line);
  OptionResult Target(const std::string& text, OptionLine& line);
  OptionResult Protocol(const std::string& text, OptionLine& line);
  OptionResult IgnoreArgument(const std::string& text, OptionLine& line);
  OptionResult Match(const std::string& module, OptionLine& line);
  OptionResult NewChain(const std::string& chain, OptionLine& line);
  OptionResult Interface(const std::string& text, OptionLine& line);
  OptionResult SourcePort(const std::string& text, OptionLine& line);
  OptionResult TargetPort(const std::string& text, OptionLine& line);
  OptionResult SourcePorts(const std::string& text, OptionLine& line);
  OptionResult TargetPorts(const std::string& text, OptionLine& line);
  OptionResult EitherPorts(const std::string& text, OptionLine& line);
  OptionResult Jump(const std::string& target, OptionLine& line);
  OptionResult Icmp(const std::string& text, OptionLine& line);
  OptionResult Icmp6(const std::string& text, OptionLine& line);
  OptionResult State(const std::string& text, OptionLine& line);

  std::string mError;
  std::string mChain;
  bool mDefaultDrop = true;
  ACLList& mResultList;
  bool mSecond = false;
  // A saved rule set holds several tables; only the filter table's lines
  // count (a mangle table has an INPUT chain and policy of its own). A text
  // without table lines is read whole.
  bool mHasTables = false;
  bool mInFilter = true;
  // The table whose lines are being read, until its COMMIT. iptables-restore
  // loads nothing of a text that ends inside a table, and a saved file cut
  // short ends so: its rules are not what the host runs.
  std::string mOpenTable;
  bool mRecognised = false;
  bool mNamed = false;
  // The chain read under mChain's name, and every user chain.
  std::map<std::string, Chain> mChains;
  // Where the messages of the line being read go: the error text, or the
  // user chain the line belongs to.
  std::string* mSink = &mError;
  unsigned long mLineNumber = 0;
  unsigned int mFailing = 0;
  size_t mExpanded = 0;
  ImportRefusal mRefusal;
};

const Convert::Option Convert::kOptions[] = {
    {"-F", &Convert::Flush},
    {"--flush", &Convert::Flush},
    {"-A", &Convert::Append},
    {"--append", &Convert::Append},
    {"-I", &Convert::Insert},
    {"--insert", &Convert::Insert},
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
    {"--sports", &Convert::SourcePorts},
    {"--source-ports", &Convert::SourcePorts},
    {"--dports", &Convert::TargetPorts},
    {"--destination-ports", &Convert::TargetPorts},
    {"--ports", &Convert::EitherPorts},
    {"-j", &Convert::Jump},
    {"--jump", &Convert::Jump},
    {"--icmp-type", &Convert::Icmp},
    {"--icmpv6-type", &Convert::Icmp6},
    {"--state", &Convert::State},
    {"--ctstate", &Convert::State},
};

// The lines are read first, every chain of the filter table into its own
// entries; then the chain read is laid out as one list, each jump replaced
// by the rules of the chain it enters. A failing line that may deny traffic
// of the chain read, or of a chain it enters, refuses the whole chain; other
// failing lines are only reported, up to a few.
template <typename Lines>
bool Convert::Parse(const Lines& lines) {
  mResultList.clear();
  ForEachLine(lines, [this](const std::string& line, unsigned int) {
    mHasTables = line[0] == '*';
    return !mHasTables;
  });
  mInFilter = !mHasTables;
  ForEachLine(lines, [this](const std::string& line, unsigned int index) {
    mSink = &mError;
    if (ProcessLine(line, index + 1)) return true;
    std::string chain;
    bool mayDeny = MayDeny(line, chain);
    if (chain == mChain || (!chain.empty() && !IsBuiltinChain(chain))) ChainNamed(chain).uncounted = true;
    // A user chain's failing lines count once a jump reaches the chain.
    if (!chain.empty() && chain != mChain && !IsBuiltinChain(chain)) {
      Chain& user = ChainNamed(chain);
      ++user.failing;
      if (mayDeny) user.denies.emplace_back(index + 1, line);
      return true;
    }
    if (mayDeny) mRefusal.AddLine(index + 1, line);
    return ++mFailing < kMaxFailingLines || mSecond;
  });
  if (!mOpenTable.empty()) {
    mError += cpString::Create(kTableNotCommitted, mOpenTable.c_str());
    mResultList.clear();
    mRecognised = true;
    return false;
  }
  std::vector<ACLEntry> excepts;
  std::vector<std::string> path{mChain};
  Expand(ChainNamed(mChain), nullptr, excepts, path);
  mError += mRefusal.Text();
  mRecognised = mSecond || (mFailing < kMaxFailingLines && CountRules() >= mFailing);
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

// A rule whose target is anything but ACCEPT or LOG: DROP, REJECT, RETURN,
// or a jump whose outcome is not known here. chain is the chain it appends to.
bool Convert::MayDeny(const std::string& line, std::string& chain) const {
  cpStringArray words;
  if (!SplitOptionWords(words, line)) {
    words.clear();
    if (!words.AddSplitWords(line)) return false;
  }
  std::string target, value;
  // A rule deleted or replaced, and kept here, might let through what the
  // kernel no longer does; so might every chain flushed, or a chain renamed
  // under its jumps.
  bool removes = false;
  for (unsigned int i = 0; i < words.size(); i++) {
    bool flushesAll = IsOneOf(words[i], {"-F", "--flush"}) && (i + 1 == words.size() || words[i + 1][0] == '-');
    if (flushesAll || IsOneOf(words[i], {"-E", "--rename-chain"})) return true;
    bool changes = OptionValue(words, i, "-D", "--delete", value) || OptionValue(words, i, "-R", "--replace", value);
    if ((changes || OptionValue(words, i, "-A", "--append", value) || OptionValue(words, i, "-I", "--insert", value)) &&
        chain.empty()) {
      chain = value;
      removes = changes;
    }
    if (OptionValue(words, i, "-j", "--jump", value) || OptionValue(words, i, "-g", "--goto", value)) target = value;
  }
  if (chain != mChain && (chain.empty() || IsBuiltinChain(chain))) return false;
  return removes || (!target.empty() && target != "ACCEPT" && target != "LOG");
}

// Comment lines are entries of the list but no rules.
unsigned int Convert::CountRules() const {
  unsigned int rules = 0;
  for (const ACLEntry* entry = mResultList.GetList(); entry; entry = entry->Next()) {
    rules += entry->IsRuleEntry();
  }
  return rules;
}

// ---- Laying out the chain read ----

// context is the match every packet that reaches the chain has passed (null
// in the chain read); excepts are the addresses that RETURNs met on the way
// sent back, which no rule behind them sees.
void Convert::Expand(Chain& chain, const ACLEntry* context, std::vector<ACLEntry>& excepts,
                     std::vector<std::string>& path) {
  size_t exceptsBefore = excepts.size();
  // The chain read is laid out once, before any Except: its entries move.
  bool moveEntries = context == nullptr;
  for (ChainItem& item : chain.items) {
    if (++mExpanded > kMaxLaidOut) {
      mError += cpString::Create(kTooLarge, kMaxLaidOut);
      mRefusal.AddItem(cpString::Create("chains laid out beyond %zu entries", kMaxLaidOut));
      break;
    }
    if (item.kind == ChainItem::kJump) {
      ExpandJump(item, context, excepts, path);
    } else if (item.kind == ChainItem::kReturn) {
      if (!ExpandReturn(item, context, excepts)) break;
    } else if (moveEntries) {
      mResultList.Push(item.rule.release());
    } else if (item.kind == ChainItem::kComment) {
      mResultList.Push(new ACLEntry(item.rule.get()));
    } else {
      PushNarrowed(*item.rule, context, excepts);
    }
  }
  excepts.resize(exceptsBefore);
}

void Convert::ExpandJump(const ChainItem& jump, const ACLEntry* context, std::vector<ACLEntry>& excepts,
                         std::vector<std::string>& path) {
  const JumpSite& site = *jump.site;
  auto found = mChains.find(site.target);
  if (found == mChains.end() || IsBuiltinChain(site.target)) {
    Refuse(jump, cpString::Create(kJumpToChain, site.text.c_str(), site.target.c_str()));
    return;
  }
  for (const std::string& open : path) {
    if (open == site.target) {
      Refuse(jump, cpString::Create(kChainLoop, site.text.c_str(), site.target.c_str()));
      return;
    }
  }
  if (path.size() > kMaxChainDepth) {
    Refuse(jump, cpString::Create(kTooDeep, site.text.c_str(), kMaxChainDepth));
    return;
  }
  Chain& callee = found->second;
  if (!callee.reported) {
    mError += callee.messages;
    mFailing += callee.failing;
    callee.reported = true;
  }
  if (!callee.denies.empty()) {
    Refuse(jump, cpString::Create(kUnreadableChain, site.text.c_str(), site.target.c_str()));
    for (const auto& line : callee.denies) mRefusal.AddLine(line.first, line.second);
    callee.denies.clear();
    return;
  }
  std::unique_ptr<ACLEntry> narrowed(context ? jump.rule->CreateIntersection(context)
                                             : new ACLEntry(jump.rule.get()));
  if (!narrowed) return;  // no packet takes the jump
  path.push_back(site.target);
  Expand(callee, narrowed.get(), excepts, path);
  path.pop_back();
}

// In the chain read a RETURN hands its packets to the chain's policy. In a
// user chain one without a match ends the chain; one that matches a single
// address takes that address out of every rule behind it. False when the
// chain ends here.
bool Convert::ExpandReturn(const ChainItem& item, const ACLEntry* context, std::vector<ACLEntry>& excepts) {
  const ACLEntry& match = *item.rule;
  if (!context) {
    ACLEntry policy(&match);
    policy.mAccess = mDefaultDrop ? ACLDeny : ACLPermit;
    PushNarrowed(policy, nullptr, excepts);
    return true;
  }
  bool anyRest = match.mProtocol == kProtoAny && !match.mTCPEstablished && match.mSourcePort1 == CP_MIN_PORT &&
                 match.mSourcePort2 == CP_MAX_PORT && match.mTargetPort1 == CP_MIN_PORT &&
                 match.mTargetPort2 == CP_MAX_PORT && match.mICMPType == kICMPSplat && match.mICMPCode == kICMPSplat;
  if (anyRest && match.mSourceCIDR == 0 && match.mTargetCIDR == 0) return false;
  if (!anyRest || (match.mSourceCIDR != 0 && match.mTargetCIDR != 0)) {
    Refuse(item, cpString::Create(kWideReturn, item.site->text.c_str()));
    return true;
  }
  ACLEntry except;
  except.mAccess = ACLExcept;
  except.mSource = match.mSource;
  except.mSourceCIDR = match.mSourceCIDR;
  except.mTarget = match.mTarget;
  except.mTargetCIDR = match.mTargetCIDR;
  excepts.push_back(except);
  return true;
}

// The rule for the packets that reach it, followed by the Except rules that
// take out of it what RETURNs sent back before it.
void Convert::PushNarrowed(ACLEntry& rule, const ACLEntry* context, const std::vector<ACLEntry>& excepts) {
  ACLEntry* narrowed = context ? rule.CreateIntersection(context) : new ACLEntry(&rule);
  if (!narrowed) return;
  narrowed->mLog = rule.mLog;
  narrowed->mAccess = rule.mAccess;
  mResultList.Push(narrowed);
  for (const ACLEntry& except : excepts) {
    bool overlaps = except.mSourceCIDR != 0
                        ? ACLEntry::IPandMaskIntersect(except.mSource, except.mSourceCIDR, narrowed->mSource,
                                                       narrowed->mSourceCIDR)
                        : ACLEntry::IPandMaskIntersect(except.mTarget, except.mTargetCIDR, narrowed->mTarget,
                                                       narrowed->mTargetCIDR);
    if (overlaps) mResultList.Push(new ACLEntry(&except));
  }
}

// An entry of the chain read, or the jump that reached a chain, that
// refuses the list.
void Convert::Refuse(const ChainItem& item, const std::string& message) {
  mError += message;
  mRefusal.AddLine(item.site->line, item.site->text);
}

// ---- Reading lines ----

bool Convert::ProcessLine(const std::string& line, unsigned long number) {
  if (line.empty()) return true;
  if (line[0] == '*') return ProcessTableLine(line);
  mLineNumber = number;
  std::string trimmed = line;
  cpsStripTrailingSpace(trimmed);
  if (trimmed == "COMMIT") {
    mInFilter = !mHasTables;
    mOpenTable.clear();
  }
  if (!mInFilter || trimmed == "COMMIT") return true;
  if (line[0] == '#') return ProcessComment(line);
  if (line[0] == ':') return ProcessDefault(line);
  return ProcessOptions(line);
}

bool Convert::ProcessTableLine(const std::string& line) {
  std::string table = line;
  cpsStripTrailingSpace(table);
  mInFilter = table == "*filter";
  mOpenTable = table;
  return true;
}

// Comments belong to no chain: they stand in the list read where they stand
// in the text.
bool Convert::ProcessComment(const std::string& line) {
  if (line == "#") return true;
  ChainItem comment{ChainItem::kComment, std::make_unique<ACLEntry>(), nullptr};
  // Kept as the Cisco parser keeps a remark: letters stay, control
  // characters become blanks.
  std::string remark = line.substr(line[1] == ' ' ? 2 : 1);
  BlankControlCharacters(remark);
  comment.rule->SetNotes(remark);
  comment.rule->SetCommentOnly(true);
  ChainNamed(mChain).items.push_back(std::move(comment));
  return true;
}

bool Convert::ProcessDefault(const std::string& line) {
  cpStringArray words;
  if (!words.AddSplitWords(line.c_str() + 1) || words.size() < 2) return Fail(cpString::Create(kCouldNotParse, line.c_str()));
  if (!IsBuiltinChain(words[0])) ChainNamed(words[0]);
  if (mChain != words[0]) return true;
  mNamed = true;
  return SetPolicy(words[1]) || Fail(cpString::Create(kCouldNotParse, line.c_str()));
}

// "-P CHAIN POLICY", as a script sets the policy.
bool Convert::ProcessPolicy(const cpStringArray& words, const std::string& line) {
  if (words.size() != 3) return Fail(cpString::Create(kCouldNotParse, line.c_str()));
  if (mChain != words[1]) return true;
  mNamed = true;
  return SetPolicy(words[2]) || Fail(cpString::Create(kCouldNotParse, line.c_str()));
}

bool Convert::SetPolicy(const char* policy) {
  if (strcasecmp(policy, "DROP") == 0) {
    mDefaultDrop = true;
  } else if (strcasecmp(policy, "ACCEPT") == 0) {
    mDefaultDrop = false;
  } else {
    return false;
  }
  return true;
}

bool Convert::ProcessOptions(const std::string& line) {
  cpStringArray words;
  if (!SplitOptionWords(words, line)) return Fail(cpString::Create(kCouldNotParse, line.c_str()));
  if (IsOneOf(words.SafeGet(0), {"-P", "--policy"})) return ProcessPolicy(words, line);
  OptionLine parsed;
  bool numbered = IsOneOf(words.SafeGet(0), {"-I", "--insert"}) && cpsWholeStringIsNumber(words.SafeGet(2));
  unsigned long position = numbered ? strtoul(words[2], nullptr, 10) : 0;
  if (numbered) words.DeleteIndex(2);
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
  if (numbered && position == 0) return Fail(cpString::Create(kNoSuchPlace, line.c_str()));
  if (numbered) parsed.position = position;
  if (!CheckMatches(line, parsed) || !CheckPosition(line, parsed)) return false;
  FinishRule(parsed, line);
  return true;
}

// iptables refuses a place past the chain's end; a place counted after a
// line that failed is not known.
bool Convert::CheckPosition(const std::string& line, const OptionLine& parsed) {
  if (parsed.position == 0 || parsed.chain.empty()) return true;
  const Chain& chain = ChainNamed(parsed.chain);
  if (parsed.position > 1 && chain.uncounted) return Fail(cpString::Create(kPlaceUnknown, line.c_str()));
  if (parsed.position > chain.rules.size() + 1) return Fail(cpString::Create(kNoSuchPlace, line.c_str()));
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
  return parsed.state.empty() || CheckState(line, parsed);
}

// A state match is held as TCP's established sessions. Other protocols have
// sessions too: an accepting rule keeps its TCP part only, and says so; a
// rule that drops, returns or jumps would match fewer packets than the
// kernel does, so it fails unless it names TCP. (A related TCP connection
// comes only from a connection tracking helper, which the kernel attaches
// to no connection unless told to; our own rule sets write RELATED too.)
bool Convert::CheckState(const std::string& line, OptionLine& parsed) {
  ACLEntry& rule = parsed.rule;
  const char* state = parsed.state.c_str();
  bool accepts = parsed.jump.empty() && !parsed.isReturn && rule.mAccess == ACLPermit;
  if (!accepts && rule.mProtocol != kProtoTCP) {
    return Fail(cpString::Create(kStateNotDropped, line.c_str(), state));
  }
  if (rule.mProtocol == kProtoAny) {
    *mSink += cpString::Create(kStateTCPPart, line.c_str(), state);
    rule.mProtocol = kProtoTCP;
  }
  if (rule.mProtocol != kProtoTCP) return Fail(cpString::Create(kStateNotTCP, line.c_str(), state));
  rule.mTCPEstablished = true;
  return true;
}

// The line's rule takes its place among the chain's rules, at the end or
// where "-I" puts it, with the items it stands for.
void Convert::FinishRule(OptionLine& parsed, const std::string& line) {
  if (parsed.chain.empty()) return;
  Chain& chain = ChainNamed(parsed.chain);
  size_t index = parsed.position ? parsed.position - 1 : chain.rules.size();
  size_t at = index < chain.rules.size() ? chain.rules[index] : chain.items.size();
  size_t before = chain.items.size();
  AddRuleItems(chain, parsed, line);
  size_t added = chain.items.size() - before;
  std::rotate(chain.items.begin() + static_cast<long>(at), chain.items.begin() + static_cast<long>(before),
              chain.items.end());
  for (size_t k = index; k < chain.rules.size(); ++k) chain.rules[k] += added;
  chain.rules.insert(chain.rules.begin() + static_cast<long>(index), at);
}

// A LOG line marks the next rule of its chain with the same match.
void Convert::AddRuleItems(Chain& chain, OptionLine& parsed, const std::string& line) {
  if (parsed.isLog) {
    chain.logPending = true;
    chain.logEntry = ACLEntry(&parsed.rule);
    return;
  }
  if (!parsed.hasAction) return;
  if (chain.logPending && !parsed.isReturn && parsed.jump.empty()) {
    chain.logEntry.mAccess = parsed.rule.mAccess;
    if (chain.logEntry.EqualRules(parsed.rule)) parsed.rule.mLog = true;
  }
  chain.logPending = false;
  ChainItem::Kind kind = parsed.isReturn ? ChainItem::kReturn : parsed.jump.empty() ? ChainItem::kRule : ChainItem::kJump;
  if (!HasPortLists(parsed)) {
    AddItem(chain, kind, parsed.rule, parsed, line);
    return;
  }
  for (const ACLEntry& rule : PortListRules(parsed)) AddItem(chain, kind, rule, parsed, line);
}

void Convert::AddItem(Chain& chain, ChainItem::Kind kind, const ACLEntry& rule, const OptionLine& parsed,
                      const std::string& line) {
  std::unique_ptr<JumpSite> site;
  if (kind != ChainItem::kRule) site.reset(new JumpSite{parsed.jump, mLineNumber, line});
  chain.items.push_back(ChainItem{kind, std::make_unique<ACLEntry>(&rule), std::move(site)});
}

bool Convert::Fail(const std::string& message) {
  *mSink += message;
  return false;
}

OptionResult Convert::Flush(const std::string& chain, OptionLine&) {
  if (chain != mChain && IsBuiltinChain(chain)) return kLineIgnored;
  if (chain == mChain) mNamed = true;
  Chain& flushed = ChainNamed(chain);
  flushed.items.clear();
  flushed.rules.clear();
  flushed.uncounted = false;
  return kOptionTaken;
}

// Rules of the chain read and of user chains are kept; those of the other
// built-in chains are passed over.
OptionResult Convert::Append(const std::string& chain, OptionLine& line) {
  if (chain != mChain && IsBuiltinChain(chain)) return kLineIgnored;
  if (chain == mChain) mNamed = true;
  line.chain = chain;
  if (chain != mChain) mSink = &ChainNamed(chain).messages;
  return kOptionTaken;
}

// "-I CHAIN" puts its rule first; "-I CHAIN N" before the chain's Nth rule.
OptionResult Convert::Insert(const std::string& chain, OptionLine& line) {
  line.position = 1;
  return Append(chain, line);
}

// iptables fills a shortened address ("10.1") with zeros and, without a
// mask, takes it as one host: the shared reader would widen it to its class.
bool ReadAddress(const std::string& text, cpAddr_t& address, uint8_t& cidr) {
  int prefix = 0;
  if (!ACLTextToAddressAndMask(text.c_str(), address, prefix, true)) return false;
  cidr = static_cast<uint8_t>(text.find('/') == std::string::npos ? CP_MAX_CIDR : prefix);
  return true;
}

OptionResult Convert::Source(const std::string& text, OptionLine& line) {
  return ReadAddress(text, line.rule.mSource, line.rule.mSourceCIDR) ? kOptionTaken : kArgumentRejected;
}

OptionResult Convert::Target(const std::string& text, OptionLine& line) {
  return ReadAddress(text, line.rule.mTarget, line.rule.mTargetCIDR) ? kOptionTaken : kArgumentRejected;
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
  if (!IsBuiltinChain(chain)) ChainNamed(chain);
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

OptionResult Convert::SourcePorts(const std::string& text, OptionLine& line) {
  line.portOption = "--sports";
  return ParsePortList(text, line.portLists[kSourceList]) ? kOptionTaken : kArgumentRejected;
}

OptionResult Convert::TargetPorts(const std::string& text, OptionLine& line) {
  line.portOption = "--dports";
  return ParsePortList(text, line.portLists[kTargetList]) ? kOptionTaken : kArgumentRejected;
}

OptionResult Convert::EitherPorts(const std::string& text, OptionLine& line) {
  line.portOption = "--ports";
  return ParsePortList(text, line.portLists[kEitherList]) ? kOptionTaken : kArgumentRejected;
}

OptionResult Convert::Jump(const std::string& target, OptionLine& line) {
  if (target == "LOG") {
    line.isLog = true;
  } else if (target == "ACCEPT" || target == "DROP" || target == "REJECT") {
    line.rule.mAccess = target == "ACCEPT" ? ACLPermit : ACLDeny;
    line.hasAction = true;
  } else {
    // A RETURN, or a jump whose chain is looked for once every line is read.
    line.isReturn = target == "RETURN";
    if (!line.isReturn) line.jump = target;
    line.hasAction = true;
  }
  return kOptionTaken;
}

OptionResult Convert::Icmp(const std::string& text, OptionLine& line) {
  line.icmpOption = "--icmp-type";
  bool icmpv6 = line.rule.mProtocol == kProtoICMPv6;
  return ParseIcmp(text, icmpv6, line.rule.mICMPType, line.rule.mICMPCode) ? kOptionTaken : kArgumentRejected;
}

// The ICMPv6 option names ICMPv6 messages wherever "-p" stands on the line.
OptionResult Convert::Icmp6(const std::string& text, OptionLine& line) {
  line.icmpOption = "--icmpv6-type";
  return ParseIcmp(text, true, line.rule.mICMPType, line.rule.mICMPCode) ? kOptionTaken : kArgumentRejected;
}

// A set with ESTABLISHED makes the rule one of established sessions, or,
// with NEW too, one of every packet of the rule's protocol. A set without
// ESTABLISHED matches only some packets of a session, which no rule here
// can say: NEW alone, taken for every packet, would let through the
// established packets the device leaves to later rules.
OptionResult Convert::State(const std::string& text, OptionLine& line) {
  cpStringArray states;
  if (!states.AddSplit(text.c_str(), ",")) return kArgumentRejected;
  bool includesNew = false, includesEstablished = false;
  for (unsigned int i = 0; i < states.size(); i++) {
    if (strcmp(states[i], "NEW") == 0) {
      includesNew = true;
    } else if (strcmp(states[i], "ESTABLISHED") == 0) {
      includesEstablished = true;
    } else if (strcmp(states[i], "RELATED") != 0) {
      return kArgumentRejected;
    }
  }
  if (!includesEstablished) return kArgumentRejected;
  if (!includesNew) line.state = text;
  return kOptionTaken;
}

}  // namespace

bool ConvertIptablesToACL(ACLList& list, std::string& error, const cpStringArray& lines, bool input, bool second) {
  Convert convert(list, input, second);
  bool result = convert.Parse(lines);
  error = convert.Error();
  return result;
}

// The text is read where it lies, a line at a time: the reader holds the
// text once and the rules, not a copy of every line.
bool ConvertIptablesToACL(ACLList& list, std::string& error, const cpBuffer& text, bool input, bool second) {
  if (!text.c_str()) return false;
  Convert convert(list, input, second);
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

// A chain is offered when it holds a rule, or when the filter table names it
// in a policy, flush or rule line: a list of comments alone is no chain. A
// chain refused for a denying rule is offered all the same, so that its
// import can say why it is refused. A text that says it is a saved rule set
// (a "*filter" table line) is read whatever the count of failing lines.
bool IptablesScanAccessLists(cpStringArray& names, const cpStringArray& lines, std::string* reason) {
  if (!Convert::HasRuleLine(lines)) return false;
  bool tables = false, filter = false;
  for (unsigned int i = 0; i < lines.size(); i++) {
    if (lines[i][0] != '*') continue;
    tables = true;
    std::string table = lines[i];
    cpsStripTrailingSpace(table);
    filter = filter || table == "*filter";
  }
  for (const char* chain : {"INPUT", "OUTPUT"}) {
    ACLList scratch;
    Convert convert(scratch, strcmp(chain, "INPUT") == 0, filter);
    convert.Parse(lines);
    if (!convert.Recognised()) continue;
    bool hasRule = false;
    for (const ACLEntry* entry = scratch.GetList(); entry && !hasRule; entry = entry->Next()) {
      hasRule = !entry->CommentOnly();
    }
    if (hasRule || convert.Named()) names.PushCopy(chain);
  }
  if (names.empty() && reason && tables) {
    *reason = filter ? "The iptables filter table holds no INPUT or OUTPUT chain: only those two chains are read"
                     : "The iptables rules hold no filter table: only the INPUT and OUTPUT chains of the filter table "
                       "are read";
  }
  return !names.empty();
}
