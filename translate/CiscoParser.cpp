#include "translate/CiscoParser.h"

#include <strings.h>

#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "acl/ACLList.h"
#include "acl/ImportRefusal.h"
#include "acl/ProtocolNames.h"
#include "acl/acltext.h"
#include "base/cpBuffer.h"
#include "base/cpFile.h"
#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "base/cpsAddresses.h"
#include "base/cpsNumbers.h"
#include "base/cpsStrings.h"
#include "translate/ACLImport.h"
#include "translate/CiscoLineIndex.h"
#include "translate/CiscoObjectGroups.h"
#include "translate/DialectPortNames.h"
#include "translate/ImportText.h"
#include "translate/LineWords.h"
#include "translate/SequenceOrder.h"

namespace {

constexpr size_t kMaxMessageText = 15000;
// An IOS list this long that read without a complaint needs no second opinion.
constexpr unsigned int kTrustedIOSEntries = 20;

// Whether c is the keyword's character k, a letter in either case (as
// strcasecmp compares in the C locale the program runs in), any other
// character only as itself.
constexpr bool SameCharacter(char c, char k) { return k >= 'a' && k <= 'z' ? (c | 0x20) == k : c == k; }

// Every word of every rule is held against a few keywords, written in lower
// case where the reader names them: the comparison is laid out for each
// keyword's own characters, and the first turns most words away.
template <size_t N>
inline bool Is(const char* word, const char (&keyword)[N]) {
  if (!word) return false;
#pragma GCC unroll 16
  for (size_t i = 0; i + 1 < N; ++i) {
    if (!SameCharacter(word[i], keyword[i])) return false;
  }
  return word[N - 1] == '\0';
}

// A keyword from a table.
inline bool IsKeyword(const char* word, const char* keyword) {
  return word && ((word[0] ^ keyword[0]) & ~0x20) == 0 && cpEqualsFolded(word, keyword);
}

enum class PortOperator { kNone, kNotEqual, kEqual, kLess, kGreater, kRange };

struct OperatorWord {
  const char* word;
  PortOperator op;
};

// Both the words and the signs the dialects write.
constexpr OperatorWord kOperators[] = {
    {"eq", PortOperator::kEqual},  {"=", PortOperator::kEqual},   {"range", PortOperator::kRange},
    {"lt", PortOperator::kLess},   {"<", PortOperator::kLess},    {"gt", PortOperator::kGreater},
    {">", PortOperator::kGreater}, {"neq", PortOperator::kNotEqual},
};

// Each operator's row by its first character in either case (-1: none): no
// two operators begin alike.
constexpr std::array<int8_t, 256> kOperatorByFirst = [] {
  std::array<int8_t, 256> rows{};
  for (int8_t& row : rows) row = -1;
  for (int8_t i = 0; i < static_cast<int8_t>(sizeof kOperators / sizeof kOperators[0]); ++i) {
    const char first = kOperators[i].word[0];
    rows[static_cast<unsigned char>(first)] = i;
    if (first >= 'a' && first <= 'z') rows[static_cast<unsigned char>(first - 'a' + 'A')] = i;
  }
  return rows;
}();

// Every rule asks for each word where a port may stand, most of them
// addresses and "any": the first character names the one operator to compare.
PortOperator PortOperatorOf(const char* word) {
  if (!word) return PortOperator::kNone;
  const int row = kOperatorByFirst[static_cast<unsigned char>(*word)];
  return row >= 0 && cpEqualsFolded(word, kOperators[row].word) ? kOperators[row].op : PortOperator::kNone;
}

const char* SkipSpace(const char* text) {
  while (cpIsWhitespace(*text)) ++text;
  return text;
}

// The first word, consumed.
std::string TakeWord(LineWords& words) {
  std::string word = words.SafeGet(0);
  if (!words.empty()) words.DeleteIndex(0);
  return word;
}

unsigned int IPv4Prefix(int length) { return kIPv4CIDROffset + static_cast<unsigned int>(length); }

// A sequence number in front of an entry: "seq 10", "sequence 10" or "10".
bool IsSequenceNumber(const LineWords& words) {
  if (words.empty()) return false;
  if (cpsWholeStringIsNumber(words[0])) return true;
  return words.size() >= 2 && (Is(words[0], "seq") || Is(words[0], "sequence")) && cpsWholeStringIsNumber(words[1]);
}

// The entry's action word, the first "permit" or "deny" (behind
// "standard" or "dynamic NAME" as the case may be), and whether the line
// names an action at all: a permit, a deny or a reflexive "evaluate"; a
// remark denies nothing. One pass over the words answers both for a rule.
struct ActionWords {
  bool denies = false;
  bool named = false;
  const char* word = nullptr;  // the permit or deny, where it lies among the words
};

ActionWords FindAction(const LineWords& words) {
  ActionWords found;
  for (uint32_t i = 0; i < words.size() && !found.named; ++i) {
    found.denies = Is(words[i], "deny");
    found.named = found.denies || Is(words[i], "permit");
    if (found.named) found.word = words[i];
  }
  for (uint32_t i = 0; i < words.size() && !found.named; ++i) found.named = Is(words[i], "evaluate");
  if (Is(words.SafeGet(0), "remark")) found.denies = false;
  return found;
}

bool IsWord(std::string_view word, const char* keyword) {
  return word.size() == strlen(keyword) && strncasecmp(word.data(), keyword, word.size()) == 0;
}

bool IsNumber(std::string_view word) {
  return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
}

// An indented "exit", which closes a block as Aruba switches write it.
bool IndentedExit(const char* line) {
  while (cpIsWhitespace(*line)) ++line;
  if (strncmp(line, "exit", 4) != 0) return false;
  for (line += 4; cpIsWhitespace(*line); ++line) {
  }
  return !*line;
}

}  // namespace

// Inside a named list an indented line is an entry, but for an indented
// "exit". Configuration tools also write entries flush left, with blank lines
// and "!" comments between them; "exit" or any other command ends the list.
// Every line of a configuration is asked, so the words are looked at where
// they lie, never copied.
bool ContinuesBlock(const char* line) {
  if (!*line || line[0] == '!') return true;
  if (cpIsWhitespace(line[0])) return !IndentedExit(line);
  // Only a number, "seq" or "sequence", or the action itself can lead an
  // entry: any other first letter ends the block without a look at the words.
  const char first = static_cast<char>(line[0] | 0x20);
  if (!isdigit(static_cast<unsigned char>(line[0])) && !strchr("sprd", first)) return false;
  std::string_view words[3];
  const char* at = line;
  for (std::string_view& word : words) {
    while (cpIsWhitespace(*at)) ++at;
    const char* start = at;
    while (*at && !cpIsWhitespace(*at)) ++at;
    word = std::string_view(start, static_cast<size_t>(at - start));
  }
  unsigned int action = 0;
  if (IsNumber(words[0])) {
    action = 1;
  } else if ((IsWord(words[0], "seq") || IsWord(words[0], "sequence")) && IsNumber(words[1])) {
    action = 2;
  }
  return IsWord(words[action], "permit") || IsWord(words[action], "deny") || IsWord(words[action], "remark");
}

const char* TrimmedLine::Set(const char* line) {
  mLength = strlen(line);
  if (mLength == 0 || !cpIsWhitespace(line[mLength - 1])) return mText = line;
  mCopy.assign(line, mLength);
  cpsStripTrailingSpace(mCopy);
  mLength = mCopy.size();
  return mText = mCopy.c_str();
}

namespace {

// One pass over a configuration in one mask convention. The parse builds its
// entries and the objects its rules name directly in itself.
class Convert : public ACLList {
 public:
  ~Convert() override { free(mRemark); }

  bool ParseList(const CiscoLineIndex& index, const char* name, bool pixMode);
  void SeparateRemarks(bool separate) { mSeparateRemarks = separate; }
  int ErrCount() const { return mErrCount; }
  int WarnCount() const { return mWarnCount; }
  int ReverseMasks() const { return mReverseMasks; }
  int StrayHostBits() const { return mStrayHostBits; }
  char* MakeErrString() const;
  bool Refused() const { return !mRefusal.empty(); }

 private:
  struct Prefixes;
  // Whether the block headed by the line being read numbers its entries
  // with "seq", as FTOS writes every one: its first entry tells.
  bool SeqBlock() const {
    const cpStringArray& lines = *mAllLines;
    for (uint32_t i = static_cast<uint32_t>(mInputLine); i < lines.size() && ContinuesBlock(lines[i]); ++i) {
      const char* at = SkipSpace(lines[i]);
      if (!*at || *at == '!' || strncasecmp(at, "remark", 6) == 0) continue;
      return strncasecmp(at, "seq ", 4) == 0;
    }
    return false;
  }
  bool MatchLine(const Prefixes& prefixes, const char* text, bool& inBlock, int& counter, const char*& rule);
  bool ParseModuleMarker(const char*& text, ACLEntry& entry);
  // text runs to the end of the line.
  bool ParseLine(std::string_view text, ACLEntry& entry);
  // The rule's text with every name of a "name" command replaced by its address.
  std::string_view Named(std::string_view text);
  bool UsesIncompleteGroup(const ACLEntry& e) const;
  bool ReadsServiceGroup(const ACLEntry& e);
  void PushRule(ACLEntry& entry);
  bool ParseEntry(LineWords& words, ACLEntry& entry, const char* text, const ActionWords& action);
  // Takes a leading sequence number off the words; 0 when there is none.
  unsigned long Sequenced(LineWords& words);
  // Takes an ASA "line N" (and the "extended" behind it) off the words; 0
  // when there is none.
  unsigned long LinePosition(LineWords& words);
  // Announces the line, which names an action or not, to the order; false
  // when the device refuses it.
  bool TakePlace(LineWords& words, bool namesAction);
  bool ParsePermitDeny(LineWords& words, ACLEntry& entry, const char* text, const ActionWords& action);
  bool ParseRemark(ACLEntry& entry, const char* text);
  bool ParseProtocol(LineWords& words, ACLEntry& entry, bool quiet);
  bool ParseSourceAddress(LineWords& words, ACLEntry& entry, bool destination, bool extended, bool quiet);
  bool ParseDottedAddress(LineWords& words, uint32_t dotted, cpAddr_t& address, uint8_t& prefix, bool extended,
                          bool quiet);
  bool ParseSourcePort(LineWords& words, ACLEntry& entry, bool destination);
  bool ParsePortOperator(LineWords& words, unsigned int& low, unsigned int& high);
  // Port names are those of the family the pass reads as.
  PortDialect Dialect() const { return mPixMode ? PortDialect::kASA : PortDialect::kIOS; }
  bool IsNetworkGroupName(const std::string& name);
  void ParseICMP(LineWords& words, ACLEntry& entry);
  bool ParseOptions(LineWords& words, ACLEntry& entry);
  static bool TakeLogSettings(LineWords& words);
  bool IsGenericValidMask(const char* mask, int* prefixLength, bool normal, bool quiet);
  bool IsValidMask(const char* mask, int* prefixLength, bool quiet) {
    return IsGenericValidMask(mask, prefixLength, true, quiet);
  }
  bool TakeNetworkObject(LineWords& words, ACLEntry& entry, bool destination, bool quiet);
  // The protocols of an ASA protocol group: null when no such group is
  // defined, empty when one is and cannot be read.
  const std::vector<unsigned char>* ProtocolGroup(const std::string& name);
  // The ICMP types and codes of an ASA icmp-type group; empty when there is
  // none that can be read.
  std::vector<std::pair<unsigned short, unsigned short>> ICMPGroup(const std::string& name) const;
  ACLList* RangeObject(const std::string& name, const std::vector<std::pair<cpAddr_t, unsigned int>>& prefixes);
  ACLList* EveryIPv6Object();
  // Takes over an object read for a name no group can have.
  ACLList* KeepObject(const std::string& key, const std::string& name, ACLList* object);
  bool TakeServiceObject(LineWords& words, ACLEntry& entry, bool quiet);
  bool ReadObjectPorts(LineWords& words, ACLEntry& entry);
  ACLList* TakeGroup(LineWords& words, bool network);
  ACLList* LoadObject(const std::string& name, bool network);
  ACLList* FindObject(bool network, const std::string& name) const;
  void PrintToError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void PrintToWarning(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Record(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  void Fail(bool quiet, const char* message, const char* word = nullptr);

  char* mRemark = nullptr;
  int mErrCount = 0;
  int mWarnCount = 0;
  int mReverseMasks = 0;
  // Addresses with bits set outside their mask: a sign of the other convention
  // ("10.0.0.1 255.255.255.255" is a host to PIX, any to IOS).
  int mStrayHostBits = 0;
  cpStringArray mMessages;
  ImportRefusal mRefusal;
  SequenceOrder mOrder;
  TrimmedLine mLine;
  LineWords mWords;  // the words of the rule being read, kept for the next
  unsigned long mInputLine = 0;
  unsigned long mOutputLine = 0;
  bool mPixMode = false;
  bool mExtendedBlock = false;
  bool mIPv6 = false;
  bool mSeparateRemarks = true;
  // FTOS numbers its entries "seq N" and its remarks "remark N TEXT".
  bool mNumberedRemarks = false;
  const cpStringArray* mAllLines = nullptr;
  const ObjectGroupIndex* mGroups = nullptr;
  std::unordered_map<std::string, ACLList*> mObjectsByName[2];  // service, network
  // A rule's text with the names of ASA "name" commands replaced.
  std::string mNamedText;
  unsigned int mNextObjectID = 1;
  // Group names looked up in the configuration, so that each is searched once.
  std::map<std::string, std::string> mFailedGroups[2];  // service, network
  std::map<std::string, bool> mGroupIsNetwork;
  // Groups of protocols, by name, as ProtocolGroup answers (null: none).
  std::map<std::string, std::unique_ptr<std::vector<unsigned char>>> mProtocolGroups;
  // The protocols and the ICMP messages of the groups the rule being read
  // names: it stands for an entry of each (empty: the entry's own).
  std::vector<unsigned char> mProtocolChoices;
  std::vector<std::pair<unsigned short, unsigned short>> mICMPChoices;
  // The protocol field named an ASA service object, which gave the ports too.
  bool mServiceObject = false;
  // Objects of groups with members that could not be read.
  std::set<unsigned int> mIncompleteGroups;
  // What each service group's members say besides their ports, by object.
  std::map<unsigned int, ServiceTraits> mServiceTraits;
  // Those of the group in the protocol field of the rule being read
  // (protocols 0: none there).
  ServiceTraits mGroup;
};

// Where lines of the wanted list begin. The keywords are read in any case,
// the name exactly: lists whose names differ only in case are distinct.
struct Convert::Prefixes {
  explicit Prefixes(const std::string& name) : name(name), quotedName("\"" + name + "\"") {}
  // The text behind keyword and the name, or null when the line does not
  // begin so. Most lines asked begin otherwise, as their first letter says.
  const char* BehindName(const char* line, const char* keyword) const {
    if (cpFoldedCase(*line) != cpFoldedCase(*keyword)) return nullptr;
    const char* at = TrimNotMatching(line, keyword);
    return at && strncmp(at, name.c_str(), name.size()) == 0 ? at + name.size() : nullptr;
  }
  // The text behind keyword, the name and tail, or null.
  const char* Behind(const char* line, const char* keyword, const char* tail) const {
    const char* at = BehindName(line, keyword);
    return at ? TrimNotMatching(at, tail) : nullptr;
  }
  // Whether the line is the list's header of the given kind ("ip access-list
  // extended "); Aruba switches write the name in quotes.
  bool Heads(const char* line, const char* kind) const {
    const char* at = TrimNotMatching(line, kind);
    return at && (strcmp(at, name.c_str()) == 0 || strcmp(at, quotedName.c_str()) == 0);
  }
  std::string name, quotedName;
};

// ---- Messages ----

void Convert::Record(const char* format, va_list args) {
  char* message = cpsVConstruct(format, args);
  mMessages.Construct("Processing Output Line Number: %lu -- Input Config File Line Number:  %lu\r\n\t%s\r\n\t%s\r\n",
                      mOutputLine + 1, mInputLine, mLine.c_str(), message ? message : format);
  free(message);
}

void Convert::PrintToError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Record(format, args);
  va_end(args);
  ++mErrCount;
}

void Convert::PrintToWarning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Record(format, args);
  va_end(args);
  ++mWarnCount;
}

// Records a field error unless the caller is only trying a reading.
void Convert::Fail(bool quiet, const char* message, const char* word) {
  if (quiet) return;
  if (word) {
    PrintToError(message, word);
  } else {
    PrintToError("%s", message);
  }
}

char* Convert::MakeErrString() const {
  if (mMessages.empty() && mRefusal.empty()) return nullptr;
  std::string all;
  mMessages.Join(all, "");
  if (all.size() > kMaxMessageText) all.resize(kMaxMessageText);
  all += mRefusal.Text("\r\n");
  return strdup(all.c_str());
}

// ---- One pass ----

bool Convert::ParseList(const CiscoLineIndex& index, const char* name, bool pixMode) {
  const cpStringArray& lines = index.Lines();
  mGroups = &index.Groups();
  mPixMode = pixMode;
  mAllLines = &lines;
  mInputLine = 0;
  mOutputLine = 0;
  Prefixes prefixes(name);
  int counter = 0;
  bool inBlock = false;
  std::vector<uint32_t> visit;
  bool selected = index.LinesOf(name, visit);
  uint32_t count = selected ? static_cast<uint32_t>(visit.size()) : lines.size(), previous = 0;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t i = selected ? visit[k] : k;
    ACLEntry entry;
    mInputLine = i + 1;
    if (index.InBanner(i)) continue;
    // A line passed over may have ended the open block.
    if (inBlock && index.EndsBlockBetween(previous, i)) inBlock = false;
    previous = i;
    const char* text = mLine.Set(lines[i]);
    if (ParseModuleMarker(text, entry)) {
      ++counter;
      ++mOutputLine;
      Push(new ACLEntry(&entry));
      mOrder.Added(true);
      continue;
    }
    const char* line = mLine.c_str();  // text may have passed a leading "!"
    if (inBlock && !ContinuesBlock(line)) inBlock = false;
    if (inBlock && (!*line || *line == '!')) continue;
    const char* rule = nullptr;
    if (!MatchLine(prefixes, text, inBlock, counter, rule)) continue;
    ++counter;
    // The rule runs to the end of the line, whose length is known.
    if (ParseLine(std::string_view(rule, static_cast<size_t>(mLine.end() - rule)), entry)) PushRule(entry);
  }
  mOrder.Apply(*this);
  return counter > 0;
}

// "! %%%% Module NAME" lines mark where a module's rules begin. Otherwise the
// scan position moves past a leading "!" (and a "%%%%" behind it).
bool Convert::ParseModuleMarker(const char*& text, ACLEntry& entry) {
  if (*text != '!') return false;
  text = SkipSpace(text + 1);
  if (strncmp(text, "%%%%", 4) != 0) return false;
  text = SkipSpace(text + 4);
  if (strncasecmp(text, "Module", 6) != 0) return false;
  entry.SetCommentOnly(true);
  entry.SetNotes(std::string("%%%%") + text);
  return true;
}

// Whether the line belongs to the wanted list; rule is then the text behind
// the list's prefix. Block headers of the IOS form are counted here.
bool Convert::MatchLine(const Prefixes& prefixes, const char* text, bool& inBlock, int& counter, const char*& rule) {
  // "access-list NAME" alone heads a block of indented entries, in either
  // convention; PIX and ASA write it in front of every rule too.
  const char* line = mLine.c_str();
  const char* named = prefixes.BehindName(line, "access-list ");
  if (named && !*named) {
    inBlock = true;
    mIPv6 = mIPv6 && !mPixMode;
    return false;
  }
  if (mPixMode && inBlock) {
    rule = SkipSpace(text);
    return true;
  }
  if (mPixMode) {
    if (named && ((rule = TrimNotMatching(named, " extended ")) || (rule = TrimNotMatching(named, " ")))) {
      mIPv6 = false;
      return true;
    }
    // The IPv6 prefix ends with the name, so the name must end there too:
    // list A must not take the lines of list AB.
    rule = prefixes.Behind(line, "ipv6 access-list ", "");
    if (!rule || (*rule && !cpIsWhitespace(*rule))) return false;
    mIPv6 = true;
    return true;
  }
  if (inBlock) {
    rule = SkipSpace(text);
    return true;
  }
  // A list header without its type word heads an extended list.
  bool ipv6 = prefixes.Heads(text, "ipv6 access-list ");
  if (ipv6 || prefixes.Heads(text, "ip access-list extended ") || prefixes.Heads(text, "ip access-list ")) {
    mIPv6 = mIPv6 || ipv6;
    inBlock = mExtendedBlock = true;
    mNumberedRemarks = SeqBlock();
    ++counter;
    return false;
  }
  if (prefixes.Heads(text, "ip access-list standard ")) {
    inBlock = true;
    mNumberedRemarks = SeqBlock();
    ++counter;
    return false;
  }
  rule = prefixes.Behind(SkipSpace(text), "access-list ", " ");
  return rule != nullptr;
}

// ---- One rule ----

// A deny that cannot be read is named for the refusal of the whole list.
// A deny naming a group some of whose members could not be read would deny
// less than the device does: it is refused like an unreadable deny.
bool Convert::ParseLine(std::string_view text, ACLEntry& entry) {
  LineWords& words = mWords;
  words.Assign(Named(text));
  // An inactive entry does nothing on the device: leaving it out is exact.
  const ActionWords action = FindAction(words);
  bool denies = action.denies && !Is(words.SafeGet(words.size() - 1), "inactive");
  // The words TakePlace takes off (a line number, a sequence number) name
  // no action, so the action found before them stands.
  if (!TakePlace(words, action.named)) {
    if (denies) mRefusal.AddLine(mInputLine, mLine.c_str());
    return false;
  }
  if (ParseEntry(words, entry, text.data(), action) && ReadsServiceGroup(entry)) {
    if (!denies || !UsesIncompleteGroup(entry)) return true;
    PrintToError("A deny cannot use an object group whose members are not all read");
  }
  if (denies) mRefusal.AddLine(mInputLine, mLine.c_str());
  return false;
}

std::string_view Convert::Named(std::string_view text) {
  if (!mPixMode || !mGroups->HasNames()) return text;
  LineWords words;
  words.Assign(text);
  mNamedText.clear();
  for (uint32_t i = 0; i < words.size(); ++i) {
    const std::string* address = mGroups->NamedAddress(words[i]);
    mNamedText += (i ? " " : "") + (address ? *address : std::string(words[i]));
  }
  return mNamedText;
}

bool Convert::UsesIncompleteGroup(const ACLEntry& e) const {
  auto incomplete = [this](bool uses, unsigned int id) { return uses && mIncompleteGroups.count(id) > 0; };
  return incomplete(e.mSourceIsNetwork, e.mSourceNetworkID) || incomplete(e.mTargetIsNetwork, e.mTargetNetworkID) ||
         incomplete(e.mSourceIsService, e.mSourceServiceID) || incomplete(e.mTargetIsService, e.mTargetServiceID);
}

// A service group in the protocol field gives the rule its protocol and
// one side's ports. A rule holds one protocol and its object's members are
// port ranges alone, so a group whose members differ in protocol, or give
// source ports beside destination ports, cannot be read: as one rule it
// would match one member's ports where the device matches another's. A
// group whose members are all TCP and UDP alike stands for a rule of each.
bool Convert::ReadsServiceGroup(const ACLEntry& e) {
  unsigned int id = e.mSourceIsService ? e.mSourceServiceID : e.mTargetServiceID;
  const ACLList* group = mGroup.protocols != 0 ? GetServiceByID(id, false) : nullptr;
  const char* name = group ? group->GetComment() : "";
  if (mGroup.protocols == kServiceMixed) {
    PrintToError("Service group %s holds both TCP and UDP members, which one rule cannot hold", name);
    return false;
  }
  if (mGroup.ports == (kPortsSource | kPortsDestination)) {
    PrintToError("Service group %s holds both source and destination ports, which one rule cannot hold", name);
    return false;
  }
  if (mGroup.protocols == (kServiceTCP | kServiceUDP) && e.mTCPEstablished) {
    PrintToError("Service group %s holds TCP and UDP members, which established cannot restrict alike", name);
    return false;
  }
  return true;
}

// The entries one rule of the list stands for: a service group of TCP and
// UDP ports in its protocol field makes a UDP entry after the TCP one; a
// protocol group an entry per protocol, an ICMP type group one per message.
void Convert::PushRule(ACLEntry& entry) {
  // Most rules stand for one entry: the choices are read where they lie,
  // without a list of them made for every rule.
  static const unsigned char kTCPAndUDP[] = {kProtoTCP, kProtoUDP};
  const unsigned char own = entry.mProtocol;
  const std::pair<unsigned short, unsigned short> ownMessage(entry.mICMPType, entry.mICMPCode);
  const unsigned char* protocols = &own;
  size_t protocolCount = 1;
  if (mGroup.protocols == (kServiceTCP | kServiceUDP)) {
    protocols = kTCPAndUDP;
    protocolCount = 2;
  } else if (!mProtocolChoices.empty()) {
    protocols = mProtocolChoices.data();
    protocolCount = mProtocolChoices.size();
  }
  const auto* messages = mICMPChoices.empty() ? &ownMessage : mICMPChoices.data();
  const size_t messageCount = mICMPChoices.empty() ? 1 : mICMPChoices.size();
  for (size_t p = 0; p < protocolCount; ++p) {
    const unsigned char protocol = protocols[p];
    entry.mProtocol = protocol;
    for (size_t m = 0; m < messageCount; ++m) {
      entry.mICMPType = IsICMPProtocol(protocol) ? messages[m].first : kICMPSplat;
      entry.mICMPCode = IsICMPProtocol(protocol) ? messages[m].second : kICMPSplat;
      ++mOutputLine;
      Push(new ACLEntry(&entry));
      // An ASA remark stands where its line stands.
      mOrder.Added(entry.CommentOnly() && !mPixMode);
      if (!IsICMPProtocol(protocol)) break;
    }
  }
}

const std::vector<unsigned char>* Convert::ProtocolGroup(const std::string& name) {
  auto known = mProtocolGroups.find(name);
  if (known != mProtocolGroups.end()) return known->second.get();
  std::unique_ptr<std::vector<unsigned char>>& group = mProtocolGroups[name];
  std::vector<std::string> values;
  if (!LoadValueGroup(values, mGroups->Config(), "protocol", name)) {
    // Defined but unreadable, or not defined at all.
    cpStringArray header;
    header.AddSplitWords("object-group protocol " + name);
    for (uint32_t i = 0; i < mGroups->Config().size() && !group; ++i) {
      cpStringArray words;
      words.AddSplitWords(mGroups->Config()[i]);
      if (ACLImport::StartsWith(words, header, nullptr, nullptr)) group.reset(new std::vector<unsigned char>);
    }
    return group.get();
  }
  group.reset(new std::vector<unsigned char>);
  for (const std::string& value : values) {
    unsigned char protocol = kProtoAny;
    if (value == "icmp6") {
      protocol = kProtoICMPv6;
    } else if (!ACLTextToDeployProtocol(value.c_str(), protocol)) {
      group->clear();
      break;
    }
    group->push_back(protocol);
  }
  return group.get();
}

std::vector<std::pair<unsigned short, unsigned short>> Convert::ICMPGroup(const std::string& name) const {
  std::vector<std::pair<unsigned short, unsigned short>> messages;
  std::vector<std::string> values;
  if (!LoadValueGroup(values, mGroups->Config(), "icmp-type", name)) return messages;
  for (const std::string& value : values) {
    unsigned short type = kICMPSplat, code = kICMPSplat;
    if (cpsWholeStringIsNumberInRange(value.c_str(), 0, 255)) {
      type = static_cast<unsigned short>(atoi(value.c_str()));
    } else if (!GetICMPMsgID(false, value.c_str(), &type, &code)) {
      return {};
    }
    messages.emplace_back(type, code);
  }
  return messages;
}

bool Convert::ParseEntry(LineWords& words, ACLEntry& entry, const char* text, const ActionWords& action) {
  mServiceObject = false;
  mGroup = ServiceTraits();
  mProtocolChoices.clear();
  mICMPChoices.clear();
  if (!ParsePermitDeny(words, entry, text, action)) return false;
  if (entry.CommentOnly()) return true;
  if (!ParseProtocol(words, entry, true)) {
    if (!ParseSourceAddress(words, entry, false, false, true)) {
      int before = mErrCount;
      ParseProtocol(words, entry, false);
      // A rule is never dropped without a word of why.
      if (mErrCount == before) PrintToError("Missing or invalid address field");
      return false;
    }
  } else if (mGroup.protocols != 0 || mServiceObject) {
    if (!ParseSourceAddress(words, entry, false, true, false) || !ParseSourceAddress(words, entry, true, true, false))
      return false;
  } else if (!ParseSourceAddress(words, entry, false, true, false) || !ParseSourcePort(words, entry, false) ||
             !ParseSourceAddress(words, entry, true, true, false) || !ParseSourcePort(words, entry, true)) {
    return false;
  }
  if (IsICMPProtocol(entry.mProtocol) && !mServiceObject) ParseICMP(words, entry);
  if (!ParseOptions(words, entry)) return false;
  if (mRemark && !mSeparateRemarks && !*entry.Notes()) entry.SetNotes(mRemark);
  return true;
}

// An IOS remark takes no number of its own; an ASA remark is a line of the
// list, which "line N" counts.
bool Convert::TakePlace(LineWords& words, bool namesAction) {
  unsigned long position = LinePosition(words);
  if (position != 0) {
    if (mOrder.NextAt(position)) return true;
    PrintToError("Line number past the end of the list");
    return false;
  }
  unsigned long number = Sequenced(words);
  // A list's option lines ("statistics per-entry") are no entries: taking
  // the next number for them would refuse the entry the text numbers so.
  bool remark = Is(words.SafeGet(0), "remark");
  if ((remark && !mPixMode) || (number == 0 && !remark && !namesAction) || mOrder.Next(number)) return true;
  PrintToWarning("Sequence number used before: the device keeps the entry first written under it");
  return false;
}

unsigned long Convert::LinePosition(LineWords& words) {
  if (!mPixMode || !Is(words.SafeGet(0), "line") || !cpsWholeStringIsNumber(words.SafeGet(1))) return 0;
  unsigned long position = strtoul(words[1], nullptr, 10);
  words.DeleteIndex(0);
  words.DeleteIndex(0);
  if (Is(words.SafeGet(0), "extended")) words.DeleteIndex(0);
  return position;
}

// An IPv6 entry may carry its number at its end: "permit ... sequence 10".
unsigned long Convert::Sequenced(LineWords& words) {
  uint32_t last = words.size() - 1;
  if (mIPv6 && words.size() > 2 && Is(words[last - 1], "sequence") && cpsWholeStringIsNumber(words[last])) {
    unsigned long number = strtoul(words[last], nullptr, 10);
    words.DeleteIndex(last);
    words.DeleteIndex(last - 1);
    return number;
  }
  if (!IsSequenceNumber(words)) return 0;
  if (!cpsWholeStringIsNumber(words[0])) words.DeleteIndex(0);
  unsigned long number = strtoul(words[0], nullptr, 10);
  words.DeleteIndex(0);
  return number;
}

// The action word the line was searched for is not compared again: when it
// leads the words, it is no remark and its denying is known.
bool Convert::ParsePermitDeny(LineWords& words, ACLEntry& entry, const char* text, const ActionWords& action) {
  if (words.empty()) return false;
  const bool found = words[0] == action.word;
  if (!found && Is(words[0], "remark")) return ParseRemark(entry, text);
  if (found ? !action.denies : Is(words[0], "permit")) {
    entry.mAccess = ACLPermit;
  } else if (found || Is(words[0], "deny")) {
    entry.mAccess = ACLDeny;
  } else {
    PrintToError("Parsing %s: Expecting permit, deny, or remark", words[0]);
    return false;
  }
  words.DeleteIndex(0);
  return true;
}

bool Convert::ParseRemark(ACLEntry& entry, const char* text) {
  const char* keyword = strstr(text, "remark");
  const char* remark = keyword ? keyword + 6 : text + std::min<size_t>(6, strlen(text));
  remark = SkipSpace(remark);
  if (Is(remark, "end")) return false;
  if (mNumberedRemarks && isdigit(static_cast<unsigned char>(*remark))) {
    const char* number = remark;
    while (isdigit(static_cast<unsigned char>(*number))) ++number;
    if (!*number || cpIsWhitespace(*number)) remark = SkipSpace(number);
  }
  std::string readable(remark);
  BlankControlCharacters(readable);
  char* copy = strdup(readable.c_str());
  if (!copy) return false;
  free(mRemark);
  mRemark = copy;
  if (!mSeparateRemarks) return false;
  entry.SetCommentOnly(true);
  entry.SetNotes(mRemark);
  return true;
}

bool Convert::ParseProtocol(LineWords& words, ACLEntry& entry, bool quiet) {
  if (words.empty()) return false;
  if (mIPv6 && Is(words[0], "ipv6")) {
    entry.mProtocol = kProtoAny;
    words.DeleteIndex(0);
    return true;
  }
  if (Is(words[0], "object")) return TakeServiceObject(words, entry, quiet);
  if (Is(words[0], "object-group") && mPixMode && words.size() > 1) {
    const std::vector<unsigned char>* protocols = ProtocolGroup(words[1]);
    if (protocols && protocols->empty()) {
      Fail(quiet, "Protocol group cannot be read: %s", words[1]);
      return false;
    }
    if (protocols) {
      mProtocolChoices = *protocols;
      entry.mProtocol = protocols->front();
      words.DeleteIndex(0);
      words.DeleteIndex(0);
      return true;
    }
  }
  if (Is(words[0], "object-group")) {
    ACLList* object = TakeGroup(words, false);
    if (!object) {
      Fail(quiet, "Service Object Group Missing");
      return false;
    }
    mGroup = mServiceTraits[object->GetID()];
    entry.mProtocol = mGroup.protocols == kServiceUDP ? kProtoUDP : kProtoTCP;
    // The device matches the members' ports as destination ports unless
    // they say "source".
    bool source = mGroup.ports == kPortsSource;
    (source ? entry.mSourceIsService : entry.mTargetIsService) = true;
    (source ? entry.mSourceServiceID : entry.mTargetServiceID) = object->GetID();
    return true;
  }
  // In an IPv6 list the word "icmp" is ICMPv6, as ASA's "icmp6" is
  // everywhere; the number 1 stays ICMP.
  unsigned char protocol = kProtoICMPv6;
  if (!Is(words[0], "icmp6") &&
      (!ACLTextToDeployProtocol(words[0], protocol) || (!mExtendedBlock && Is(words[0], "any")))) {
    Fail(quiet, "Invalid protocol: %s", words[0]);
    return false;
  }
  if (mIPv6 && protocol == kProtoICMP && Is(words[0], "icmp")) protocol = kProtoICMPv6;
  entry.mProtocol = protocol;
  words.DeleteIndex(0);
  return true;
}

bool Convert::ParseSourceAddress(LineWords& words, ACLEntry& entry, bool destination, bool extended, bool quiet) {
  cpAddr_t& address = destination ? entry.mTarget : entry.mSource;
  uint8_t& prefix = destination ? entry.mTargetCIDR : entry.mSourceCIDR;
  if (words.empty()) {
    Fail(quiet, "Missing or invalid address field");
    return false;
  }
  // "interface NAME" is the firewall's own address on that interface, which a
  // rule cannot hold; read as any it would open every address behind it.
  if (mPixMode && Is(words[0], "interface")) {
    std::string name = words.SafeGet(1);
    Fail(quiet, "Interface address cannot be converted: %s", name.c_str());
    return false;
  }
  // SFTOS writes "every" for any.
  if (Is(words[0], "any") || Is(words[0], "every")) {
    words.DeleteIndex(0);
    address = cpAddr_t{};
    prefix = 0;
    return true;
  }
  // ASA's "any4" is every IPv4 address. Its "any6" is every IPv6 address,
  // which no prefix holds apart from the IPv4 ones: an object holds it.
  if (mPixMode && Is(words[0], "any4")) {
    words.DeleteIndex(0);
    address = cpAddr_t{};
    prefix = kIPv4CIDROffset;
    return true;
  }
  if (mPixMode && Is(words[0], "any6")) {
    ACLList* object = EveryIPv6Object();
    if (!object) {
      Fail(quiet, "Missing or invalid address field");
      return false;
    }
    words.DeleteIndex(0);
    (destination ? entry.mTargetIsNetwork : entry.mSourceIsNetwork) = true;
    (destination ? entry.mTargetNetworkID : entry.mSourceNetworkID) = object->GetID();
    address = cpAddr_t{};
    prefix = 0;
    return true;
  }
  if (Is(words[0], "host")) {
    words.DeleteIndex(0);
    if (words.empty()) {
      Fail(quiet, "Missing or invalid address field");
      return false;
    }
    uint32_t dotted = 0;
    bool valid = mIPv6 ? ACLTextToAddress(words[0], address, nullptr, true) : cpsReadIPAddress(words[0], dotted);
    if (!valid) {
      Fail(quiet, "Invalid address: %s", words[0]);
      return false;
    }
    if (!mIPv6) address = cpAddrFromIPv4(dotted);
    prefix = mIPv6 ? CP_MAX_CIDR : IPv4Prefix(32);
    words.DeleteIndex(0);
    return true;
  }
  if (Is(words[0], "object")) return TakeNetworkObject(words, entry, destination, quiet);
  if (Is(words[0], "object-group")) {
    ACLList* object = TakeGroup(words, true);
    if (!object) {
      Fail(quiet, "Missing or invalid address field");
      return false;
    }
    (destination ? entry.mTargetIsNetwork : entry.mSourceIsNetwork) = true;
    (destination ? entry.mTargetNetworkID : entry.mSourceNetworkID) = object->GetID();
    address = cpAddr_t{};
    prefix = 0;
    return true;
  }
  // Every address word is read once: the reading is its check too.
  uint32_t dotted = 0;
  if (!mIPv6 && cpsReadIPAddress(words[0], dotted))
    return ParseDottedAddress(words, dotted, address, prefix, extended, quiet);
  if (mIPv6 || strchr(words[0], '/')) {
    int length = 0;
    if (!ACLTextToAddressAndMask(words[0], address, length, true)) {
      Fail(quiet, "Invalid address: %s", words[0]);
      return false;
    }
    prefix = static_cast<uint8_t>(length);
    words.DeleteIndex(0);
    return true;
  }
  // A word that is no address leaves the destination any for the readers
  // behind it, which refuse the word.
  if (destination) return true;
  Fail(quiet, "Missing or invalid address field");
  return false;
}

// A dotted quad and its mask in the list's own convention, or for an extended
// rule in the opposite one (with a warning).
bool Convert::ParseDottedAddress(LineWords& words, uint32_t dotted, cpAddr_t& address, uint8_t& prefix,
                                 bool extended, bool quiet) {
  address = cpAddrFromIPv4(dotted);
  words.DeleteIndex(0);
  const char* mask = words.SafeGet(0);
  int length = 32;
  if (*mask && IsValidMask(mask, &length, true)) {
    words.DeleteIndex(0);
  } else if (extended) {
    if (!IsGenericValidMask(mask, &length, false, true)) {
      if (*mask) {
        Fail(quiet, "Invalid mask: %s", mask);
      } else {
        Fail(quiet, "Netmask expected");
      }
      return false;
    }
    if (!quiet) {
      ++mReverseMasks;
      PrintToWarning("Warning: Reversed CIDR mask %s treated as CIDR %d", mask, length);
    }
    words.DeleteIndex(0);
  } else {
    length = 32;
  }
  prefix = IPv4Prefix(length);
  // The address bits the prefix leaves out, read from the dotted quad itself.
  const uint32_t hostBits = length >= 32 ? 0u : ~0u >> length;
  if (!quiet && (dotted & hostBits) != 0) ++mStrayHostBits;
  return true;
}

bool Convert::IsGenericValidMask(const char* mask, int* prefixLength, bool normal, bool quiet) {
  uint32_t wildcard = 0;
  if (!cpsReadIPAddress(mask, wildcard)) {
    if (!quiet) PrintToError("Netmask is not in ipv4 dot notation");
    return false;
  }
  if (!normal) wildcard = ~wildcard;
  if (mPixMode) wildcard = ~wildcard;
  if (((wildcard + 1) & wildcard) != 0) {
    if (!quiet) PrintToError("Netmask is not valid");
    return false;
  }
  // The wildcard is 2^k - 1: its k host bits end where wildcard + 1 has its
  // lowest bit, counted without a library call for a bit count.
  if (prefixLength) *prefixLength = wildcard == ~0u ? 0 : 32 - __builtin_ctz(wildcard + 1);
  return true;
}

// ---- Ports, ICMP, options ----

bool Convert::ParseSourcePort(LineWords& words, ACLEntry& entry, bool destination) {
  if (!HasPorts(entry.mProtocol)) return true;
  unsigned int low = CP_MIN_PORT, high = CP_MAX_PORT;
  if (Is(words.SafeGet(0), "object-group")) {
    std::string name = words.SafeGet(1);
    // After the source, a group may be the destination's network group
    // rather than a source port group: leave it to the address reader.
    if (!destination && !name.empty() && IsNetworkGroupName(name)) return true;
    ACLList* object = TakeGroup(words, false);
    if (!object) {
      PrintToError("Missing port value");
      return false;
    }
    (destination ? entry.mTargetIsService : entry.mSourceIsService) = true;
    (destination ? entry.mTargetServiceID : entry.mSourceServiceID) = object->GetID();
  } else if (!words.empty() && !ParsePortOperator(words, low, high)) {
    return false;
  }
  (destination ? entry.mTargetPort1 : entry.mSourcePort1) = low;
  (destination ? entry.mTargetPort2 : entry.mSourcePort2) = high;
  return true;
}

// A port, or an operator with its ports; any other word is left for the next
// reader and means every port.
// No operator is a service name, so operators are tested first.
bool Convert::ParsePortOperator(LineWords& words, unsigned int& low, unsigned int& high) {
  const PortOperator op = PortOperatorOf(words[0]);
  if (op == PortOperator::kNotEqual) {
    PrintToError("neq port specification not supported");
    return false;
  }
  bool less = op == PortOperator::kLess, greater = op == PortOperator::kGreater, range = op == PortOperator::kRange;
  if (op == PortOperator::kNone) {
    unsigned short port = 0;
    if (DialectPortNumber(Dialect(), words[0], port)) {
      low = high = port;
      words.DeleteIndex(0);
    }
    return true;
  }
  words.DeleteIndex(0);
  unsigned short ports[2] = {0, 0};
  for (int i = 0; i < (range ? 2 : 1); ++i) {
    if (words.empty()) {
      PrintToError("Missing port value");
      return false;
    }
    bool valid = DialectPortNumber(Dialect(), words[0], ports[i]);
    if (!valid) {
      if (cpsWholeStringIsNumber(words[0])) {
        PrintToError("Invalid port value: %s (ports run from 0 to 65535)", words[0]);
      } else {
        PrintToError("Invalid port value: %s is no port name of this device family", words[0]);
      }
      return false;
    }
    words.DeleteIndex(0);
  }
  if ((less && ports[0] == CP_MIN_PORT) || (greater && ports[0] == CP_MAX_PORT)) {
    PrintToError("Invalid port value");
    return false;
  }
  if (range && ports[0] > ports[1]) {
    PrintToError("Invalid port value: range %u %u is given high to low", ports[0], ports[1]);
    return false;
  }
  low = less ? CP_MIN_PORT : greater ? ports[0] + 1u : ports[0];
  high = less ? ports[0] - 1u : greater ? CP_MAX_PORT : range ? ports[1] : ports[0];
  return true;
}

bool Convert::IsNetworkGroupName(const std::string& name) {
  if (FindObject(false, name)) return false;
  if (FindObject(true, name)) return true;
  auto known = mGroupIsNetwork.find(name);
  if (known != mGroupIsNetwork.end()) return known->second;
  cpStringArray members;
  bool network = !LoadServiceObjectGroup(members, *mGroups, name) && LoadNetworkObjectGroup(members, *mGroups, name);
  mGroupIsNetwork[name] = network;
  return network;
}

void Convert::ParseICMP(LineWords& words, ACLEntry& entry) {
  entry.mICMPType = entry.mICMPCode = kICMPSplat;
  if (words.empty()) return;
  // A group that cannot be read is left in the words, failing the rule.
  if (mPixMode && Is(words[0], "object-group") && words.size() > 1) {
    mICMPChoices = ICMPGroup(words[1]);
    if (mICMPChoices.empty()) return;
    entry.mICMPType = mICMPChoices.front().first;
    entry.mICMPCode = mICMPChoices.front().second;
    words.DeleteIndex(0);
    words.DeleteIndex(0);
    return;
  }
  if (cpsWholeStringIsNumberInRange(words[0], 0, 255)) {
    entry.mICMPType = static_cast<unsigned short>(atoi(words[0]));
    words.DeleteIndex(0);
    if (!words.empty() && cpsWholeStringIsNumberInRange(words[0], 0, 255)) {
      entry.mICMPCode = static_cast<unsigned short>(atoi(words[0]));
      words.DeleteIndex(0);
    }
  } else {
    unsigned short type, code;
    if (!GetICMPMsgID(entry.mProtocol == kProtoICMPv6, words[0], &type, &code)) return;
    entry.mICMPType = type;
    entry.mICMPCode = code;
    words.DeleteIndex(0);
  }
}

bool Convert::ParseOptions(LineWords& words, ACLEntry& entry) {
  while (!words.empty()) {
    std::string word = TakeWord(words);
    const char* w = word.c_str();
    if (Is(w, "log") || Is(w, "log-input") || Is(w, "log-output")) {
      entry.mLog = TakeLogSettings(words);
    } else if (Is(w, "count")) {
      entry.mCount = true;
    } else if (Is(w, "byte") || Is(w, "bytes") || Is(w, "order") || Is(w, "monitor")) {
    } else if (Is(w, "established")) {
      if (entry.mProtocol == kProtoTCP) entry.mTCPEstablished = true;
    } else if (Is(w, "reflect")) {
      if (words.empty()) {
        PrintToError("Name expected after reflect");
        return false;
      }
      entry.SetNotes(TakeWord(words));
    } else if (Is(w, "remark")) {
      std::string notes;
      words.Join(notes, " ");
      entry.SetNotes(notes);
      return true;
    } else {
      PrintToError("Cannot convert option: %s", w);
      return false;
    }
  }
  return true;
}

// ASA writes "log [level] [interval SECONDS]", "log default" and "log
// disable" (no logging) behind a rule; they say only how the rule logs.
bool Convert::TakeLogSettings(LineWords& words) {
  static const char* const kLevels[] = {"emergencies", "alerts",        "critical",      "errors",
                                        "warnings",    "notifications", "informational", "debugging"};
  if (Is(words.SafeGet(0), "disable")) {
    words.DeleteIndex(0);
    return false;
  }
  if (Is(words.SafeGet(0), "default")) words.DeleteIndex(0);
  bool level = cpsWholeStringIsNumberInRange(words.SafeGet(0), 0, 7);
  for (const char* name : kLevels) level = level || IsKeyword(words.SafeGet(0), name);
  if (level) words.DeleteIndex(0);
  if (Is(words.SafeGet(0), "interval") && cpsWholeStringIsNumber(words.SafeGet(1))) {
    words.DeleteIndex(0);
    words.DeleteIndex(0);
  }
  return true;
}

// ---- ASA objects ----

// "object NAME" in an address field: the network object's one host or subnet
// (a range that is one subnet too). Any other definition, or none, fails the
// field, so that a deny naming it refuses the list. The words are consumed
// only when the object reads.
// An object of one prefix is the rule's address; a range of several becomes
// a network object of the rule, as a group does.
bool Convert::TakeNetworkObject(LineWords& words, ACLEntry& entry, bool destination, bool quiet) {
  std::string name = words.SafeGet(1);
  std::vector<std::pair<cpAddr_t, unsigned int>> prefixes;
  ACLList* object = nullptr;
  if (name.empty() || !NetworkObjectPrefixes(*mGroups, name, prefixes) ||
      (prefixes.size() > 1 && !(object = RangeObject(name, prefixes)))) {
    Fail(quiet, "Network object cannot be converted: %s", name.c_str());
    return false;
  }
  (destination ? entry.mTarget : entry.mSource) = object ? cpAddr_t{} : prefixes[0].first;
  (destination ? entry.mTargetCIDR : entry.mSourceCIDR) = static_cast<uint8_t>(object ? 0 : prefixes[0].second);
  if (object) {
    (destination ? entry.mTargetIsNetwork : entry.mSourceIsNetwork) = true;
    (destination ? entry.mTargetNetworkID : entry.mSourceNetworkID) = object->GetID();
  }
  words.DeleteIndex(0);
  words.DeleteIndex(0);
  return true;
}

// Kept apart from the groups by a name no group can have.
ACLList* Convert::RangeObject(const std::string& name,
                              const std::vector<std::pair<cpAddr_t, unsigned int>>& prefixes) {
  const std::string key = "object " + name;
  if (ACLList* known = FindObject(true, key)) return known;
  auto* object = new ACLList;
  for (const auto& prefix : prefixes) {
    ACLEntry* member = new ACLEntry;
    member->mSource = prefix.first;
    member->mSourceCIDR = prefix.second;
    object->Push(member);
  }
  return KeepObject(key, name, object);
}

ACLList* Convert::EveryIPv6Object() {
  const std::string key = "object any6";
  if (ACLList* known = FindObject(true, key)) return known;
  auto* object = new ACLList;
  AddEveryAddressMembers("any6", *object);
  return KeepObject(key, "any6", object);
}

ACLList* Convert::KeepObject(const std::string& key, const std::string& name, ACLList* object) {
  if (!Networks().Push(object)) {
    delete object;
    return nullptr;
  }
  object->SetID(mNextObjectID++);
  object->SetComment(name);
  object->SetListType(ACLListNetwork);
  mObjectsByName[1].emplace(key, object);
  return object;
}

// "object NAME" in the protocol field: the service object's protocol and
// ports ("service tcp source eq 20 destination range 1024 65535", "service
// icmp echo"); the addresses follow it in the rule without ports.
bool Convert::TakeServiceObject(LineWords& words, ACLEntry& entry, bool quiet) {
  std::string name = words.SafeGet(1);
  const cpStringArray& config = mGroups->Config();
  uint32_t n = name.empty() ? config.size() : mGroups->ObjectLine(false, name);
  bool read = false;
  for (uint32_t member = n + 1; n < config.size() && member < config.size() && cpIsWhitespace(config[member][0]);
       ++member) {
    LineWords value(config[member]);
    if (Is(value[0], "description")) continue;
    if (read || !Is(value[0], "service") || value.size() < 2) {
      read = false;
      break;
    }
    value.DeleteIndex(0);
    read = ReadObjectPorts(value, entry);
    if (!read) break;
  }
  if (!read) {
    Fail(quiet, "Service object cannot be converted: %s", name.c_str());
    return false;
  }
  words.DeleteIndex(0);
  words.DeleteIndex(0);
  mServiceObject = true;
  return true;
}

bool Convert::ReadObjectPorts(LineWords& words, ACLEntry& entry) {
  unsigned char protocol = kProtoAny;
  if (!Is(words[0], "ip") && !Is(words[0], "icmp6") && !ACLTextToDeployProtocol(words[0], protocol)) return false;
  if (Is(words[0], "icmp6")) protocol = kProtoICMPv6;
  words.DeleteIndex(0);
  entry.mProtocol = protocol;
  if (IsICMPProtocol(protocol)) {
    ParseICMP(words, entry);
    return words.empty();
  }
  for (bool destination : {false, true}) {
    if (!IsKeyword(words.SafeGet(0), destination ? "destination" : "source")) continue;
    words.DeleteIndex(0);
    unsigned int low = CP_MIN_PORT, high = CP_MAX_PORT;
    if (!HasPorts(protocol) || words.empty() || !ParsePortOperator(words, low, high)) return false;
    (destination ? entry.mTargetPort1 : entry.mSourcePort1) = static_cast<uint16_t>(low);
    (destination ? entry.mTargetPort2 : entry.mSourcePort2) = static_cast<uint16_t>(high);
  }
  return words.empty();
}

// ---- Object groups ----

// The first object loaded under the name, as its (possibly shortened) comment holds it.
ACLList* Convert::FindObject(bool network, const std::string& name) const {
  auto found = mObjectsByName[network ? 1 : 0].find(name);
  return found == mObjectsByName[network ? 1 : 0].end() ? nullptr : found->second;
}

// "object-group NAME": the keyword is consumed at once, the name only when its
// group loads.
ACLList* Convert::TakeGroup(LineWords& words, bool network) {
  words.DeleteIndex(0);
  ACLList* object = words.empty() ? nullptr : LoadObject(words[0], network);
  if (object) words.DeleteIndex(0);
  return object;
}

// The object of the named group, loaded from the configuration on first use.
// A group that did not load is remembered with its problems, which every
// further reference reports again without searching the configuration anew.
ACLList* Convert::LoadObject(const std::string& name, bool network) {
  cpPtrArray& objects = network ? Networks() : Services();
  if (ACLList* known = FindObject(network, name)) return known;
  std::map<std::string, std::string>& failed = mFailedGroups[network ? 1 : 0];
  auto earlier = failed.find(name);
  std::string problems;
  auto* object = new ACLList;
  bool loaded = false;
  ServiceTraits traits;
  if (earlier != failed.end()) {
    problems = earlier->second;
  } else {
    loaded = network ? LoadNetworkObjectGroup(*object, problems, *mGroups, name)
                     : LoadServiceObjectGroup(*object, problems, *mGroups, name, traits);
  }
  if (!problems.empty()) {
    mMessages.PushCopy(problems);
    mMessages.PushCopy("\r\n");
  }
  if (!loaded || !objects.Push(object)) {
    failed[name] = problems;
    delete object;
    return nullptr;
  }
  if (!problems.empty()) mIncompleteGroups.insert(mNextObjectID);
  if (!network) mServiceTraits[mNextObjectID] = traits;
  object->SetID(mNextObjectID++);
  object->SetComment(name);
  object->SetListType(network ? ACLListNetwork : ACLListService);
  mObjectsByName[network ? 1 : 0].emplace(object->GetComment(), object);
  return object;
}

// ---- Choosing a pass ----

void MoveObjects(cpPtrArray& to, cpPtrArray& from) {
  to.clear();
  for (uint32_t i = 0; i < from.size(); ++i) {
    if (to.Push(from.Get(i))) from.Set(i, nullptr);
  }
  from.DropNulls();
}

// Hands the parse's entries and objects to the caller's list, which takes
// the attributes of a new list (the parse never sets any). Moving rather than
// copying keeps a large list from being allocated twice.
void TakeParsedList(ACLList& out, Convert& parsed) {
  const ACLList fresh;
  out.CopyList(fresh);
  while (ACLEntry* entry = parsed.GetList()) out.Push(parsed.Remove(entry, false));
  MoveObjects(out.Networks(), parsed.Networks());
  MoveObjects(out.Services(), parsed.Services());
}

long Score(Convert& pass) { return static_cast<long>(pass.CountList()) - pass.ReverseMasks() - pass.StrayHostBits(); }

// IOS writes wildcard masks and PIX/ASA netmasks; unless the text says which
// family it is, both readings are tried and the better one kept.
Convert* ChoosePass(Convert& ios, Convert& pix, const CiscoLineIndex& lines, const char* name) {
  if (lines.NamesPixOrAsa())
    return pix.ParseList(lines, name, true) ? &pix : nullptr;
  bool foundI = ios.ParseList(lines, name, false);
  if (foundI && ios.ErrCount() == 0 && ios.WarnCount() == 0 && ios.CountList() > kTrustedIOSEntries) return &ios;
  bool foundP = pix.ParseList(lines, name, true);
  long nI = Score(ios), nP = Score(pix);
  bool hasI = foundI && ios.GetList(), hasP = foundP && pix.GetList();
  if (foundI && nI > nP) return &ios;
  if (foundP && nI < nP) return &pix;
  if (hasI && pix.ErrCount() > ios.ErrCount()) return &ios;
  if (hasP && ios.ErrCount() > pix.ErrCount()) return &pix;
  if (hasI && pix.WarnCount() > ios.WarnCount()) return &ios;
  if (hasP && ios.WarnCount() > pix.WarnCount()) return &pix;
  return foundI ? &ios : foundP ? &pix : nullptr;
}

bool ConvertText(ACLList& out, const char* text, const char* name, char** messages, bool separateRemarks) {
  cpStringArray lines;
  if (!SplitCiscoLines(lines, text)) return false;
  return ConvertCiscoToACL(out, lines, name, messages, separateRemarks);
}

}  // namespace

// The text is copied only when it holds a doubled carriage return to mend.
bool SplitCiscoLines(cpStringArray& lines, const char* text) {
  if (!text || !strstr(text, "\r\r\n")) return lines.AddSplitLines(text);
  std::string fixed(text);
  cpsFixExtraCarriageReturns(fixed);
  return lines.AddSplitLines(fixed);
}

bool ConvertCiscoToACL(ACLList& out, const cpStringArray& lines, const char* name, char** messages,
                       bool separateRemarks) {
  return ConvertCiscoToACL(out, CiscoLineIndex(lines), name, messages, separateRemarks);
}

bool ConvertCiscoToACL(ACLList& out, const CiscoLineIndex& lines, const char* name, char** messages,
                       bool separateRemarks) {
  if (!name) return false;
  Convert ios, pix;
  ios.SeparateRemarks(separateRemarks);
  pix.SeparateRemarks(separateRemarks);
  Convert* chosen = ChoosePass(ios, pix, lines, name);
  if (!chosen) return false;
  if (messages) *messages = chosen->MakeErrString();
  if (chosen->Refused()) return false;
  TakeParsedList(out, *chosen);
  return true;
}

bool ConvertCiscoToACL(ACLList& out, const cpBuffer& text, const char* name, char** messages, bool separateRemarks) {
  return ConvertText(out, text.c_str(), name, messages, separateRemarks);
}

bool ConvertCiscoToACL(ACLList& out, const char* path, const char* name, char** messages, bool separateRemarks) {
  std::string text;
  if (!path || !cpReadTextFile(text, path)) return false;
  return ConvertText(out, text.c_str(), name, messages, separateRemarks);
}

int64_t FourPartDecimal(const char* text) {
  uint32_t value = 0;
  return cpsReadIPAddress(text, value) ? static_cast<int64_t>(value) : -1;
}

const char* TrimNotMatching(const char* text, const char* prefix) {
  size_t length = strlen(prefix);
  return strncasecmp(text, prefix, length) == 0 ? text + length : nullptr;
}

void TrimMatching(cpStringArray* words, const char* word) {
  for (uint32_t i = words->size(); i-- > 0;) {
    if (strcasecmp(words->Get(i), word) == 0) words->DeleteIndex(i);
  }
}
