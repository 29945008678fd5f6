/*
 * Holds a router's configuration as blocks in file order, each a header with its indented lines,
 * and runs one operation on it per call. The first call reads the running file; from then on the
 * blocks in memory lead and the file follows. Typed lines depend on the block entered last, so a
 * header has to come before its entries or bindings. A list entry only marks the file as behind,
 * and the next call that adds no entry writes it. The show operations answer from memory and
 * change no block.
 */
#include "tests/devices/emu/IosConfig.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/devices/emu/EntryReading.h"
#include "tests/devices/emu/RunningConfig.h"

namespace {

// Both names are relative, so the files are found in the process's working directory.
const char kRunning[] = "running-config";
const char kStartup[] = "startup-config";

typedef IosBlock Block;
typedef std::vector<Block> Config;

Config Read(const char* name) {
  std::ifstream in(name);
  Config config;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    // One blank at the start is what tells a held line from a header. Indented lines before the
    // first header belong to no block and are dropped, and a file that cannot be opened gives an
    // empty configuration.
    if (line[0] != ' ') config.push_back({line, {}});
    else if (!config.empty()) config.back().lines.push_back(line);
  }
  return config;
}

void Write(const char* name, const Config& config) {
  std::vector<std::string> lines;
  for (const Block& block : config) {
    // The held lines still have their leading blank, so this is the very form that Read takes
    // apart again.
    lines.push_back(block.header);
    lines.insert(lines.end(), block.lines.begin(), block.lines.end());
  }
  ReplaceConfigFile(name, lines);
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string Joined(const std::vector<std::string>& words, size_t from) {
  std::string text;
  for (size_t i = from; i < words.size(); ++i) text += (text.empty() ? "" : " ") + words[i];
  return text;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

bool ListHeader(const std::string& text) { return StartsWith(text, "ip access-list ") || StartsWith(text, "ipv6 access-list "); }

// Finds the block or adds an empty one at the end, so typing a header again carries on with the
// same block. The reference points into the vector and holds only until a block is added or
// removed, which is why the current block is remembered by its header.
Block& Enter(Config& config, const std::string& header) {
  for (Block& block : config)
    if (block.header == header) return block;
  config.push_back({header, {}});
  return config.back();
}

// "no ip access-list extended NAME" and "no ipv6 access-list NAME": the list
// goes whatever its type; its bindings stay, as on a router.
void DeleteList(Config& config, const std::vector<std::string>& words) {
  // The caller has checked that a list header follows "no", so the second word is there and tells
  // the family. An IPv4 and an IPv6 list may share a name, and only the one of this family goes.
  bool ipv6 = words[1] == "ipv6";
  Config kept;
  for (const Block& block : config) {
    std::vector<std::string> header = Words(block.header);
    bool same = ListHeader(block.header) && (header[0] == "ipv6") == ipv6 && header.back() == words.back();
    if (!same) kept.push_back(block);
  }
  config = kept;
}

// "no access-list N": the numbered list's lines go; its bindings stay.
void DeleteNumberedList(Config& config, const std::string& number) {
  Config kept;
  // The 13 is the length of "access-list " plus the blank after the number. That blank keeps "no
  // access-list 10" from taking the lines of list 101 as well.
  for (const Block& block : config)
    if (block.header.compare(0, 13 + number.size(), "access-list " + number + " ") != 0) kept.push_back(block);
  config = kept;
}

// One list per interface, family and direction: a binding replaces the one
// before it, and "no" takes the direction's binding away. Stacked, lists
// bind beside each other and "no" takes only the one named.
void Bind(Block& block, const std::vector<std::string>& words, bool stacked) {
  bool remove = words[0] == "no";
  // Without the "no", both forms have the same four places: two words of keyword, the list's name
  // and the direction.
  std::vector<std::string> binding(words.begin() + (remove ? 1 : 0), words.end());
  if (binding.size() != 4) return;
  std::vector<std::string> kept;
  for (const std::string& line : block.lines) {
    std::vector<std::string> held = Words(line);
    // With "A in" held and "B in" typed, A is dropped when not stacked, and both stay when
    // stacked. Lines of the interface that are no such binding are kept in their order.
    bool same = held.size() == 4 && held[0] == binding[0] && held[1] == binding[1] && held[3] == binding[3] &&
                (!stacked || held[2] == binding[2]);
    if (!same) kept.push_back(line);
  }
  // The new binding goes to the end even when it repeats a held one; the old line was left out
  // above, so there is no duplicate.
  if (!remove) kept.push_back(" " + Joined(binding, 0));
  block.lines = kept;
}

// A list entry, with or without the sequence number Force10 gives it.
bool IsEntry(const std::vector<std::string>& words) {
  // With "seq 5 permit ip any any" the action is looked for at word 2, otherwise at word 0.
  size_t at = words.size() > 2 && words[0] == "seq" ? 2 : 0;
  return words.size() > at && (words[at] == "permit" || words[at] == "deny" || words[at] == "remark");
}

bool BindingWords(const std::vector<std::string>& words) {
  size_t at = !words.empty() && words[0] == "no" ? 1 : 0;
  // Looks at the keyword only; whether a name and a direction follow is for Bind to check.
  if (words.size() < at + 2) return false;
  std::string keyword = words[at] + " " + words[at + 1];
  return keyword == "ip access-group" || keyword == "ipv6 traffic-filter" || keyword == "ipv6 access-group";
}

}  // namespace

std::vector<std::string> IosConfig::Run(const std::string& operation, const std::string& line) {
  // Loading waits for the first line, so a file put in place before that is seen, while a change
  // made to it from outside later on is not.
  if (!mLoaded) mRunning = Read(kRunning);
  mLoaded = true;
  bool entry = false;
  bool stacked = operation == "stack";
  if ((operation == "apply" || stacked) && Apply(line, stacked, entry)) mUnwritten = true;
  // Stands before the answers below, so the running file is up to date by the time a show or a
  // save returns.
  if (!entry) Flush();
  if (operation == "save") Write(kStartup, mRunning);
  if (operation == "include") return Include(line);
  if (operation == "accounting") return Accounting(line);
  if (operation == "lists") return Lists(line);
  return operation == "show" ? ShowInterface(line) : std::vector<std::string>{};
}

// "show running-config | include PATTERN" (or "| grep PATTERN"): the lines of
// the running configuration the pattern finds, as they stand now.
std::vector<std::string> IosConfig::Include(const std::string& line) const {
  size_t bar = line.find("| ");
  // Skips the filter's own word, whichever it is, and takes all the rest as the pattern: "show
  // running-config | include access-list 10" looks for "access-list 10", blank included.
  size_t at = bar == std::string::npos ? std::string::npos : line.find(' ', bar + 2);
  if (at == std::string::npos) return {"% Invalid input detected at '^' marker."};
  std::regex pattern(line.substr(at + 1), std::regex::extended);
  std::vector<std::string> shown;
  for (const Block& block : mRunning) {
    if (std::regex_search(block.header, pattern)) shown.push_back(block.header);
    for (const std::string& held : block.lines)
      if (std::regex_search(held, pattern)) shown.push_back(held);
  }
  return shown;
}

void IosConfig::Flush() {
  // The mark can only be set once the configuration has been loaded, so a session that sent no
  // line here does not replace the file with an empty one.
  if (mUnwritten) Write(kRunning, mRunning);
  mUnwritten = false;
}

// The order of the tests matters: lines that mean the same in every mode come first, and only what
// is left is read by the current block. The entry flag is only ever set here, so the caller has to
// clear it beforehand.
bool IosConfig::Apply(const std::string& line, bool stacked, bool& entry) {
  std::vector<std::string> words = Words(line);
  if (words.empty()) return false;
  Config& config = mRunning;
  // Joined by single blanks, so that a header typed with other spacing still finds its block.
  std::string text = Joined(words, 0);
  if (words[0] == "no" && ListHeader(Joined(words, 1))) {
    DeleteList(config, words);
  } else if (words.size() == 3 && words[0] == "no" && words[1] == "access-list") {
    DeleteNumberedList(config, words[2]);
  } else if (words.size() > 2 && words[0] == "access-list") {
    // A numbered list's entry stands alone at the top level.
    config.push_back({StoredEntry(text), {}});
    entry = true;
  } else if (ListHeader(text)) {
    mBlock = Enter(config, text).header;
  } else if (words[0] == "object-group" && words.size() > 2) {
    mBlock = Enter(config, text).header;
  } else if (words[0] == "int" || words[0] == "interface") {
    // The short and the full keyword lead to the same block: "int Vlan 5" enters "interface Vlan
    // 5".
    mBlock = Enter(config, "interface " + Joined(words, 1)).header;
  } else if (StartsWith(mBlock, "interface ") && BindingWords(words)) {
    Bind(Enter(config, mBlock), words, stacked);
  } else if (ListHeader(mBlock) && IsEntry(words)) {
    Enter(config, mBlock).lines.push_back(" " + StoredEntry(text));
    entry = true;
  } else if (StartsWith(mBlock, "object-group ") && words[0] != "no") {
    Enter(config, mBlock).lines.push_back(" " + text);
  } else {
    return false;
  }
  return true;
}

// "show ip accounting access-list NAME" (or "ipv6"): the list's entries as
// FTOS shows them under its header, or an error for a list it does not hold.
std::vector<std::string> IosConfig::Accounting(const std::string& line) const {
  std::vector<std::string> words = Words(line);
  bool ipv6 = words.size() > 1 && words[1] == "ipv6";
  const std::string name = words.back();
  for (const Block& block : mRunning) {
    std::vector<std::string> header = Words(block.header);
    if (!ListHeader(block.header) || (header[0] == "ipv6") != ipv6 || header.back() != name) continue;
    std::vector<std::string> shown = {(ipv6 ? "Ipv6 access list " : "Extended IP access list ") + name};
    // The held line's indent is lost here, as the entry is split into words and joined again.
    for (const std::string& held : block.lines) shown.push_back(AccountingEntry(held));
    return shown;
  }
  return {"% Error: Access-list " + name + " does not exist."};
}

// "show ip access-lists NAME": the IPv4 list as IOS shows it, nothing for
// a list it does not hold.
std::vector<std::string> IosConfig::Lists(const std::string& line) const {
  const std::string name = Words(line).back();
  for (const Block& block : mRunning) {
    std::vector<std::string> header = Words(block.header);
    if (!ListHeader(block.header) || header[0] != "ip" || header.back() != name) continue;
    bool standard = header[2] == "standard";
    std::vector<std::string> shown = {(standard ? "Standard IP access list " : "Extended IP access list ") + name};
    // Numbers are given out while showing, as 10, 20, 30; a remark is left out and uses up none.
    int number = 0;
    for (const std::string& held : block.lines)
      if (Words(held)[0] != "remark") shown.push_back(IosListEntry(held, number += 10, standard));
    return shown;
  }
  return {};
}

std::vector<std::string> IosConfig::ShowInterface(const std::string& line) const {
  std::vector<std::string> words = Words(line);
  // The name starts at the fourth word, after "show running-config interface", and may itself be
  // several words. It must equal the stored header in full, so a shortened interface name finds
  // nothing.
  std::string header = "interface " + Joined(words, 3);
  for (const Block& block : mRunning) {
    if (block.header != header) continue;
    // The byte count is fixed text and does not follow the block's size.
    std::vector<std::string> shown = {"Building configuration...", "", "Current configuration : 96 bytes", "!",
                                      block.header};
    shown.insert(shown.end(), block.lines.begin(), block.lines.end());
    shown.push_back("end");
    return shown;
  }
  return {"                                  ^", "% Invalid input detected at '^' marker."};
}
