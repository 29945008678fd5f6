/*
 * Turns each range into a single line of text and compares it with a table of expected prefix
 * lists, so order, count and lengths are checked together. Lengths count 128 bits even for IPv4:
 * 256 addresses show as /120, not /24.
 */
#include "translate/AddressRange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/translate/TranslateTestUtil.h"

namespace {

std::string RangeText(const char* low, const char* high) {
  std::vector<AddressPrefix> prefixes;
  if (!RangeToPrefixes(Addr(low), Addr(high), prefixes)) return "refused";
  std::string text;
  for (const AddressPrefix& p : prefixes) text += (text.empty() ? "" : " ") + AddressText(p.first, p.second);
  return text;
}

TEST(AddressRange, FewestPrefixesCoverExactlyTheRange) {
  // The first case needs five blocks because a block starts on a multiple of its size: 1, 2-3,
  // 4-7, 8-9, 10.
  const struct {
    const char* low;
    const char* high;
    const char* prefixes;
  } cases[] = {
      {"10.0.0.1", "10.0.0.10", "10.0.0.1/128 10.0.0.2/127 10.0.0.4/126 10.0.0.8/127 10.0.0.10/128"},
      {"10.0.0.0", "10.0.0.255", "10.0.0.0/120"},
      {"10.0.0.7", "10.0.0.7", "10.0.0.7/128"},
      {"0.0.0.0", "255.255.255.255", "0.0.0.0/96"},
      {"255.255.255.254", "255.255.255.255", "255.255.255.254/127"},
      {"2001:db8::", "2001:db8::1:0", "2001:db8::/112 2001:db8::1:0/128"},
      {"::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "0.0.0.0/1 8000::/1"},
      {"10.0.0.10", "10.0.0.1", "refused"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.prefixes, RangeText(c.low, c.high)) << c.low << " - " << c.high;
}

}  // namespace
