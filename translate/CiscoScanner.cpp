#include "translate/CiscoScanner.h"

#include <strings.h>

#include <cstring>
#include <string>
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

bool Is(const char* word, const char* keyword) { return strcmp(word, keyword) == 0; }

// The interface whose sub-commands are being read.
struct InterfaceRow {
  std::string name, in, out;
  bool ipv6 = false;
  bool open = false;

  void Flush(cpStringTable& bindings) {
    if (!open) return;
    bindings.PushCopy(name);
    bindings.PushCopy(in);
    bindings.PushCopy(out);
    bindings.PushCopy(ipv6 ? "1" : "0");
  }
  void Bind(const char* list, const char* direction, bool v6) {
    if (Is(direction, "in")) in = list;
    if (Is(direction, "out")) out = list;
    ipv6 = v6;
  }
};

struct ScanOutputs {
  cpStringArray& lists;
  cpStringArray& networkGroups;
  cpStringArray& serviceGroups;
  cpStringTable& bindings;
  InterfaceRow row;
  // PIX and ASA bind lists by global lines naming the interface: a row per
  // interface so named, written after the interface blocks.
  std::vector<InterfaceRow> firewallRows;

  InterfaceRow& FirewallRow(const char* name) {
    for (InterfaceRow& known : firewallRows)
      if (known.name == name) return known;
    firewallRows.emplace_back();
    firewallRows.back().name = name;
    firewallRows.back().open = true;
    return firewallRows.back();
  }
};

// PIX and ASA name the list on every line of it: a name is kept once for
// each run of lines that repeat it, so a list of a million lines does not
// leave a million copies of its name to sort.
void AddList(cpStringArray& lists, const char* name) {
  if (lists.empty() || strcmp(lists.back(), name) != 0) lists.PushCopy(name);
}

void ScanLine(ScanOutputs& scan, const LineWords& w) {
  uint32_t n = w.size();
  const char* w1 = w[0];
  const char* w2 = w[1];
  const char* w3 = w.SafeGet(2);
  const char* w4 = w.SafeGet(3);
  if (Is(w1, "access-list")) {
    // A remark alone offers no list: one made only of remarks holds no rule.
    const char* entry = Is(w3, "extended") ? w4 : w3;
    if (!Is(entry, "remark")) AddList(scan.lists, w2);
  } else if (Is(w1, "object-group") && Is(w2, "ip") && n >= 4) {
    // The Catalyst 6500 forms.
    if (Is(w3, "address")) scan.networkGroups.PushCopy(w4);
    if (Is(w3, "port")) scan.serviceGroups.PushCopy(w4);
  } else if (Is(w1, "object-group") && n >= 3) {
    if (Is(w2, "network")) scan.networkGroups.PushCopy(w3);
    if (Is(w2, "service")) scan.serviceGroups.PushCopy(w3);
  } else if (Is(w1, "ip") && Is(w2, "access-list") && n >= 4) {
    if (Is(w3, "extended") || Is(w3, "standard")) scan.lists.PushCopy(w4);
  } else if (Is(w1, "ip") && Is(w2, "access-list") && n == 3) {
    // Later IOS releases and NX-OS name an extended list without the type word.
    scan.lists.PushCopy(w3);
  } else if (Is(w1, "ipv6") && Is(w2, "access-list") && n >= 3) {
    scan.lists.PushCopy(w3);
  } else if (Is(w1, "interface")) {
    scan.row.Flush(scan.bindings);
    scan.row = InterfaceRow();
    scan.row.name = w2;
    scan.row.open = true;
  } else if (Is(w1, "access-group") && n >= 5 && Is(w4, "interface")) {
    scan.FirewallRow(w[4]).Bind(w2, w3, false);
  } else if (Is(w1, "ip") && Is(w2, "access-group") && n >= 4) {
    scan.row.Bind(w3, w4, false);
  } else if (Is(w1, "ipv6") && Is(w2, "traffic-filter") && n >= 4) {
    scan.row.Bind(w3, w4, true);
  } else if (Is(w1, "Network") && Is(w2, "object") && Is(w3, "group") && n >= 4) {
    scan.networkGroups.PushCopy(w4);
  } else if (Is(w1, "Service") && Is(w2, "object") && Is(w3, "group") && n >= 4) {
    scan.serviceGroups.PushCopy(w4);
  }
}

// Whether the line's first word can be one ScanLine reads: most lines of a
// large configuration are entries, whose words need not be cut to pass them.
bool MayBeScanned(const char* line) {
  while (cpIsWhitespace(*line)) ++line;
  return *line && strchr("aoiNS", *line) != nullptr;
}

}  // namespace

bool ScanCiscoAccessLists(cpStringArray& lists, cpStringArray& networkGroups, cpStringArray& serviceGroups,
                          cpStringTable& bindings, const cpStringArray& config) {
  lists.clear();
  networkGroups.clear();
  serviceGroups.clear();
  bindings.clear();
  bindings.SetWidth(4);
  ScanOutputs scan{lists, networkGroups, serviceGroups, bindings, InterfaceRow(), {}};
  CiscoBanner banner;
  LineWords words;
  for (uint32_t i = 0; i < config.size(); ++i) {
    if (banner.Inside(config[i]) || !MayBeScanned(config[i])) continue;
    words.Assign(config[i]);
    // "access-list NAME" alone is a list only as the header of entries
    // indented under it; IOS has global commands of that form.
    if (words.size() == 2 && Is(words[0], "access-list") &&
        (i + 1 == config.size() || !cpIsWhitespace(config[i + 1][0]) || !ContinuesBlock(config[i + 1])))
      continue;
    if (words.size() >= 2) ScanLine(scan, words);
  }
  scan.row.Flush(bindings);
  for (InterfaceRow& row : scan.firewallRows) row.Flush(bindings);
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
  LineWords words;
  for (uint32_t i = 0; i < config.size(); ++i) {
    if (strncmp(config[i], "access-group ", 13) != 0) continue;
    words.Assign(config[i]);
    if (words.size() == 3 && Is(words[2], "global")) lists.PushCopy(words[1]);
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
