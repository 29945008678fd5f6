// Every rule shape the IOS, PIX, ASA and Netscreen generators write comes back
// from the matching parser as the list it was written from.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "acl/ACLUnroll.h"
#include "base/cpBuffer.h"
#include "tests/translate/TranslateTestUtil.h"
#include "translate/CiscoDialectGenerator.h"
#include "translate/CiscoGenerator.h"
#include "translate/CiscoParser.h"
#include "translate/NetscreenGenerator.h"
#include "translate/NetscreenParser.h"
#include "translate/PixAsaGenerator.h"

namespace {

// The list as numbered lines, for failure messages.
std::string Describe(const ACLList& list) {
  cpStringArray lines;
  list.PrintList(lines);
  std::string out;
  for (uint32_t i = 0; i < lines.size(); ++i) out += std::string("\n  ") + lines[i];
  return out;
}

std::string Join(const cpStringArray& lines) {
  std::string text;
  for (uint32_t i = 0; i < lines.size(); ++i) text += std::string(lines[i]) + "\r\n";
  return text;
}

enum DialectId { kIOS, kIOSGroups, kPIX, kASA, kNetscreen };

// One device: how a list is written and read back, and whether the device
// holds objects (then the parsed references stay, and both sides are
// unrolled before they are compared).
struct Dialect {
  DialectId id;
  const char* name;
  std::function<bool(cpStringArray& out, const ACLList& list, bool ipv6, std::string* message)> generate;
  std::function<bool(ACLList& out, const cpStringArray& lines, std::string& messages)> parse;
  bool holdsObjects;
};

bool ParseCiscoLines(ACLList& out, const cpStringArray& lines, std::string& messages) {
  char* text = nullptr;
  bool ok = ConvertCiscoToACL(out, lines, "rt", &text, true);
  messages = text ? text : "";
  free(text);
  return ok;
}

bool ParseNetscreenLines(ACLList& out, const cpStringArray& lines, std::string& messages) {
  ConvertNetscreen convert;
  std::string text = Join(lines);
  return convert.ToACL(out, messages, cpBuffer(text.data(), static_cast<uint32_t>(text.size())), "trust to untrust");
}

const Dialect kDialects[] = {
    {kIOS, "IOS",
     [](cpStringArray& out, const ACLList& list, bool ipv6, std::string* message) {
       return ConvertACLToCiscoIOS(out, list, "rt", ipv6, false, true, false, false, message);
     },
     ParseCiscoLines, false},
    {kIOSGroups, "IOS with object groups",
     [](cpStringArray& out, const ACLList& list, bool ipv6, std::string* message) {
       return ConvertACLToCiscoIOS(out, list, "rt", ipv6, false, true, true, false, message);
     },
     ParseCiscoLines, true},
    {kPIX, "PIX",
     [](cpStringArray& out, const ACLList& list, bool, std::string* message) {
       return ConvertACLToPIX(out, list, "rt", message);
     },
     ParseCiscoLines, false},
    {kASA, "ASA",
     [](cpStringArray& out, const ACLList& list, bool ipv6, std::string* message) {
       return ConvertACLToASA(out, list, "rt", true, ipv6, true, message);
     },
     ParseCiscoLines, true},
    {kNetscreen, "Netscreen",
     [](cpStringArray& out, const ACLList& list, bool, std::string* message) {
       return ConvertACLToNetscreen(out, list, "trust", "untrust", "rt", message);
     },
     ParseNetscreenLines, false},
};

// Every network and service reference unrolled into plain rules.
ACLList Unrolled(const ACLList& list) {
  ACLList copy(list);
  UnrollNetworks(copy, false, false);
  UnrollServices(copy, false, false, false);
  return copy;
}

unsigned int CountObjectUses(const ACLList& list) {
  unsigned int uses = 0;
  for (const ACLEntry* e = list.GetList(); e; e = e->Next())
    uses += e->mSourceIsNetwork + e->mTargetIsNetwork + e->mSourceIsService + e->mTargetIsService;
  return uses;
}

const ACLEntry kHostToNet = Rule(ACLDeny, kProtoAny, "10.1.1.1", 32, "192.168.0.0", 16);
const ACLEntry kWeb = Rule(ACLPermit, kProtoTCP, "10.0.0.0", 8, "172.16.5.5", 32, 80, 80);

ACLEntry SourcePorts(ACLEntry entry, unsigned int low, unsigned int high) {
  entry.mSourcePort1 = low;
  entry.mSourcePort2 = high;
  return entry;
}

ACLEntry Access(ACLEntry entry, ACLAccessType access) {
  entry.mAccess = access;
  return entry;
}

ACLEntry Protocol(ACLEntry entry, unsigned char protocol) {
  entry.mProtocol = protocol;
  return entry;
}

// A list with network object 1 ("inside": two networks) and service object 2
// ("webports": 80 and 8000-8080).
ACLList WithObjects(const std::vector<ACLEntry>& entries) {
  ACLList list = MakeList(entries);
  AddNetwork(list, 1, "inside", {{"10.1.0.0", 16}, {"10.2.2.2", 32}});
  AddService(list, 2, "webports", {{80, 80}, {8000, 8080}});
  return list;
}

// IOS with object groups runs the object rows only; without objects it
// writes what plain IOS writes.
const unsigned int kAllDialects = 1u << kIOS | 1u << kPIX | 1u << kASA | 1u << kNetscreen;
const unsigned int kCiscoDialects = 1u << kIOS | 1u << kPIX | 1u << kASA;
constexpr unsigned int Only(DialectId id) { return 1u << id; }

enum Outcome {
  kEqual,    // parses back to the list (unrolled where the device holds no objects)
  kRefused,  // the generator refuses the list
  kBecomes,  // parses back to the expected entries instead
};

struct Shape {
  const char* what;
  unsigned int dialects;  // DialectId bits
  ACLList list;
  bool ipv6;
  Outcome outcome;
  ACLList expected;  // for kBecomes
};

Shape Row(const char* what, unsigned int dialects, const std::vector<ACLEntry>& entries, Outcome outcome = kEqual,
          const std::vector<ACLEntry>& expected = {}) {
  return {what, dialects, MakeList(entries), false, outcome, MakeList(expected)};
}

std::vector<Shape> Shapes() {
  return {
      Row("permit ip any any", kAllDialects, {kAnyAny}),
      Row("deny host to prefix", kAllDialects, {kHostToNet}),
      Row("tcp single destination port", kAllDialects, {kWeb}),
      Row("udp destination range", kAllDialects,
          {Rule(ACLPermit, kProtoUDP, "0.0.0.0", 0, "10.9.0.0", 24, 1000, 2000)}),
      Row("tcp lt / gt ports", kAllDialects,
          {SourcePorts(Rule(ACLDeny, kProtoTCP, "0.0.0.0", 0, "0.0.0.0", 0, 1024, 65535), 0, 1023)}),
      Row("udp source port", kAllDialects,
          {SourcePorts(Rule(ACLPermit, kProtoUDP, "10.0.0.1", 32, "0.0.0.0", 0), 53, 53)}),
      Row("other protocol numbers", kAllDialects,
          {Protocol(kHostToNet, 47), Protocol(kAnyAny, 50), Protocol(Access(kAnyAny, ACLDeny), 89)}),
      Row("logged rules", kAllDialects, {Logged(kWeb), Logged(kHostToNet)}),
      Row("permit and deny mixed", kAllDialects, {kWeb, kHostToNet, Access(kAnyAny, ACLDeny)}),
      Row("ICMP type, type/code", Only(kIOS), {Icmp(ACLPermit, 8, kICMPSplat), Icmp(ACLDeny, 3, 1)}),
      // IOS writes the whole of type 0 by its name "Echo-reply", and code 0
      // of it as numbers: the name would match every code.
      Row("IOS echo-reply", Only(kIOS), {Icmp(ACLPermit, 0, 0), Icmp(ACLPermit, 0, kICMPSplat)}),
      Row("ICMP type", Only(kPIX) | Only(kASA), {Icmp(ACLPermit, 8, kICMPSplat), Icmp(ACLDeny, 0, kICMPSplat)}),
      // PIX and ASA lines carry the ICMP type only: a permit that names a code
      // is left out, and a deny that names one refuses the list.
      Row("PIX/ASA permit ICMP type/code", Only(kPIX) | Only(kASA),
          {Icmp(ACLPermit, 8, kICMPSplat), Icmp(ACLPermit, 3, 1)}, kBecomes, {Icmp(ACLPermit, 8, kICMPSplat)}),
      Row("PIX/ASA deny ICMP type/code", Only(kPIX) | Only(kASA), {Icmp(ACLDeny, 3, 1)}, kRefused),
      // Netscreen policies carry no ICMP type: a permit needing one is refused,
      // a deny is written for the whole protocol (denying more is safe).
      Row("Netscreen permit ICMP type", Only(kNetscreen), {Icmp(ACLPermit, 8, kICMPSplat)}, kRefused),
      Row("Netscreen deny ICMP type", Only(kNetscreen), {Icmp(ACLDeny, 8, 0)}, kBecomes,
          {Icmp(ACLDeny, kICMPSplat, kICMPSplat)}),
      Row("established", Only(kIOS), {Established(Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "10.0.0.0", 8))}),
      // An IOS line carries either established or log, and established wins.
      Row("IOS established and logged", Only(kIOS),
          {Logged(Established(Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "10.0.0.0", 8)))}, kBecomes,
          {Established(Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "10.0.0.0", 8))}),
      // PIX, ASA and Netscreen lines have no established test: a permit is
      // refused, a deny without the test denies more (safe, and written so).
      Row("firewall permit established", Only(kPIX) | Only(kASA) | Only(kNetscreen),
          {Established(Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "10.0.0.0", 8)), kWeb}, kRefused),
      Row("firewall deny established", Only(kPIX) | Only(kASA) | Only(kNetscreen),
          {Established(Rule(ACLDeny, kProtoTCP, "0.0.0.0", 0, "10.0.0.0", 8))}, kBecomes,
          {Rule(ACLDeny, kProtoTCP, "0.0.0.0", 0, "10.0.0.0", 8)}),
      // The devices have no rate limit in a list: IOS leaves the rule out,
      // PIX and ASA permit the traffic, Netscreen denies it.
      Row("IOS rate limit left out", Only(kIOS), {kHostToNet, Access(kWeb, ACLRatelimit)}, kBecomes, {kHostToNet}),
      Row("PIX/ASA rate limit permits", Only(kPIX) | Only(kASA), {Access(kWeb, ACLRatelimit)}, kBecomes, {kWeb}),
      Row("Netscreen rate limit denies", Only(kNetscreen), {Access(kWeb, ACLRatelimit)}, kBecomes,
          {Access(kWeb, ACLDeny)}),
      // Except rules are folded into their rule before it is written.
      Row("Except rule", kAllDialects,
          {Rule(ACLPermit, kProtoAny, "10.0.0.0", 8, "0.0.0.0", 0),
           Rule(ACLExcept, kProtoAny, "10.0.0.0", 9, "0.0.0.0", 0)},
          kBecomes, {Rule(ACLPermit, kProtoAny, "10.128.0.0", 9, "0.0.0.0", 0)}),
      // An IPv4 list leaves IPv6 rules out.
      Row("IPv6 rule in an IPv4 list", kAllDialects, {kWeb, V6Rule(ACLDeny, kProtoAny, "2001:db8::", 32)}, kBecomes,
          {kWeb}),
      Row("comment lines", Only(kIOS) | Only(kASA), {Comment("first section"), kWeb, Comment("second"), kHostToNet}),
      // A rule's notes are written as remarks above it and read back as
      // comment entries of their own.
      Row("noted rule", Only(kIOS) | Only(kASA), {Noted(kWeb, "web servers\r\nsecond line")}, kBecomes,
          {Comment("web servers"), Comment("second line"), kWeb}),
      // PIX and Netscreen write neither comments nor notes.
      Row("comments dropped", Only(kPIX) | Only(kNetscreen), {Comment("section"), Noted(kWeb, "web")}, kBecomes,
          {kWeb}),
  };
}

// Rows that need objects or IPv6 lists.
std::vector<Shape> MoreShapes() {
  std::vector<Shape> rows;
  rows.push_back({"network objects",
                  kAllDialects | Only(kIOSGroups),
                  WithObjects({UsesNetwork(kAnyAny, 1), UsesNetwork(kWeb, 1, true),
                               UsesNetwork(Access(kHostToNet, ACLDeny), 1, true)}),
                  false,
                  kEqual,
                  {}});
  const ACLEntry webToInside = UsesService(UsesNetwork(kWeb, 1, true), 2, true);
  const ACLEntry fromMailPorts = UsesService(Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "10.0.0.0", 8), 2);
  rows.push_back({"source service object", kAllDialects, WithObjects({fromMailPorts}), false, kEqual, {}});
  // An IOS rule names one service group, in its protocol field, and the
  // device reads the group's members as destination ports: source ports are
  // written one line per range.
  rows.push_back({"IOS source service object", Only(kIOSGroups), WithObjects({fromMailPorts}), false, kBecomes,
                  WithObjects({SourcePorts(Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "10.0.0.0", 8), 80, 80),
                               SourcePorts(Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "10.0.0.0", 8), 8000, 8080)})});
  rows.push_back({"destination service object", kAllDialects | Only(kIOSGroups), WithObjects({webToInside}), false,
                  kEqual, {}});
  rows.push_back({"IPv6 rules",
                  Only(kIOS) | Only(kASA),
                  MakeList({V6Rule(ACLPermit, kProtoAny, "2001:db8::", 32),
                            With(V6Rule(ACLDeny, kProtoTCP, "2001:db8:1::1", 128),
                                 [](ACLEntry& e) { e.mTargetPort1 = e.mTargetPort2 = 443; }),
                            Logged(V6Rule(ACLPermit, kProtoUDP, "2001:db8:2::", 48))}),
                  true,
                  kEqual,
                  {}});
  // In an IOS IPv6 list "icmp" is ICMPv6: a rule for ICMP itself must not
  // become one for ICMPv6, in a permit or in a deny.
  rows.push_back({"ICMP and ICMPv6 in an IPv6 list",
                  Only(kIOS),
                  MakeList({V6Rule(ACLDeny, kProtoICMP, "2001:db8::", 32), V6Rule(ACLPermit, kProtoICMPv6, "2001:db8::", 32),
                            V6Rule(ACLPermit, kProtoICMP, "2001:db8:1::", 48)}),
                  true,
                  kEqual,
                  {}});
  return rows;
}

void CheckRoundTrip(const Dialect& dialect, const Shape& shape) {
  SCOPED_TRACE(std::string(dialect.name) + ": " + shape.what);
  cpStringArray lines;
  std::string message;
  bool generated = dialect.generate(lines, shape.list, shape.ipv6, &message);
  if (shape.outcome == kRefused) {
    EXPECT_FALSE(generated) << Join(lines);
    EXPECT_FALSE(message.empty());
    return;
  }
  ASSERT_TRUE(generated) << message;
  ACLList parsed;
  std::string messages;
  ASSERT_TRUE(dialect.parse(parsed, lines, messages)) << messages << "\n" << Join(lines);
  EXPECT_EQ("", messages) << Join(lines);

  ACLList expected = Unrolled(shape.outcome == kBecomes ? shape.expected : shape.list);
  ACLList got = parsed;
  if (dialect.holdsObjects) {
    EXPECT_EQ(CountObjectUses(shape.outcome == kBecomes ? shape.expected : shape.list), CountObjectUses(parsed))
        << "object references lost" << Describe(parsed);
    got = Unrolled(parsed);
  }
  EXPECT_TRUE(expected.EqualLists(&got)) << "generated:\n"
                                         << Join(lines) << "expected:" << Describe(expected)
                                         << "\nparsed:" << Describe(got);
}

TEST(GenerateParseRoundTrip, EveryShapeOnEveryDialect) {
  std::vector<Shape> shapes = Shapes();
  for (Shape& more : MoreShapes()) shapes.push_back(std::move(more));
  for (const Shape& shape : shapes) {
    for (const Dialect& dialect : kDialects) {
      if (shape.dialects & Only(dialect.id)) CheckRoundTrip(dialect, shape);
    }
  }
}

// The same lists as a file of configuration commands, as configuration tools
// write them: a comment on top, the list's entries with blank lines and
// comments between them, every other entry flush left, "exit" at the end.
cpStringArray AsCommandFile(const cpStringArray& lines) {
  cpStringArray out;
  out.PushCopy("! written by the configuration tool");
  bool flush = false;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    bool entry = line.size() > 1 && line[0] == ' ' &&
                 (line.compare(1, 6, "permit") == 0 || line.compare(1, 4, "deny") == 0 || line.compare(1, 6, "remark") == 0);
    if (!entry) {
      out.PushCopy(line);
      continue;
    }
    flush = !flush;
    out.PushCopy(flush ? line.substr(1) : line);
    out.PushCopy("");
    out.PushCopy("! next entry");
  }
  out.PushCopy("exit");
  return out;
}

TEST(GenerateParseRoundTrip, ConfigurationCommandFiles) {
  std::vector<Shape> shapes = Shapes();
  for (Shape& more : MoreShapes()) shapes.push_back(std::move(more));
  for (const Shape& shape : shapes) {
    for (const Dialect& dialect : kDialects) {
      if (dialect.id == kNetscreen || !(shape.dialects & Only(dialect.id)) || shape.outcome == kRefused) continue;
      const std::string name = std::string(dialect.name) + " as a command file";
      Dialect asFile = dialect;
      asFile.name = name.c_str();
      asFile.generate = [&dialect](cpStringArray& out, const ACLList& list, bool ipv6, std::string* message) {
        cpStringArray lines;
        if (!dialect.generate(lines, list, ipv6, message)) return false;
        out = AsCommandFile(lines);
        return true;
      };
      CheckRoundTrip(asFile, shape);
    }
  }
}

// Force10 numbers its remarks ("remark 5 TEXT"): the number is no part of
// the remark read back.
TEST(GenerateParseRoundTrip, Force10RemarksReadBackAsWritten) {
  const std::vector<ACLEntry> entries = {Comment("a remark"), kWebOut};
  struct Case {
    const char* what;
    bool eSeries;
  } cases[] = {{"Force10", false}, {"Force10 E-Series", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cpStringArray out;
    std::string message;
    ASSERT_TRUE(c.eSeries ? ConvertACLToForce10ESeries(out, MakeList(entries), "abc", false, true, &message)
                          : ConvertACLToForce10(out, MakeList(entries), "abc", true, &message))
        << message;
    std::string config;
    for (uint32_t i = 0; i < out.size(); ++i) config += std::string(out[i]) + "\n";
    ACLList read;
    ASSERT_TRUE(ParseCisco(read, message, config, "abc")) << message;
    EXPECT_EQ(DescribeList(MakeList(entries)), DescribeList(read)) << config;
  }
}

}  // namespace
