#include "translate/DialectPortNames.h"

#include <gtest/gtest.h>

namespace {

// Each dialect reads its own names in any case, the first and last of its
// names in order as well as those between, numbers (past 65535 as 65535),
// and nothing else: words that are no port, another dialect's names.
TEST(DialectPortNumber, ReadsTheDialectsOwnNamesAndNumbers) {
  const struct {
    PortDialect dialect;
    const char* text;
    int port;  // -1: not a port
  } cases[] = {
      {PortDialect::kIOS, "bgp", 179},
      {PortDialect::kIOS, "xdmcp", 177},
      {PortDialect::kIOS, "WWW", 80},
      {PortDialect::kIOS, "non500-isakmp", 4500},
      {PortDialect::kIOS, "ftp-data", 20},
      {PortDialect::kIOS, "ftp", 21},
      {PortDialect::kIOS, "kerberos", -1},
      {PortDialect::kIOS, "any", -1},
      {PortDialect::kIOS, "a", -1},
      {PortDialect::kIOS, "zzzz", -1},
      {PortDialect::kASA, "aol", 5190},
      {PortDialect::kASA, "AOL", 5190},
      {PortDialect::kASA, "any", -1},  // as long as "aol" and of the same first letter
      {PortDialect::kASA, "Kerberos", 750},
      {PortDialect::kASA, "radius", 1645},
      {PortDialect::kASA, "pcanywhere-status", 5632},
      {PortDialect::kASA, "pcanywhere", -1},
      {PortDialect::kASA, "xdmcp", 177},
      {PortDialect::kASA, "host", -1},
      {PortDialect::kJunos, "afs", 1483},
      {PortDialect::kJunos, "zephyr-srv", 2102},
      {PortDialect::kJunos, "RADIUS", 1812},
      {PortDialect::kJunos, "kpasswd", 761},
      {PortDialect::kJunos, "www", -1},
      {PortDialect::kJunos, "8080", 8080},
      {PortDialect::kJunos, "70000", -1},  // past the last port: no port
      {PortDialect::kIOS, "0", 0},
      {PortDialect::kIOS, "00080", 80},
      {PortDialect::kIOS, "65536", -1},
      {PortDialect::kIOS, "65535", 65535},
      {PortDialect::kASA, "000080", 80},
      {PortDialect::kASA, "99999999999999999999", -1},
      {PortDialect::kJunos, "", -1},
  };
  for (const auto& c : cases) {
    unsigned short port = 1;
    bool found = DialectPortNumber(c.dialect, c.text, port);
    EXPECT_EQ(c.port >= 0, found) << c.text;
    if (found) {
      EXPECT_EQ(c.port, port) << c.text;
    }
  }
}

}  // namespace
