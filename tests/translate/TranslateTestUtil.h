#ifndef VANTREL_TESTS_TRANSLATE_TRANSLATETESTUTIL_H
#define VANTREL_TESTS_TRANSLATE_TRANSLATETESTUTIL_H

#include <arpa/inet.h>
#include <dirent.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "acl/ACLList.h"
#include "base/cpBuffer.h"
#include "base/cpFile.h"
#include "base/cpStringArray.h"
#include "tests/acl/ACLTestUtil.h"
#include "translate/CiscoParser.h"
#include "translate/IptablesParser.h"

// Configuration lines written one per array element.
inline cpStringArray Lines(const std::string& text) {
  cpStringArray lines;
  lines.AddSplitLines(text);
  return lines;
}

// The items joined with commas.
inline std::string Joined(const cpStringArray& items) {
  std::string out;
  items.Join(out, ",");
  return out;
}

// Rules that several generators' cases share.
inline const ACLEntry kWebOut = Rule(ACLPermit, kProtoTCP, "10.1.1.0", 24, "0.0.0.0", 0, 80, 80);
inline const ACLEntry kAnyAny = Rule(ACLPermit, kProtoAny, "0.0.0.0", 0, "0.0.0.0", 0);

// Every file of the folder, read whole: the fuzz corpora and the test
// configurations the readers must keep reading alike.
inline std::vector<std::string> FilesOf(const std::string& folder) {
  std::vector<std::string> texts;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return texts;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::string text;
    if (cpReadTextFile(text, folder + "/" + entry->d_name)) texts.push_back(text);
  }
  closedir(dir);
  return texts;
}

// The texts of the fuzz corpora of the import readers, each with its
// target's name; how many there were.
inline size_t ForEachImportCorpusText(const std::function<void(const std::string& text, const char* target)>& check) {
  const std::string corpus = std::string(VANTREL_TEST_DATA) + "/../../fuzz/corpus/";
  size_t files = 0;
  for (const char* target : {"ACLImport_scan_fuzz", "CiscoParser_fuzz", "JunosParser_fuzz", "NetscreenParser_fuzz",
                             "iptables_parser_fuzz"}) {
    for (const std::string& text : FilesOf(corpus + target)) {
      check(text, target);
      ++files;
    }
  }
  return files;
}

inline cpBuffer Buffer(const std::string& text) { return cpBuffer(text.data(), static_cast<uint32_t>(text.size())); }

// Parses the named Cisco list; messages is "" when the parser had nothing to say.
inline bool ParseCisco(ACLList& out, std::string& messages, const std::string& config, const char* name,
                       bool separateRemarks = true) {
  char* text = nullptr;
  bool ok = ConvertCiscoToACL(out, Buffer(config), name, &text, separateRemarks);
  messages = text ? text : "";
  free(text);
  return ok;
}

inline const ACLEntry* EntryAt(const ACLList& list, unsigned int index) {
  const ACLEntry* entry = list.GetList();
  while (entry && index--) entry = entry->Next();
  return entry;
}

// A rule's fields in one line, for tables of expected results:
// "permit 6 10.0.0.0/104:0-65535 > any:80-80", with " icmp=T/C", " est",
// " log", " count", " net=S/T", " svc=S/T" and " notes=..." when set. An
// IPv4 address shows in dotted form with its prefix as stored.
inline std::string AddressText(const cpAddr_t& address, unsigned int prefix) {
  if (prefix == 0) return "any";
  char text[INET6_ADDRSTRLEN];
  static const uint8_t zeros[12] = {};
  bool v4 = memcmp(address.bytes, zeros, 12) == 0;
  inet_ntop(v4 ? AF_INET : AF_INET6, v4 ? address.bytes + 12 : address.bytes, text, sizeof text);
  return std::string(text) + "/" + std::to_string(prefix);
}

inline std::string Describe(const ACLEntry& e) {
  if (e.CommentOnly()) return std::string("comment ") + e.Notes();
  std::string out = e.mAccess == ACLPermit ? "permit " : e.mAccess == ACLDeny ? "deny " : "other ";
  out += std::to_string(e.mProtocol) + " " + AddressText(e.mSource, e.mSourceCIDR);
  auto ports = [](unsigned int low, unsigned int high) {
    return ":" + std::to_string(low) + "-" + std::to_string(high);
  };
  if (HasPorts(e.mProtocol)) out += ports(e.mSourcePort1, e.mSourcePort2);
  out += " > " + AddressText(e.mTarget, e.mTargetCIDR);
  if (HasPorts(e.mProtocol)) out += ports(e.mTargetPort1, e.mTargetPort2);
  if (e.mICMPType != kICMPSplat || e.mICMPCode != kICMPSplat)
    out += " icmp=" + std::to_string(e.mICMPType) + "/" + std::to_string(e.mICMPCode);
  if (e.mTCPEstablished) out += " est";
  if (e.mLog) out += " log";
  if (e.mCount) out += " count";
  if (e.mSourceIsNetwork || e.mTargetIsNetwork)
    out += " net=" + std::to_string(e.mSourceIsNetwork ? e.mSourceNetworkID : 0) + "/" +
           std::to_string(e.mTargetIsNetwork ? e.mTargetNetworkID : 0);
  if (e.mSourceIsService || e.mTargetIsService)
    out += " svc=" + std::to_string(e.mSourceIsService ? e.mSourceServiceID : 0) + "/" +
           std::to_string(e.mTargetIsService ? e.mTargetServiceID : 0);
  if (*e.Notes()) out += std::string(" notes=") + e.Notes();
  return out;
}

// Every entry of the list described, joined by " | ".
inline std::string DescribeList(const ACLList& list) {
  std::string out;
  for (const ACLEntry* e = list.GetList(); e; e = e->Next()) out += (out.empty() ? "" : " | ") + Describe(*e);
  return out;
}

// ---- Generators ----

typedef std::vector<std::string> TextLines;

inline TextLines ToLines(const cpStringArray& array) {
  TextLines lines;
  for (uint32_t i = 0; i < array.size(); ++i) lines.push_back(array[i]);
  return lines;
}

inline ACLList MakeList(const std::vector<ACLEntry>& entries) {
  ACLList list;
  for (const ACLEntry& entry : entries) list.Push(new ACLEntry(&entry));
  return list;
}

// A rule changed by one step, for table rows.
inline ACLEntry With(ACLEntry entry, const std::function<void(ACLEntry&)>& change) {
  change(entry);
  return entry;
}

inline ACLEntry Icmp(ACLAccessType access, unsigned short type, unsigned short code) {
  return With(Rule(access, kProtoICMP, "0.0.0.0", 0, "0.0.0.0", 0), [&](ACLEntry& e) {
    e.mICMPType = type;
    e.mICMPCode = code;
  });
}

inline ACLEntry Noted(ACLEntry entry, const char* notes) {
  entry.SetNotes(notes);
  return entry;
}

inline ACLEntry Logged(ACLEntry entry) {
  entry.mLog = true;
  return entry;
}

inline ACLEntry Established(ACLEntry entry) {
  entry.mTCPEstablished = true;
  return entry;
}

inline ACLEntry V6Rule(ACLAccessType access, unsigned char protocol, const char* source, unsigned int prefix) {
  return ACLEntry(access, protocol, Addr(source), prefix, 0, 65535, cpAddr_t{}, 0, 0, 65535, kICMPSplat, kICMPSplat,
                  false, 0, 0, 1000, "");
}

// An entry that uses network object id on its source (or target) side.
inline ACLEntry UsesNetwork(ACLEntry entry, unsigned int id, bool target = false) {
  (target ? entry.mTargetIsNetwork : entry.mSourceIsNetwork) = true;
  (target ? entry.mTargetNetworkID : entry.mSourceNetworkID) = id;
  return entry;
}

inline ACLEntry UsesService(ACLEntry entry, unsigned int id, bool target = false) {
  (target ? entry.mTargetIsService : entry.mSourceIsService) = true;
  (target ? entry.mTargetServiceID : entry.mSourceServiceID) = id;
  return entry;
}

// A network object of IPv4 members "a.b.c.d/len".
inline void AddNetwork(ACLList& list, unsigned int id, const char* name,
                       const std::vector<std::pair<const char*, int>>& members) {
  ACLList* object = list.GetNetworkByID(id, true);
  object->SetComment(name);
  for (const auto& member : members)
    object->Push(new ACLEntry(Rule(ACLPermit, 0, member.first, member.second, "0.0.0.0", 0)));
}

// A service object of port ranges, held in the members' source ports.
inline void AddService(ACLList& list, unsigned int id, const char* name,
                       const std::vector<std::pair<unsigned int, unsigned int>>& ranges) {
  ACLList* object = list.GetServiceByID(id, true);
  object->SetComment(name);
  for (const auto& range : ranges) {
    object->Push(new ACLEntry(With(Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0), [&](ACLEntry& e) {
      e.mSourcePort1 = range.first;
      e.mSourcePort2 = range.second;
    })));
  }
}

// A generator call with its options bound, and the lines it must append.
typedef std::function<bool(cpStringArray& out, const ACLList& list, std::string* message)> Generator;
struct GoldenCase {
  const char* what;
  Generator generate;
  std::vector<ACLEntry> entries;
  TextLines expected;
};

template <size_t N>
void CheckGolden(const GoldenCase (&cases)[N]) {
  for (const GoldenCase& c : cases) {
    cpStringArray out;
    std::string message;
    EXPECT_TRUE(c.generate(out, MakeList(c.entries), &message)) << c.what << ": " << message;
    EXPECT_EQ(c.expected, ToLines(out)) << c.what;
  }
}

// ---- iptables ----

// Reads one chain of an iptables text from a buffer, as the import does.
inline bool ParseIptables(const std::string& text, ACLList& list, std::string& error, bool input = true) {
  cpBuffer buffer;
  buffer = text;
  return ConvertIptablesToACL(list, error, buffer, input, false);
}

#endif
