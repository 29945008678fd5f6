/*
 * Tests the validators for IPv4, IPv6, host names, mail addresses and CIDR blocks, mostly as
 * tables of text and expected verdict. Two more tests pin down how an accepted IPv4 text is read:
 * its parts are decimal even with leading zeros, and the host used for a connection is rewritten
 * to match that reading.
 */
#include "base/cpsAddresses.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Four parts are required, each with a value from 0 to 255; leading zeros are allowed in any
// number, and "-0" passes because its value is zero. 4294967297 is 2^32 + 1 and would pass as 1 if
// it were cut to 32 bits.
TEST(cpsAddressesTest, IPv4Table) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"10.0.0.1", true},     {"10.0.0", false},      {"10.0.0.1.5", false}, {"256.1.1.1", false},
      {"1..2.3", false},      {"010.0.0.1", true},    {"-0.0.0.0", true},    {"", false},
      {"1.2.3.4 ", false},    {"0x1.0.0.1", false},   {"4294967297.0.0.1", false},
      {"-1.0.0.0", false},    {"1.2.3.", false},      {"1.2.3.-", false},    {"--0.0.0.0", false},
      {"0000000000000000000001.2.3.4", true},         {"1.2.3.2560", false},
      {"255.255.255.255", true}, {"1.2.3.256", false},  {"0255.1.1.1", true},  {"1.2.3.4.", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.valid, cpsIsValidIPAddress(c.text)) << c.text;
  EXPECT_FALSE(cpsIsValidIPAddress(nullptr));
}

TEST(cpsAddressesTest, DottedQuadIsReadAsDecimalNeverOctal) {
  uint32_t address = 0;
  ASSERT_TRUE(cpsReadIPAddress("010.0.0.1", address));
  EXPECT_EQ(0x0A000001u, address);
  ASSERT_TRUE(cpsReadIPAddress("192.168.008.255", address));
  EXPECT_EQ(0xC0A808FFu, address);
  // A refused text must leave the caller's address as it was, so the value from the previous read
  // is expected again.
  EXPECT_FALSE(cpsReadIPAddress("1.2.3", address));
  EXPECT_EQ(0xC0A808FFu, address);
  // Parts of one to three digits are read apart from longer ones.
  ASSERT_TRUE(cpsReadIPAddress("0255.09.1.250", address));
  EXPECT_EQ(0xFF0901FAu, address);
}

// A connection goes to the host the address names as it is read here: the
// resolver would take "010" for octal 8.
TEST(cpsAddressesTest, ConnectionsGoToTheAddressAsReadHere) {
  const struct {
    const char* typed;
    const char* host;
  } cases[] = {
      {"10.0.0.010", "10.0.0.10"},         {"010.000.0.0255", "10.0.0.255"}, {" 192.168.1.1 ", "192.168.1.1"},
      {"10.0.-0.1", "10.0.0.1"},           {"10.0.0.256", "10.0.0.256"},     {"router-7.example", "router-7.example"},
      {" fe80::0010 ", "fe80::0010"},      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.host, cpsHostToConnect(c.typed)) << "'" << c.typed << "'";
}

// Without "::" there must be exactly eight groups. "::" may appear once and has to stand for at
// least one group: seven groups with it are valid, eight are not. A dotted IPv4 tail is refused.
TEST(cpsAddressesTest, IPv6Table) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"::1", true},
      {"::", true},
      {"1:2", false},
      {"1:2:3:4:5:6:7:8", true},
      {"1:2:3:4:5:6:7:8:9", false},
      {"fe80::1:abcd", true},
      {"12345::1", false},
      {"::ffff:1.2.3.4", false},
      {"1::2::3", false},
      {"1:::2", false},
      {"1:2:3", false},
      {":1:2:3:4:5:6:7", false},
      {"1:2:3:4:5:6:7:", false},
      {"1::", true},
      {"::1:2:3:4:5:6:7", true},
      {"1:2:3:4:5:6:7::", true},
      {"1:2:3:4::5:6:7:8", false},
      {"g::1", false},
      {"", false},
      {":", false},
      {":::", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.valid, cpsIsValidInet6Address(c.text)) << c.text;
}

TEST(cpsAddressesTest, HostTable) {
  std::string label63(63, 'a');
  // Four labels of 63 characters and three dots make 4 * 63 + 3 = 255, the longest name accepted;
  // one more character makes it invalid.
  std::string name255 = label63 + "." + label63 + "." + label63 + "." + label63;
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"router-1.example", true},
      {"-router.example", false},
      {"router-.example", false},
      {"host..example", false},
      {".example", false},
      {"example.", false},
      {label63 + ".example", true},
      {label63 + "a.example", false},
      {"1.2.3.999", false},
      {"1.2.3.4", true},
      {"::1", true},
      {"host_1", false},
      {"", false},
      {name255, true},
      {name255 + "b", false},
  };
  // Guards the table itself: were the length different, the last two rows would no longer sit on
  // either side of the limit.
  ASSERT_EQ(255u, name255.size());
  for (const Case& c : cases) EXPECT_EQ(c.valid, cpsIsValidHostAddress(c.text)) << c.text;
}

// Dots in the part before the @ may not come first, last or twice in a row. The part after it may
// be a host name or an IPv4 address, and a leading hyphen is refused there as in the host table.
TEST(cpsAddressesTest, MailTable) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"a@b", true},
      {"first.last+tag@mail.example", true},
      {"a@@b", false},
      {"a@b@c", false},
      {".a@b", false},
      {"a.@b", false},
      {"a..b@c", false},
      {"@b", false},
      {"a b@c", false},
      {"a@", false},
      {"a@-b", false},
      {"ops@10.0.0.1", true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.valid, cpsIsValidEmailAddress(c.text)) << c.text;
}

// The prefix length is required and runs from 0 to 32, both ends included.
TEST(cpsAddressesTest, CidrTable) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"10.0.0.0/8", true},           {"10.0.0.0/33", false}, {"10.0.0.0", false}, {"10.0.0.0/", false},
      {"255.255.255.255/32", true},   {"0.0.0.0/0", true},    {"/8", false},       {"0010.000.000.000/8", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.valid, cpsIsValidIPAddressAndCIDR(c.text)) << c.text;
}

}  // namespace
