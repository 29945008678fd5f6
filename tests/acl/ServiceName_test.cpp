/*
 * Checks the mapping between ports and service names both ways: display text with the name in
 * brackets, the bare name, and reading a number or a name back into a port. The last test joins
 * the two directions by reading back the display text of each port from 1 to 65534.
 */
#include "acl/ServiceName.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(ServiceName, DisplayTexts) {
  struct Case {
    unsigned short port;
    const char* text;
  } cases[] = {
      {80, "80(http)"}, {53, "53(dns)"}, {8, "8"},       {0, "0"},           {65535, "65535"},
      {22, "22(ssh)"},  {551, "551(cybercash)"}, {47557, "47557(dbbrowse)"}, {1, "1(tcpmux)"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.text, GetPortServiceName(c.port));
  }
}

// A port without a name gives an empty string, not null, which EXPECT_STREQ would tell apart.
TEST(ServiceName, BareNames) {
  EXPECT_STREQ("bittorrent", GetPortServiceTextName(6900));
  EXPECT_STREQ("acmsoda", GetPortServiceTextName(6969));
  EXPECT_STREQ("afs3-fileserver", GetPortServiceTextName(7000));
  EXPECT_STREQ("", GetPortServiceTextName(5));
  EXPECT_STREQ("", GetPortServiceTextName(0));
  EXPECT_STREQ("", GetPortServiceTextName(65535));
}

TEST(ServiceName, ReadsNumbersAndNames) {
  struct Case {
    const char* text;
    bool ok;
    unsigned short port;
  } cases[] = {
      {"domain", true, 53},      {"Domain", true, 53},    {"compressnet", true, 2},  {"kpasswd", true, 464},
      {"70000", false, 0},       {"123456789012345678901234", false, 0},  {"65536", false, 0},           {"0", true, 0},
      {"80(http)", true, 80},    {" 443 ", true, 443},    {"= www", true, 80},       {"WWW", true, 80},
      {"(80)", false, 0},        {"-5", false, 0},        {"nosuchservice", false, 0},
      {"www (80)", false, 0},    {"sql*net", true, 66},   {"whois++", true, 63},     {"dnsix", true, 90},
      {"65534", true, 65534},   {"65535", true, 65535},    {"00080", true, 80},     {"ftp-data", true, 20},
  };
  for (const Case& c : cases) {
    // The port is compared on failure too, and failing rows expect 0, so a refused text must
    // overwrite this 7.
    unsigned short port = 7;
    EXPECT_EQ(c.ok, GetPortServiceNumber(c.text, &port)) << c.text;
    EXPECT_EQ(c.port, port) << c.text;
  }
  unsigned short port = 0;
  EXPECT_TRUE(CiscoGetPortServiceNumber("DNSIX", &port));
  // The Cisco reader has its own answer for this name: 195, where the general one gives 90.
  EXPECT_EQ(195, port);
  EXPECT_TRUE(CiscoGetPortServiceNumber("www", &port));
  EXPECT_EQ(80, port);
}

TEST(ServiceName, EveryDisplayTextReadsBackAsItsPort) {
  std::set<std::string> seen;
  int named = 0;
  for (unsigned int p = 1; p < 65535; ++p) {
    std::string text = GetPortServiceName(static_cast<unsigned short>(p));
    unsigned short port = 0;
    ASSERT_TRUE(GetPortServiceNumber(text.c_str(), &port)) << text;
    ASSERT_EQ(p, port);
    if (text.find('(') != std::string::npos) ++named;
  }
  // Counts the display texts with brackets, so a port that gains or loses its name changes this
  // number.
  EXPECT_EQ(979, named);
}
