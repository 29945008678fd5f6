/*
 * Checks an ordered collection of byte buffers: its packed form, splitting and joining around a
 * byte sequence, and access by index or from either end. Fill and Contents convert between arrays
 * and lists of strings by explicit length, so embedded NULs survive and whole arrays compare in
 * one step. Unpack adds to what an array already holds, and buffers read before a malformed one
 * stay in it.
 */
#include "base/cpBufferArray.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/base/HexText.h"

namespace {

typedef std::vector<std::string> Pieces;

Pieces Contents(const cpBufferArray& array) {
  Pieces out;
  for (uint32_t i = 0; i < array.size(); ++i) {
    const cpBuffer* b = array.GetBuffer(i);
    out.emplace_back(b->c_str(), b->length());
  }
  return out;
}

void Fill(cpBufferArray& array, const Pieces& pieces) {
  for (const std::string& p : pieces) array.PushCopy(p.data(), static_cast<uint32_t>(p.size()));
}

TEST(cpBufferArrayTest, PackWritesTotalCountAndLengthPrefixedBuffers) {
  cpBuffer packed;
  cpBufferArray array;
  Fill(array, {"ab", ""});
  ASSERT_TRUE(array.Pack(packed));
  // The words are big-endian and the total counts itself: 8 bytes for total and count, 4 + 2 for
  // "ab" and 4 for the empty buffer make 18, or 0x12.
  EXPECT_EQ(Hex(FromHexText("00000012 00000002 00000002 6162 00000000")), Hex(packed));
  cpBufferArray back;
  Fill(back, {"x"});
  ASSERT_TRUE(back.Unpack(packed));
  EXPECT_EQ((Pieces{"x", "ab", ""}), Contents(back));
}

TEST(cpBufferArrayTest, UnpackRefusesMalformedFormsKeepingEarlierBuffers) {
  // In the first case the total says 13 while 12 bytes are given. A total of 8 with a count of
  // zero is a valid empty array.
  struct Case {
    const char* hex;
    bool ok;
    Pieces appended;
  } cases[] = {
      {"0000000d 00000001 00000000", false, {}},             // total past the end
      {"00000010 00000002 00000001 61 00000005 62", false, {"a"}},  // last length past the end
      {"0000000d 00000002 00000001 61", false, {"a"}},       // length word missing
      {"00000008 00000000", true, {}},
      {"000000", false, {}},
  };
  for (const Case& c : cases) {
    cpBufferArray array;
    EXPECT_EQ(c.ok, array.Unpack(FromHexText(c.hex))) << c.hex;
    EXPECT_EQ(c.appended, Contents(array)) << c.hex;
  }
}

TEST(cpBufferArrayTest, SplitAtAByteSequence) {
  // A separator at the very end leaves an empty last piece. Data shorter than the separator adds
  // nothing, yet longer data without a match comes back whole. Matching takes the leftmost place,
  // so "a---b" leaves "-b".
  struct Case {
    std::string data;
    bool ok;
    Pieces pieces;
  } cases[] = {
      {"ab--cd--", true, {"ab", "cd", ""}},
      {"--", true, {"", ""}},
      {"a", true, {}},
      {"xyz", true, {"xyz"}},
      {std::string("a\0--\0b", 6), true, {std::string("a\0", 2), std::string("\0b", 2)}},
      {"a---b", true, {"a", "-b"}},
  };
  for (const Case& c : cases) {
    cpBufferArray array;
    EXPECT_EQ(c.ok, array.AddSplit(c.data.data(), static_cast<uint32_t>(c.data.size()), "--", 2)) << c.data;
    EXPECT_EQ(c.pieces, Contents(array)) << c.data;
  }
  cpBufferArray array;
  // An empty separator is refused, whereas null data is accepted and adds nothing, even with a
  // length of 3.
  EXPECT_FALSE(array.AddSplit("x", 1, "", 0));
  EXPECT_TRUE(array.AddSplit(nullptr, 3, "-", 1));
  EXPECT_TRUE(array.empty());
}

TEST(cpBufferArrayTest, JoinAndMerge) {
  cpBufferArray array;
  Fill(array, {"a", "", "b"});
  EXPECT_EQ(2u, array.DataSize());
  cpBuffer joined;
  ASSERT_TRUE(array.Join(joined, cpBuffer("::", 2)));
  EXPECT_STREQ("a::::b", joined.c_str());
  unsigned length = 0;
  // This form returns a block that the caller must free; its size comes back through the argument.
  unsigned char* block = array.Join(length);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ("ab", std::string(reinterpret_cast<char*>(block), length));
  free(block);

  // Merge leaves one buffer in place of the pieces. Merging a single buffer changes nothing, and
  // an empty array ends up with one empty buffer.
  ASSERT_TRUE(array.Merge(cpBuffer("+", 1)));
  EXPECT_EQ((Pieces{"a++b"}), Contents(array));
  ASSERT_TRUE(array.Merge());
  EXPECT_EQ((Pieces{"a++b"}), Contents(array));

  cpBufferArray none;
  ASSERT_TRUE(none.Merge());
  EXPECT_EQ((Pieces{""}), Contents(none));
  ASSERT_TRUE(cpBufferArray().Join(joined));
  EXPECT_EQ(0u, joined.length());
}

TEST(cpBufferArrayTest, AccessAndRemoval) {
  cpBufferArray array;
  Fill(array, {"one", "two", "three"});
  uint32_t length = 0;
  EXPECT_STREQ("two", reinterpret_cast<char*>(array.Get(1, length)));
  EXPECT_EQ(3u, length);
  EXPECT_EQ(nullptr, array.GetBuffer(3));
  array.pop_front();
  array.pop_back();
  EXPECT_EQ((Pieces{"two"}), Contents(array));
  EXPECT_EQ(array.front(), array.back());
  array.Push(new cpBuffer("x", 1));
  // Two header words and two length words make 16; "two" and "x" add 4.
  EXPECT_EQ(16u + 4, array.PackSize());
}

}  // namespace
