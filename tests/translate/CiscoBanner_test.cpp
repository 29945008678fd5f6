#include "translate/CiscoBanner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CiscoBanner, FollowsBannersToTheirDelimiter) {
  const struct {
    const char* line;
    bool inside;
  } lines[] = {
      {"hostname r1", false},
      {"banner motd ^C", true},
      {"access-list 10 permit any", true},
      {" permit ip any any", true},
      {"^C", true},
      {"access-list 10 permit any", false},
      {"banner login #Welcome#", true},
      {"access-list 10 permit any", false},
      {"banner exec ^CHello", true},
      {"there^C", true},
      {"banner #", true},
      {"ip access-list extended X", true},
      {"#", true},
      {"banner motd", true},
      {"interface Gi0/1", false},
      // PIX and ASA: free words, one line each, no delimiter.
      {"banner motd Authorized access only", true},
      {"access-list web extended deny ip any any", false},
      {"banner login 3 strikes", true},
      {"access-list web extended deny ip any any", false},
      {"no banner motd", false},
  };
  CiscoBanner banner;
  for (const auto& l : lines) EXPECT_EQ(banner.Inside(l.line), l.inside) << l.line;
}

}  // namespace
