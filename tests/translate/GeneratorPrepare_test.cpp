// Every generator goes through the shared preparation: a rule it cannot
// write either fails the whole list (a deny, an Except, ports on a protocol
// without ports) or, for a permit, is left out and named in the message.
#include "translate/GeneratorPrepare.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/cpBuffer.h"
#include "tests/translate/TranslateTestUtil.h"
#include "translate/CiscoGenerator.h"
#include "translate/IptablesGenerator.h"
#include "translate/JunosGenerator.h"
#include "translate/NetscreenGenerator.h"
#include "translate/PixAsaGenerator.h"

namespace {

// A generator writing into text, which starts as "before"; the text it
// leaves is compared whole.
typedef std::function<bool(std::string& text, const ACLList& list, std::string* message)> TextGenerator;

TextGenerator WritingLines(const Generator& generate) {
  return [generate](std::string& text, const ACLList& list, std::string* message) {
    cpStringArray out;
    out.PushCopy(text);
    bool ok = generate(out, list, message);
    text.clear();
    for (uint32_t i = 0; i < out.size(); ++i) text += std::string(out[i]) + "\n";
    return ok;
  };
}

TextGenerator WritingBuffer(const std::function<bool(cpBuffer&, const ACLList&, std::string*)>& generate) {
  return [generate](std::string& text, const ACLList& list, std::string* message) {
    cpBuffer out(text.data(), static_cast<uint32_t>(text.size()));
    bool ok = generate(out, list, message);
    text.assign(out.c_str(), out.length());
    return ok;
  };
}

struct TextFamily {
  const char* name;
  TextGenerator generate;
};

const TextFamily kFamilies[] = {
    {"IOS", WritingLines([](cpStringArray& o, const ACLList& l, std::string* m) {
       return ConvertACLToCiscoIOS(o, l, "101", false, false, true, false, false, m);
     })},
    {"IOS object groups", WritingLines([](cpStringArray& o, const ACLList& l, std::string* m) {
       return ConvertACLToCiscoIOS(o, l, "web", false, false, true, true, false, m);
     })},
    {"PIX", WritingLines([](cpStringArray& o, const ACLList& l, std::string* m) { return ConvertACLToPIX(o, l, "101", m); })},
    {"ASA", WritingLines([](cpStringArray& o, const ACLList& l, std::string* m) {
       return ConvertACLToASA(o, l, "web", true, false, true, m);
     })},
    {"Netscreen", WritingLines([](cpStringArray& o, const ACLList& l, std::string* m) {
       return ConvertACLToNetscreen(o, l, "trust", "untrust", "obj", m);
     })},
    {"JUNOS", WritingBuffer([](cpBuffer& o, const ACLList& l, std::string* m) {
       return ConvertACLToJuniper2(o, l, "f", false, true, false, true, true, 10000, "", m);
     })},
    {"JUNOS IPv6", WritingBuffer([](cpBuffer& o, const ACLList& l, std::string* m) {
       return ConvertACLToJuniper2(o, l, "f", true, false, false, true, true, 10000, "", m);
     })},
    {"iptables", WritingBuffer([](cpBuffer& o, const ACLList& l, std::string* m) {
       return ConvertACLToIptables(o, l, false, true, true, m);
     })},
};

const ACLEntry kDenyHost = Rule(ACLDeny, kProtoTCP, "10.9.9.9", 32, "0.0.0.0", 0);
const ACLEntry kPermitAny = Rule(ACLPermit, kProtoAny, "0.0.0.0", 0, "0.0.0.0", 0);

ACLEntry Except(const std::function<void(ACLEntry&)>& change) {
  ACLEntry except;
  except.mAccess = ACLExcept;
  change(except);
  return except;
}

ACLEntry TargetPorts(ACLEntry entry, unsigned int low, unsigned int high) {
  entry.mTargetPort1 = low;
  entry.mTargetPort2 = high;
  return entry;
}

// The list: kDenyHost, then the entries of the case, then kPermitAny.
ACLList CaseList(const std::vector<ACLEntry>& entries) {
  std::vector<ACLEntry> all{kDenyHost};
  all.insert(all.end(), entries.begin(), entries.end());
  all.push_back(kPermitAny);
  ACLList list = MakeList(all);
  AddNetwork(list, 1, "inside", {{"10.1.0.0", 16}});
  return list;
}

TEST(GeneratorPrepare, EveryGeneratorRefusesWhatItCannotWriteSafely) {
  struct Case {
    const char* what;
    std::vector<ACLEntry> entries;
    const char* reason;
  } cases[] = {
      {"deny with a missing object", {UsesNetwork(Rule(ACLDeny, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0), 9)},
       "object that the list does not have"},
      {"Except with a missing object",
       {Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0), UsesNetwork(Except([](ACLEntry&) {}), 9, true)},
       "object that the list does not have"},
      {"permit ip to port 22", {Rule(ACLPermit, kProtoAny, "0.0.0.0", 0, "10.0.0.1", 32, 22, 22)},
       "carries no ports"},
      {"deny ip to port 22", {Rule(ACLDeny, kProtoAny, "0.0.0.0", 0, "10.0.0.1", 32, 22, 22)}, "carries no ports"},
      {"permit GRE from source ports", {With(Rule(ACLPermit, 47, "0.0.0.0", 0, "0.0.0.0", 0), [](ACLEntry& e) {
         e.mSourcePort1 = 1024;
       })},
       "carries no ports"},
      {"permit ip with a service object", {UsesService(kPermitAny, 3, true)}, "carries no ports"},
      {"Except of ports under an ICMP rule",
       {Rule(ACLPermit, kProtoICMP, "0.0.0.0", 0, "0.0.0.0", 0), TargetPorts(Except([](ACLEntry&) {}), 80, 80)},
       "carries no ports"},
  };
  for (const TextFamily& family : kFamilies) {
    for (const Case& c : cases) {
      ACLList list = CaseList(c.entries);
      AddService(list, 3, "web", {{80, 80}});
      std::string text = "before", message;
      EXPECT_FALSE(family.generate(text, list, &message)) << family.name << ": " << c.what;
      EXPECT_TRUE(text == "before" || text == "before\n") << family.name << ": " << c.what << "\n" << text;
      EXPECT_EQ(0u, message.find("Cannot write entry ")) << family.name << ": " << c.what << ": " << message;
      EXPECT_NE(std::string::npos, message.find(c.reason)) << family.name << ": " << c.what << ": " << message;
    }
  }
}

// A permit that cannot be written only narrows the list: it is left out with
// its Except rules, and the message names it; the rest is written.
TEST(GeneratorPrepare, PermitsThatCannotBeWrittenAreLeftOutAndNamed) {
  ACLEntry missing = UsesNetwork(Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0, 4321, 4321), 9);
  ACLEntry except = Except([](ACLEntry& e) {
    e.mSource = Addr("10.7.7.7");
    e.mSourceCIDR = 128;
  });
  for (const TextFamily& family : kFamilies) {
    ACLList list = CaseList({missing, except});
    std::string text, message;
    EXPECT_TRUE(family.generate(text, list, &message)) << family.name << ": " << message;
    EXPECT_EQ(0u, message.find("Left out entry 2 (")) << family.name << ": " << message;
    EXPECT_NE(std::string::npos, message.find("object that the list does not have")) << family.name;
    EXPECT_EQ(std::string::npos, text.find("4321")) << family.name << "\n" << text;
    EXPECT_EQ(std::string::npos, text.find("10.7.7.7")) << family.name << "\n" << text;
    EXPECT_NE(std::string::npos, text.find("10.9.9.9")) << family.name << "\n" << text;

    std::string clean;
    EXPECT_TRUE(family.generate(text, CaseList({}), &clean)) << family.name;
    EXPECT_EQ("", clean) << family.name;
  }
}

// No IPv6 filter matches an ICMPv4 type: JUNOS has no such match, ip6tables
// no ICMPv4 module, and in an IOS or ASA IPv6 list "icmp" is ICMPv6, whose
// type numbers name other messages. The permit is left out and named, the
// deny fails the list.
TEST(GeneratorPrepare, ICMPv4TypesInAnIPv6Filter) {
  const TextFamily families[] = {
      kFamilies[6],
      {"IOS IPv6", WritingLines([](cpStringArray& o, const ACLList& l, std::string* m) {
         return ConvertACLToCiscoIOS(o, l, "v6", true, false, true, false, false, m);
       })},
      {"ASA IPv6", WritingLines([](cpStringArray& o, const ACLList& l, std::string* m) {
         return ConvertACLToASA(o, l, "v6", true, true, false, m);
       })},
      {"ip6tables", WritingBuffer([](cpBuffer& o, const ACLList& l, std::string* m) {
         return ConvertACLToIptables(o, l, true, true, false, m);
       })},
  };
  for (const TextFamily& family : families) {
    std::string text, message;
    EXPECT_TRUE(family.generate(text, MakeList({Icmp(ACLPermit, 8, kICMPSplat), kPermitAny}), &message))
        << family.name;
    EXPECT_EQ(0u, message.find("Left out entry 1 (")) << family.name << ": " << message;
    EXPECT_NE(std::string::npos, message.find("ICMPv4 type")) << family.name << ": " << message;
    EXPECT_EQ(std::string::npos, text.find("icmp")) << family.name << "\n" << text;

    text = "before";
    EXPECT_FALSE(family.generate(text, MakeList({kPermitAny, Icmp(ACLDeny, 8, kICMPSplat)}), &message))
        << family.name;
    EXPECT_TRUE(text == "before" || text == "before\n") << family.name << "\n" << text;
    EXPECT_EQ(0u, message.find("Cannot write entry 2 (")) << family.name << ": " << message;
  }
}

// iptables has no rate limit in its rules: a rate-limited rule writes no
// rule line and is named, as the other families name it.
TEST(GeneratorPrepare, IptablesNamesTheRateLimitItLeavesOut) {
  std::string text, message;
  ACLEntry limited = kDenyHost;
  limited.mAccess = ACLRatelimit;
  EXPECT_TRUE(kFamilies[7].generate(text, MakeList({limited, kPermitAny}), &message));
  EXPECT_EQ(0u, message.find("Left out entry 1 (")) << message;
  EXPECT_NE(std::string::npos, message.find("no rate limit")) << message;
  EXPECT_EQ(std::string::npos, text.find("10.9.9.9")) << text;
}

// An ICMP code with any type: JUNOS matches the code alone and Netscreen
// refuses every code (its own test); the others take a code only after its
// type, so the permit is left out and the deny fails the list rather than
// match every code.
TEST(GeneratorPrepare, ICMPCodeWithoutItsType) {
  const ACLEntry code = Icmp(ACLPermit, kICMPSplat, 10);
  ACLEntry deny = code;
  deny.mAccess = ACLDeny;
  for (const TextFamily& family : kFamilies) {
    if (std::string(family.name) == "Netscreen") continue;
    std::string text, message;
    const bool junos = std::string(family.name).find("JUNOS") == 0;
    EXPECT_TRUE(family.generate(text, MakeList({code, kPermitAny}), &message)) << family.name;
    if (junos) {
      EXPECT_NE(std::string::npos, text.find("\t\t\t\ticmp-code [10 ];\n")) << family.name << "\n" << text;
      EXPECT_EQ(std::string::npos, text.find("icmp-type")) << family.name << "\n" << text;
      EXPECT_EQ("", message) << family.name;
      continue;
    }
    EXPECT_EQ(0u, message.find("Left out entry 1 (")) << family.name << ": " << message;
    EXPECT_NE(std::string::npos, message.find("ICMP code without its type")) << family.name << ": " << message;

    text = "before";
    EXPECT_FALSE(family.generate(text, MakeList({kPermitAny, deny}), &message)) << family.name;
    EXPECT_TRUE(text == "before" || text == "before\n") << family.name << "\n" << text;
    EXPECT_EQ(0u, message.find("Cannot write entry 2 (")) << family.name << ": " << message;
  }
}

// A generator whose caller no longer needs its list works on the caller's
// entries and objects themselves; the caller's list is left empty.
TEST(GeneratorPrepare, TakeListOverMovesEntriesAndObjectsWithoutCopies) {
  ACLList from = MakeList({UsesNetwork(Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0), 5)});
  from.SetComment("edge-in");
  from.SetID(40);
  from.SetListType(ACLListTest);
  AddService(from, 3, "web", {{80, 80}});
  from.GetSublistByID(7, true);
  from.GetNetworkByID(5, true);
  const ACLEntry* entry = from.GetList();
  const ACLList* service = from.GetServiceByID(3, false);

  ACLList to;
  ASSERT_TRUE(TakeListOver(to, from));
  EXPECT_STREQ("edge-in", to.GetComment());
  EXPECT_EQ(40u, to.GetID());
  EXPECT_EQ(ACLListTest, to.GetListType());
  EXPECT_EQ(entry, to.GetList());
  EXPECT_EQ(1u, to.CountList());
  EXPECT_EQ(service, to.GetServiceByID(3, false));
  EXPECT_NE(nullptr, to.GetSublistByID(7, false));
  EXPECT_NE(nullptr, to.GetNetworkByID(5, false));
  EXPECT_EQ(nullptr, from.GetList());
  EXPECT_EQ(0u, from.Sublists().size() + from.Networks().size() + from.Services().size());
}

}  // namespace
