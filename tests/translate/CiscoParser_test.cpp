/*
 * Feeds Cisco configuration text to the access-list converter and compares the resulting ACLList,
 * the return value and the messages. Most tests go through ParseCisco and describe the list with
 * DescribeList; a few call ConvertCiscoToACL directly to look at the raw message pointer or at a
 * list that already has content. The cases cover IOS wildcard and PIX netmask readings, named
 * blocks, ASA objects and object groups, remarks and ICMP families. Failure has two levels: an
 * unreadable permit is left out with a message, while an unreadable deny makes the whole
 * conversion fail and leaves the output list alone. The small parsing helpers are tested by
 * themselves near the end.
 */
#include "translate/CiscoParser.h"

#include <gtest/gtest.h>

#include <string>

#include "acl/ACLList.h"
#include "tests/translate/TranslateTestUtil.h"

namespace {

std::string Message(unsigned long output, unsigned long input, const std::string& line, const std::string& text) {
  return "Processing Output Line Number: " + std::to_string(output) +
         " -- Input Config File Line Number:  " + std::to_string(input) + "\r\n\t" + line + "\r\n\t" + text + "\r\n";
}

// Each case converts one list of a small configuration. An empty entries text means that the list
// was found but none of its lines could be taken.
struct RuleCase {
  const char* config;
  const char* name;
  const char* entries;  // DescribeList of the result
  const char* message;  // a text the messages contain, or "" for none at all
};

const RuleCase kRuleCases[] = {
    // Wildcard masks read by the IOS pass; netmasks by the PIX pass.
    {"access-list 10 permit 10.0.0.0 0.255.255.255", "10", "permit 0 10.0.0.0/104 > any", ""},
    {"access-list 10 permit 10.0.0.0 255.0.0.0", "10", "permit 0 10.0.0.0/104 > any", ""},
    {"access-list 101 permit ip 10.0.0.0 255.0.0.0 any", "101", "permit 0 10.0.0.0/104 > any", ""},
    {"access-list 101 permit ip 10.0.0.0 0.0.0.255 host 10.1.1.1", "101", "permit 0 10.0.0.0/120 > 10.1.1.1/128", ""},
    // A host mask is a netmask, not an all-ones wildcard: to IOS it would leave
    // the address's bits outside the mask, which no IOS list writes.
    {"access-list out permit udp 10.0.0.1 255.255.255.255 eq 53 any", "out",
     "permit 17 10.0.0.1/128:53-53 > any:0-65535", ""},
    {"access-list 10 permit 10.0.0.1 0.0.0.255", "10", "permit 0 10.0.0.1/120 > any", ""},
    {"access-list 101 deny tcp any any eq www log", "101", "deny 6 any:0-65535 > any:80-80 log", ""},
    {"access-list 101 permit tcp any any lt 1024", "101", "permit 6 any:0-65535 > any:0-1023", ""},
    {"access-list 101 permit tcp any any gt 1023", "101", "permit 6 any:0-65535 > any:1024-65535", ""},
    {"access-list 101 permit tcp any range 1000 2000 any", "101", "permit 6 any:1000-2000 > any:0-65535", ""},
    {"access-list 101 permit tcp 10.1.0.0/16 any", "101", "permit 6 10.1.0.0/112:0-65535 > any:0-65535", ""},
    {"access-list 101 permit udp any any established", "101", "permit 17 any:0-65535 > any:0-65535", ""},
    {"access-list 101 permit tcp any any established", "101", "permit 6 any:0-65535 > any:0-65535 est", ""},
    {"access-list 101 permit icmp any any echo", "101", "permit 1 any > any icmp=8/65535", ""},
    {"access-list 101 permit icmp any any 3", "101", "permit 1 any > any icmp=3/65535", ""},
    {"access-list 101 permit icmp any any 3 1 count", "101", "permit 1 any > any icmp=3/1 count", ""},
    {"access-list 101 permit ip any any reflect back", "101", "permit 0 any > any notes=back", ""},
    {"access-list 101 permit ip any any remark web  traffic", "101", "permit 0 any > any notes=web traffic", ""},
    {"access-list 101 seq 10 permit ip any any", "101", "permit 0 any > any", ""},
    // Keywords in any case, the list's name as written.
    {"access-list 101 PERMIT TCP ANY HOST 10.1.1.1 EQ WWW", "101", "permit 6 any:0-65535 > 10.1.1.1/128:80-80", ""},
    {"access-list 101 Deny Udp Any Range 1 2 Any Log", "101", "deny 17 any:1-2 > any:0-65535 log", ""},
    {"access-list 101 permit tcp any any Lt 1024 ESTABLISHED", "101", "permit 6 any:0-65535 > any:0-1023 est", ""},
    {"access-list 101 permit tcp any GT 1023 any", "101", "permit 6 any:1024-65535 > any:0-65535", ""},
    {"ASA Version 8.2(1)\naccess-list in extended permit ip any any log 6 interval 300", "in", "permit 0 any > any log",
     ""},
    {"ASA Version 8.2(1)\naccess-list in extended permit ip any any log warnings", "in", "permit 0 any > any log", ""},
    {"ASA Version 8.2(1)\naccess-list in extended permit ip any any log disable", "in", "permit 0 any > any", ""},
    {"ASA Version 8.2(1)\naccess-list in extended permit ip any any log interval x", "in", "",
     "Cannot convert option: interval"},
    {"ASA Version 8.2(1)\naccess-list in extended permit ip any any inactive", "in", "",
     "Cannot convert option: inactive"},
    {"ASA Version 8.2(1)\naccess-list in extended deny ip any any inactive\naccess-list in extended permit ip any any",
     "in", "permit 0 any > any", "Cannot convert option: inactive"},
    // Refused lines: nothing, and a reason.
    {"access-list 101 permit tcp any any neq 80", "101", "", "neq port specification not supported"},
    {"access-list 101 permit tcp any any lt 0", "101", "", "Invalid port value"},
    {"access-list 101 permit tcp any any gt 65535", "101", "", "Invalid port value"},
    {"access-list 101 permit tcp any any range 100 50", "101", "", "Invalid port value: range 100 50 is given high to low"},
    {"access-list 101 permit tcp any any eq 70000", "101", "", "Invalid port value: 70000 (ports run from 0 to 65535)"},
    {"access-list 101 permit udp any range 1 99999 any", "101", "", "Invalid port value: 99999"},
    {"access-list 101 permit tcp any any eq", "101", "", "Missing port value"},
    {"access-list 101 permit tcp any any eq nosuchport", "101", "", "Invalid port value"},
    // Words a character off a keyword are no keyword.
    {"access-list 101 permit tcp any any eqq 80", "101", "", "Cannot convert option: eqq"},
    {"access-list 101 permit tcp any any e 80", "101", "", "Cannot convert option: e"},
    {"access-list 101 permit tcp anyx any", "101", "", "Missing or invalid address field"},
    {"access-list 101 permitt ip any any", "101", "", "Parsing permitt: Expecting permit, deny, or remark"},
    {"access-list 101 permit ip any any Log-Inputs", "101", "", "Cannot convert option: Log-Inputs"},
    {"access-list 101 permit icmp any any bogus", "101", "", "Cannot convert option: bogus"},
    {"access-list 101 permit tcp any", "101", "", "Missing or invalid address field"},
    {"access-list 101 permit tcp any foo", "101", "", "Cannot convert option: foo"},
    {"access-list 101 permit ip any any reflect", "101", "", "Name expected after reflect"},
    {"access-list 101 allow ip any any", "101", "", "Parsing allow: Expecting permit, deny, or remark"},
    {"access-list 101 permit bogus any any", "101", "", "Invalid protocol: bogus"},
    {"access-list 101 permit ip 10.0.0.0 0.255.0.255 any", "101", "", "Invalid mask: 0.255.0.255"},
    {"access-list 101 permit ip 10.0.0.0", "101", "", "Netmask expected"},
    {"access-list 101 permit ip host 10.1.1 any", "101", "", "Invalid address: 10.1.1"},
    {"access-list 101 permit tcp any any time-range WORK", "101", "", "Cannot convert option: time-range"},
    {"access-list 101 permit ip any any log 9", "101", "", "Cannot convert option: 9"},
    {"access-list 101 permit ip object WEB any", "101", "", "Network object cannot be converted: WEB"},
    // A reading that went nowhere is still reported, never dropped silently.
    {"access-list 101 permit host", "101", "", "Missing or invalid address field"},
    // PIX: the firewall's own interface address is no address a rule holds.
    {"PIX Version 6.3(5)\naccess-list out permit tcp any interface outside eq 80", "out", "",
     "Interface address cannot be converted: outside"},
    {"PIX Version 6.3(5)\naccess-list out permit tcp interface dmz any", "out", "",
     "Interface address cannot be converted: dmz"},
    // A module marker stands as a comment wherever it is.
    {"! %%%% Module web\naccess-list x permit ip any any", "x", "comment %%%%Module web | permit 0 any > any", ""},
};

TEST(ConvertCiscoToACL, ReadsEachRuleShape) {
  for (const RuleCase& c : kRuleCases) {
    SCOPED_TRACE(c.config);
    ACLList list;
    std::string messages;
    // Success is expected in every case, even where nothing is imported: the list exists, and no
    // active deny was lost.
    ASSERT_TRUE(ParseCisco(list, messages, c.config, c.name));
    EXPECT_EQ(DescribeList(list), c.entries);
    // A text in the table only has to occur somewhere in the messages, but an empty one demands
    // that there are no messages at all.
    if (*c.message) {
      EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    } else {
      EXPECT_EQ(messages, "");
    }
  }
}

TEST(ConvertCiscoToACL, MessagesAreExact) {
  ACLList list;
  std::string messages;
  const std::string line = "access-list web permit tcp any any neq 80";
  // The lines end in CR LF here, yet the expected message repeats the refused line without any CR
  // of its own.
  ASSERT_TRUE(ParseCisco(list, messages, "PIX Version 6.3(5)\r\naccess-list web permit ip any any\r\n" + line, "web"));
  EXPECT_EQ(messages, Message(2, 3, line, "neq port specification not supported"));
}

TEST(ConvertCiscoToACL, ReversedMaskWarningWhenTheIOSReadingWins) {
  // Only the first line has a netmask. The other two make sense as wildcards alone, so the IOS
  // reading wins and has to turn the first mask round, with a warning. In the table above a single
  // line with the same mask gives no warning, because there the PIX reading is taken.
  const std::string config =
      "access-list 101 permit ip 10.0.0.0 255.0.0.0 any\n"
      "access-list 101 permit ip 10.1.0.0 0.0.255.255 any\n"
      "access-list 101 permit ip 10.2.0.0 0.0.255.255 any\n";
  ACLList list;
  std::string messages;
  ASSERT_TRUE(ParseCisco(list, messages, config, "101"));
  EXPECT_EQ(DescribeList(list),
            "permit 0 10.0.0.0/104 > any | permit 0 10.1.0.0/112 > any | permit 0 10.2.0.0/112 > any");
  EXPECT_EQ(messages, Message(1, 1, "access-list 101 permit ip 10.0.0.0 255.0.0.0 any",
                              "Warning: Reversed CIDR mask 255.0.0.0 treated as CIDR 8"));
}

// A clean IOS reading of more than 20 rules is taken without a PIX reading;
// with 20 the PIX reading runs and wins here, as it also sees the PIX-only
// IPv6 lines.
TEST(ConvertCiscoToACL, LongCleanIOSListSkipsThePixReading) {
  // The two counts lie on either side of the limit. With 20 rules the PIX reading adds the five
  // IPv6 lines and gives 25; with 21 the IOS reading is final and those lines stay out.
  for (unsigned int rules : {20u, 21u}) {
    std::string config;
    for (unsigned int i = 0; i < rules; ++i)
      config += "access-list X permit tcp any any eq " + std::to_string(i + 1) + "\n";
    for (int i = 0; i < 5; ++i) config += "ipv6 access-list X permit ip any any\n";
    ACLList list;
    std::string messages;
    ASSERT_TRUE(ParseCisco(list, messages, config, "X"));
    EXPECT_EQ(list.CountList(), rules == 20 ? 25u : 21u);
  }
}

TEST(ConvertCiscoToACL, NamedBlockEndsAtFirstUnindentedLine) {
  // The block and the later access-list line share a name and join into one list, in the order of
  // the file. The "!" does not disturb this, but the permit under the interface must not be taken,
  // although it is indented like an entry.
  const std::string config =
      "ip access-list extended WEB\n"
      " permit tcp any any eq 80\n"
      "!\n"
      "access-list WEB permit tcp any any eq 443\n"
      "interface Vlan1\n"
      " permit tcp any any eq 22\n";
  ACLList list;
  std::string messages;
  ASSERT_TRUE(ParseCisco(list, messages, config, "WEB"));
  EXPECT_EQ(DescribeList(list), "permit 6 any:0-65535 > any:80-80 | permit 6 any:0-65535 > any:443-443");
  EXPECT_EQ(messages, "");
}

// Configuration tools write lists as commands: the old list removed first,
// entries flush left or numbered, blank lines between them, "exit" after.
TEST(ConvertCiscoToACL, ConfigurationCommandFilesImportWhole) {
  // Entries come indented, flush left, numbered and with "seq", and the numbers must not reach the
  // result. The "no" command adds nothing. After "exit" even a line that reads like an entry, here
  // the permit for port 22, no longer belongs to EDGE, and neither does anything under OTHER.
  const std::string config =
      "no ip access-list extended EDGE\n"
      "ip access-list extended EDGE\n"
      " remark web\n"
      "\n"
      " permit tcp any any eq 80\n"
      "permit tcp any any eq 443\n"
      "\n"
      "\n"
      " 30 deny udp any any eq 53\n"
      " seq 40 permit icmp any any echo\n"
      "50 deny ip any any\n"
      "exit\n"
      "permit tcp any any eq 22\n"
      "ip access-list extended OTHER\n"
      "\n"
      " permit tcp any any eq 23\n";
  ACLList list;
  std::string messages;
  ASSERT_TRUE(ParseCisco(list, messages, config, "EDGE"));
  EXPECT_EQ(DescribeList(list),
            "comment web | permit 6 any:0-65535 > any:80-80 | permit 6 any:0-65535 > any:443-443 | "
            "deny 17 any:0-65535 > any:53-53 | permit 1 any > any icmp=8/65535 | deny 0 any > any");
  EXPECT_EQ(messages, "");
}

// A deny that cannot be read refuses the list: left out, it would let
// through what the configuration stops. A permit is only left out.
TEST(ConvertCiscoToACL, UnreadableDenyRefusesTheList) {
  // Three denies fail in different ways: plain, with a leading number, and with the action word
  // late in a dynamic entry. Each must be recognised as a deny even though it was not parsed.
  const std::string config =
      "ip access-list extended EDGE\n"
      " permit tcp any any neq 22\n"
      " deny tcp any any time-range NIGHT\n"
      " 30 deny ip any any foo\n"
      " dynamic TEMP timeout 5 deny ip any any\n"
      " permit ip any any\n";
  ACLList list;
  // Marks the list beforehand, so that the test can tell a refused conversion from one that
  // cleared or replaced its output.
  list.SetComment("untouched");
  std::string messages;
  EXPECT_FALSE(ParseCisco(list, messages, config, "EDGE"));
  EXPECT_STREQ("untouched", list.GetComment());
  EXPECT_EQ(messages, Message(1, 2, " permit tcp any any neq 22", "neq port specification not supported") +
                          Message(1, 3, " deny tcp any any time-range NIGHT", "Cannot convert option: time-range") +
                          Message(1, 4, " 30 deny ip any any foo", "Cannot convert option: foo") +
                          Message(1, 5, " dynamic TEMP timeout 5 deny ip any any",
                                  "Parsing dynamic: Expecting permit, deny, or remark") +
                          "List not imported: these entries deny traffic and cannot be read:\r\n"
                          "  line 3:  deny tcp any any time-range NIGHT\r\n"
                          "  line 4:  30 deny ip any any foo\r\n"
                          "  line 5:  dynamic TEMP timeout 5 deny ip any any\r\n");
}

// Captured sessions often end lines with CR CR LF; a block stays whole.
TEST(ConvertCiscoToACL, ExtraCarriageReturnsDoNotSplitBlocks) {
  const std::string config =
      "ip access-list extended WEB\r\r\n"
      " permit tcp any any eq 80\r\r\n"
      " permit tcp any any neq 443\r\r\n";
  ACLList list;
  std::string messages;
  ASSERT_TRUE(ParseCisco(list, messages, config, "WEB"));
  EXPECT_EQ(DescribeList(list), "permit 6 any:0-65535 > any:80-80");
  EXPECT_EQ(messages, Message(2, 3, " permit tcp any any neq 443", "neq port specification not supported"));
}

TEST(ConvertCiscoToACL, StandardBlockRefusesProtocolAny) {
  // Standard entries have no protocol field, so "any" right after the action must be read as the
  // source address. The output shows protocol 0 and an open destination for all three.
  const std::string config =
      "ip access-list standard MGMT\n"
      " permit any\n"
      " permit host 10.9.9.9\n"
      " deny 10.0.0.0 0.255.255.255\n";
  ACLList list;
  std::string messages;
  ASSERT_TRUE(ParseCisco(list, messages, config, "MGMT"));
  EXPECT_EQ(DescribeList(list), "permit 0 any > any | permit 0 10.9.9.9/128 > any | deny 0 10.0.0.0/104 > any");
}

TEST(ConvertCiscoToACL, AsaVersionUsesOnlyNetmasks) {
  ACLList list;
  // Gives the list content of its own, so that the count of 1 at the end shows it was not cleared.
  list.Push(new ACLEntry);
  std::string messages = "kept";
  char* text = nullptr;
  // The version line settles that this is a firewall configuration. The IOS named block is then
  // not recognised as a list, and the call fails as it would for an unknown name.
  const std::string config = "ASA Version 8.2(1)\nip access-list extended WEB\n permit ip any any\n";
  EXPECT_FALSE(ConvertCiscoToACL(list, Buffer(config), "WEB", &text, true));
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(list.CountList(), 1u);
}

TEST(ConvertCiscoToACL, IPv6ListHostsAreSingleAddresses) {
  // A host is always /128, whether written in IPv6 or IPv4 form. A genuine IPv6 prefix keeps its
  // length as written: /32 stays 32, without the 96 added to IPv4 masks.
  const std::string config =
      "ipv6 access-list V6\n"
      " permit ipv6 any host 2001:db8::1\n"
      " permit ipv6 any host 10.1.1.1\n"
      " deny ipv6 2001:db8::/32 any log\n";
  ACLList list;
  std::string messages;
  ASSERT_TRUE(ParseCisco(list, messages, config, "V6"));
  EXPECT_EQ(DescribeList(list),
            "permit 0 any > 2001:db8::1/128 | permit 0 any > 10.1.1.1/128 | deny 0 2001:db8::/32 > any log");
}

// In an IPv6 list "icmp" is ICMPv6 and its message names come from the
// ICMPv6 table; an IPv4 list keeps ICMP. ASA writes "icmp6" everywhere.
TEST(ConvertCiscoToACL, IcmpFollowsTheListsFamily) {
  // Each configuration must convert without any message. Protocol 58 is ICMPv6 and 1 is ICMP;
  // "echo-request" becomes type 128 in the IPv6 list, while "echo" becomes type 8 in the IPv4 one.
  // The last case has the IPv6 list on an ASA, where both "icmp6" and plain "icmp" must give 58.
  struct Case {
    const char* config;
    const char* name;
    const char* entries;
  } cases[] = {
      {"ipv6 access-list V6\n permit icmp any any echo-request\n deny icmp any any\n permit ipv6 any any\n", "V6",
       "permit 58 any > any icmp=128/65535 | deny 58 any > any | permit 0 any > any"},
      {"ip access-list extended V4\n permit icmp any any echo\n deny icmp any any 3 4\n", "V4",
       "permit 1 any > any icmp=8/65535 | deny 1 any > any icmp=3/4"},
      {"ASA Version 9.8(4)\nipv6 access-list V6 permit icmp6 any any 135\nipv6 access-list V6 deny icmp any any\n",
       "V6", "permit 58 any > any icmp=135/65535 | deny 58 any > any"},
  };
  for (const Case& c : cases) {
    ACLList list;
    std::string messages;
    ASSERT_TRUE(ParseCisco(list, messages, c.config, c.name)) << c.config;
    EXPECT_EQ("", messages) << c.config;
    EXPECT_EQ(c.entries, DescribeList(list)) << c.config;
  }
}

// "access-list NAME" alone heads the entries indented under it; an entry
// that cannot be read is named with its line like any other.
TEST(ConvertCiscoToACL, ListHeaderWithIndentedEntries) {
  // The second header has no entries, only an unindented interface line after it, and its name
  // contains a word that is a keyword elsewhere. It must not disturb the reading of list 100.
  const std::string config =
      "access-list 100\n"
      " permit tcp any host 10.0.0.1 eq 22\n"
      " deny ip any any log\n"
      "access-list dynamic-extended\n"
      "interface Gi0/0\n";
  // Run with and without the version line, since this form of header has to work in the IOS
  // reading and in the firewall reading alike.
  for (const char* version : {"", "ASA Version 9.8(4)\n"}) {
    ACLList list;
    std::string messages;
    ASSERT_TRUE(ParseCisco(list, messages, version + config, "100")) << version;
    EXPECT_EQ("", messages);
    EXPECT_EQ("permit 6 any:0-65535 > 10.0.0.1/128:22-22 | deny 0 any > any log", DescribeList(list)) << version;
  }
  ACLList list;
  std::string messages;
  // Entries under such a header follow the same rule for denies: one that cannot be read fails the
  // conversion and is named with its own line, not the header's.
  EXPECT_FALSE(ParseCisco(list, messages, "access-list 100\n deny tcp any any time-range NIGHT\n", "100"));
  EXPECT_NE(std::string::npos, messages.find("  line 2:  deny tcp any any time-range NIGHT")) << messages;
  // A header with nothing under it does not count as a list, so asking for it fails like an
  // unknown name.
  EXPECT_FALSE(ParseCisco(list, messages, config, "dynamic-extended"));
}

// ASA "object NAME" stands for the object's definition: a host, a subnet
// or a range; a service object gives the protocol and
// ports. Any other definition fails the entry, and a deny so failing
// refuses the list.
TEST(ConvertCiscoToACL, AsaObjectsReadAsTheirDefinitions) {
  const std::string objects =
      "ASA Version 9.8(4)\n"
      "object network H\n"
      " description a host\n"
      " host 10.0.0.80\n"
      "object network N\n"
      " subnet 192.168.1.0 255.255.255.0\n"
      "object network R\n"
      " range 10.2.0.0 10.2.0.255\n"
      "object network V6\n"
      " subnet 2001:db8::/32\n"
      "object network ODD\n"
      " range 10.0.0.1 10.0.0.5\n"
      "object network NAME\n"
      " fqdn www.example.com\n"
      "object service WEB\n"
      " service tcp destination eq 80\n"
      "object service BOTH\n"
      " service udp source range 1024 65535 destination eq 53\n"
      "object service PING\n"
      " service icmp 8\n";
  struct Case {
    const char* line;
    const char* entries;  // "" when the entry fails
    const char* message;
  } cases[] = {
      {"permit tcp object N object H eq 443", "permit 6 192.168.1.0/120:0-65535 > 10.0.0.80/128:443-443", ""},
      {"permit ip object R any", "permit 0 10.2.0.0/120 > any", ""},
      {"permit ip object V6 any", "permit 0 2001:db8::/32 > any", ""},
      {"permit object WEB any object H", "permit 6 any:0-65535 > 10.0.0.80/128:80-80", ""},
      {"permit object BOTH object N any", "permit 17 192.168.1.0/120:1024-65535 > any:53-53", ""},
      {"permit object PING any any", "permit 1 any > any icmp=8/65535", ""},
      // A range of several prefixes becomes a network object of its own.
      {"permit ip object ODD any", "permit 0 any > any net=1/0", ""},
      {"permit ip any object NAME", "", "Network object cannot be converted: NAME"},
      {"permit ip object NONE any", "", "Network object cannot be converted: NONE"},
      {"permit object NONE any any", "", "Service object cannot be converted: NONE"},
  };
  for (const Case& c : cases) {
    ACLList list;
    std::string messages;
    bool ok = ParseCisco(list, messages, objects + "access-list A extended " + c.line + "\n", "A");
    // All of these are permits, so even an object that cannot be converted only drops the entry
    // and the call still succeeds.
    EXPECT_TRUE(ok) << c.line;
    EXPECT_EQ(c.entries, DescribeList(list)) << c.line;
    if (*c.message) {
      EXPECT_NE(std::string::npos, messages.find(c.message)) << c.line << "\n" << messages;
    } else {
      EXPECT_EQ("", messages) << c.line;
    }
  }
  ACLList list;
  std::string messages;
  EXPECT_FALSE(ParseCisco(list, messages, objects + "access-list A extended deny ip any object NAME\n", "A"));
  EXPECT_NE(std::string::npos, messages.find("  line 21: access-list A extended deny ip any object NAME")) << messages;
}

TEST(ConvertCiscoToACL, PixIPv6PrefixTakesOnlyItsOwnList) {
  // Both names begin with A. If only the letter were compared, the first line would leave "deny
  // permit ip any any" and could pass for an entry of list A, so the name must match as a whole
  // word.
  const std::string config =
      "ASA Version 8.2(1)\n"
      "ipv6 access-list Adeny permit ip any any\n"
      "ipv6 access-list A deny ipv6 any any\n";
  ACLList list;
  std::string messages;
  ASSERT_TRUE(ParseCisco(list, messages, config, "A"));
  EXPECT_EQ(DescribeList(list), "deny 0 any > any");
  // With AB as the only list, A is not found at all.
  EXPECT_FALSE(ParseCisco(list, messages, "ASA Version 8.2(1)\nipv6 access-list AB permit ip any any\n", "A"));
}

TEST(ConvertCiscoToACL, RemarksStandAloneOrBecomeNotes) {
  // The last argument of ParseCisco decides what becomes of a remark: with true it stands as a
  // comment entry, with false it turns into the notes of the entry after it. A remark written on
  // the entry's own line is kept as notes either way. The remark "end" appears in neither result,
  // and the tab in the first one becomes a blank.
  const std::string config =
      "access-list 101 remark web\tservers\n"
      "access-list 101 permit tcp any any eq 80\n"
      "access-list 101 remark end\n"
      "access-list 101 permit tcp any any eq 443 remark own\n";
  ACLList list;
  std::string messages;
  ASSERT_TRUE(ParseCisco(list, messages, config, "101", true));
  EXPECT_EQ(DescribeList(list),
            "comment web servers | permit 6 any:0-65535 > any:80-80 | permit 6 any:0-65535 > any:443-443 notes=own");
  // The same list and message string are used again, so this also shows that a second conversion
  // replaces the first instead of adding to it.
  ASSERT_TRUE(ParseCisco(list, messages, config, "101", false));
  EXPECT_EQ(DescribeList(list),
            "permit 6 any:0-65535 > any:80-80 notes=web servers | permit 6 any:0-65535 > any:443-443 notes=own");
}

// Letters of any script stay as written; control characters and bytes that
// are no valid UTF-8 become blanks.
TEST(ConvertCiscoToACL, RemarksKeepUTF8LettersAndBlankControls) {
  // Blanks are put in byte for byte: the two-byte control C2 85 leaves two, the lone FC one.
  // Overlong C0 AF and the surrogate ED A0 80 are not valid UTF-8 and are blanked as well. Some
  // literals are split, as in "\x01" "end", because a hex escape would otherwise swallow the
  // following e or c as another digit.
  struct Case {
    const char* remark;
    const char* stored;
  } cases[] = {
      {"Z\xC3\xBCrich web servers", "Z\xC3\xBCrich web servers"},
      {"\xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x94\x92 S\xC3\xA3o Paulo", "\xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x94\x92 S\xC3\xA3o Paulo"},
      {"tab\there\x7F\x01" "end", "tab here  end"},
      {"C1\xC2\x85" "control", "C1  control"},
      {"latin1 Z\xFCrich", "latin1 Z rich"},
      {"cut \xE6\x9D", "cut"},
      {"overlong \xC0\xAF slash, surrogate \xED\xA0\x80", "overlong    slash, surrogate"},
  };
  for (const Case& c : cases) {
    ACLList list;
    std::string messages;
    ASSERT_TRUE(ParseCisco(list, messages, std::string("access-list 101 remark ") + c.remark +
                                               "\naccess-list 101 permit ip any any\n",
                           "101", true))
        << c.remark;
    // Notes is read from the first entry, so an empty list has to stop the test here.
    ASSERT_TRUE(list.GetList()) << c.remark;
    // Trailing blanks are removed before comparing, as bytes blanked at the end of a remark, such
    // as those of the cut-off character, say nothing the test wants to fix.
    std::string stored = list.GetList()->Notes();
    while (!stored.empty() && stored.back() == ' ') stored.pop_back();
    EXPECT_EQ(c.stored, stored) << c.remark;
  }
}

TEST(ConvertCiscoToACL, ObjectGroupsLoadOnceWithIdsInOrder) {
  // Numbers are given at a group's first use and shared by networks and services: A is 1, B is 2
  // and S is 3. Later references reuse them, so B stays 2 in the second and fourth rules. In
  // "net=1/2 svc=0/3" the source comes before the slash and the destination after it, with 0 for
  // none. In the last rule S stands in the protocol's place and supplies both protocol 6 and the
  // destination ports.
  const std::string config =
      "ASA Version 8.2(1)\n"
      "object-group network A\n"
      " network-object host 10.1.1.1\n"
      " network-object 10.2.0.0 255.255.0.0\n"
      "object-group service S tcp\n"
      " port-object eq 80\n"
      "object-group network B\n"
      " network-object 192.168.1.0 255.255.255.0\n"
      "access-list in extended permit tcp object-group A object-group B object-group S\n"
      "access-list in extended permit tcp object-group B any eq 22\n"
      "access-list in extended permit tcp any object-group A eq https\n"
      "access-list in extended permit object-group S any object-group B\n";
  ACLList list;
  std::string messages;
  ASSERT_TRUE(ParseCisco(list, messages, config, "in"));
  EXPECT_EQ(messages, "");
  EXPECT_EQ(DescribeList(list),
            "permit 6 any:0-65535 > any:0-65535 net=1/2 svc=0/3 | permit 6 any:0-65535 > any:22-22 net=2/0 | "
            "permit 6 any:0-65535 > any:443-443 net=0/1 | permit 6 any:0-65535 > any:0-65535 net=0/2 svc=0/3");
  // Two network objects for five references show that a group is loaded once and then shared.
  ASSERT_EQ(list.Networks().size(), 2u);
  ACLList* a = list.GetNetworkByID(1, false);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->GetComment(), "A");
  EXPECT_EQ(DescribeList(*a), "permit 0 10.1.1.1/128 > any | permit 0 10.2.0.0/112 > any");
  // The service is found under ID 3, not 1, because it takes its number from the same sequence as
  // the networks.
  ACLList* s = list.GetServiceByID(3, false);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->GetComment(), "S");
  EXPECT_EQ(DescribeList(*s), "permit 6 any:80-80 > any:0-65535");
}

// After the source, "object-group NAME" is a source port group when NAME is a
// service group, and otherwise the destination's address group.
TEST(ConvertCiscoToACL, GroupAfterSourceIsPortsOrDestinationByItsKind) {
  // NET becomes object 1 in the first rule and HIGH object 2 in the second, which gives "svc=2/0":
  // ports on the source side. NOSUCH is neither kind, so it is looked up as a service group and
  // its entry is dropped.
  const std::string config =
      "ASA Version 8.2(1)\n"
      "object-group network NET\n"
      " network-object 10.1.1.0 255.255.255.0\n"
      "object-group service HIGH tcp\n"
      " port-object range 1024 65535\n"
      "access-list in extended permit tcp any object-group NET eq https\n"
      "access-list in extended permit tcp any object-group HIGH object-group NET eq 22\n"
      "access-list in extended permit tcp any object-group NOSUCH eq 22\n";
  ACLList list;
  std::string messages;
  ASSERT_TRUE(ParseCisco(list, messages, config, "in"));
  EXPECT_EQ(DescribeList(list),
            "permit 6 any:0-65535 > any:443-443 net=0/1 | permit 6 any:0-65535 > any:22-22 net=0/1 svc=2/0");
  EXPECT_EQ(messages, "Service Object Group NOSUCH not found\r\n" +
                          Message(3, 8, "access-list in extended permit tcp any object-group NOSUCH eq 22",
                                  "Missing port value"));
}

// Every reference to a missing group says so, the first and the later ones.
TEST(ConvertCiscoToACL, MissingProtocolGroupLeavesLoaderTextAndError) {
  const std::string line = "access-list 101 permit object-group SVC any any";
  ACLList list;
  std::string messages;
  // The same line twice, so that a failed lookup remembered from the first entry cannot silence
  // the second. Both messages have output number 1, since neither entry was taken.
  ASSERT_TRUE(ParseCisco(list, messages, line + "\n" + line, "101"));
  EXPECT_EQ(DescribeList(list), "");
  const std::string once = "Service Object Group SVC not found\r\n";
  EXPECT_EQ(messages,
            once + Message(1, 1, line, "Invalid protocol: SVC") + once + Message(1, 2, line, "Invalid protocol: SVC"));
}

TEST(ConvertCiscoToACL, MessagesAreCutAt15000Characters) {
  std::string config;
  // Each refused line yields a message of more than 150 characters, so 300 of them make over
  // 45000, about three times the limit.
  for (int i = 0; i < 300; ++i) config += "access-list 101 permit tcp any any neq 80\n";
  ACLList list;
  std::string messages;
  ASSERT_TRUE(ParseCisco(list, messages, config, "101"));
  EXPECT_EQ(messages.size(), 15000u);
}

TEST(ConvertCiscoToACL, UnknownListLeavesEverythingUntouched) {
  ACLList list;
  list.Push(new ACLEntry);
  char* text = nullptr;
  // The name is the only thing wrong here. The call must fail before it touches the list or sets
  // the message pointer, which both still have their starting values below.
  EXPECT_FALSE(ConvertCiscoToACL(list, Lines("access-list 1 permit any"), "2", &text, true));
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(list.CountList(), 1u);
  // Given a path instead of lines, the converter fails in the same way when the file cannot be
  // opened.
  EXPECT_FALSE(ConvertCiscoToACL(list, "/nonexistent/config.txt", "1", &text, true));
}

TEST(ConvertCiscoToACL, ReplacesTheOutputList) {
  ACLList list;
  // Comment, ID and two entries are all set first, because a conversion must replace every one of
  // them: the old comment and ID are reset, not carried over into the new list.
  list.SetComment("old");
  list.SetID(7);
  list.Push(new ACLEntry);
  list.Push(new ACLEntry);
  char* text = nullptr;
  ASSERT_TRUE(ConvertCiscoToACL(list, Lines("access-list 1 deny any"), "1", &text, true));
  EXPECT_EQ(DescribeList(list), "deny 0 any > any");
  EXPECT_STREQ(list.GetComment(), "");
  EXPECT_EQ(list.GetID(), 0u);
}

TEST(CiscoParserHelpers, WhichLinesKeepANamedListsBlockOpen) {
  // Blank lines, "!" and indented lines keep a block open. An unindented line does so only if it
  // starts with an action word, in any case, optionally after a number or "seq" or "sequence" and
  // a number. The word must be whole, so "permitted" closes the block, and a number by itself, as
  // in "20", is not enough.
  const struct {
    const char* line;
    bool continues;
  } cases[] = {
      {"", true},
      {"!", true},
      {" permit ip any any", true},
      {"\tdeny tcp any any", true},
      {"permit ip any any", true},
      {"DENY ip any any", true},
      {"Remark a note", true},
      {"10 permit ip any any", true},
      {"seq 20 deny ip any any", true},
      {"Sequence 30 remark x", true},
      {"seq x permit ip any any", false},
      {"10x permit ip any any", false},
      {"permitted", false},
      {"exit", false},
      {"hostname r1", false},
      {"access-list A permit ip any any", false},
      {"20", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ContinuesBlock(c.line), c.continues) << c.line;
}

TEST(CiscoParserHelpers, FourPartDecimalAndPrefixTrimming) {
  EXPECT_EQ(FourPartDecimal("10.1.2.3"), 0x0A010203);
  // The result is wider than 32 bits, so that -1 for an invalid address cannot be confused with
  // 255.255.255.255.
  EXPECT_EQ(FourPartDecimal("255.255.255.255"), 0xFFFFFFFFll);
  EXPECT_EQ(FourPartDecimal("10.1.2"), -1);
  EXPECT_EQ(FourPartDecimal("10.1.2.256"), -1);
  // Compares without regard to case and returns the text after the prefix, or null when the line
  // does not begin with it. The prefix occurring later in the line is not a match.
  EXPECT_STREQ(TrimNotMatching("Access-List 5 permit", "access-list "), "5 permit");
  EXPECT_EQ(TrimNotMatching("ip access-list", "access-list "), nullptr);
  cpStringArray words = Lines("log\nLOG\npermit\nLog");
  // Removes every equal word from the array in place, ignoring case, which leaves only "permit" of
  // the four.
  TrimMatching(&words, "log");
  ASSERT_EQ(words.size(), 1u);
  EXPECT_STREQ(words[0], "permit");
}

// FTOS: "remark [remark-number] [description]". The number orders the remark
// among the list's lines; it is no word of the remark's text.
TEST(ConvertCiscoToACL, Force10RemarkNumberIsNoPartOfTheText) {
  // The two forms differ in the spaces between "remark" and the number. In both, the 5 and the
  // blanks around it must be gone, leaving exactly "web servers", and the "seq 10" of the rule
  // must not show either.
  struct Case {
    const char* what;
    const char* config;
    const char* entries;
  } cases[] = {
      {"numbered remark as the switch shows it",
       "ip access-list extended abc\n"
       " remark 5 web servers\n"
       " seq 10 permit tcp any 10.0.0.0/24 eq 80\n",
       "comment web servers | permit 6 any:0-65535 > 10.0.0.0/120:80-80"},
      {"numbered remark as the generator writes it",
       "ip access-list extended abc\n"
       " remark  5 web servers\n"
       " seq 10  permit tcp any 10.0.0.0/24 eq 80\n",
       "comment web servers | permit 6 any:0-65535 > 10.0.0.0/120:80-80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ACLList list;
    std::string messages;
    ASSERT_TRUE(ParseCisco(list, messages, c.config, "abc")) << messages;
    EXPECT_EQ(c.entries, DescribeList(list));
  }
}

}  // namespace
