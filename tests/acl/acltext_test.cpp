#include "acl/acltext.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/acl/ACLTestUtil.h"

// Reading ignores case, so PERMIT is understood, while a number such as 7 still gets a text,
// namely Deny. Callers may rely on a refused word leaving their variable alone.
TEST(acltext, AccessTypes) {
  EXPECT_STREQ("Permit", AccessTypeToText(ACLPermit));
  EXPECT_STREQ("Except", AccessTypeToText(ACLExcept));
  EXPECT_STREQ("Deny", AccessTypeToText(static_cast<ACLAccessType>(7)));
  ACLAccessType access = ACLDeny;
  EXPECT_TRUE(ACLTextToAccessType("PERMIT", access));
  EXPECT_EQ(ACLPermit, access);
  EXPECT_TRUE(ACLTextToAccessType("ratelimit", access));
  EXPECT_EQ(ACLRatelimit, access);
  EXPECT_FALSE(ACLTextToAccessType("allow", access));
  // Still the value that "ratelimit" stored: the refused "allow" must not overwrite it.
  EXPECT_EQ(ACLRatelimit, access);
}

// The result is exactly -1, 0 or 1, and the bytes nearest the front weigh most. 100:: has 01 in
// its first byte and ::2 has 02 in its last, so a comparison starting from the back would put them
// the other way round.
TEST(acltext, CompareAddr) {
  cpAddr_t one = Addr("::1"), two = Addr("::2"), high = Addr("100::");
  EXPECT_EQ(-1, CompareAddr(&one, &two));
  EXPECT_EQ(1, CompareAddr(&two, &one));
  EXPECT_EQ(0, CompareAddr(&one, &one));
  EXPECT_EQ(1, CompareAddr(&high, &two));
}

TEST(acltext, AddressAndMaskTexts) {
  struct Case {
    const char* address;
    unsigned int prefix;
    const char* text;
  } cases[] = {
      {"0.0.0.0", 0, "Any"},           {"10.0.0.0", 104, "10.0.0.0/8"},    {"10.1.2.3", 128, "10.1.2.3/32"},
      {"::1", 128, "::1/128"},         {"10.1.2.0", 120, "10.1.2.0/24"},   {"::", 128, "0.0.0.0/32"},
      {"::ffff:10.1.2.3", 128, "::ffff:10.1.2.3/128"}, {"fe80::", 64, "fe80::/64"},
      {"::", 96, "::/96"},             {"2001:db8::", 32, "2001:db8::/32"},
  };
  for (const Case& c : cases) {
    std::string text;
    ACLAddressAndMaskToText(text, Addr(c.address), c.prefix);
    EXPECT_EQ(c.text, text) << c.address << "/" << c.prefix;
  }
  char out[kAddressTextSize];
  // A prefix below 96 has no IPv4 counterpart: 50 - 96 would be negative, so the IPv4 form is held
  // at /0.
  EXPECT_STREQ("0.0.0.0/0", ACLAddressAndMaskToTextV4(out, Addr("::"), 50));
  EXPECT_STREQ("Any", ACLAddressAndMaskToTextV6(out, Addr("::"), 0));
  ACLAddressToText(out, Addr("10.9.8.7"), false);
  EXPECT_STREQ("10.9.8.7", out);
}

// The longest run of zero groups becomes "::", and the first one wins a tie. In 1:0:0:2:0:0:0:3
// the run of three beats the run of two, and in 2001:db8:0:0:1:0:0:1 the earlier of two equal runs
// goes. A single zero group, as in 2001:db8:0:1:1:1:1:1, is written out.
TEST(acltext, OwnAddressWriter) {
  struct Case {
    const char* address;
    const char* text;
  } cases[] = {
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"}, {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
      {"::", "::"},                                  {"::1", "::1"},
      {"::10.1.2.3", "::10.1.2.3"},                  {"::ffff:10.1.2.3", "::ffff:10.1.2.3"},
      {"1::", "1::"},                                {"fe80::1:2", "fe80::1:2"},
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
  };
  for (const Case& c : cases) {
    cpAddr_t a = Addr(c.address);
    char out[48];
    ASSERT_NE(nullptr, inet_ntop_windows(AF_INET6, a.bytes, out, sizeof out)) << c.address;
    EXPECT_STREQ(c.text, out);
  }
  // This text needs 12 bytes with its terminator, more than the 8 given. The writer must then
  // return null and leave the buffer as it was, not store a cut address. A family that is neither
  // IPv4 nor IPv6 is refused too.
  cpAddr_t a = Addr("2001:db8::1");
  char small[8] = "keep";
  EXPECT_EQ(nullptr, inet_ntop_windows(AF_INET6, a.bytes, small, sizeof small));
  EXPECT_STREQ("keep", small);
  EXPECT_EQ(nullptr, inet_ntop_windows(AF_UNIX, a.bytes, small, sizeof small));
}

// A range touching one end of 0 to 65535 is written by its excluded neighbour: 1024 to 65535
// becomes >1023 and 0 to 1023 becomes <1024. A single port comes first, so 0 to 0 is "0" and not
// "<1". Numbers past the end are held at 65535, which turns 70000 to 90000 into the single port
// 65535.
TEST(acltext, PortTexts) {
  struct Case {
    unsigned char protocol;
    unsigned int low, high;
    const char* text;
  } cases[] = {
      {1, 80, 80, "-"},         {6, 0, 65535, "Any"},      {6, 1024, 65535, ">1023"}, {17, 0, 1023, "<1024"},
      {6, 22, 22, "22(ssh)"},   {6, 6000, 6063, "6000-6063"}, {6, 0, 0, "0"},      {6, 65535, 65535, "65535"},
      {17, 70000, 90000, "65535"}, {6, 8, 8, "8"},
      {6, 0, 1, "<2"},          {6, 65534, 65535, ">65533"}, {6, 1, 65534, "1-65534"}, {17, 9, 10, "9-10"},
  };
  for (const Case& c : cases) {
    std::string text;
    ACLPortToText(text, c.protocol, c.low, c.high);
    EXPECT_EQ(c.text, text) << c.low << "-" << c.high;
  }
}

TEST(acltext, ReadsAddressAndMaskForms) {
  struct Case {
    const char* text;
    const char* address;
    int prefix;
  } cases[] = {
      {"", "::", 0},
      {"any", "::", 0},
      {"*", "::", 0},
      {"ALL", "::", 0},
      {"10", "10.0.0.0", 104},
      {"0", "0.0.0.0", 104},
      {"172.16", "172.16.0.0", 112},
      {"192.168.1", "192.168.1.0", 120},
      {"10.1.1.7 255.255.255.0", "10.1.1.0", 120},
      {"host 10.1.1.1", "10.1.1.1", 128},
      {"HOST 2001:db8::1", "2001:db8::1", 128},
      {"10.1.1.0/24", "10.1.1.0", 120},
      {"10.1.1.0 / 24", "10.1.1.0", 120},
      {"10.1.1.0 netmask 255.255.255.0", "10.1.1.0", 120},
      {"10.1.1.0 24", "10.1.1.0", 120},
      {"10.1", "10.1.0.0", 112},
      {"network-object 10.1.1.0 255.255.255.0", "10.1.1.0", 120},
      {"network-object host 10.1.1.1", "10.1.1.1", 128},
      {"2001:db8::/32", "2001:db8::", 32},
      {"2001:db8:: 32", "2001:db8::", 32},
      {"10.1.1.0-10.1.1.255", "10.1.1.0", 120},
      {"10.0.0.0 - 10.0.0.255", "10.0.0.0", 120},
      {"10.0.0.5-10.0.0.5", "10.0.0.5", 128},
      {"0.0.0.0-255.255.255.255", "::", 0},
      {"10.1.1.1", "10.1.1.1", 128},
      {"10.0.0.0 0", "::", 0},
  };
  for (const Case& c : cases) {
    cpAddr_t address;
    // No row expects -1, so a reader that reports success without storing a prefix is caught.
    int prefix = -1;
    ASSERT_TRUE(ACLTextToAddressAndMask(c.text, address, prefix, true)) << c.text;
    EXPECT_EQ(c.prefix, prefix) << c.text;
    EXPECT_TRUE(EqualAddr(Addr(c.address), address)) << c.text;
  }
}

TEST(acltext, RefusesBadAddresses) {
  const char* cases[] = {
      "10.1.1.0 0.0.0.255",      // a wildcard mask is not a netmask
      "10.0.0.0 - 10.0.0.254",   // not one network
      "10.0.0.1 - ::1",          // mixed families
      "host",                    "2001:db8::/129",          "10.1.1.0/33",
      "www.example.invalid",     "10.1.1.0 255.0.255.0",    "1.2.3.4.5",
  };
  for (const char* text : cases) {
    cpAddr_t address;
    int prefix;
    EXPECT_FALSE(ACLTextToAddressAndMask(text, address, prefix, true)) << text;
  }
  // Null is refused, unlike the empty text, which reads as any address.
  cpAddr_t address;
  int prefix;
  EXPECT_FALSE(ACLTextToAddressAndMask(nullptr, address, prefix, true));
}

// A dotted part with a leading zero is read by the resolver as octal (010 is
// 8) and by the base reader and the forms as decimal (010 is 10): such a part
// is refused, never stored as the other number. Parts that mean the same
// either way (00, 007) are read as before.
TEST(acltext, AddressPartsReadAsOctalAreRefused) {
  // 08 and 09 are not octal numbers at all, yet they are refused along with 010. One such part is
  // enough, wherever it stands in a plain address, a range or a shortened form.
  const char* refused[] = {
      "010.0.0.1",   "010.000.000.001", "192.168.010.0/24", "192.168.010.0 255.255.255.0", "host 010.1.1.1",
      "010.0.0.0 - 010.0.0.255", "010", "10.010", "10.08.0.1", "09.0.0.0/8",
  };
  for (const char* text : refused) {
    cpAddr_t address{};
    int prefix = -1;
    // The answer is kept so that a wrongly accepted text can be shown with the address it was
    // taken for.
    const bool read = ACLTextToAddressAndMask(text, address, prefix, true);
    std::string as;
    if (read) ACLAddressAndMaskToText(as, address, static_cast<unsigned int>(prefix));
    EXPECT_FALSE(read) << text << " read as " << as;
  }
  struct Case {
    const char* text;
    const char* address;
    int prefix;
  } kept[] = {
      {"00.0.0.0/0", "::", 0},
      {"001.002.003.004", "1.2.3.4", 128},
      {"10.0.0.007/32", "10.0.0.7", 128},
      {"10.0.0.0 255.255.255.000", "10.0.0.0", 120},
  };
  for (const Case& c : kept) {
    cpAddr_t address{};
    int prefix = -1;
    ASSERT_TRUE(ACLTextToAddressAndMask(c.text, address, prefix, true)) << c.text;
    EXPECT_EQ(c.prefix, prefix) << c.text;
    EXPECT_TRUE(EqualAddr(Addr(c.address), address)) << c.text;
  }
}

// "a.b.c.d/n" is read directly; written with blanks around the "/" the same
// text takes the general reading, which must give the same answer.
TEST(acltext, PlainPrefixesReadAsTheGeneralReadingDoes) {
  // The list mixes good and bad texts on purpose, since both readings have to refuse the same
  // ones, such as /33, /-1 and a missing number.
  const char* texts[] = {"10.1.2.3/24", "10.1.2.0/0",   "10.1.2.3/32", "10.1.2.0/33", "010.1.2.0/8",
                         "1.2.3.4/08",  "256.1.1.1/8",  "1.2.3/8",     "1.2.3.4/-1",  "1.2.3.4/",
                         "1.2.3.4/24x", "0.0.0.0/0",    "::1/64",      "1.2.3.4/100", "1.2.3.4//24"};
  for (const char* text : texts) {
    std::string spaced = text;
    spaced.replace(spaced.find('/'), 1, " / ");
    cpAddr_t direct{}, general{};
    int directPrefix = -1, generalPrefix = -1;
    bool read = ACLTextToAddressAndMask(text, direct, directPrefix, true);
    EXPECT_EQ(ACLTextToAddressAndMask(spaced.c_str(), general, generalPrefix, true), read) << text;
    // After a refusal by both there is no address or prefix to compare.
    if (!read) continue;
    EXPECT_EQ(generalPrefix, directPrefix) << text;
    EXPECT_TRUE(EqualAddr(general, direct)) << text;
  }
}

TEST(acltext, ReadsMasks) {
  struct Case {
    const char* text;
    bool ipv4;
    bool ok;
    int prefix;
  } cases[] = {
      {"24", true, true, 24},          {"255.255.255.0", true, true, 24}, {"0.0.0.0", true, true, 0},
      {"255.255.255.255", true, true, 32}, {"255.0.255.0", true, false, 0}, {"33", true, false, 0},
      {"64", false, true, 64},         {"129", false, false, 0},          {"255.255.255.0", false, false, 0},
      {"", true, false, 0},
  };
  for (const Case& c : cases) {
    int prefix = -1;
    EXPECT_EQ(c.ok, ACLTextToMask(c.text, prefix, c.ipv4)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.prefix, prefix) << c.text;
    }
  }
}

// "gt" and "lt" exclude the port they name: gt 1023 starts at 1024 and lt 1024 ends at 1023. Words
// such as "tcp" and "port-object" may come first. Text after the port of "gt" is passed over, as
// in "gt 80 foo", whereas "80 foo" is refused.
TEST(acltext, ReadsPortForms) {
  struct Case {
    const char* text;
    unsigned int low, high;
  } cases[] = {
      {"", 0, 65535},          {"any", 0, 65535},       {"eq 80", 80, 80},        {"80", 80, 80},
      {"=80", 80, 80},         {"eq80", 80, 80},        {"www", 80, 80},          {"22(ssh)", 22, 22},
      {"ssh", 22, 22},         {"80 90", 80, 90},       {"eq 80 90", 80, 90},     {"80-90", 80, 90},
      {"80 - 90", 80, 90},     {"80 to 90", 80, 90},    {"80 -90", 80, 90},       {"80 to90", 80, 90},
      {"range 80 90", 80, 90}, {"from 80 to 90", 80, 90}, {"range80 90", 80, 90}, {"gt 1023", 1024, 65535},
      {">1023", 1024, 65535},  {"gt1023", 1024, 65535}, {"lt 1024", 0, 1023},     {"<1024", 0, 1023},
      {"tcp eq 80", 80, 80},   {"port-object eq 80", 80, 80}, {"gt 80 foo", 81, 65535},
      {"ftp-data", 20, 20},    {"RANGE 1 2", 1, 2},     {"65535", 65535, 65535},  {"0-65535", 0, 65535},
  };
  for (const Case& c : cases) {
    unsigned int low = 1, high = 2;
    ASSERT_TRUE(ACLTextToPorts(c.text, low, high)) << c.text;
    EXPECT_EQ(c.low, low) << c.text;
    EXPECT_EQ(c.high, high) << c.text;
  }
}

// "lt 0" and "gt 65535" are well formed but leave no port to match, so they are refused like
// unreadable text.
TEST(acltext, RefusesBadPorts) {
  // Past the last port, and ranges given high to low, name no ports.
  const char* cases[] = {"eq", "80 foo", "80-", "lt 0", "gt 65535", "gt", "foo", "eq eq 80", "-80", "< nothing",
                         "70000", "65536", "80-70000", "70000-80", "gt 70000", "lt 99999", "200-100",
                         "range 200 100", "90 80"};
  for (const char* text : cases) {
    unsigned int low, high;
    EXPECT_FALSE(ACLTextToPorts(text, low, high)) << text;
  }
  // A null text must leave the caller's value untouched, which the odd starting number shows.
  unsigned int low = 7, high = 8;
  EXPECT_FALSE(ACLTextToPorts(nullptr, low, high));
  EXPECT_EQ(7u, low);
}

// Whatever ACLPortToText writes, ACLTextToPorts must read as the same range. The rows take in its
// different shapes, among them Any, >1023, <1024 and 22(ssh).
TEST(acltext, PortTextsReadBack) {
  const unsigned int ranges[][2] = {{0, 65535}, {1024, 65535}, {0, 1023}, {22, 22}, {6000, 6063}, {1, 65534}};
  for (const auto& range : ranges) {
    std::string text;
    ACLPortToText(text, 6, range[0], range[1]);
    unsigned int low, high;
    ASSERT_TRUE(ACLTextToPorts(text.c_str(), low, high)) << text;
    EXPECT_EQ(range[0], low) << text;
    EXPECT_EQ(range[1], high) << text;
  }
}

// A "*" stands for any value and is stored as kICMPSplat, and a name alone fixes the type and
// leaves the code open: echo is 8 with any code. 70000 does not fit an unsigned short, where it
// would wrap to 4464, so it has to be refused before it is stored.
TEST(acltext, ReadsICMPTypeAndCode) {
  struct Case {
    bool v6;
    const char* text;
    bool ok;
    unsigned short type, code;
  } cases[] = {
      {false, "8/0", true, 8, 0},         {false, "3/*", true, 3, kICMPSplat},
      {false, "*/*", true, kICMPSplat, kICMPSplat}, {false, " 3 / 1 ", true, 3, 1},
      {false, "echo", true, 8, kICMPSplat}, {false, "ECHO", true, 8, kICMPSplat},
      {true, "mld-query", true, 130, kICMPSplat}, {false, "nosuch", false, 0, 0},
      // Not two numbers: refused rather than read as type or code 0.
      {false, "3/", false, 0, 0},         {false, "x/y", false, 0, 0},
      {false, "echo/1", false, 0, 0},     {false, "3/70000", false, 0, 0},
      {false, "1/2/3", false, 0, 0},
  };
  for (const Case& c : cases) {
    // 77 is in no row, so an output that was never written shows up.
    unsigned short type = 77, code = 77;
    EXPECT_EQ(c.ok, ACLTextToICMPTypeCode(c.v6, c.text, &type, &code)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.type, type) << c.text;
      EXPECT_EQ(c.code, code) << c.text;
    }
  }
}

// The month comes first, and the expected stamps are those of the given times in UTC. The 2040
// date is 2208988800, past the 2147483647 a signed 32-bit number can hold, so it fails wherever
// the value passes through one.
TEST(acltext, ReadsExpirationTimes) {
  long stamp = 0;
  ASSERT_TRUE(ACLTextToExpiration(stamp, "01/31/2025 18:00"));
  EXPECT_EQ(1738346400, stamp);
  ASSERT_TRUE(ACLTextToExpiration(stamp, "01/01/2040 00:00"));
  EXPECT_EQ(2208988800, stamp);
  EXPECT_FALSE(ACLTextToExpiration(stamp, ""));
  EXPECT_FALSE(ACLTextToExpiration(stamp, "not a date"));
}
