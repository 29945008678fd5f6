#include "translate/CiscoLineIndex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "base/cpStringArray.h"
#include "translate/CiscoParser.h"
#include "tests/translate/TranslateTestUtil.h"

namespace {

struct Reading {
  bool found = false;
  std::string entries;
  std::string messages;
};

Reading Read(const CiscoLineIndex& index, const char* name) {
  Reading reading;
  ACLList list;
  char* messages = nullptr;
  reading.found = ConvertCiscoToACL(list, index, name, &messages, true);
  reading.entries = DescribeList(list);
  reading.messages = messages ? messages : "";
  free(messages);
  return reading;
}

// Reading a list through the index gives what visiting every line gives:
// the same rules, and the same messages with the same line numbers.
void ExpectSameReadings(const std::string& config, const std::vector<std::string>& names) {
  cpStringArray lines = Lines(config);
  CiscoLineIndex index(lines), plain(lines, /*everyLine=*/true);
  for (const std::string& name : names) {
    Reading fast = Read(index, name.c_str()), slow = Read(plain, name.c_str());
    EXPECT_EQ(slow.found, fast.found) << name << " in\n" << config;
    EXPECT_EQ(slow.entries, fast.entries) << name << " in\n" << config;
    EXPECT_EQ(slow.messages, fast.messages) << name << " in\n" << config;
  }
}

const std::vector<std::string> kNames = {"A", "a", "AB", "10", "100", "extended", "V6", "B", "missing", "A B", ""};

// Shapes where visiting only a list's own lines could go wrong: blocks that
// other lists' lines or other commands end, banners quoting list commands,
// module markers, commented and indented list lines, names that begin other
// names or differ in case, tabs, and a list named "extended".
TEST(CiscoLineIndex, ReadsEachListAsVisitingEveryLineDoes) {
  const char* const configs[] = {
      "ip access-list extended A\n permit tcp any any eq 22\naccess-list B permit ip any any\n"
      " permit udp any any eq 53\nip access-list extended A\n deny ip any any log\n",
      "ip access-list extended A\n permit tcp any any\ninterface Gi0/1\n ip access-group A in\n"
      " access-list A permit ip host 10.0.0.1 any\n",
      "banner motd ^C\naccess-list A permit ip any any\n^C\naccess-list A deny ip any any\n",
      "ip access-list extended A\n permit ip any any\nbanner exec #\n text\n#\n deny tcp any any\n",
      "! %%%% Module first\nip access-list extended A\n! %%%% Module second\n permit ip any any\n",
      "! access-list A permit ip any any\n!%%%% access-list A deny ip any any\n!\n",
      "access-list AB permit ip any any\naccess-list A permit tcp any any\naccess-list a permit udp any any\n",
      "access-list A\tpermit ip any any\naccess-list  A permit ip any any\nACCESS-LIST A permit icmp any any\n",
      "ip access-list extended extended\n permit ip any any\naccess-list extended extended permit tcp any any\n",
      "ipv6 access-list V6\n permit tcp 2001:db8::/32 any eq 443\nipv6 access-list V6 permit ipv6 any any\n",
      "access-list 10 permit 10.0.0.0 0.255.255.255\naccess-list 100 permit ip any any\n"
      "ip access-list standard 10\n permit 192.0.2.0 0.0.0.255\n",
      "PIX Version 6.3\naccess-list A permit tcp any host 192.0.2.1 eq www\naccess-list A extended deny ip any any\n",
      "ip access-list extended A\n\n permit ip any any\n   \n deny ip any any\n",
      "ip access-list extended A\n permit tcp any any eq bogus\n remark after the fault\n permit ip any any\n",
      "ip access-list extended A\npermit tcp any any eq 22\n10 deny ip any any\n!\nseq 20 remark x\nexit\n"
      "permit udp any any\n",
      "ip access-list extended A\n\n! between\ndeny udp any any\nhostname x\npermit ip any any\n",
      // Lines that end in white space, which the readers compare without it.
      "ip access-list extended A \n permit ip any any \t\naccess-list B \n deny ip any any\r\n"
      "access-list A permit tcp any any eq 80  \nexit \n permit udp any any\n",
  };
  for (const char* config : configs) ExpectSameReadings(config, kNames);
}

// Random configurations of the same pieces, so that orders nobody wrote
// down are compared too.
TEST(CiscoLineIndex, RandomConfigurationsReadAlike) {
  const char* const pieces[] = {
      "ip access-list extended A", "ip access-list extended AB", "ip access-list standard 10",
      "ipv6 access-list V6", " permit tcp any any eq 22", " deny ip 10.0.0.0 0.255.255.255 any log",
      " remark a note", " permit tcp any any eq nosuchport", "access-list A permit ip any any",
      "access-list AB deny udp any any", "access-list 10 permit 10.0.0.0 0.0.0.255", "interface Gi0/1",
      " ip access-group A in", "!", "! %%%% Module m", "banner motd ^C", "^C", "access-list A remark listed",
      "! access-list A permit icmp any any", "", "hostname edge", " access-list A permit tcp any any",
      "ASA Version 9.8", "permit tcp any any eq 80", "exit", "20 deny ip any any",
      // Dashes elsewhere, and the list word inside another word or at a line's very start.
      "ip access-list extended A-B", "access-list A-B permit ip any any", " permit tcp any any eq ftp-data",
      "no-access-list A permit ip any any", "-access-list A deny ip any any", "a-b", "x-",
  };
  std::mt19937 random(23);
  for (int round = 0; round < 300; ++round) {
    std::string config;
    for (int line = random() % 30; line > 0; --line) config += std::string(pieces[random() % (sizeof pieces / sizeof *pieces)]) + "\n";
    ExpectSameReadings(config, {"A", "AB", "10", "V6", "a", "A-B"});
    if (HasFailure()) break;
  }
}

}  // namespace
