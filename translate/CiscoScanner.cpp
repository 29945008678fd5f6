#include "translate/CiscoScanner.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "acl/ACLList.h"
#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "base/cpsStrings.h"
#include "translate/CiscoBanner.h"
#include "translate/CiscoParser.h"
#include "translate/LineWords.h"

namespace {

using Word = std::string_view;

bool Is(const char* word, const char* keyword) { return strcmp(word, keyword) == 0; }

// The scan looks at no more than the first five words of a line, and tells
// three words from more by the fourth.
constexpr uint32_t kWordsLooked = 5;

// The lists one address family binds on an interface.
struct FamilyBinding {
  std::string in, out;
  bool bound = false;

  void Push(cpStringTable& bindings, const std::string& name, const char* flag) const {
    bindings.PushCopy(name);
    bindings.PushCopy(in);
    bindings.PushCopy(out);
    bindings.PushCopy(flag);
  }
};

// The interface whose sub-commands are being read. An interface filters
// IPv4 and IPv6 traffic with lists of their own, so each family that binds
// a list gives a row of its own; an interface without any gives one IPv4 row.
struct InterfaceRow {
  std::string name;
  FamilyBinding v4, v6;
  bool open = false;

  void Flush(cpStringTable& bindings) {
    if (!open) return;
    if (v4.bound || !v6.bound) v4.Push(bindings, name, "0");
    if (v6.bound) v6.Push(bindings, name, "1");
  }
  void Bind(Word list, Word direction, bool ipv6) {
    FamilyBinding& family = ipv6 ? v6 : v4;
    if (direction == "in") family.in = list;
    if (direction == "out") family.out = list;
    family.bound = family.bound || direction == "in" || direction == "out";
  }
};

struct ScanOutputs {
  cpStringArray& lists;
  cpStringArray& networkGroups;
  cpStringArray& serviceGroups;
  cpStringTable& bindings;
  // The rows of the interface blocks, the last one the current interface.
  std::vector<InterfaceRow> blockRows;
  // PIX and ASA bind lists by global lines naming the interface: such a
  // binding goes to the interface block of that name, or else to a row of
  // its own, written after the interface blocks.
  std::vector<InterfaceRow> firewallRows;

  void OpenBlock(Word name) {
    blockRows.emplace_back();
    blockRows.back().name = name;
    blockRows.back().open = true;
  }
  // Binding lines before the first interface block bind nothing.
  InterfaceRow& Current() {
    if (blockRows.empty()) blockRows.emplace_back();
    return blockRows.back();
  }
  // A firewall binds by the name its interface is given ("nameif outside"
  // in an ASA interface block, "nameif ethernet0 outside security0" on a
  // PIX), never by the hardware name.
  void NameInterface(Word hardware, Word name) {
    for (auto row = blockRows.rbegin(); row != blockRows.rend(); ++row) {
      if (row->open && (hardware.empty() || row->name == hardware)) {
        row->name = name;
        return;
      }
    }
  }
  InterfaceRow& FirewallRow(Word name) {
    for (InterfaceRow& known : blockRows)
      if (known.open && known.name == name) return known;
    for (InterfaceRow& known : firewallRows)
      if (known.name == name) return known;
    firewallRows.emplace_back();
    firewallRows.back().name = name;
    firewallRows.back().open = true;
    return firewallRows.back();
  }
  void Flush() {
    for (std::vector<InterfaceRow>* rows : {&blockRows, &firewallRows})
      for (InterfaceRow& row : *rows) row.Flush(bindings);
  }
};

void Add(cpStringArray& names, Word name) { names.PushCopyN(name.data(), static_cast<uint32_t>(name.size())); }

// PIX and ASA name the list on every line of it: a name is kept once for
// each run of lines that repeat it, so a list of a million lines does not
// leave a million copies of its name to sort.
void AddList(cpStringArray& lists, Word name) {
  if (lists.empty() || Word(lists.back()) != name) Add(lists, name);
}

// w holds the line's first n words (n >= 2), at most kWordsLooked; the
// words past n are empty.
void ScanLine(ScanOutputs& scan, const Word* w, uint32_t n) {
  const Word w1 = w[0], w2 = w[1], w3 = w[2], w4 = w[3];
  if (w1 == "access-list") {
    // A remark alone offers no list: one made only of remarks holds no rule.
    const Word entry = w3 == "extended" ? w4 : w3;
    if (entry != "remark") AddList(scan.lists, w2);
  } else if (w1 == "object-group" && w2 == "ip" && n >= 4) {
    // The Catalyst 6500 forms.
    if (w3 == "address") Add(scan.networkGroups, w4);
    if (w3 == "port") Add(scan.serviceGroups, w4);
  } else if (w1 == "object-group" && n >= 3) {
    if (w2 == "network") Add(scan.networkGroups, w3);
    if (w2 == "service") Add(scan.serviceGroups, w3);
  } else if (w1 == "ip" && w2 == "access-list" && n >= 4) {
    if (w3 == "extended" || w3 == "standard") Add(scan.lists, w4);
  } else if (w1 == "ip" && w2 == "access-list" && n == 3) {
    // Later IOS releases and NX-OS name an extended list without the type word.
    Add(scan.lists, w3);
  } else if (w1 == "ipv6" && w2 == "access-list" && n >= 3) {
    Add(scan.lists, w3);
  } else if (w1 == "interface") {
    scan.OpenBlock(w2);
  } else if (w1 == "nameif") {
    if (n == 2 && !scan.blockRows.empty()) scan.NameInterface(Word(), w2);
    if (n >= 3) scan.NameInterface(w2, w3);
  } else if (w1 == "access-group" && n >= 5 && w4 == "interface") {
    scan.FirewallRow(w[4]).Bind(w2, w3, false);
  } else if (w1 == "ip" && w2 == "access-group" && n >= 4) {
    scan.Current().Bind(w3, w4, false);
  } else if (w1 == "ipv6" && w2 == "traffic-filter" && n >= 4) {
    scan.Current().Bind(w3, w4, true);
  } else if (w1 == "Network" && w2 == "object" && w3 == "group" && n >= 4) {
    Add(scan.networkGroups, w4);
  } else if (w1 == "Service" && w2 == "object" && w3 == "group" && n >= 4) {
    Add(scan.serviceGroups, w4);
  }
}

// Whether the line's first word can be one ScanLine reads: most lines of a
// large configuration are entries, whose words need not be found to pass them.
bool MayBeScanned(const char* line) {
  while (cpIsWhitespace(*line)) ++line;
  return (*line && strchr("aoiNS", *line) != nullptr) || strncmp(line, "nameif", 6) == 0;
}

// Whether the line names, as "access-list NAME" and at least one word more,
// the list named last: ScanLine would add nothing for it. PIX and ASA name
// the list on every line of it, so most lines of a large configuration are
// passed with two comparisons instead of a split into words.
bool RepeatsLastList(const char* line, const cpStringArray& lists) {
  constexpr size_t kCommand = sizeof("access-list") - 1;
  if (lists.empty() || strncmp(line, "access-list", kCommand) != 0 || !cpIsWhitespace(line[kCommand])) return false;
  const char* name = line + kCommand;
  while (cpIsWhitespace(*name)) ++name;
  const char* last = lists.Get(lists.size() - 1);
  const size_t length = strlen(last);
  if (strncmp(name, last, length) != 0 || !cpIsWhitespace(name[length])) return false;
  const char* rest = name + length;
  while (cpIsWhitespace(*rest)) ++rest;
  return *rest != '\0';
}

}  // namespace

bool ScanCiscoAccessLists(cpStringArray& lists, cpStringArray& networkGroups, cpStringArray& serviceGroups,
                          cpStringTable& bindings, const cpStringArray& config) {
  lists.clear();
  networkGroups.clear();
  serviceGroups.clear();
  bindings.clear();
  bindings.SetWidth(4);
  ScanOutputs scan{lists, networkGroups, serviceGroups, bindings, {}, {}};
  CiscoBanner banner;
  for (uint32_t i = 0; i < config.size(); ++i) {
    if (banner.Inside(config[i]) || !MayBeScanned(config[i]) || RepeatsLastList(config[i], lists)) continue;
    // The words are looked at where they lie: an ASA list names itself on
    // every one of its lines, and a copy of each would cost the scan more
    // than all its comparisons.
    Word words[kWordsLooked];
    const uint32_t n = LeadingWords(config[i], words, kWordsLooked);
    // "access-list NAME" alone is a list only as the header of entries
    // indented under it; IOS has global commands of that form.
    if (n == 2 && words[0] == "access-list" &&
        (i + 1 == config.size() || !cpIsWhitespace(config[i + 1][0]) || !ContinuesBlock(config[i + 1])))
      continue;
    if (n >= 2) ScanLine(scan, words, n);
  }
  scan.Flush();
  lists.SortRemoveDuplicates();
  // A bare rule listing (module output) is one list without a name.
  if (lists.empty()) {
    ACLList scratch;
    if (ConvertCiscoToACL(scratch, config, "", nullptr, false)) lists.PushCopy("");
  }
  return !lists.empty() || !networkGroups.empty() || !serviceGroups.empty() || !bindings.empty();
}

bool ScanCiscoAccessLists(cpStringArray& lists, const cpStringArray& config) {
  cpStringArray networkGroups, serviceGroups;
  cpStringTable bindings;
  return ScanCiscoAccessLists(lists, networkGroups, serviceGroups, bindings, config);
}

void ScanCiscoGlobalBindings(cpStringArray& lists, const cpStringArray& config) {
  lists.clear();
  for (uint32_t i = 0; i < config.size(); ++i) {
    if (strncmp(config[i], "access-group ", 13) != 0) continue;
    Word words[4];
    if (LeadingWords(config[i], words, 4) == 3 && words[2] == "global") Add(lists, words[1]);
  }
}

bool RemoveAccessListFromIOSConfig(cpStringArray& config, const char* name, cpStringArray& out) {
  cpStringArray trimmed(config);
  trimmed.StripLeadingSpace();
  trimmed.StripTrailingSpace();
  bool found = false, named = false, pastBlock = false;
  for (uint32_t i = 0; i < config.size(); ++i) {
    const char* line = config[i];
    if (found && named) {
      if (!cpIsWhitespace(*line)) pastBlock = true;
      if (pastBlock) out.PushCopy(line);
      continue;
    }
    cpStringArray pieces;
    pieces.AddSplit(trimmed[i], " ");
    bool drop = false;
    if (pieces.size() >= 2 && Is(pieces[0], "access-list") && *pieces[1]) {
      drop = Is(pieces[1], name);
      found = found || drop;
    } else if (pieces.size() >= 3 && Is(pieces[0], "ipv6") && Is(pieces[1], "access-list") && *pieces[2]) {
      drop = Is(pieces[2], name);
    } else if (const char* rest = TrimNotMatching(trimmed[i], "ip access-list extended ")) {
      drop = Is(rest, name);
    } else if (const char* rest = TrimNotMatching(trimmed[i], "ip access-list standard ")) {
      drop = Is(rest, name);
    } else {
      out.PushCopy(line);
      continue;
    }
    if (!drop) {
      out.PushCopy(line);
    } else if (!Is(pieces[0], "access-list")) {
      found = named = true;
    }
  }
  return true;
}
