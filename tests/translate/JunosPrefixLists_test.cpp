/*
 * Checks that prefix lists parsed once and shared by a whole configuration convert filters just as
 * lists read anew for each filter do. The first test looks at the parsed lists themselves, at
 * their numbers, sizes and messages. The second converts filters in two ways from the same index:
 * ConvertPlain drives the converter step by step, ConvertShared makes the single call to
 * ConvertJuniperData. Both ways must agree in result, messages, rule lines and name.
 */
#include "translate/JunosPrefixLists.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/translate/JunosConversion.h"
#include "translate/JunosConfigIndex.h"
#include "translate/JunosParser.h"

namespace {

// The plain way: every prefix list read again into the converter, as
// network objects searched by name.
Converted ConvertPlain(const JunosConfigIndex& config, const std::string& filter, bool ipv6) {
  Converted result;
  ConvertJuniper converter;
  // The prefix lists go in before the filter that names them; if reading them fails, the filter is
  // not read at all.
  bool found = converter.ReadPrefixLists(config) && converter.ReadFilter(config, filter, ipv6);
  result.ok = found && !converter.Refused();
  // Has to come before MoveInto, or the list would be handed over with names of prefix lists in
  // place of their addresses.
  converter.ReplacePrefixListReferences();
  ACLList list;
  if (result.ok) converter.MoveInto(list);
  // Collected last, so that messages from replacing the references are included.
  result.messages = converter.MakeErrString();
  result.Take(list);
  return result;
}

Converted ConvertShared(const JunosConfigIndex& config, const std::string& filter, bool ipv6) {
  Converted result;
  ACLList list;
  result.ok = ConvertJuniperData(list, result.messages, config, filter, ipv6, nullptr);
  result.Take(list);
  return result;
}

// Prefix lists of every kind a filter may meet: unreadable ones, a name
// given twice (the first counts), an empty one, one no term names, one
// named only as an exception, and a name no list has.
const char kJunosConfig[] =
    "policy-options {\n"
    "  prefix-list BAD { 10.0.0.0/8; not-a-prefix; }\n"
    "  prefix-list NETS { 10.0.0.0/8; 192.168.0.0/16; }\n"
    "  prefix-list NETS { 172.31.0.0/16; }\n"
    "  prefix-list EMPTY { }\n"
    "  prefix-list UNUSED { 1.2.3.4/32; }\n"
    "  prefix-list HOSTS { 172.16.1.1/32; 172.16.1.2/32; }\n"
    "  prefix-list V6 { 2001:db8::/32; }\n"
    "  prefix-list WORSE { 300.1.1.1/32; }\n"
    "}\n"
    "firewall {\n"
    "  family inet {\n"
    "    filter A {\n"
    "      term a { from { source-prefix-list NETS; destination-prefix-list { HOSTS; } protocol tcp; } then accept; }\n"
    "      term b { from { source-prefix-list { NETS; HOSTS except; } } then discard; }\n"
    "    }\n"
    "    filter B {\n"
    "      term e { from { destination-prefix-list EMPTY; } then accept; }\n"
    "      term h { from { source-prefix-list HOSTS; } then reject; }\n"
    "    }\n"
    "    filter C {\n"
    "      term bad { from { source-prefix-list BAD; } then accept; }\n"
    "      term missing { from { source-prefix-list NOWHERE; } then discard; }\n"
    "      term ok { from { source-prefix-list NETS; } then accept; }\n"
    "    }\n"
    "  }\n"
    "  family inet6 {\n"
    "    filter A { term six { from { source-prefix-list V6; } then accept; } }\n"
    "  }\n"
    "}\n";

// The numbers follow the order of the text. BAD stands first but takes none, so NETS is 1; the
// second NETS accounts for the gap at 2, which puts EMPTY at 3.
TEST(JunosPrefixLists, ReadOnceNumberedInTextOrderWithMessagesForUnreadableOnes) {
  JunosConfigIndex config(kJunosConfig);
  const JunosPrefixLists& lists = config.ParsedPrefixLists();
  // The same address both times: the index keeps the parsed lists instead of building them again.
  EXPECT_EQ(&lists, &config.ParsedPrefixLists());
  ASSERT_EQ(2u, lists.Messages().size());
  EXPECT_EQ("Error parsing network: not-a-prefix\n", lists.Messages()[0]);
  EXPECT_EQ("Error parsing network: 300.1.1.1/32\n", lists.Messages()[1]);
  const struct {
    const char* name;
    unsigned int id;  // 0: none
    // Number of prefixes. The 2 for NETS shows that the first list of that name was found, as the
    // second holds only one.
    unsigned int count;
  } cases[] = {
      {"NETS", 1, 2}, {"EMPTY", 3, 0}, {"UNUSED", 4, 1}, {"HOSTS", 5, 2},
      {"V6", 6, 1},   {"BAD", 0, 0},   {"WORSE", 0, 0},  {"NOWHERE", 0, 0},
  };
  for (const auto& c : cases) {
    const ACLList* found = lists.Find(c.name);
    if (c.id == 0) {
      EXPECT_EQ(nullptr, found) << c.name;
      continue;
    }
    ASSERT_NE(nullptr, found) << c.name;
    EXPECT_EQ(c.id, found->GetID()) << c.name;
    EXPECT_EQ(c.count, found->CountList()) << c.name;
    EXPECT_EQ(ACLListNetwork, found->GetListType()) << c.name;
  }
}

// Every filter, converted with the prefix lists shared by the whole
// configuration, gives what the plain way gives: rules, messages, result.
TEST(JunosPrefixLists, SharedPrefixListsConvertAsThePlainWay) {
  // One index serves all conversions. Filter A is converted for inet a second time after the
  // others, so a conversion that altered the shared lists would show up as a difference from the
  // plain way.
  JunosConfigIndex config(kJunosConfig);
  const struct {
    const char* filter;
    bool ipv6;
  } filters[] = {{"A", false}, {"B", false}, {"C", false}, {"A", true}, {"A", false}, {"none", false}};
  for (const auto& f : filters) {
    SCOPED_TRACE(std::string(f.filter) + (f.ipv6 ? " inet6" : " inet"));
    Converted plain = ConvertPlain(config, f.filter, f.ipv6);
    Converted shared = ConvertShared(config, f.filter, f.ipv6);
    EXPECT_EQ(plain.ok, shared.ok);
    EXPECT_EQ(plain.messages, shared.messages);
    EXPECT_EQ(plain.lines, shared.lines);
    EXPECT_EQ(plain.name, shared.name);
  }
  // The cases hold what the comparison is about.
  Converted a = ConvertShared(config, "A", false);
  EXPECT_TRUE(a.ok);
  EXPECT_NE(std::string::npos, a.lines.find("--Except Source 172.16.1.2/32"));
  EXPECT_EQ(std::string::npos, a.lines.find("172.31.0.0"));
  Converted c = ConvertShared(config, "C", false);
  // Term missing discards and names a list that does not exist, so the filter is refused, even
  // though its term ok can be read.
  EXPECT_FALSE(c.ok);
  EXPECT_NE(std::string::npos, c.messages.find("Unable to find or parse prefix-list NOWHERE"));
}

}  // namespace
