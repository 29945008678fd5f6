// Every protocol number, ICMP message and named port, alone in a list,
// written by each family's generator and read back by its reader, comes back
// as the same rule, or the generator says it cannot write it. A name or
// number the reader takes for another value would make the device filter
// other traffic than the list says.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "acl/ACLListCSV.h"
#include "acl/ACLUnroll.h"
#include "acl/AclXml.h"
#include "acl/ProtocolNames.h"
#include "acl/ServiceName.h"
#include "base/cpBuffer.h"
#include "tests/translate/TranslateTestUtil.h"
#include "translate/CiscoDialectGenerator.h"
#include "translate/CiscoGenerator.h"
#include "translate/IptablesGenerator.h"
#include "translate/JunosGenerator.h"
#include "translate/JunosParser.h"
#include "translate/NetscreenGenerator.h"
#include "translate/NetscreenParser.h"
#include "translate/PixAsaGenerator.h"

// Named: the test programs are built as one unit, beside other files'
// helpers of the same names.
namespace name_tables {

// A family: its text for a list (false when it refuses), and the list its
// reader makes of that text.
struct Family {
  const char* name;
  bool ipv6;
  std::function<bool(std::string& text, const ACLList& list, std::string* message)> write;
  std::function<bool(ACLList& out, const std::string& text, std::string& messages)> read;
  // False where an ICMP code without its type does not come back by design:
  // the XML form writes a code only behind its type, and the JUNOS reader
  // takes such a code as one of echo, with a warning.
  bool codeAlone = true;
};

Family WithoutCodeAlone(Family family) {
  family.codeAlone = false;
  return family;
}

std::string JoinedLines(const cpStringArray& lines) {
  std::string text;
  for (uint32_t i = 0; i < lines.size(); ++i) text += std::string(lines[i]) + "\n";
  return text;
}

Family CiscoFamily(const char* name, bool ipv6,
                   std::function<bool(cpStringArray& out, const ACLList& list, std::string* message)> write) {
  return {name, ipv6,
          [=](std::string& text, const ACLList& list, std::string* message) {
            cpStringArray lines;
            if (!write(lines, list, message)) return false;
            text = JoinedLines(lines);
            return true;
          },
          [](ACLList& out, const std::string& text, std::string& messages) {
            return ParseCisco(out, messages, text, "f");
          }};
}

Family IOS(const char* name, bool ipv6, bool objectGroups, bool catalyst) {
  return CiscoFamily(name, ipv6, [=](cpStringArray& out, const ACLList& list, std::string* message) {
    return ConvertACLToCiscoIOS(out, list, "f", ipv6, false, true, objectGroups, catalyst, message);
  });
}

Family ASA(const char* name, bool ipv6, bool objectGroups) {
  return CiscoFamily(name, ipv6, [=](cpStringArray& out, const ACLList& list, std::string* message) {
    return ConvertACLToASA(out, list, "f", true, ipv6, objectGroups, message);
  });
}

Family Junos(const char* name, bool ipv6) {
  return {name, ipv6,
          [=](std::string& text, const ACLList& list, std::string* message) {
            cpBuffer out;
            if (!ConvertACLToJuniper2(out, list, "f", ipv6, false, false, true, true, 10000, "", message)) return false;
            text.assign(out.c_str(), out.length());
            return true;
          },
          [=](ACLList& out, const std::string& text, std::string& messages) {
            return ConvertJuniperData(out, messages, text.c_str(), "f", ipv6);
          }};
}

Family Iptables(const char* name, bool ipv6) {
  return {name, ipv6,
          [=](std::string& text, const ACLList& list, std::string* message) {
            cpBuffer out;
            if (!ConvertACLToIptables(out, list, ipv6, true, false, message)) return false;
            text.assign(out.c_str(), out.length());
            return true;
          },
          [](ACLList& out, const std::string& text, std::string& messages) {
            return ParseIptables(text, out, messages);
          }};
}

Family Netscreen() {
  return {"Netscreen", false,
          [](std::string& text, const ACLList& list, std::string* message) {
            cpStringArray lines;
            if (!ConvertACLToNetscreen(lines, list, "trust", "untrust", "p", message)) return false;
            text = JoinedLines(lines);
            return true;
          },
          [](ACLList& out, const std::string& text, std::string& messages) {
            ConvertNetscreen convert;
            return convert.ToACL(out, messages, Buffer(text), "trust to untrust");
          }};
}

// The system's own exchanged forms, which hold IPv4 and IPv6 rules alike and
// keep every entry as it is: each is checked with all the rules in one list.
Family CSV(bool ipv6) {
  return {"CSV", ipv6,
          [](std::string& text, const ACLList& list, std::string*) {
            ConvertACLToCSV(text, list);
            return true;
          },
          [](ACLList& out, const std::string& text, std::string& messages) {
            cpStringArray errors;
            bool read = ConvertCSVToACL(out, errors, text.c_str());
            messages = Joined(errors);
            return read;
          }};
}

Family XML(bool ipv6) {
  return {"XML", ipv6,
          [](std::string& text, const ACLList& list, std::string*) { return AclXml().Write(text, list, -1, 0); },
          [](ACLList& out, const std::string& text, std::string& messages) {
            AclXml reader;
            bool read = reader.Read(out, text);
            messages = Joined(reader.ReadErrors());
            return read;
          }};
}

std::vector<Family> Families() {
  return {
      IOS("IOS", false, false, false),
      IOS("IOS IPv6", true, false, false),
      IOS("IOS object groups", false, true, false),
      IOS("Catalyst 6500", false, false, true),
      CiscoFamily("Aruba", false,
                  [](cpStringArray& out, const ACLList& list, std::string* message) {
                    return ConvertACLToAruba(out, list, "f", false, message);
                  }),
      CiscoFamily("Force10", false,
                  [](cpStringArray& out, const ACLList& list, std::string* message) {
                    return ConvertACLToForce10(out, list, "f", true, message);
                  }),
      CiscoFamily("Force10 E-Series", false,
                  [](cpStringArray& out, const ACLList& list, std::string* message) {
                    return ConvertACLToForce10ESeries(out, list, "f", false, true, message);
                  }),
      CiscoFamily("Force10 E-Series IPv6", true,
                  [](cpStringArray& out, const ACLList& list, std::string* message) {
                    return ConvertACLToForce10ESeries(out, list, "f", true, true, message);
                  }),
      {"SFTOS", false,
       [](std::string& text, const ACLList& list, std::string* message) {
         cpStringArray lines;
         if (!ConvertACLToSFTOS(lines, list, "150", message)) return false;
         text = JoinedLines(lines);
         return true;
       },
       [](ACLList& out, const std::string& text, std::string& messages) {
         return ParseCisco(out, messages, text, "150");
       }},
      CiscoFamily("PIX",
                  false,
                  [](cpStringArray& out, const ACLList& list, std::string* message) {
                    return ConvertACLToPIX(out, list, "f", message);
                  }),
      ASA("ASA", false, false),
      ASA("ASA object groups", false, true),
      ASA("ASA IPv6", true, false),
      WithoutCodeAlone(Junos("JUNOS", false)),
      WithoutCodeAlone(Junos("JUNOS IPv6", true)),
      Netscreen(),
      Iptables("iptables", false),
      Iptables("ip6tables", true),
  };
}

// A rule of every address of the family; IPv6 ones name an IPv6 source so
// that they belong to the IPv6 list.
ACLEntry Base(ACLAccessType access, unsigned char protocol, bool ipv6) {
  return ipv6 ? V6Rule(access, protocol, "2001:db8::", 32) : Rule(access, protocol, "0.0.0.0", 0, "10.0.0.0", 8);
}

ACLEntry WithPorts(ACLEntry e, bool target, unsigned int low, unsigned int high) {
  (target ? e.mTargetPort1 : e.mSourcePort1) = low;
  (target ? e.mTargetPort2 : e.mSourcePort2) = high;
  return e;
}

ACLEntry WithICMP(ACLEntry e, unsigned short type, unsigned short code) {
  e.mICMPType = type;
  e.mICMPCode = code;
  return e;
}

// The rules of every protocol number. ICMPv6 rules belong to IPv6 lists only.
std::vector<ACLEntry> ProtocolRules(bool ipv6) {
  std::vector<ACLEntry> rules;
  for (unsigned int protocol = 0; protocol <= 255; ++protocol) {
    if (!ipv6 && protocol == kProtoICMPv6) continue;
    for (ACLAccessType access : {ACLPermit, ACLDeny})
      rules.push_back(Base(access, static_cast<unsigned char>(protocol), ipv6));
  }
  return rules;
}

// Every named message of both tables, every type alone, a few codes of every
// type, and codes of any type.
std::vector<ACLEntry> ICMPRules(bool ipv6) {
  std::vector<ACLEntry> rules;
  for (unsigned char protocol : {kProtoICMP, kProtoICMPv6}) {
    if (!ipv6 && protocol == kProtoICMPv6) continue;
    std::set<std::pair<unsigned short, unsigned short>> messages;
    for (const ICMPMsgEntry* m = GetNamedICMPCombinations(protocol == kProtoICMPv6); m->name; ++m)
      messages.insert({m->type, m->code});
    for (unsigned short code : {0, 3, 255}) messages.insert({kICMPSplat, code});
    const unsigned short codes[] = {kICMPSplat, 0, 1, 255};
    for (unsigned short type = 0; type <= 255; ++type) {
      for (unsigned short code : codes) messages.insert({type, code});
    }
    for (const auto& m : messages) {
      for (ACLAccessType access : {ACLPermit, ACLDeny})
        rules.push_back(WithICMP(Base(access, protocol, ipv6), m.first, m.second));
    }
  }
  return rules;
}

// Every port the service table names, every port up to 1100 and the last
// two, alone and as either end of ranges, on either side, TCP and UDP.
std::vector<ACLEntry> PortRules(bool ipv6) {
  std::set<unsigned int> ports = {0, 65534, 65535};
  for (unsigned int port = 0; port <= 65535; ++port) {
    if (port <= 1100 || *GetPortServiceTextName(static_cast<unsigned short>(port))) ports.insert(port);
  }
  std::vector<ACLEntry> rules;
  for (unsigned char protocol : {kProtoTCP, kProtoUDP}) {
    for (bool target : {false, true}) {
      for (unsigned int port : ports) {
        ACLEntry base = Base(ACLPermit, protocol, ipv6);
        rules.push_back(WithPorts(base, target, port, port));
        if (port > 0) rules.push_back(WithPorts(base, target, 0, port));
        if (port < 65535) rules.push_back(WithPorts(base, target, port, 65535));
        if (port > 0 && port < 65535) rules.push_back(WithPorts(base, target, port, port + 1));
        if (port > 1 && port < 65535) rules.push_back(WithPorts(base, target, 1, port));
      }
    }
  }
  return rules;
}

ACLList Unrolled(const ACLList& list) {
  ACLList copy(list);
  UnrollNetworks(copy, false, false);
  UnrollServices(copy, false, false, false);
  return copy;
}

// "" when the rule comes back as written or is refused or left out with a
// message; otherwise what went wrong.
std::string RoundTrip(const Family& family, const ACLEntry& rule) {
  ACLList list = MakeList({rule});
  std::string text, message;
  if (!family.write(text, list, &message)) return message.empty() ? "refused without a message" : "";
  ACLList back;
  std::string messages;
  // A text whose one rule was left out holds no rule, which some readers
  // refuse to read as a list.
  bool hasRule = text.find("permit") != std::string::npos || text.find("deny") != std::string::npos ||
                 text.find("-A ") != std::string::npos || text.find("then") != std::string::npos;
  if (!family.read(back, text, messages)) {
    if (!message.empty() && !hasRule) return "";
    return "not read back: " + messages + "\n" + text;
  }
  std::string got = DescribeList(Unrolled(back));
  if (got.empty() && !message.empty()) return "";
  if (got == Describe(rule)) return "";
  // Where a family has no words for an ICMP message, a deny is written for
  // every message of the protocol, which denies more.
  if (rule.mAccess == ACLDeny && got == Describe(WithICMP(rule, kICMPSplat, kICMPSplat))) return "";
  return "read back as " + got + "\n" + text;
}

void CheckOwnForm(const Family& form, const std::vector<ACLEntry>& rules) {
  std::string text, messages;
  ASSERT_TRUE(form.write(text, MakeList(rules), nullptr)) << form.name;
  ACLList back;
  ASSERT_TRUE(form.read(back, text, messages)) << form.name << ": " << messages;
  const ACLEntry* read = back.GetList();
  unsigned int faults = 0;
  for (const ACLEntry& rule : rules) {
    std::string got = read ? Describe(*read) : "nothing";
    if (got != Describe(rule) && ++faults <= 5)
      ADD_FAILURE() << form.name << ": " << Describe(rule) << " read back as " << got;
    if (read) read = read->Next();
  }
  EXPECT_EQ(0u, faults) << form.name;
  EXPECT_EQ(nullptr, read) << form.name << ": more entries read back than written";
}

std::vector<ACLEntry> RulesFor(const Family& family, std::vector<ACLEntry> rules) {
  if (family.codeAlone) return rules;
  rules.erase(std::remove_if(rules.begin(), rules.end(),
                             [](const ACLEntry& e) { return e.mICMPType == kICMPSplat && e.mICMPCode != kICMPSplat; }),
              rules.end());
  return rules;
}

void CheckEvery(const std::function<std::vector<ACLEntry>(bool ipv6)>& rules) {
  for (bool ipv6 : {false, true}) {
    for (const Family& form : {CSV(ipv6), WithoutCodeAlone(XML(ipv6))}) CheckOwnForm(form, RulesFor(form, rules(ipv6)));
  }
  for (const Family& family : Families()) {
    unsigned int faults = 0;
    for (const ACLEntry& rule : RulesFor(family, rules(family.ipv6))) {
      std::string fault = RoundTrip(family, rule);
      if (fault.empty()) continue;
      if (++faults <= 5) ADD_FAILURE() << family.name << ": " << Describe(rule) << " " << fault;
    }
    EXPECT_EQ(0u, faults) << family.name;
  }
}

}  // namespace name_tables

namespace {

using name_tables::CheckEvery;

TEST(NameTablesRoundTrip, EveryProtocolNumber) { CheckEvery(name_tables::ProtocolRules); }

TEST(NameTablesRoundTrip, EveryICMPMessage) { CheckEvery(name_tables::ICMPRules); }

TEST(NameTablesRoundTrip, EveryNamedPortAndRangeEnd) { CheckEvery(name_tables::PortRules); }

}  // namespace
