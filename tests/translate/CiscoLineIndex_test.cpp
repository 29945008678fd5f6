#include "translate/CiscoLineIndex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "base/cpStringArray.h"
#include "translate/CiscoObjectGroups.h"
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
  CiscoLineIndex index(lines), plain(lines, CiscoLineIndex::Options{/*everyLine=*/true, 0});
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

// Every word of the lines, and each quoted one without its quotes: the
// names a reading may ask for, and more.
std::set<std::string> WordsOf(const cpStringArray& lines) {
  std::set<std::string> words;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    cpStringArray split;
    split.AddSplitWords(lines[i]);
    for (uint32_t k = 0; k < split.size(); ++k) {
      std::string word = split[k];
      words.insert(word);
      if (word.size() > 2 && word.front() == '"' && word.back() == '"') words.insert(word.substr(1, word.size() - 2));
    }
  }
  return words;
}

// An index built in slices answers every question as the one built in one
// pass does, the object groups it holds included.
void ExpectSameIndex(const cpStringArray& lines, const CiscoLineIndex& whole, const CiscoLineIndex& sliced,
                     const std::string& what) {
  ASSERT_EQ(whole.NamesPixOrAsa(), sliced.NamesPixOrAsa()) << what;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(whole.InBanner(i), sliced.InBanner(i)) << what << " line " << i;
    for (uint32_t to = i + 1; to <= lines.size(); ++to)
      ASSERT_EQ(whole.EndsBlockBetween(i, to), sliced.EndsBlockBetween(i, to)) << what << " lines " << i << "-" << to;
  }
  const ObjectGroupIndex &wholeGroups = whole.Groups(), &slicedGroups = sliced.Groups();
  for (const std::string& name : WordsOf(lines)) {
    std::vector<uint32_t> wholeLines = {7}, slicedLines = {7};
    ASSERT_EQ(whole.LinesOf(name, wholeLines), sliced.LinesOf(name, slicedLines)) << what << " " << name;
    ASSERT_EQ(wholeLines, slicedLines) << what << " " << name;
    for (bool network : {false, true}) {
      ASSERT_EQ(wholeGroups.HeaderLine(network, name), slicedGroups.HeaderLine(network, name)) << what << " " << name;
      ASSERT_EQ(wholeGroups.ObjectLine(network, name), slicedGroups.ObjectLine(network, name)) << what << " " << name;
    }
    const std::string *wholeAddress = wholeGroups.NamedAddress(name), *slicedAddress = slicedGroups.NamedAddress(name);
    ASSERT_EQ(wholeAddress != nullptr, slicedAddress != nullptr) << what << " " << name;
    if (wholeAddress) {
      ASSERT_EQ(*wholeAddress, *slicedAddress) << what << " " << name;
    }
  }
}

// Slices of a few lines and of one line each, so that a slice boundary
// falls on every line: inside banners and blocks, on markers and on the
// lines that open or close them; and a banner runs through several slices.
void ExpectSlicesAgree(const cpStringArray& lines, const std::string& what) {
  const CiscoLineIndex whole(lines, CiscoLineIndex::Options{false, 1});
  const unsigned size = lines.size();
  for (unsigned slices : {2u, 3u, 5u, 8u, 13u, size / 3, size / 2, size - 1, size, size + 1}) {
    const CiscoLineIndex sliced(lines, CiscoLineIndex::Options{false, slices});
    ExpectSameIndex(lines, whole, sliced, what + " in " + std::to_string(slices) + " slices");
    if (testing::Test::HasFatalFailure()) return;
  }
}

// Configurations of pieces that make a slice's start matter: banners of
// several lines (one that never closes too), blocks of indented and flush
// entries, module markers, ASA and Aruba forms, object groups, objects and
// names defined twice, lines with several list words or none.
TEST(CiscoLineIndex, IndexedInSlicesAsInOnePass) {
  const char* const pieces[] = {
      "banner motd ^C", "banner exec #", "banner login ^C one line ^C", "^C", "#", "banner",
      "access-list A permit ip any any", " access-list A permit tcp any any", "ip access-list extended A",
      "ip access-list extended B", " permit tcp any any eq 22", " deny ip any any log", "permit udp any any",
      "10 deny ip any any", "seq 20 remark flush", "exit", "!", "", "! %%%% Module m", "!%%%% Module n",
      "access-list B extended deny tcp any any", "access-list \"Q\" permit ip any any", "access-list \"Q R\" deny",
      "ip access-list standard 10", "access-list 10 permit 10.0.0.0 0.0.0.255", "interface Gi0/1",
      " ip access-group A in", "hostname edge", "PIX Version 6.3", "asa version 9.8", "version 15.2",
      "no access-list A permit ip any any access-list B deny ip any any", "ACCESS-LIST a permit ip any any",
      "object-group network WEB", " network-object host 10.1.1.1", "object-group service WEB tcp",
      " port-object eq 80", "Network object group LISTED", " 10.9.0.0 255.255.0.0", "object network HOST",
      " host 10.2.2.2", "object service HOST", "name 10.3.3.3 web", "name 10.4.4.4 web", "name bogus web",
      "access-list A permit tcp any any \t ", "description of-the access-list A",
  };
  std::mt19937 random(41);
  for (int round = 0; round < 40; ++round) {
    std::string config;
    for (int line = 20 + random() % 60; line > 0; --line) config += std::string(pieces[random() % (sizeof pieces / sizeof *pieces)]) + "\n";
    ExpectSlicesAgree(Lines(config), config);
    if (HasFatalFailure()) return;
  }
}

// Devices that end lines with "\r\r\n": cut as the reader cuts them (one
// line each) and as plain lines (an empty line between each two).
TEST(CiscoLineIndex, IndexedInSlicesAsInOnePassWithDoubledReturns) {
  const std::string config =
      "banner motd ^C\r\r\naccess-list A permit ip any any\r\r\n^C\r\r\nip access-list extended A\r\r\n"
      " permit tcp any any\r\r\n! %%%% Module m\r\r\n deny ip any any\r\r\naccess-list A deny udp any any\r\r\n"
      "hostname x\r\r\n permit ip any any\r\r\n";
  cpStringArray cut;
  ASSERT_TRUE(SplitCiscoLines(cut, config.c_str()));
  ExpectSlicesAgree(cut, "cut as the reader cuts");
  ExpectSlicesAgree(Lines(config), "cut as plain lines");
}

// Without slicing asked for, a large configuration is indexed in slices
// when there are processors for them: a banner of twenty thousand list
// lines still hides them all, and a block still ends where it did.
TEST(CiscoLineIndex, LargeConfigurationsAnswerAsInOnePass) {
  std::string config = "banner motd ^C\n";
  for (int i = 0; i < 20000; ++i) config += "access-list L" + std::to_string(i % 50) + " permit ip any any\n";
  config += "^C\nip access-list extended A\n";
  for (int i = 1; i <= 20000; ++i) config += (i % 1000 ? " permit tcp any any eq " : "hostname h") + std::to_string(i) + "\n";
  const cpStringArray lines = Lines(config);
  const CiscoLineIndex chosen(lines), whole(lines, CiscoLineIndex::Options{false, 1});
  for (uint32_t i = 0; i <= 20001; ++i) ASSERT_TRUE(chosen.InBanner(i)) << i;
  std::vector<uint32_t> listed = {1};
  ASSERT_TRUE(chosen.LinesOf("L0", listed));
  EXPECT_TRUE(listed.empty());
  ASSERT_TRUE(chosen.LinesOf("A", listed));
  EXPECT_EQ(1000u, listed.size());
  for (uint32_t i = 0; i + 1 < lines.size(); i += 97) {
    EXPECT_EQ(whole.EndsBlockBetween(20002, i), chosen.EndsBlockBetween(20002, i)) << i;
    EXPECT_EQ(whole.EndsBlockBetween(i, lines.size()), chosen.EndsBlockBetween(i, lines.size())) << i;
  }
}

}  // namespace
