/*
 * Checks the binary store of an ACL list from both ends: the bytes the writer makes, and what the
 * reader accepts, rebuilds or refuses. A 7.x store is a 24-byte header, then for each list a
 * 140-byte piece header followed by its rule records, then an Adler-32 sum of all bytes before it.
 * The main list comes first, then its sublists, networks and services. Most tests fill a list,
 * write it and read it into a fresh one; Store builds by hand the layouts the writer does not
 * produce, and PlainStore rebuilds the expected output independently. A reader result of 0 means
 * refusal, otherwise it is the number of bytes used.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "base/cpBase64.h"
#include "base/cpBufferArray.h"
#include "base/cpFile.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/base/HexText.h"
#include "tests/base/TempDir.h"

namespace {

// n zero bytes as hex text, two digits to a byte, so it can be joined to the output of Hex.
std::string Zeros(int n) { return std::string(2 * n, '0'); }

// The 128-byte name field of a piece as hex, padded with zeros: "empty" gives 5 bytes of text and
// 123 of zeros. The name must not exceed 128 bytes, or the padding count turns negative.
std::string NameField(const char* name) {
  std::string hex = Hex(cpBuffer(name, static_cast<uint32_t>(strlen(name))));
  return hex + Zeros(128 - static_cast<int>(strlen(name)));
}

// Goes through the same Write32 as Store::Add32, so the text has the byte order of the store's own
// fields: 242 becomes "000000f2".
std::string Hex32(uint32_t value) {
  unsigned char bytes[4];
  cpBuffer::Write32(bytes, value);
  return Hex(cpBuffer(bytes, 4));
}

// 1 is the starting value Adler-32 defines; starting from 0 would give a sum no store carries.
uint32_t Adler(const unsigned char* bytes, size_t n) { return static_cast<uint32_t>(adler32(1, bytes, n)); }

// A store put together by hand, for layouts the writer never makes.
struct Store {
  // Everything appended so far. Trailer sums exactly this, so calls have to follow the layout:
  // Header, then each Piece with its Records, then Trailer.
  cpBuffer bytes;
  void Add32(uint32_t value) {
    unsigned char b[4];
    cpBuffer::Write32(b, value);
    bytes.append(b, 4);
  }
  // 4 + 4 + 4 + 4 + 8 = 24 bytes. The piece count and record size are written as given, not
  // derived from what follows, so a test can make them disagree with the contents.
  void Header(const char* version, uint32_t pieces, uint32_t recordSize) {
    bytes.append("QVRL", 4);
    bytes.append(version, 4);
    Add32(pieces);
    Add32(recordSize);
    bytes.append(std::string(8, '\0').data(), 8);
  }
  // 3 x 4 + 128 = 140 bytes. Kind is 0 for the main list, 1 for a sublist, 2 for a network and 3
  // for a service. The count is not compared with the records added afterwards.
  void Piece(uint32_t kind, uint32_t id, uint32_t count, const char* name) {
    Add32(kind);
    Add32(id);
    Add32(count);
    char field[128] = {};
    // Copies at most 127 characters into a zeroed field, so the last byte stays zero and the name
    // is terminated even when it is cut.
    strncpy(field, name, sizeof field - 1);
    bytes.append(field, sizeof field);
  }
  // A rule's expanded record cut or padded (with 0xEE) to size bytes.
  void Record(const ACLEntry& rule, unsigned int size) {
    ExpandedPackedACLEntry record;
    rule.CopyTo(&record);
    // The filler is deliberately not zero: a reader that took padding for rule data would then see
    // bits set instead of harmless zeros.
    std::vector<unsigned char> out(size, 0xEE);
    memcpy(out.data(), record.bytes, std::min(size, kExpandedEntrySize));
    bytes.append(out.data(), size);
  }
  // The sum is computed before Add32 appends it, so it does not cover itself. Call this last;
  // bytes added later make the sum wrong for the whole.
  void Trailer() { Add32(Adler(bytes.data(), bytes.length())); }
};

// Takes and returns the rule by value, so a rule with notes can be built inside one expression.
ACLEntry Named(ACLEntry rule, const char* notes) {
  rule.SetNotes(notes);
  return rule;
}

// A list with every kind of entry and object.
void FillFull(ACLList& list) {
  // Other tests rely on the order and number of entries here: RoundTripKeepsEverything looks up
  // positions 2 and 4 and computes a store size from 6 main rules and objects of 1, 0, 2 and 1
  // rules. Adding or moving an entry means updating those.
  list.SetComment("border-in");
  list.SetID(70001);
  ACLEntry web = Named(Rule(ACLPermit, 6, "10.1.0.0", 16, "0.0.0.0", 0, 80, 80), "web");
  // Needs more than 32 bits: a store that kept just the low word would read back 7.
  web.SetPacketCount((uint64_t{3} << 32) + 7);
  web.SetAuxCount(uint64_t{1} << 40);
  // Above 2147483647, so a signed 32-bit reading would come back negative.
  web.SetExpiration(4000000000u);
  web.mLog = true;
  Add(list, web);
  Add(list, Rule(ACLExcept, 6, "10.1.2.0", 24, "0.0.0.0", 0));
  ACLEntry limited = Rule(ACLRatelimit, 17, "0.0.0.0", 0, "0.0.0.0", 0);
  limited.mSourceIsNetwork = true;
  // One more than 16 bits can hold; cut to 16 bits the id would read back as 0. The service id
  // 0x00020000 below has the same property.
  limited.mSourceNetworkID = 65536;
  limited.mTargetIsService = true;
  limited.mTargetServiceID = 0x00020000;
  Add(list, limited);
  ACLEntry sublist;
  sublist.mHasSublist = true;
  sublist.mSublistID = 12;
  Add(list, sublist);
  ACLEntry comment;
  comment.SetNotes("reviewed 2024");
  comment.SetCommentOnly(true);
  Add(list, comment);
  ACLEntry v6 = Rule(ACLDeny, 58, "2001:db8::", 32, "::", 0);
  // 128 does not fit a signed byte, so a type kept as one would come back as -128.
  v6.mICMPType = 128;
  v6.mICMPCode = 0;
  Add(list, v6);

  ACLList* shared = list.GetSublistByID(12, true);
  shared->SetComment("shared");
  Add(*shared, Rule(ACLDeny, 0, "0.0.0.0", 0, "0.0.0.0", 0));
  // A sublist with no rules and no rule pointing to it: it must still be stored as a piece of its
  // own, with a count of 0.
  list.GetSublistByID(13, true)->SetComment("empty");
  ACLList* lab = list.GetNetworkByID(65536, true);
  lab->SetComment("lab");
  Add(*lab, Rule(ACLPermit, 0, "192.168.0.0", 16, "0.0.0.0", 0));
  Add(*lab, Rule(ACLExcept, 0, "192.168.7.0", 24, "0.0.0.0", 0));
  ACLList* mail = list.GetServiceByID(0x00020000, true);
  mail->SetComment("mail");
  ACLEntry smtp = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0);
  smtp.mSourcePort1 = smtp.mSourcePort2 = 25;
  Add(*mail, smtp);
}

// Compares the objects position by position, so their order has to survive the store as well. The
// size check is fatal because the loop indexes b by the size of a.
void ExpectSameObjects(const cpPtrArray& a, const cpPtrArray& b) {
  ASSERT_EQ(a.size(), b.size());
  for (uint32_t i = 0; i < a.size(); ++i) {
    auto* x = static_cast<const ACLList*>(a.Get(i));
    auto* y = static_cast<const ACLList*>(b.Get(i));
    EXPECT_STREQ(x->GetComment(), y->GetComment());
    EXPECT_EQ(x->GetID(), y->GetID());
    EXPECT_EQ(x->GetListType(), y->GetListType());
    EXPECT_TRUE(x->EqualLists(y)) << x->GetComment();
  }
}


// The store as the pieces it is made of, put together one piece at a time:
// the plain way the writer must agree with. In the diff form every piece is a
// Base64 line, the main list's records each on a line of their own, and an
// empty line ends the text.
std::string PlainStore(ACLList& list, bool expanded, bool diff) {
  // Each element becomes one line in the diff form; in the binary form they are simply joined.
  std::vector<std::string> pieces;
  std::string header = "QVRL" + std::string(expanded ? "7.10" : "7.00");
  const cpPtrArray* objects[] = {&list.Sublists(), &list.Networks(), &list.Services()};
  // The main list goes first with kind 0. The loop then adds sublists, networks and services as
  // kinds 1, 2 and 3, the order the writer has to follow.
  std::vector<std::pair<ACLList*, uint32_t>> lists = {{&list, 0}};
  for (uint32_t kind = 0; kind < 3; ++kind) {
    for (uint32_t i = 0; i < objects[kind]->size(); ++i)
      lists.push_back({static_cast<ACLList*>(const_cast<void*>(objects[kind]->Get(i))), kind + 1});
  }
  Store head;
  // The 7.00 form leaves the record size field at 0, as its records have a fixed size; 7.10 states
  // its 242 bytes.
  head.Header(expanded ? "7.10" : "7.00", static_cast<uint32_t>(lists.size()), expanded ? 242 : 0);
  // The length is passed explicitly because the bytes contain zeros, at which a plain C string
  // would end.
  pieces.emplace_back(head.bytes.c_str(), head.bytes.length());
  for (auto& [piece, kind] : lists) {
    Store part;
    part.Piece(kind, piece->GetID(), piece->CountList(), piece->GetComment());
    pieces.emplace_back(part.bytes.c_str(), part.bytes.length());
    std::string block;
    for (const ACLEntry* e = piece->GetList(); e; e = e->Next()) {
      ExpandedPackedACLEntry wide;
      NewPackedACLEntry narrow;
      e->CopyTo(&wide);
      e->CopyTo(&narrow);
      std::string record = expanded ? std::string(reinterpret_cast<char*>(wide.bytes), kExpandedEntrySize)
                                     : std::string(reinterpret_cast<char*>(narrow.bytes), kPackedEntrySize);
      if (diff && piece == &list) {
        pieces.push_back(record);
      } else {
        block += record;
      }
    }
    // Pushed even when the block is empty, so an object without rules still yields a line, an
    // empty one, in the diff form.
    if (!diff || piece != &list) pieces.push_back(block);
  }
  std::string joined;
  for (const std::string& piece : pieces) joined += piece;
  unsigned char sum[4];
  // The sum is taken over the binary bytes before any Base64 encoding, so both forms carry the
  // same trailer.
  cpBuffer::Write32(sum, Adler(reinterpret_cast<const unsigned char*>(joined.data()), joined.size()));
  pieces.emplace_back(reinterpret_cast<char*>(sum), 4);
  if (!diff) return joined + std::string(reinterpret_cast<char*>(sum), 4);
  std::string lines;
  for (std::string piece : pieces) {
    // EXPECT rather than ASSERT, as the fatal macros return without a value and cannot be used in
    // a function that returns a string.
    EXPECT_TRUE(cpBase64Encode(piece));
    lines += piece + "\n";
  }
  return lines + "\n";
}

// Appends 1000 rules, 242000 bytes of 7.10 records, each with its own port range so that a lost or
// swapped record shows. Every seventh rule has notes. Calling it again on the same list adds
// another thousand.
void FillLarge(ACLList& list) {
  list.SetComment("large");
  for (unsigned int i = 0; i < 1000; ++i) {
    ACLEntry rule = Rule(i % 3 ? ACLPermit : ACLDeny, 6, "10.0.0.0", 8, "0.0.0.0", 0, i, i + 1);
    if (i % 7 == 0) rule.SetNotes("note " + std::to_string(i));
    Add(list, rule);
  }
}

}  // namespace

TEST(ACLListStore, EmptyListLayout) {
  ACLList list;
  list.SetComment("empty");
  list.SetID(9);
  cpBuffer store;
  ASSERT_TRUE(list.WriteToBufferV7(store, true));
  // 24 for the header, 140 for the piece of the main list and 4 for the sum: a list without rules
  // still has its piece.
  ASSERT_EQ(168u, store.length());
  // Spelled out as hex so the layout is checked against fixed text, not against the writer's own
  // helpers: one piece, records of 0xf2 = 242 bytes, 8 zero bytes, then kind 0, id 9, count 0 and
  // the name.
  std::string body = Hex(cpBuffer("QVRL7.10", 8)) + "00000001" "000000f2" + Zeros(8) + "00000000" "00000009" "00000000" +
                     NameField("empty");
  cpBuffer bytes = FromHexText(body.c_str());
  EXPECT_EQ(body + Hex32(Adler(bytes.data(), bytes.length())), Hex(store));

  ACLList back;
  EXPECT_EQ(168u, back.ReadFromBuffer(store));
  EXPECT_EQ(nullptr, back.GetList());
  EXPECT_STREQ("empty", back.GetComment());
  EXPECT_EQ(9u, back.GetID());
  EXPECT_EQ(710, back.Version());
  EXPECT_EQ(242u, back.RecordSize());
}

// A name keeps up to 127 characters whatever their width; the store's field
// of 128 bytes takes what fits of it, never half a character.
TEST(ACLListStore, NamesCountCharactersAndTheFieldCutsBetweenThem) {
  const std::string kanji = "\xE5\xB1\xB1";  // three bytes
  std::string wide;
  for (int i = 0; i < 130; ++i) wide += kanji;
  // given goes to SetComment, kept is what the list holds and stored is what a store gives back.
  // With 130 characters of three bytes, 127 are kept (381 bytes), but 42 are stored: they take 126
  // bytes, and a 43rd would need 129 where the field has room for 127 and a closing zero.
  const struct {
    std::string given;
    std::string kept;
    std::string stored;
  } cases[] = {
      {"edge", "edge", "edge"},
      {wide.substr(0, 52 * 3), wide.substr(0, 52 * 3), wide.substr(0, 42 * 3)},
      {wide, wide.substr(0, 127 * 3), wide.substr(0, 42 * 3)},
      {std::string(130, 'a'), std::string(127, 'a'), std::string(127, 'a')},
      // Stray continuation bytes: the field's size bounds them, and the store
      // finds no place between two characters to cut at.
      {std::string(600, '\x80'), std::string(kListCommentSize - 1, '\x80'), ""},
  };
  for (const auto& c : cases) {
    ACLList list;
    list.SetComment(c.given);
    EXPECT_EQ(c.kept, list.GetComment()) << c.given.size();
    cpBuffer store;
    ASSERT_TRUE(list.WriteToBufferV7(store, true));
    ACLList back;
    ASSERT_NE(0u, back.ReadFromBuffer(store));
    EXPECT_EQ(c.stored, back.GetComment()) << c.given.size();
  }
}

TEST(ACLListStore, PiecesFollowTheMainList) {
  ACLList list;
  ACLEntry rule = Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 22, 22);
  rule.mSourceIsNetwork = true;
  rule.mSourceNetworkID = 3;
  Add(list, rule);
  ACLList* net = list.GetNetworkByID(3, true);
  Add(*net, Rule(ACLPermit, 0, "10.0.0.0", 8, "0.0.0.0", 0));
  Add(*net, Rule(ACLPermit, 0, "172.16.0.0", 12, "0.0.0.0", 0));
  cpBuffer store;
  ASSERT_TRUE(list.WriteToBufferV7(store, true));
  ASSERT_EQ(24u + (140 + 242) + (140 + 2 * 242) + 4, store.length());
  // Offset 8 is the piece count: the main list and the one network object.
  EXPECT_EQ("00000002", Hex(cpBuffer(store.data() + 8, 4)));
  // The second piece starts right after the header, the first piece's 140 bytes and its single
  // record, at 406. Its first fields are kind 2 for a network, id 3 and count 2.
  EXPECT_EQ("00000002" "00000003" "00000002", Hex(cpBuffer(store.data() + 24 + 140 + 242, 12)));

  ACLList back;
  ASSERT_EQ(store.length(), back.ReadFromBuffer(store));
  ACLList* object = back.GetNetworkByID(3, false);
  ASSERT_NE(nullptr, object);
  // The type is not set on the object by the test; the reader has to derive it from the piece's
  // kind.
  EXPECT_EQ(ACLListNetwork, object->GetListType());
  EXPECT_EQ(2u, object->CountList());
  EXPECT_TRUE(back.GetList()->mSourceIsNetwork);
  EXPECT_EQ(3u, back.GetList()->mSourceNetworkID);
}

TEST(ACLListStore, RoundTripKeepsEverything) {
  ACLList list;
  FillFull(list);
  cpBuffer store;
  ASSERT_TRUE(list.WriteToBufferV7(store, true));
  ACLList back;
  ASSERT_EQ(store.length(), back.ReadFromBuffer(store));
  EXPECT_STREQ("border-in", back.GetComment());
  EXPECT_EQ(70001u, back.GetID());
  EXPECT_TRUE(back.EqualLists(&list));
  ExpectSameObjects(list.Sublists(), back.Sublists());
  ExpectSameObjects(list.Networks(), back.Networks());
  ExpectSameObjects(list.Services(), back.Services());

  // The counters, expiry and notes are checked one by one, so the test does not depend on which
  // fields EqualLists compares.
  const ACLEntry* web = back.GetList();
  EXPECT_EQ((uint64_t{3} << 32) + 7, web->PacketCount());
  EXPECT_EQ(uint64_t{1} << 40, web->AuxCount());
  EXPECT_EQ(4000000000u, web->Expiration());
  EXPECT_STREQ("web", web->Notes());
  EXPECT_EQ(ACLRatelimit, back.GetEntry(2)->mAccess);
  EXPECT_EQ(65536u, back.GetEntry(2)->mSourceNetworkID);
  EXPECT_EQ(0x00020000u, back.GetEntry(2)->mTargetServiceID);
  EXPECT_TRUE(back.GetEntry(4)->CommentOnly());

  // The older form has no comment mark: the comment line comes back as a
  // blanket rule carrying its text.
  cpBuffer old;
  ASSERT_TRUE(list.WriteToBufferV7(old, false));
  EXPECT_EQ("7.00", std::string(old.c_str() + 4, 4));
  EXPECT_EQ("00000000", Hex(cpBuffer(old.data() + 12, 4)));
  // Five pieces (the main list, sublists 12 and 13, the network and the service) and ten records
  // of 240 bytes: 24 + 700 + 2400 + 4 = 3128.
  EXPECT_EQ(24u + 5 * 140 + (6 + 1 + 0 + 2 + 1) * 240 + 4, old.length());
  ACLList oldBack;
  ASSERT_EQ(old.length(), oldBack.ReadFromBuffer(old));
  EXPECT_EQ(700, oldBack.Version());
  // The header field said 0, so the reader has to supply the 240 bytes of the older record itself.
  EXPECT_EQ(240u, oldBack.RecordSize());
  EXPECT_FALSE(oldBack.GetEntry(4)->CommentOnly());
  EXPECT_STREQ("reviewed 2024", oldBack.GetEntry(4)->Notes());
}

// The list history compares the list being saved with the stored one line
// by line and later undoes the change on the list read back from its store:
// a rule the store keeps narrower than it was held must write the bytes it
// reads back as, or the recorded change no longer applies.
TEST(ACLListStore, StoreReadBackWritesTheSameBytes) {
  const struct {
    const char* name;
    // Sets fields on the rule in a combination its protocol or type does not fully use, which the
    // store may keep in a narrower form.
    std::function<void(ACLEntry&)> hold;
  } cases[] = {
      {"ICMP code under any type",
       [](ACLEntry& e) {
         e.mProtocol = kProtoICMP;
         e.mICMPCode = 3;
       }},
      {"ICMPv6 code under any type",
       [](ACLEntry& e) {
         e.mProtocol = kProtoICMPv6;
         e.mICMPCode = 0;
       }},
      {"ports on an ICMP rule",
       [](ACLEntry& e) {
         e.mProtocol = kProtoICMP;
         e.mTargetPort1 = e.mTargetPort2 = 80;
       }},
      {"service on a rule of any protocol",
       [](ACLEntry& e) {
         e.mTargetIsService = true;
         e.mTargetServiceID = 7;
       }},
      {"ICMP type on a TCP rule",
       [](ACLEntry& e) {
         e.mProtocol = kProtoTCP;
         e.mICMPType = 8;
       }},
      {"established on a UDP rule",
       [](ACLEntry& e) {
         e.mProtocol = kProtoUDP;
         e.mTCPEstablished = true;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ACLList list;
    ACLEntry rule = Rule(ACLPermit, 0, "10.0.0.0", 8, "0.0.0.0", 0);
    c.hold(rule);
    Add(list, rule);
    cpBuffer store, diff;
    ASSERT_TRUE(list.WriteToBufferV7(store, true));
    ASSERT_TRUE(list.WriteForDiff(diff));
    ACLList back;
    ASSERT_EQ(store.length(), back.ReadFromBuffer(store));
    cpBuffer again, againDiff;
    ASSERT_TRUE(back.WriteToBufferV7(again, true));
    ASSERT_TRUE(back.WriteForDiff(againDiff));
    // Compares two written stores, not the rules in memory: the rule read back may differ from the
    // one held, but writing it again must change nothing.
    EXPECT_EQ(Hex(store), Hex(again));
    EXPECT_EQ(std::string(diff.c_str(), diff.length()), std::string(againDiff.c_str(), againDiff.length()));
  }
}

TEST(ACLListStore, AnyChangedByteBeforeTheTrailerFails) {
  ACLList list;
  FillFull(list);
  cpBuffer store;
  ASSERT_TRUE(list.WriteToBufferV7(store, true));
  // Stops before the last 4 bytes, the sum itself; HeaderOnly covers a damaged sum. Each pass
  // starts from a fresh copy, so exactly one bit differs from the good store.
  for (uint32_t i = 0; i < store.length() - 4; ++i) {
    cpBuffer bad(store);
    bad[static_cast<int>(i)] ^= 0x01;
    ACLList back;
    EXPECT_EQ(0u, back.ReadFromBuffer(bad)) << "byte " << i;
  }
  cpBuffer longer(store);
  longer.append("tail", 4);
  ACLList back;
  // Bytes after the trailer are left alone: the result is the length of the store, 4 less than the
  // input, which lets a caller tell where the store ended.
  EXPECT_EQ(store.length(), back.ReadFromBuffer(longer));
}

TEST(ACLListStore, RecordSizes) {
  ACLEntry first = Named(Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0, 443, 443), "first");
  ACLEntry comment;
  comment.SetNotes("second");
  comment.SetCommentOnly(true);
  // headerSize is what the header claims and recordSize what the records really take. They differ
  // where the reader must fall back on 240: a 7.10 header that says 0, and a 7.00 header, whose
  // field is ignored even at 300. Below 240 a 7.10 store is refused, with 239 as the nearest case;
  // above 242 the extra bytes are skipped. The comment mark lies beyond the first 240 bytes, so it
  // is lost at that size.
  const struct {
    const char* version;
    uint32_t headerSize;
    unsigned int recordSize;
    bool ok;
    bool commentKept;
  } cases[] = {
      {"7.10", 0, 240, true, false},   {"7.10", 200, 200, false, false}, {"7.10", 300, 300, true, true},
      {"7.10", 242, 242, true, true},  {"7.00", 300, 240, true, false},  {"7.10", 239, 239, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + std::to_string(c.headerSize));
    Store s;
    s.Header(c.version, 2, c.headerSize);
    s.Piece(0, 1, 2, "main");
    s.Record(first, c.recordSize);
    s.Record(comment, c.recordSize);
    // A second piece after the records proves the step between records: with a wrong size the
    // reader would look for this header in the wrong place.
    s.Piece(3, 8, 1, "svc");
    s.Record(Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, 25, 25), c.recordSize);
    s.Trailer();
    ACLList back;
    EXPECT_EQ(c.ok ? s.bytes.length() : 0u, back.ReadFromBuffer(s.bytes));
    if (!c.ok) continue;
    EXPECT_EQ(c.recordSize, back.RecordSize());
    ASSERT_EQ(2u, back.CountList());
    EXPECT_STREQ("first", back.GetList()->Notes());
    EXPECT_EQ(c.commentKept, back.GetEntry(1)->CommentOnly());
    ACLList* svc = back.GetServiceByID(8, false);
    ASSERT_NE(nullptr, svc);
    EXPECT_EQ(1u, svc->CountList());
  }
}

// Sizes in a store are multiplied in 64 bits and checked against the bytes at
// hand: products that wrap in 32 bits must not pass for small ones.
TEST(ACLListStore, CraftedSizesNeverReadPastTheInput) {
  // 65536 x 65536 is 2^32, which wraps to 0 in 32 bits and would match the absence of records
  // here. The trailer is correct, so the refusal has to come from the size check and not from the
  // sum.
  Store wrap;
  wrap.Header("7.10", 1, 65536);
  wrap.Piece(0, 1, 65536, "wrap");
  wrap.Trailer();
  ACLList list;
  EXPECT_EQ(0u, list.ReadFromBuffer(wrap.bytes));

  Store many;
  many.Header("7.10", 1, 242);
  many.Piece(0, 1, 0xFFFFFFFF, "many");
  many.Trailer();
  EXPECT_EQ(0u, list.ReadFromBuffer(many.bytes));

  const struct {
    uint32_t pieces;
    uint32_t kind;
  } headers[] = {{0, 0}, {2, 0}, {1, 4}};
  // In turn: no pieces announced though one follows, two announced with one present, and kind 4,
  // one above the highest known. Each store has a correct sum.
  for (const auto& h : headers) {
    Store s;
    s.Header("7.10", h.pieces, 242);
    s.Piece(h.kind, 1, 0, "x");
    s.Trailer();
    EXPECT_EQ(0u, list.ReadFromBuffer(s.bytes)) << h.pieces << " " << h.kind;
  }

  ACLList full;
  FillFull(full);
  cpBuffer store;
  ASSERT_TRUE(full.WriteToBufferV7(store, true));
  // Tries every proper prefix, the empty one included. The buffer still holds the remaining bytes,
  // so a reader that looked past n would succeed and fail the check.
  for (uint32_t n = 0; n < store.length(); ++n) {
    ACLList back;
    EXPECT_EQ(0u, back.ReadFromBuffer(store.data(), n)) << n;
  }
}

TEST(ACLListStore, Version600IsReadOnly) {
  ACLEntry rule = Named(Rule(ACLDeny, 17, "10.0.0.0", 8, "0.0.0.0", 0, 53, 53), "dns");
  // Used as one block: sizeof records is the 480 bytes that the sum covers and that the good store
  // declares.
  NewPackedACLEntry records[2];
  rule.CopyTo(&records[0]);
  ACLEntry sub;
  sub.mHasSublist = true;
  sub.mSublistID = 5;
  sub.CopyTo(&records[1]);
  // Read with the most significant byte first, these bytes would be 83886080 instead of 5.
  memcpy(records[1].bytes, "\x05\x00\x00\x00", 4);  // an id in host order, as old stores hold it
  // The 6.00 layout differs from 7.x: magic and version, a 128-byte name, then the sum, the record
  // count and the total size, and the records last. The sum stands before the records and covers
  // them alone, so the count and size need checks of their own.
  auto build = [&records](uint32_t count, uint32_t size, bool goodSum) {
    Store s;
    s.bytes.append("QVRL6.00", 8);
    char name[128] = "legacy";
    s.bytes.append(name, sizeof name);
    s.Add32(Adler(records[0].bytes, sizeof records) + (goodSum ? 0 : 1));
    s.Add32(count);
    s.Add32(size);
    s.bytes.append(records, sizeof records);
    return s.bytes;
  };
  cpBuffer good = build(2, 480, true);
  ACLList list;
  ASSERT_EQ(good.length(), list.ReadFromBuffer(good));
  EXPECT_EQ(600, list.Version());
  EXPECT_STREQ("legacy", list.GetComment());
  ASSERT_EQ(2u, list.CountList());
  EXPECT_STREQ("dns", list.GetList()->Notes());
  EXPECT_EQ(5u, list.GetEntry(1)->mSublistID);

  // 240 x 268435457 wraps to 240 in 32 bits.
  for (cpBuffer bad : {build(2, 480, false), build(2, 240, true), build(268435457, 240, true), build(3, 720, true)}) {
    // The cases are a sum off by one, a size that does not fit two records, a count whose product
    // wraps, and three records whose size agrees with the count but exceeds the 480 bytes present.
    ACLList back;
    EXPECT_EQ(0u, back.ReadFromBuffer(bad));
  }

  // Written back, the list is a 7.10 store; no 6.00 writer exists.
  cpBuffer again;
  ASSERT_TRUE(list.WriteToBufferV7(again, true));
  EXPECT_EQ("7.10", std::string(again.c_str() + 4, 4));
  TempDir dir("acl-store");
  EXPECT_FALSE(list.WriteToFile(dir.Path("v600"), 600));
  // The refusal must come before the file is created, so that no empty file is left behind.
  EXPECT_FALSE(cpFileExists(dir.Path("v600")));
}

// Every form of every kind of list, written in one output, equals the store
// put together piece by piece.
TEST(ACLListStore, WriterAgreesWithPiecewiseStore) {
  // A plain function pointer, so FillFull and FillLarge can stand in the table next to the
  // lambdas, which convert to it because they capture nothing.
  typedef void (*Filler)(ACLList&);
  const struct {
    const char* name;
    Filler fill;
  } kLists[] = {
      {"empty", [](ACLList& list) { list.SetComment("nothing"); }},
      {"full", FillFull},
      {"empty object", [](ACLList& list) {
         FillFull(list);
         // Creates a service without rules as the last piece, so the trailer directly follows a
         // piece header.
         list.GetServiceByID(4, true);
       }},
      {"large", FillLarge},
      {"larger than the writer's pieces", [](ACLList& list) {
         // 3000 rules, or 726000 bytes of 7.10 records, so the output is assembled across several
         // of the writer's pieces.
         for (int i = 0; i < 3; ++i) FillLarge(list);
       }},
  };
  for (const auto& kind : kLists) {
    for (bool expanded : {true, false}) {
      ACLList list;
      kind.fill(list);
      cpBuffer store, diff;
      ASSERT_TRUE(list.WriteToBufferV7(store, expanded)) << kind.name;
      EXPECT_EQ(PlainStore(list, expanded, false), std::string(store.c_str(), store.length()))
          << kind.name << " expanded " << expanded;
      // WriteForDiff takes no form argument and writes 7.10 records, so one comparison per list is
      // enough.
      if (!expanded) continue;
      ASSERT_TRUE(list.WriteForDiff(diff)) << kind.name;
      EXPECT_EQ(PlainStore(list, true, true), std::string(diff.c_str(), diff.length())) << kind.name;
    }
  }
}

TEST(ACLListStore, DiffForm) {
  ACLList list;
  for (unsigned int port : {22u, 80u, 443u}) Add(list, Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0, port, port));
  cpBuffer store, diff;
  ASSERT_TRUE(list.WriteToBufferV7(store, true));
  ASSERT_TRUE(list.WriteForDiff(diff));
  cpBufferArray lines;
  ASSERT_TRUE(lines.AddSplit(diff.data(), diff.length(), "\n", 1));
  ASSERT_EQ(8u, lines.size());  // 6 lines, the empty last line, and nothing after its "\n"
  EXPECT_EQ(0u, lines.GetBuffer(6)->length());
  EXPECT_EQ(0u, lines.GetBuffer(7)->length());
  cpBuffer joined;
  for (uint32_t i = 0; i < 6; ++i) {
    // Decoding changes the buffer in place, so it works on a copy and leaves the split lines as
    // they were.
    cpBuffer line(*lines.GetBuffer(i));
    ASSERT_TRUE(cpBase64Decode(line));
    if (i >= 2 && i < 5) {
      EXPECT_EQ(242u, line.length());
    }
    joined.append(line);
  }
  EXPECT_EQ(Hex(store), Hex(joined));

  // Object pieces keep their records on one line; an empty object gives an empty line.
  list.GetServiceByID(4, true);
  // Writes into the buffer that still holds the first text; the count of 10 lines below shows that
  // the writer replaces the contents and does not append.
  ASSERT_TRUE(list.WriteForDiff(diff));
  lines.clear();
  lines.AddSplit(diff.data(), diff.length(), "\n", 1);
  ASSERT_EQ(10u, lines.size());
  EXPECT_EQ(0u, lines.GetBuffer(6)->length());
  cpBuffer plain;
  ASSERT_TRUE(list.WriteToBufferV7(plain, true));
  EXPECT_TRUE(ACLList::CheckMagicNumber(plain));
}

TEST(ACLListStore, HeaderOnly) {
  ACLList list;
  FillFull(list);
  cpBuffer store;
  ASSERT_TRUE(list.WriteToBufferV7(store, true));
  // Spoils the sum: ReadHeader does not check it and still succeeds, while ReadFromBuffer below
  // refuses the same bytes. A header that was read says nothing about whether the rest is intact.
  store[static_cast<int>(store.length()) - 1] ^= 0xFF;
  ACLList head;
  ASSERT_TRUE(head.ReadHeader(store));
  EXPECT_STREQ("border-in", head.GetComment());
  EXPECT_EQ(70001u, head.GetID());
  EXPECT_EQ(710, head.Version());
  EXPECT_EQ(242u, head.RecordSize());
  EXPECT_EQ(nullptr, head.GetList());
  ACLList full;
  EXPECT_EQ(0u, full.ReadFromBuffer(store));

  TempDir dir("acl-store");
  std::string path = dir.Path("header");
  // The same XOR a second time restores the byte, so the file gets a valid store.
  store[static_cast<int>(store.length()) - 1] ^= 0xFF;
  ASSERT_TRUE(store.WriteFile(path, false));
  ACLList fromFile;
  ASSERT_TRUE(fromFile.ReadHeader(path));
  EXPECT_STREQ("border-in", fromFile.GetComment());
}

TEST(ACLListStore, OtherFormsAreRefusedWithAReason) {
  // Nothing at all, one byte short of the 8 for magic and version, XML text, and the right magic
  // with an unknown version.
  const char* inputs[] = {"", "QVRL7.1", "<acl name=\"x\"/>", "QVRL9.99xxxxxxxxxxxxxxxxxxxxxxxxx"};
  for (const char* input : inputs) {
    ACLList list;
    EXPECT_EQ(0u, list.ReadFromBuffer(reinterpret_cast<const unsigned char*>(input), strlen(input))) << input;
    EXPECT_FALSE(list.ReadError().empty());
  }
  ACLList list;
  list.ReadFromBuffer(reinterpret_cast<const unsigned char*>("<acl/>"), 6);
  EXPECT_NE(std::string::npos, list.ReadError().find("XML"));
  EXPECT_FALSE(ACLList::CheckMagicNumber(reinterpret_cast<const unsigned char*>("QVRL7.1"), 7));
}

TEST(ACLListStore, Files) {
  ACLList list;
  FillFull(list);
  TempDir dir("acl-store");
  std::string path = dir.Path("file");
  ASSERT_TRUE(list.WriteToFile(path, 710));
  ACLList back;
  ASSERT_TRUE(back.ReadFromFile(path));
  EXPECT_TRUE(back.EqualLists(&list));

  // A refused version leaves the file as it was.
  EXPECT_FALSE(list.WriteToFile(path, 700));
  FILE* file = fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, file);
  ACLList fromStream;
  EXPECT_TRUE(fromStream.ReadFromFile(file));
  // The stream remains the caller's: ReadFromFile reads from it but must not close it.
  fclose(file);
  EXPECT_TRUE(fromStream.EqualLists(&list));

  EXPECT_FALSE(back.ReadFromFile(dir.Path("missing")));
  EXPECT_FALSE(list.WriteToFile(dir.Path("no/such/dir"), 710));
}

// A file read by its path (mapped where it can be) reads as its bytes do:
// the same list, or the same refusal.
TEST(ACLListStore, FileByPathReadsAsItsBytes) {
  ACLList list;
  FillFull(list);
  cpBuffer store;
  ASSERT_TRUE(list.WriteToBufferV7(store, true));
  const std::string whole(store.c_str(), store.length());
  // A whole store, one cut inside its sum, one cut 6 bytes into the first piece header, XML, plain
  // text and an empty file, which cannot be mapped.
  const std::string contents[] = {whole, whole.substr(0, whole.size() - 3), whole.substr(0, 30),
                                  "<acl name=\"x\"/>", "not a list", ""};
  TempDir dir("acl-store-path");
  const std::string path = dir.Path("file");
  for (const std::string& content : contents) {
    ASSERT_TRUE(cpWriteWholeFile(path, content.data(), static_cast<unsigned>(content.size()), false));
    ACLList byPath, byBytes;
    const bool read = byPath.ReadFromFile(path);
    EXPECT_EQ(byBytes.ReadFromBuffer(reinterpret_cast<const unsigned char*>(content.data()),
                                     static_cast<unsigned>(content.size())) != 0,
              read)
        << content.size();
    // Checked for successes too, so both ways in must leave the same error text as well as the
    // same result.
    EXPECT_EQ(byBytes.ReadError(), byPath.ReadError()) << content.size();
    EXPECT_TRUE(byPath.EqualLists(&byBytes)) << content.size();
  }
}

TEST(ACLListStore, OneRuleStore) {
  ACLEntry rule = Named(Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0, 8080, 8081), "saved search");
  rule.mTargetIsNetwork = true;
  rule.mTargetNetworkID = 4;
  rule.SetExpiration(1900000000);
  rule.SetReservedTime(3);
  rule.SetPacketCount(99);
  rule.mEntryNumber = 6;
  cpBuffer buffer;
  ASSERT_TRUE(rule.ToBuffer(buffer));
  // A single rule is stored as a complete list with one piece and one record, 410 bytes.
  EXPECT_EQ(24u + 140 + 242 + 4, buffer.length());

  ACLEntry linked, back;
  // FromBuffer overwrites the rule's contents but must keep its link, or reading into an entry
  // that is in a list would cut off the entries after it.
  back.mNext = &linked;
  ASSERT_TRUE(back.FromBuffer(buffer));
  EXPECT_EQ(&linked, back.mNext);
  EXPECT_TRUE(back.EqualRules(rule));
  EXPECT_STREQ("saved search", back.Notes());
  EXPECT_EQ(1000u, back.mCreated);
  EXPECT_EQ(3u, back.ReservedTime());
  EXPECT_EQ(99u, back.PacketCount());
  // The number 6 set above does not come back: an entry's position belongs to the list it is in,
  // not to the stored rule.
  EXPECT_EQ(0u, back.mEntryNumber);

  ACLList empty;
  cpBuffer none;
  ASSERT_TRUE(empty.WriteToBufferV7(none, true));
  // A valid store whose list has no rules is a failure here, as there is no rule to take.
  EXPECT_FALSE(back.FromBuffer(none));
  EXPECT_FALSE(back.FromBuffer(cpBuffer("junk", 4)));
}

namespace {

// Pieces are found by kind and id however many a store holds: sixty
// thousand of each kind read back each into its own list, and a second
// piece of an id already read adds its rules to that list.
TEST(ACLListStore, AStoreOfManyPiecesReadsEachIntoItsList) {
  // Large enough that searching all earlier pieces for each new id would show: about 1.8 billion
  // comparisons for each kind.
  const uint32_t kPerKind = 60000;
  ACLList list;
  cpPtrArray* arrays[] = {&list.Sublists(), &list.Networks(), &list.Services()};
  for (cpPtrArray* array : arrays) {
    for (uint32_t id = 1; id <= kPerKind; ++id) {
      auto* piece = new ACLList;
      piece->SetID(id);
      piece->SetComment("p" + std::to_string(id));
      ASSERT_TRUE(array->Push(piece));
    }
  }
  // Repeats id 30000 at the end of the sublists, far from the first piece with that id. It has the
  // same name, so the name check below holds whichever of the two pieces sets it.
  auto* again = new ACLList;
  again->SetID(kPerKind / 2);
  again->SetComment("p" + std::to_string(kPerKind / 2));
  Add(*again, Rule(ACLPermit, 6, "10.0.0.0", 8, "0.0.0.0", 0, 22, 22));
  ASSERT_TRUE(list.Sublists().Push(again));
  cpBuffer store;
  ASSERT_TRUE(list.WriteToBufferV7(store, true));

  ACLList back;
  ASSERT_EQ(store.length(), back.ReadFromBuffer(store)) << back.ReadError();
  const ACLListType types[] = {ACLListACL, ACLListNetwork, ACLListService};
  cpPtrArray* read[] = {&back.Sublists(), &back.Networks(), &back.Services()};
  for (int kind = 0; kind < 3; ++kind) {
    // 60001 sublists were written but 60000 are expected: the repeated id must not make a second
    // list.
    ASSERT_EQ(kPerKind, read[kind]->size()) << kind;
    for (uint32_t i = 0; i < kPerKind; ++i) {
      auto* piece = static_cast<ACLList*>(read[kind]->Get(i));
      // Objects come back in the order of their first appearance, so index i holds id i + 1.
      ASSERT_EQ(i + 1, piece->GetID()) << kind;
      ASSERT_EQ("p" + std::to_string(i + 1), piece->GetComment()) << kind;
      ASSERT_EQ(types[kind], piece->GetListType()) << kind;
    }
  }
  ASSERT_EQ(1u, back.GetSublistByID(kPerKind / 2, false)->CountList());
  // The next id has to stay empty, which shows that the added rule went to the list with its id
  // and not to a neighbour.
  EXPECT_EQ(0u, back.GetSublistByID(kPerKind / 2 + 1, false)->CountList());
}

}  // namespace
