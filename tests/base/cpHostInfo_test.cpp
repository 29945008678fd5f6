/*
 * Checks two host queries against the machine the tests run on: its IP addresses and its time zone
 * files. Since the results differ between hosts, the tests mostly check order, limits and
 * filtering, and name few fixed values.
 */
#include "base/cpHostInfo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/cpPlatform.h"
#include "base/cpStringArray.h"

namespace {

// The buffer has at least one element even for a max of 0, while the call still receives the real
// max. Only the returned count of entries is turned into text.
std::vector<std::string> AddressTexts(int includeLoopback, int max) {
  std::vector<sockaddr_storage> addresses(max > 0 ? max : 1);
  int count = LocalIPAddresses(includeLoopback, addresses.data(), max);
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    char text[INET6_ADDRSTRLEN] = "";
    const sockaddr_storage& a = addresses[i];
    if (a.ss_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof(text));
    else
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof(text));
    texts.push_back(text);
  }
  return texts;
}

TEST(LocalIPAddressesTest, ListsIPv4BeforeIPv6AndHonoursLoopbackAndMax) {
  std::vector<std::string> all = AddressTexts(1, 64);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ("127.0.0.1", all.front());  // lo comes first in the system's list
  bool seenV6 = false;
  for (const std::string& text : all) {
    bool v6 = text.find(':') != std::string::npos;
    EXPECT_FALSE(seenV6 && !v6) << "IPv4 after IPv6: " << text;
    seenV6 = seenV6 || v6;
  }
  for (const std::string& text : AddressTexts(0, 64)) {
    EXPECT_NE("::1", text);
    // rfind with position 0 can match only at the start, so this rejects the whole 127 range and
    // not just 127.0.0.1.
    EXPECT_NE(0u, text.rfind("127.", 0)) << text;
  }
  // With fewer than three addresses a limit of 2 would cut nothing off, and the check would prove
  // nothing.
  if (all.size() >= 3) {
    EXPECT_EQ(2u, AddressTexts(1, 2).size());
  }
  EXPECT_EQ(0u, AddressTexts(1, 0).size());
}

TEST(LocalIPAddressesTest, DiagnosticPrintsEachAddress) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(LocalIPTest());
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(0u, printed.find("127.0.0.1\n"));
}

}  // namespace

namespace {

TEST(GetTimezoneOptionsTest, ListsRegionZonesSortedWithTheirPaths) {
  cpStringArray names, paths;
  // An entry already in names must survive, so names runs one ahead of paths: the zone at names[i]
  // has its path at paths[i - 1].
  names.push_back("kept");
  GetTimezoneOptions(names, paths);
  ASSERT_GT(paths.size(), 10u);
  ASSERT_EQ(paths.size() + 1, names.size());
  EXPECT_STREQ("kept", names[0]);
  uint32_t index;
  EXPECT_TRUE(names.FindString(index, "Europe/Berlin"));
  EXPECT_EQ(std::string(kZoneInfoDir) + "/Europe/Berlin", paths[index - 1]);
  EXPECT_FALSE(names.FindString(index, "UTC"));  // directly in the zone directory
  // A strict comparison also rules out duplicate paths.
  for (uint32_t i = 1; i < paths.size(); ++i) EXPECT_LT(strcmp(paths[i - 1], paths[i]), 0);
}

}  // namespace
