// Property test: the text a generator writes never permits a packet the list
// denies. Random lists, with rules no device can write (a missing object,
// ports on a protocol without ports, ICMPv4 types in an IPv6 filter), are
// written, read back by the family's reader and held to the list's own
// decisions; a list that cannot be written safely fails with the entry named.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "base/cpBuffer.h"
#include "tests/acl/ListDecision.h"
#include "tests/acl/RandomLists.h"
#include "tests/translate/TranslateTestUtil.h"
#include "translate/CiscoDialectGenerator.h"
#include "translate/CiscoGenerator.h"
#include "translate/IptablesGenerator.h"
#include "translate/IptablesParser.h"
#include "translate/JunosGenerator.h"
#include "translate/JunosParser.h"

namespace {

struct Family {
  const char* name;
  bool ipv6;
  std::function<bool(cpBuffer& out, const ACLList& list, std::string* message)> generate;
  std::function<bool(ACLList& out, const std::string& text, std::string& messages)> parse;
};

bool ParseJunos(ACLList& out, const std::string& text, std::string& messages, bool ipv6) {
  return ConvertJuniperData(out, messages, text.c_str(), "f", ipv6);
}

bool ParseIptables(ACLList& out, const std::string& text, std::string& messages) {
  cpBuffer buffer(text.data(), static_cast<uint32_t>(text.size()));
  return ConvertIptablesToACL(out, messages, buffer, /*input=*/true, false);
}

Family Junos(const char* name, bool ipv6, bool combine, unsigned threshold) {
  return {name, ipv6,
          [=](cpBuffer& out, const ACLList& list, std::string* message) {
            return ConvertACLToJuniper2(out, list, "f", ipv6, combine, false, true, true, threshold, "", message);
          },
          [=](ACLList& out, const std::string& text, std::string& messages) {
            return ParseJunos(out, text, messages, ipv6);
          }};
}

Family Iptables(const char* name, bool ipv6) {
  return {name, ipv6,
          [=](cpBuffer& out, const ACLList& list, std::string* message) {
            return ConvertACLToIptables(out, list, ipv6, true, false, message);
          },
          ParseIptables};
}

// A Cisco-family generator: its lines after the line the buffer holds, one
// a line, read back by the Cisco reader. A text without a rule line holds an
// empty list, which the reader does not offer.
Family CiscoFamily(const char* name, bool ipv6,
                   std::function<bool(cpStringArray& out, const ACLList& list, std::string* message)> write) {
  return {name, ipv6,
          [=](cpBuffer& out, const ACLList& list, std::string* message) {
            cpStringArray lines;
            if (!write(lines, list, message)) return false;
            std::string text = "\n";  // after the buffer's own first line
            for (uint32_t i = 0; i < lines.size(); ++i) text += std::string(lines[i]) + "\n";
            return out.append(text.data(), static_cast<uint32_t>(text.size()));
          },
          [](ACLList& out, const std::string& text, std::string& messages) {
            if (text.find(" permit ") == std::string::npos && text.find(" deny ") == std::string::npos) return true;
            return ParseCisco(out, messages, text.substr(text.find('\n') + 1), "f");
          }};
}

Family IOSFamily(const char* name, bool ipv6, bool objectGroups) {
  return CiscoFamily(name, ipv6, [=](cpStringArray& out, const ACLList& list, std::string* message) {
    return ConvertACLToCiscoIOS(out, list, "f", ipv6, false, true, objectGroups, false, message);
  });
}

// Rules a device cannot write as they stand, put among the others.
void AddHazards(ListGenerator& generator, ACLList& list) {
  auto insert = [&](const ACLEntry& rule) {
    list.Insert(new ACLEntry(&rule), static_cast<unsigned int>(generator.Below(list.CountList() + 1)));
  };
  if (generator.Chance(30)) {
    ACLEntry rule = generator.PlainRule();
    rule.mTargetIsNetwork = true;
    rule.mTargetNetworkID = 9;
    insert(rule);
  }
  if (generator.Chance(20)) {
    ACLEntry rule = generator.PlainRule();
    rule.mProtocol = kProtoAny;
    rule.mTargetPort1 = rule.mTargetPort2 = 22;
    insert(rule);
  }
  // A deny with an Except: writing the exception wrongly lets the rest through.
  if (generator.Chance(50)) {
    ACLEntry rule = generator.PlainRule();
    rule.mAccess = ACLDeny;
    unsigned int at = static_cast<unsigned int>(generator.Below(list.CountList() + 1));
    list.Insert(new ACLEntry(&rule), at);
    ACLEntry except = generator.Except(rule);
    list.Insert(new ACLEntry(&except), at + 1);
  }
  if (generator.Chance(40)) {
    ACLEntry rule = generator.PlainRule();
    rule.mProtocol = kProtoICMP;
    rule.mICMPType = 8;
    insert(rule);
  }
}

// Denies before a final permit of everything: a deny written too narrowly
// lets its traffic through to it.
void EndWithPermitAll(ListGenerator& generator, ACLList& list) {
  if (!generator.Chance(50)) return;
  ACLEntry all;
  all.mAccess = ACLPermit;
  list.Push(new ACLEntry(&all));
}

bool IsIPv4(const cpAddr_t& address) {
  static const unsigned char zeros[12] = {};
  return memcmp(address.bytes, zeros, sizeof zeros) == 0;
}

bool Permits(int decision) { return decision == ACLPermit || decision == ACLRatelimit; }

bool NamesAnEntry(const std::string& message) {
  return message.find("Cannot write entry ") == 0 || message.find("Cannot write a rule of a sub-list (") == 0;
}

}  // namespace

TEST(GeneratorDecisions, WrittenTextNeverPermitsWhatTheListDenies) {
  const Family families[] = {
      Junos("JUNOS", false, false, 10000), Junos("JUNOS combined, prefix lists", false, true, 2),
      Junos("JUNOS IPv6", true, false, 10000), Iptables("iptables", false), Iptables("ip6tables", true),
      IOSFamily("IOS", false, false), IOSFamily("IOS object groups", false, true), IOSFamily("IOS IPv6", true, false),
      IOSFamily("IOS IPv6 object groups", true, true),
      CiscoFamily("Force10", false, [](cpStringArray& out, const ACLList& list, std::string* message) {
        return ConvertACLToForce10(out, list, "f", true, message);
      }),
  };
  const unsigned int kLists = 300;
  for (unsigned int seed = 1; seed <= kLists; ++seed) {
    ListGenerator generator(seed);
    ACLList list;
    generator.Fill(list);
    AddHazards(generator, list);
    EndWithPermitAll(generator, list);
    for (const Family& family : families) {
      auto context = [&] { return std::string(family.name) + " seed " + std::to_string(seed) + "\n" + Dump(list); };
      cpBuffer out("before", 6);
      std::string message;
      if (!family.generate(out, list, &message)) {
        EXPECT_TRUE(NamesAnEntry(message)) << context() << message;
        EXPECT_EQ("before", std::string(out.c_str(), out.length())) << context();
        continue;
      }
      const std::string text(out.c_str(), out.length());
      ACLList back;
      std::string messages;
      ASSERT_TRUE(family.parse(back, text, messages)) << context() << text << messages;
      for (int n = 0; n < 200; ++n) {
        Packet p = generator.RandomPacket();
        if (!family.ipv6 && (!IsIPv4(p.source) || !IsIPv4(p.target))) continue;
        if (Permits(list_decision::Decision(list, p))) continue;
        ASSERT_FALSE(Permits(list_decision::Decision(back, p)))
            << context() << "packet " << PacketText(p) << "\ntext:\n" << text << "read back:\n" << Dump(back);
      }
    }
  }
}
