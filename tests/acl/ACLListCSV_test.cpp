/*
 * Checks the exchange of access lists with CSV text: rules written as rows of ten columns, such
 * rows read back as rules, and the shorter address lines of a network list. The export side
 * compares exact text, including references replaced by the rules they stand for. The import side
 * looks at three things together: the return value, the messages and the rules left in the list,
 * since readable rows can be stored even when the import as a whole reports failure. Round trips
 * tie the two sides together, so a change to the wording of a cell has to be made in both
 * directions.
 */
#include "acl/ACLListCSV.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "acl/ACLList.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "tests/acl/ACLTestUtil.h"

namespace {

// Ten column names, which fix the order of the cells in the rows below. The line end is part of
// the constant, so rows can be appended to it directly.
const char kHeader[] =
    "Access,Protocol,Source Network,Source Ports,Target Network,Target Ports,ICMP Options,Extra Options,Expiration,"
    "Notes\n";

// Turns a whole message array into one string, so that count, order and wording are compared in a
// single check.
std::string Joined(const cpStringArray& lines) {
  std::string text;
  lines.Join(text, "|");
  return text;
}

// Prepares the line array that DetectACLFromCSV and ConvertCSVToNetwork take. The Lines(back) call
// further down is the other overload, which prints the entries of a list.
cpStringArray Lines(const char* text) {
  cpStringArray lines;
  lines.AddSplitLines(text);
  return lines;
}

TEST(ACLListCSVTest, EmptyListIsTheHeaderAlone) {
  ACLList list;
  std::string csv;
  ConvertACLToCSV(csv, list);
  EXPECT_EQ(kHeader, csv);
  cpStringTable table;
  ConvertACLToTable(table, list);
  // The table counts its header as a row, so an empty list has height 1 and not 0.
  EXPECT_EQ(10u, table.Width());
  EXPECT_EQ(1u, table.Height());
}

TEST(ACLListCSVTest, RowsCarryTheColumnTexts) {
  ACLList list;
  ACLEntry* ssh = new ACLEntry(Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "10.0.0.1", 32, 22, 22));
  // Both flags share the Extra Options cell, and each word there is followed by a blank, hence the
  // space before the comma in the expected row.
  ssh->mTCPEstablished = ssh->mLog = true;
  // A note with a comma or a quote has to be put in quotes with its own quotes doubled; otherwise
  // the comma would start an eleventh cell.
  ssh->SetNotes("say \"hi\", then go");
  list.Push(ssh);
  // A comment exports as nine empty cells and its note. The permit-any values in its fields must
  // not be written, or the row would read back as a rule.
  auto* comment = new ACLEntry;
  comment->SetNotes("a comment");
  comment->SetCommentOnly(true);
  list.Push(comment);
  std::string csv;
  ConvertACLToCSV(csv, list);
  EXPECT_EQ(std::string(kHeader) +
                "Permit,tcp,Any,,10.0.0.1/32,22(ssh),,established log ,,\"say \"\"hi\"\", then go\"\n"
                ",,,,,,,,,a comment\n",
            csv);
}

TEST(ACLListCSVTest, ReferencesExportAsTheirLiteralRules) {
  ACLList list;
  // The fresh list has no sub-list 3 yet, so the second argument has to make the call create it.
  // The list keeps ownership, and nothing is deleted here.
  ACLList* web = list.GetSublistByID(3, true);
  Add(*web, Rule(ACLDeny, kProtoTCP, "0.0.0.0", 0, "10.0.0.9", 32, 23, 23));
  Add(list, SublistRef(3));
  ACLList* hosts = list.GetNetworkByID(4, true);
  Add(*hosts, Net("192.168.1.1", 32));
  Add(*hosts, Net("192.168.1.2", 32));
  ACLEntry& ssh = Add(list, Rule(ACLPermit, kProtoTCP, "0.0.0.0", 0, "10.0.0.1", 32, 22, 22));
  // Network 4 has two members, so this one rule leaves as two rows that differ in the source
  // address. The reference before it gives way to its deny rule in the same place, which keeps the
  // order of evaluation.
  ssh.mSourceIsNetwork = true;
  ssh.mSourceNetworkID = 4;
  std::string csv;
  ConvertACLToCSV(csv, list);
  EXPECT_EQ(std::string(kHeader) +
                "Deny,tcp,Any,,10.0.0.9/32,23(telnet),,,,\n"
                "Permit,tcp,192.168.1.1/32,,10.0.0.1/32,22(ssh),,,,\n"
                "Permit,tcp,192.168.1.2/32,,10.0.0.1/32,22(ssh),,,,\n",
            csv);
  EXPECT_EQ(1u, list.Sublists().size());  // the list itself is unchanged
}

// The text written in pieces, whole rows each, is the table's text, for a
// list walked as it is and for one whose references are unrolled on a copy;
// a failed write stops the export.
TEST(ACLListCSVTest, WrittenInPiecesAsTheTableGivesIt) {
  ACLList list;
  // Enough rows that the text does not fit into one piece, which the pieces check below confirms.
  // The remainders by 3 and 7 mix both access types with empty and quoted notes, so the rows
  // differ in length.
  for (int i = 0; i < 3000; ++i) {
    ACLEntry& rule = Add(list, Rule(i % 3 ? ACLPermit : ACLDeny, kProtoTCP, "10.1.0.0", 16, "10.0.0.1", 32, 22, 22));
    rule.SetNotes(i % 7 ? "rule \"" + std::to_string(i) + "\", quoted" : "");
  }
  ACLList* hosts = list.GetNetworkByID(4, true);
  Add(*hosts, Net("192.168.1.1", 32));
  // The plain pass has to come first: the second one adds its reference to the same list, which
  // then keeps it.
  for (bool withReference : {false, true}) {
    SCOPED_TRACE(withReference ? "with a reference" : "plain");
    if (withReference) {
      ACLEntry& ref = Add(list, Rule(ACLPermit, kProtoUDP, "0.0.0.0", 0, "10.0.0.1", 32, 53, 53));
      ref.mSourceIsNetwork = true;
      ref.mSourceNetworkID = 4;
    }
    cpStringTable table;
    ConvertACLToTable(table, list);
    std::string expected;
    table.ToCSV(expected);
    std::string joined;
    int pieces = 0;
    ASSERT_TRUE(WriteACLAsCSV(list, [&](const std::string& piece) {
      // A piece must end with a line end, so no row is split between two calls. Reading back()
      // also requires that no empty piece is handed out.
      EXPECT_EQ('\n', piece.back());
      joined += piece;
      ++pieces;
      return true;
    }));
    EXPECT_GT(pieces, 1);
    EXPECT_EQ(expected, joined);
    // The count includes the reference itself, 3000 + 1, which shows that the unrolling left the
    // caller's list alone.
    EXPECT_EQ(withReference ? 3001u : 3000u, list.CountList());
  }
  int calls = 0;
  // The callback accepts the first piece (1 < 2) and refuses the second (2 < 2 is false). A final
  // count of 2 proves that no further piece was offered after the refusal.
  EXPECT_FALSE(WriteACLAsCSV(list, [&calls](const std::string&) { return ++calls < 2; }));
  EXPECT_EQ(2, calls);
}

// A sub-list that includes itself cannot be unrolled; its reference must never
// come out as the empty fields of a permit-any rule.
TEST(ACLListCSVTest, AReferenceThatCannotBeUnrolledIsLeftOut) {
  ACLList list;
  ACLList* loop = list.GetSublistByID(5, true);
  Add(*loop, SublistRef(5));
  Add(list, SublistRef(5));
  std::string csv;
  ConvertACLToCSV(csv, list);
  EXPECT_EQ(kHeader, csv);
}

// Every column written and read back.
TEST(ACLListCSVTest, RoundTripOfEveryColumn) {
  ACLList list;
  ACLEntry* tcp = new ACLEntry(Rule(ACLRatelimit, kProtoTCP, "192.168.0.0", 16, "10.0.0.0", 8, 8000, 8080));
  // Gives the source ports an open upper end, 1024 to 65535, beside the closed target range 8000
  // to 8080.
  tcp->mSourcePort1 = 1024;
  tcp->mTCPEstablished = tcp->mLog = tcp->mCount = true;
  // 13 hours and 30 minutes add 48,600 seconds, so the cell has to carry a time of day beside the
  // date for the value to come back exactly.
  tcp->SetExpiration(1767225600 + 13 * 3600 + 30 * 60);
  tcp->SetNotes("with, comma and \"quotes\"");
  list.Push(tcp);
  ACLEntry* icmp = new ACLEntry(Rule(ACLDeny, kProtoICMP, "0.0.0.0", 0, "0.0.0.0", 0));
  icmp->mICMPType = 3;
  icmp->mICMPCode = 16;
  list.Push(icmp);
  ACLEntry* echo = new ACLEntry(Rule(ACLPermit, kProtoICMPv6, "0.0.0.0", 0, "0.0.0.0", 0));
  echo->mICMPType = 128;
  // The IPv6 source is written straight into the fields, which skips the masking done on
  // construction, so the address is given with its host bits already zero.
  echo->mSource = Addr("2001:db8::");
  echo->mSourceCIDR = 32;
  list.Push(echo);
  ACLEntry* except = new ACLEntry(Rule(ACLExcept, kProtoUDP, "0.0.0.0", 0, "0.0.0.0", 0, 53, 53));
  list.Push(except);
  auto* comment = new ACLEntry;
  comment->SetNotes("closing words");
  comment->SetCommentOnly(true);
  list.Push(comment);

  std::string csv;
  ConvertACLToCSV(csv, list);
  ACLList back;
  cpStringArray messages;
  ASSERT_TRUE(ConvertCSVToACL(back, messages, csv.c_str())) << Joined(messages);
  // Must stop the test on a difference: the loop below checks a alone for the end and would follow
  // a null b if the second list were shorter.
  ASSERT_EQ(list.CountList(), back.CountList());
  for (const ACLEntry *a = list.GetList(), *b = back.GetList(); a; a = a->Next(), b = b->Next()) {
    EXPECT_TRUE(a->EqualRules(*b)) << csv;
    // Compared field by field beside EqualRules, since that leaves some fields out for some rules
    // and a separate check names the one that differs.
    EXPECT_EQ(a->mAccess, b->mAccess);
    EXPECT_EQ(a->Expiration(), b->Expiration());
    EXPECT_EQ(a->mLog, b->mLog);
    EXPECT_EQ(a->mCount, b->mCount);
    EXPECT_EQ(a->mTCPEstablished, b->mTCPEstablished);
    EXPECT_EQ(a->mICMPType, b->mICMPType);
    EXPECT_EQ(a->mICMPCode, b->mICMPCode);
    EXPECT_EQ(a->CommentOnly(), b->CommentOnly());
    EXPECT_STREQ(a->Notes(), b->Notes());
  }
  // Writing the imported list again must give the same text, which also catches a cell that reads
  // correctly but is spelled differently the second time.
  std::string again;
  ConvertACLToCSV(again, back);
  EXPECT_EQ(csv, again);
}

// Two protocols share the name "ddp"; the one written must be the one read.
TEST(ACLListCSVTest, EveryProtocolReadsBackAsItsNumber) {
  ACLList list;
  // Counts in an unsigned int, because an unsigned char would wrap from 255 to 0 and the loop
  // would not end.
  for (unsigned int protocol = 0; protocol < 256; ++protocol) {
    // The ports stay fully open, as a port on a protocol without ports would make the import
    // refuse the row.
    Add(list, Rule(ACLDeny, 0, "10.0.0.0", 8, "0.0.0.0", 0)).mProtocol = static_cast<unsigned char>(protocol);
  }
  std::string csv;
  ConvertACLToCSV(csv, list);
  ACLList back;
  cpStringArray messages;
  ASSERT_TRUE(ConvertCSVToACL(back, messages, csv.c_str())) << Joined(messages);
  ASSERT_EQ(256u, back.CountList());
  unsigned int protocol = 0;
  // Rows keep their order, so the position in the list is the protocol number that was written.
  for (const ACLEntry* e = back.GetList(); e; e = e->Next(), ++protocol) EXPECT_EQ(protocol, e->mProtocol);
}

TEST(ACLListCSVTest, ImportReadsQuotedCellsAndStripsMatchingQuotes) {
  ACLList list;
  cpStringArray messages;
  // No header line is needed: the first row is already a rule. Its note is a proper CSV cell where
  // a doubled quote means one quote. The single quotes of the second row are no CSV quoting, and
  // the import takes such a matching pair off by itself.
  ASSERT_TRUE(ConvertCSVToACL(list, messages,
                              "Permit,tcp,Any,,Any,,,,,\"one, \"\"two\"\"\"\n"
                              "Deny,ip,Any,,Any,,,,,'quoted'\n"));
  ASSERT_EQ(2u, list.CountList());
  EXPECT_STREQ("one, \"two\"", list.GetList()->Notes());
  EXPECT_STREQ("quoted", list.GetListTail()->Notes());
}

// A note is read back as it was typed, also one that itself begins and ends
// with the same quote, on a rule as on a comment line.
TEST(ACLListCSVTest, NotesInQuotesReadBackAsTyped) {
  // Since the import strips a matching pair of quotes, the export has to protect notes that were
  // typed with one. The list covers whole pairs, empty pairs, nested and lone quotes, two quotes
  // that do not enclose the text, and blanks at the edges.
  const char* const notes[] = {"'quoted'", "\"quoted\"", "''", "\"\"", "\"'\"", "'\"'", "'a, \"b\"'",
                               "'x", "x'", "'", "\"", " 'spaced' ", "\"%%%% Module edge\""};
  for (const char* note : notes) {
    for (bool commentOnly : {false, true}) {
      ACLList list;
      ACLEntry& entry = Add(list, commentOnly ? Comment(note) : Rule(ACLDeny, kProtoUDP, "10.0.0.0", 8, "0.0.0.0", 0));
      // Gives the rule its note; for the comment it sets the same text again.
      entry.SetNotes(note);
      std::string csv;
      ConvertACLToCSV(csv, list);
      ACLList back;
      cpStringArray messages;
      ASSERT_TRUE(ConvertCSVToACL(back, messages, csv.c_str())) << csv << Joined(messages);
      ASSERT_EQ(1u, back.CountList()) << csv;
      EXPECT_STREQ(note, back.GetList()->Notes()) << csv;
      EXPECT_EQ(commentOnly, back.GetList()->CommentOnly()) << csv;
    }
  }
}

// An expiration cell holding a date alone means that date's midnight, local
// time, whatever the time of day the file is read; a time given is kept.
TEST(ACLListCSVTest, ExpirationDateAloneIsItsMidnight) {
  // mktime wants years since 1900 and months from 0, so 12/31/2026 becomes 126, 11 and 31. With
  // tm_isdst at -1 it works out daylight saving for the date itself; a fixed 0 could move the July
  // case by an hour.
  auto local = [](int year, int month, int day, int hour, int minute, int second) {
    struct tm when = {};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    when.tm_isdst = -1;
    return static_cast<uint32_t>(mktime(&when));
  };
  // Besides date and time the cell may hold plain seconds, as in the last case, and blanks around
  // the date are ignored.
  const struct {
    const char* cell;
    uint32_t expiration;
  } cases[] = {
      {"12/31/2026", local(2026, 12, 31, 0, 0, 0)},
      {" 07/04/2030 ", local(2030, 7, 4, 0, 0, 0)},
      {"12/31/2026 13:30", local(2026, 12, 31, 13, 30, 0)},
      {"12/31/2026 13:30:45", local(2026, 12, 31, 13, 30, 45)},
      {"1798723845", 1798723845u},
  };
  for (const auto& c : cases) {
    // Eight commas come before the cell, which makes it the ninth column, Expiration.
    std::string csv = std::string(kHeader) + "Deny,ip,Any,,Any,,,," + c.cell + ",\n";
    ACLList list;
    cpStringArray messages;
    ASSERT_TRUE(ConvertCSVToACL(list, messages, csv.c_str())) << c.cell << Joined(messages);
    ASSERT_EQ(1u, list.CountList()) << c.cell;
    EXPECT_EQ(c.expiration, list.GetList()->Expiration()) << c.cell;
  }
}

TEST(ACLListCSVTest, OptionWordsMatchWhole) {
  struct Case {
    const char* options;
    bool log, count, established;
  };
  // Words are split at blanks, so "catalog" does not set log and "not-established" does not set
  // established. Unknown words are skipped without making the import fail.
  const Case cases[] = {
      {"log", true, false, false},
      {"catalog", false, false, false},
      {"logging counter", false, false, false},
      {"  count   log ", true, true, false},
      {"established", false, false, true},
      {"not-established", false, false, false},
  };
  for (const Case& c : cases) {
    // The protocol is TCP because "established" on another protocol is refused with a message.
    std::string csv = std::string("Permit,tcp,Any,,Any,,,") + c.options + ",,\n";
    ACLList list;
    cpStringArray messages;
    ASSERT_TRUE(ConvertCSVToACL(list, messages, csv.c_str())) << c.options;
    ASSERT_EQ(1u, list.CountList());
    EXPECT_EQ(c.log, list.GetList()->mLog) << c.options;
    EXPECT_EQ(c.count, list.GetList()->mCount) << c.options;
    EXPECT_EQ(c.established, list.GetList()->mTCPEstablished) << c.options;
  }
}

TEST(ACLListCSVTest, MalformedRowsAreReportedAndLeftOut) {
  const char* csv =
      "Permit,tcp,Any,,Any,,,,,first\n"
      "Permit,bogus,Any,,Any,,,,,\n"
      "Access,Protocol,Source Network,Source Ports,Target Network,Target Ports,ICMP Options,Extra Options,"
      "Expiration,Notes\n"
      "\n"
      "Permit,udp,Any,,Any,,echo,,,\n"
      "Permit,icmp,Any,,Any,,nonsense,,,\n"
      "Permit,udp,Any,,Any,,,established,,\n"
      "Deny,ip,10.0.0.300,,Any,,,,,\n"
      "Deny,ip,Any,x,Any,,,,,\n"
      "Deny,ip,Any,,bad,,,,,\n"
      "Deny,ip,Any,,Any,y,,,,\n"
      "Deny,ip,Any,,Any,,,,someday,\n"
      "Permit,tcp,Any,,Any,,,,,last\n";
  ACLList list;
  // An entry from before the import, there to show that the list is replaced and not extended: the
  // count of 2 below leaves no room for it.
  list.Push(new ACLEntry);
  cpStringArray messages;
  EXPECT_FALSE(ConvertCSVToACL(list, messages, csv));
  // After the message for each bad row comes a closing text with the rows whose loss would let
  // traffic through. The unreadable permit rows 1, 3, 4 and 5 are missing from it, while row 2 is
  // listed because its access cannot be told.
  EXPECT_EQ(
      "line 1: Bad protocol specification at line|line 2: Invalid access type|"
      "line 3: ICMP options without ICMP format|line 4: Bad ICMP type/code|"
      "line 5: established only valid for TCP protocol|line 6: Bad source address specification at line|"
      "line 7: Bad source port specification|line 8: Bad target address specification|"
      "line 9: Bad target port specification|line 10: Bad date/time for expiration|"
      "List not imported: these entries deny traffic and cannot be read:\n"
      "  line 2: Access,Protocol,Source Network,Source Ports,Target Network,Target Ports,ICMP Options,Extra Options,"
      "Expiration,Notes\n"
      "  line 6: Deny,ip,10.0.0.300,,Any,,,,,\n"
      "  line 7: Deny,ip,Any,x,Any,,,,,\n"
      "  line 8: Deny,ip,Any,,bad,,,,,\n"
      "  line 9: Deny,ip,Any,,Any,y,,,,\n"
      "  line 10: Deny,ip,Any,,Any,,,,someday,",
      Joined(messages));
  // The readable rows are in the list although the import returned false, so a caller has to look
  // at the return value before using it.
  ASSERT_EQ(2u, list.CountList());
  EXPECT_STREQ("first", list.GetList()->Notes());
  EXPECT_STREQ("last", list.GetListTail()->Notes());
}

// Ports mean nothing to a protocol without them: such a row is refused, not
// read as a rule of every port, and the export never hides the ports as "-".
TEST(ACLListCSVTest, PortsNeedAProtocolWithPorts) {
  // The Except row shows that this access type may carry ports with "ip", and the row with "Any"
  // as source port that an open range written out does not count as ports.
  struct Case {
    const char* row;
    const char* message;  // "" when the row reads
  } cases[] = {
      {"Permit,ip,any,,10.0.0.1,22,,,,", "line 1: Ports given for a protocol without ports"},
      {"Deny,icmp,any,1000-2000,any,,echo,,,", "line 1: Ports given for a protocol without ports"},
      {"Permit,tcp,any,,10.0.0.1,22,,,,", ""},
      {"Except,ip,any,,any,22,,,,", ""},
      {"Permit,ip,any,Any,10.0.0.1,,,,,", ""},
  };
  for (const Case& c : cases) {
    ACLList list;
    cpStringArray messages;
    std::string csv = std::string("Access,Protocol,Source Network,Source Ports,Target Network,Target Ports,"
                                  "ICMP Options,Extra Options,Expiration,Notes\n") + c.row + "\n";
    // An empty message means the row must be accepted, so the expected result is true exactly when
    // the text is empty.
    EXPECT_EQ(!*c.message, ConvertCSVToACL(list, messages, csv.c_str())) << c.row;
    EXPECT_EQ(std::string(*c.message ? messages.SafeGet(0) : ""), c.message) << c.row;
  }
  ACLList stored;
  // Set through the fields, a rule can hold ports the import would refuse. The export has to show
  // the 22, and reading that text back must fail instead of yielding a rule for all ports.
  ACLEntry rule;
  rule.mProtocol = kProtoAny;
  rule.mTargetPort1 = rule.mTargetPort2 = 22;
  stored.Push(new ACLEntry(&rule));
  std::string csv;
  ConvertACLToCSV(csv, stored);
  EXPECT_EQ(std::string::npos, csv.find(",-,")) << csv;
  ACLList back;
  cpStringArray messages;
  EXPECT_FALSE(ConvertCSVToACL(back, messages, csv.c_str()));
  EXPECT_STREQ("line 1: Ports given for a protocol without ports", messages.SafeGet(0));
}

TEST(ACLListCSVTest, ShortRowsMissFields) {
  ACLList list;
  cpStringArray messages;
  // Missing cells are filled up to the widest row of the text. Here the three cells are the widest
  // row, so nothing is filled in and the row is too short.
  EXPECT_FALSE(ConvertCSVToACL(list, messages, "Permit,tcp,Any\n"));
  EXPECT_EQ("line 0: Missing fields", Joined(messages));
}

// A text cut short inside its last row is refused, wherever the cut falls
// before the notes: the cells after the cut are lost, not empty, and the cell
// it falls in reads as another address, port or time (192.168.10.0/2 as
// 192.0.0.0/2, a time as one in 1970). Cut inside the notes, only they differ.
// Cut inside the header, it would read as an empty list.
TEST(ACLListCSVTest, ATextCutInsideARowIsNotReadAsAnotherRule) {
  ACLList list;
  ACLEntry& deny = Add(list, Rule(ACLDeny, kProtoTCP, "10.1.0.0", 16, "0.0.0.0", 0, 1000, 2000));
  deny.SetExpiration(1767225600);
  deny.mLog = true;
  deny.SetNotes("held, \"here\"");
  // The raised lower source port puts text into that cell as well, so cuts inside a port range are
  // tried on this row too.
  Add(list, Rule(ACLPermit, kProtoUDP, "192.168.10.0", 24, "0.0.0.0", 0, 53, 53)).mSourcePort1 = 1024;
  std::string csv;
  ConvertACLToCSV(csv, list);
  // Tries each length from the empty text up to one byte short of the whole.
  for (size_t cut = 0; cut < csv.size(); ++cut) {
    const std::string text = csv.substr(0, cut);
    ACLList back;
    cpStringArray messages;
    // A refusal is a good outcome at any cut; what matters below is a text that was accepted.
    if (!ConvertCSVToACL(back, messages, text.c_str())) continue;
    const ACLEntry* read = back.GetList();
    // Stops at the shorter list, because a cut exactly between two rows leaves fewer rules that
    // are still correct. Notes are not compared, as a cut inside them is allowed to shorten them.
    for (const ACLEntry* e = list.GetList(); e && read; e = e->Next(), read = read->Next()) {
      EXPECT_TRUE(e->EqualRules(*read) && e->Expiration() == read->Expiration() && e->mLog == read->mLog)
          << text << "\nread as: " << Lines(back).back();
    }
  }
  ACLList back;
  cpStringArray messages;
  const std::string cut = std::string(kHeader) + "Deny,tcp,10.1.0.0/16,,Any,,,,,\nPermit,udp,1";
  EXPECT_FALSE(ConvertCSVToACL(back, messages, cut.c_str()));
  EXPECT_EQ("line 2: Missing fields", Joined(messages));
  // Messages are added to the array, so it has to be emptied before the next import is judged.
  messages.clear();
  EXPECT_FALSE(ConvertCSVToACL(back, messages, "Access,Protocol,Source"));
  EXPECT_EQ("line 0: Missing fields", Joined(messages));
  // A last row that holds every field is whole without a line end after it.
  const std::string texts[] = {csv.substr(0, csv.size() - 1),
                               "Deny,ip,10.0.0.0/8,,Any,,,log\nPermit,tcp,Any,,Any,22,,log"};
  for (const std::string& text : texts) {
    messages.clear();
    ASSERT_TRUE(ConvertCSVToACL(back, messages, text.c_str())) << text << Joined(messages);
    // The same list is used for both texts; a count of 2 each time shows that an import replaces
    // the former content.
    EXPECT_EQ(2u, back.CountList());
  }
}

// A short row counts as padded up to the widest row of the text, and one
// row of fifty thousand cells among fifty thousand rules is read row by row
// instead of making every row that wide.
TEST(ACLListCSVTest, OneVeryWideRowNeitherWidensNorDropsTheOthers) {
  const unsigned int kRows = 50000;
  std::string text = kHeader;
  // Six cells per row, with ports from 1 to 50000. The remainder by 60000 keeps the port below
  // 65536 should kRows be raised.
  for (unsigned int i = 0; i < kRows; ++i) text += "Permit,tcp,any,,any," + std::to_string(i % 60000 + 1) + "\n";
  // The note is the tenth cell, and 50,000 commas follow it, 50,010 cells in all. Filling each
  // rule up to that width would take about 2.5 billion cells.
  text += "Deny,ip,any,,any,,,,,wide" + std::string(kRows, ',') + "\n";
  ACLList list;
  cpStringArray messages;
  ASSERT_TRUE(ConvertCSVToACL(list, messages, text.c_str())) << Joined(messages);
  ASSERT_EQ(kRows + 1, list.CountList());
  unsigned int n = 0;
  for (const ACLEntry* e = list.GetList(); e && n < kRows; e = e->Next(), ++n) {
    // The port tells which row an entry came from, so a dropped or moved row shows at once.
    ASSERT_EQ(n % 60000 + 1, e->mTargetPort1) << n;
  }
  EXPECT_STREQ("wide", list.GetListTail()->Notes());
}

TEST(ACLListCSVTest, DetectsTheHeaderLine) {
  struct Case {
    const char* text;
    bool detected;
  };
  // Two names are enough for a header, and blanks around them do not matter. They must match in
  // case and as whole words, which is why "Accessible" fails.
  const Case cases[] = {
      {"Access , Protocol, Source Network\nPermit", true},
      {"Access,Protocol", true},
      {"access,protocol", false},
      {"Accessible,Protocol", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.detected, DetectACLFromCSV(Lines(c.text))) << c.text;
}

TEST(ACLListCSVTest, NetworkLines) {
  ACLList list;
  cpStringArray messages;
  // The columns are address, note and the word "exclude" in either case; a fourth cell is ignored.
  // The line without an address is passed over without a message, and a network may also be
  // written with a dotted mask.
  ASSERT_TRUE(ConvertCSVToNetwork(list, messages,
                                  Lines("10.0.0.0/8,Private,exclude\n"
                                        ",x\n"
                                        " 192.168.1.0 255.255.255.0 , office \n"
                                        "2001:db8::/32,doc,EXCLUDE,ignored\n")));
  EXPECT_EQ("", Joined(messages));
  ASSERT_EQ(3u, list.CountList());
  const ACLEntry* first = list.GetList();
  EXPECT_EQ(ACLExcept, first->mAccess);
  // IPv4 lengths are stored 96 higher, so /8 is 104. The IPv6 network at the end keeps its 32
  // unchanged.
  EXPECT_EQ(96u + 8, first->mSourceCIDR);
  EXPECT_STREQ("Private", first->Notes());
  const ACLEntry* second = first->Next();
  EXPECT_EQ(ACLPermit, second->mAccess);
  EXPECT_EQ(96u + 24, second->mSourceCIDR);
  EXPECT_STREQ("office", second->Notes());
  EXPECT_EQ(32u, list.GetListTail()->mSourceCIDR);
  EXPECT_EQ(ACLExcept, list.GetListTail()->mAccess);
}

TEST(ACLListCSVTest, NetworkLinesNameTenFailures) {
  cpStringArray lines;
  for (int i = 0; i < 15; ++i) lines.Construct("bad%d", i);
  ACLList list;
  cpStringArray messages;
  // The answer is true although not one line could be read, so a caller learns of the failures
  // from the messages alone.
  EXPECT_TRUE(ConvertCSVToNetwork(list, messages, lines));
  ASSERT_EQ(15u, messages.size());
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ("Could not translate bad" + std::to_string(i), messages[i]);
  // From the eleventh failure on the text no longer names the line, but one message per bad line
  // is still added.
  for (uint32_t i = 10; i < 15; ++i) EXPECT_STREQ("More errors... only listing first 10", messages[i]);
  EXPECT_EQ(0u, list.CountList());
}

}  // namespace
