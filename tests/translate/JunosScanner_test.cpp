/*
 * Checks the scan that lists the filters of a configuration and tells which interface uses which
 * of them. The scan fills a list of names and a table of four columns: interface, input filter,
 * output filter and 1 for inet6 or 0 for inet. Joined and RowLines flatten these, so that a whole
 * result compares as one string. The last tests take a router configuration from the test data,
 * scan it as text and as a file, and then convert its filters by the names the scan found.
 */
#include "translate/JunosScanner.h"

#include <gtest/gtest.h>

#include <string>

#include "base/cpFile.h"
#include "translate/JunosParser.h"

namespace {

std::string Joined(const cpStringArray& array, const char* sep) {
  std::string out;
  array.Join(out, sep);
  return out;
}

// Table rows as "a|b|c|d" lines.
std::string RowLines(const cpStringTable& table) {
  std::string out;
  for (uint32_t row = 0; row < table.Height(); ++row) {
    cpStringArray cells;
    table.GetRow(cells, row);
    out += Joined(cells, "|") + "\n";
  }
  return out;
}

struct Scan {
  bool found = false;
  // The same call takes second as well, but no test here looks at its content.
  cpStringArray filters, second;
  cpStringTable table;
};

Scan ScanText(const std::string& text) {
  Scan scan;
  scan.found = JuniperScanAccessLists(scan.filters, scan.second, scan.table, text.c_str());
  return scan;
}

// Names come in text order and are not merged: A under both families is listed twice. Access lists
// and policies in other notations must give found as false. A filter inside one group is listed,
// while the one five groups deep is not.
TEST(JunosScanner, FindsFiltersWhereverTheyStand) {
  struct Case {
    const char* text;
    bool found;
    const char* filters;
  } cases[] = {
      {"firewall { family inet { filter A { } } family inet6 { filter B { } } }", true, "A,B"},
      {"firewall { family inet { filter A { } } family inet6 { filter A { } } }", true, "A,A"},
      {"filter TOP { } groups { G { firewall { filter IN-GROUP { } } } }", true, "TOP,IN-GROUP"},
      {"access-list 101 permit ip any any\ninterface Ethernet0\n ip access-group 101 in\n", false, ""},
      {"set policy id 1 from trust to untrust any any any permit", false, ""},
      // Without a block only a last one-line statement can name a filter,
      // also when a comment joins the keyword.
      {"hostname r1;\nfilter LAST", true, "LAST"},
      {"fil/* joined */ter JOINED", true, "JOINED"},
      {"ipv6 traffic-filter F in\n", false, ""},
      {"groups { a { groups { b { groups { c { groups { d { groups { e { "
       "firewall { filter DEEP { } } } } } } } } } } } }",
       false, ""},
  };
  for (const Case& c : cases) {
    Scan scan = ScanText(c.text);
    EXPECT_EQ(c.found, scan.found) << c.text;
    EXPECT_EQ(c.filters, Joined(scan.filters, ",")) << c.text;
    // None of these texts binds a filter to an interface in Junos blocks, so the table stays empty
    // even where filters are found.
    EXPECT_EQ(0u, scan.table.size()) << c.text;
  }
}

// Unit 0 goes by the bare interface name, unit 100 adds ":100", and unit x, which is no number,
// falls back to the bare name. The inet6 family of ge-0/0/0 gets a row although it names no
// filter, while ethernet-switching gets none. Of two inputs in one block the later, B, counts.
TEST(JunosScanner, InterfaceTable) {
  const char* text =
      "interfaces { ge-0/0/0 { unit 0 { family inet { filter { input IN; output OUT; } } "
      "family inet6 { address ::1/128; } } } ge-0/0/1 { unit 100 { family inet { filter input ONE-LINE; } } "
      "unit x { family inet { filter { input A; input B; } } family ethernet-switching { } } } }";
  Scan scan = ScanText(text);
  // Bindings alone make the scan succeed, though the text defines no filter.
  EXPECT_TRUE(scan.found);
  EXPECT_EQ(0u, scan.filters.size());
  EXPECT_EQ(4u, scan.table.Width());
  EXPECT_EQ("ge-0/0/0|IN|OUT|0\nge-0/0/0|||1\nge-0/0/1:100|||0\nge-0/0/1|B||0\n", RowLines(scan.table));

  // JuniperScanInterfaces starts the table afresh, so the stale cell must be gone.
  // JuniperScanAccessLists, tested below, behaves differently with a table that already has
  // content.
  cpStringTable direct;
  direct.PushCopy("stale");
  JuniperScanInterfaces(direct, text);
  EXPECT_EQ(RowLines(scan.table), RowLines(direct));

  // A table the caller already filled is left alone.
  Scan kept;
  kept.table.SetWidth(4);
  for (const char* cell : {"x", "y", "z", "0"}) kept.table.PushCopy(cell);
  EXPECT_TRUE(JuniperScanAccessLists(kept.filters, kept.second, kept.table, text));
  EXPECT_EQ("x|y|z|0\n", RowLines(kept.table));
}

// Bindings in a configuration group and in the interface's own statements
// are both kept; where both name a filter, the interface's own wins.
TEST(JunosScanner, BindingsInsideGroupsAndAtTheTopLevel) {
  // The merge goes direction by direction: ge-0/0/2 keeps GIN from the group, while its output
  // GOUT gives way to OWN. Rows stand in the order the interfaces first appear, so ge-0/0/1 comes
  // last, after those of the group.
  Scan scan = ScanText(
      "groups { G { interfaces { ge-0/0/2 { unit 0 { family inet { filter { input GIN; output GOUT; } } } } "
      "ge-0/0/3 { unit 0 { family inet { filter { input G3; } } } } } } }\n"
      "apply-groups G;\n"
      "interfaces { ge-0/0/1 { unit 0 { family inet { filter { input TOP; } } } } "
      "ge-0/0/2 { unit 0 { family inet { filter { output OWN; } } } } }");
  EXPECT_EQ("ge-0/0/2|GIN|OWN|0\nge-0/0/3|G3||0\nge-0/0/1|TOP||0\n", RowLines(scan.table));
}

class JunosRouterConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with an empty
    // text.
    ASSERT_TRUE(cpReadTextFile(mText, std::string(VANTREL_TEST_DATA) + "/translate/junos-router.conf"));
  }

  // Returns the printed rules joined by newlines, with none after the last, so the expected
  // strings end without one.
  std::string Import(const char* filter, bool ipv6, std::string& messages) {
    ACLList list;
    EXPECT_TRUE(ConvertJuniperData(list, messages, mText.c_str(), filter, ipv6)) << filter;
    EXPECT_EQ(filter, std::string(list.GetComment()));
    cpStringArray lines;
    list.PrintList(lines);
    return Joined(lines, "\n");
  }

  std::string mText;
};

TEST_F(JunosRouterConfig, ScansFiltersAndBindings) {
  Scan scan = ScanText(mText);
  EXPECT_TRUE(scan.found);
  EXPECT_EQ("EDGE-OUT,EDGE-IN,PROTECT-RE,V6-IN,MGMT", Joined(scan.filters, ","));
  EXPECT_EQ(
      "ge-0/0/2|EDGE-IN|EDGE-OUT|0\n"
      "ge-0/0/0|EDGE-IN|EDGE-OUT|0\n"
      "ge-0/0/0|V6-IN||1\n"
      "ge-0/0/1:100|MGMT||0\n"
      "lo0|PROTECT-RE||0\n",
      RowLines(scan.table));

  // Scanning the file by its path has to list the same filters as scanning the text already read
  // from it.
  cpStringArray fromFile, second;
  cpStringTable table;
  EXPECT_TRUE(JuniperFileScanAccessLists(fromFile, second, table,
                                         std::string(VANTREL_TEST_DATA) + "/translate/junos-router.conf"));
  EXPECT_EQ(Joined(scan.filters, ","), Joined(fromFile, ","));
  EXPECT_FALSE(JuniperFileScanAccessLists(fromFile, second, table, "/nonexistent/router.conf"));
}

// EDGE-IN discards fragments with a condition this reader does not know, so
// it is refused rather than imported without that discard.
TEST_F(JunosRouterConfig, ImportsEveryFilter) {
  std::string messages;
  ACLList edge;
  EXPECT_FALSE(ConvertJuniperData(edge, messages, mText.c_str(), "EDGE-IN", false));
  EXPECT_EQ(
      "Term frags left out: match condition is-fragment is not supported\n"
      "List not imported: these entries deny traffic and cannot be read:\n  line 156: term frags\n",
      messages);

  EXPECT_EQ(
      "1: Permit tcp 10.10.0.10/32 to Any port 22(ssh) (ssh-from-noc)\n"
      "2: Permit tcp 10.10.0.11/32 to Any port 22(ssh) (ssh-from-noc)\n"
      "3: Permit tcp Any to Any established (established)\n"
      "4: Deny ip Any to Any (rest)",
      Import("PROTECT-RE", false, messages));
  // The same string still held the refusal of EDGE-IN before this import, so a conversion replaces
  // the messages rather than adding to them.
  EXPECT_EQ("", messages);

  EXPECT_EQ("1: Permit ip Any to 192.0.2.0/24", Import("EDGE-OUT", false, messages));
  EXPECT_EQ("1: Permit icmpv6 Any to Any */* (v6-ping)\n2: Deny ip Any to Any (v6-rest)",
            Import("V6-IN", true, messages));
  EXPECT_EQ(
      "1: Permit ip 10.10.0.10/32 to Any (noc)\n2: Permit ip 10.10.0.11/32 to Any (noc)\n3: Deny ip Any to Any (rest)",
      Import("MGMT", false, messages));
}

}  // namespace
