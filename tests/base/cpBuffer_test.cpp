/*
 * Checks a growable byte buffer that tracks length and capacity separately and keeps a NUL after
 * its bytes, so that content can be read as binary data or as C text. The tests follow its storage
 * through resizing, appending and removal from the front, then its packed form, hex parsing,
 * comparison, and file and stream transfer. Several of them look at the capacity to tell whether a
 * block was kept or allocated anew.
 */
#include "base/cpBuffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/base/HexText.h"

namespace {

TEST(cpBufferTest, AlwaysKeepsNulAfterTheBytes) {
  cpBuffer fresh;
  EXPECT_EQ(0u, fresh.length());
  EXPECT_STREQ("", fresh.c_str());

  cpBuffer buffer;
  buffer = "abc";
  EXPECT_EQ(0, buffer.data()[3]);
  buffer.SetSize(1);
  EXPECT_STREQ("a", buffer.c_str());

  // With the storage gone and a capacity of 0, c_str() still has to give an empty string.
  buffer.reset();
  EXPECT_EQ(0u, buffer.capacity());
  EXPECT_STREQ("", buffer.c_str());

  buffer = "xy";
  // The caller owns the block that orphan returns and frees it; the buffer itself is left empty
  // and usable.
  free(buffer.orphan());
  EXPECT_EQ(0u, buffer.length());
  EXPECT_STREQ("", buffer.c_str());
}

TEST(cpBufferTest, PackWritesBigEndianLengthThenBytes) {
  cpBuffer abc;
  abc = "abc";
  cpBuffer packed;
  // Content longer than the packed result shows that Pack replaces its target and does not append.
  packed = "old content that must go";
  ASSERT_TRUE(abc.Pack(packed));
  // The length takes eight bytes, high byte first, so "abc" starts with seven zero bytes and 03.
  EXPECT_EQ("0000000000000003616263", Hex(packed));

  cpBuffer empty;
  ASSERT_TRUE(empty.Pack(packed));
  EXPECT_EQ("0000000000000000", Hex(packed));
}

TEST(cpBufferTest, UnpackRoundTripsAndRefusesMalformedInput) {
  cpBuffer back;
  ASSERT_TRUE(back.Unpack(FromHexText("0000000000000003616263")));
  EXPECT_EQ("616263", Hex(back));
  ASSERT_TRUE(back.Unpack(FromHexText("0000000000000000")));
  EXPECT_EQ(0u, back.length());

  const char* refused[] = {
      "00000000000000",            // 7 bytes: no complete header
      "0000000000000004616263",    // claims one byte more than follows
      "0000000000000002616263",    // claims one byte less: trailing byte
      "0000000100000003616263",    // high word set
      "8000000000000003616263",    // top bit of the high word set
  };
  for (const char* hex : refused) {
    cpBuffer target;
    // The length must match the bytes that follow exactly, and a refusal must leave the earlier
    // content in place.
    target = "keep";
    EXPECT_FALSE(target.Unpack(FromHexText(hex))) << hex;
    EXPECT_STREQ("keep", target.c_str()) << hex;
  }
}

TEST(cpBufferTest, FromHexSkipsNonDigitsAndPadsAnOddDigit) {
  // Digits pair up across skipped characters, and a lone last digit becomes the high half of a
  // byte: "abc" gives ab and c0. The literal "\x80" stands apart from "41" because a hex escape
  // would otherwise swallow those digits.
  struct Case {
    const char* text;
    const char* hex;
  } cases[] = {
      {"abc", "abc0"}, {"", ""},           {"xyz", ""},         {"0a:FF", "0aff"},
      {"0 a f f", "0aff"}, {"\x80" "41", "41"}, {"DEADbeef", "deadbeef"},
  };
  for (const Case& c : cases) {
    cpBuffer buffer;
    EXPECT_TRUE(buffer.FromHex(c.text));
    EXPECT_EQ(c.hex, Hex(buffer)) << c.text;
    EXPECT_EQ(0, buffer.data()[buffer.length()]);
  }
}

TEST(cpBufferTest, SetSizeDropsContentOnReallocationButGrowToKeepsIt) {
  cpBuffer set;
  set = "abc";
  ASSERT_TRUE(set.SetSize(2));
  EXPECT_EQ("6162", Hex(set));
  ASSERT_TRUE(set.SetSize(3));  // still fits: bytes stay in place
  EXPECT_EQ(4u, set.capacity());
  EXPECT_EQ('a', set[0]);
  ASSERT_TRUE(set.SetSize(100));
  EXPECT_EQ(101u, set.capacity());
  // After a reallocation by SetSize the old bytes cannot be relied on, so the closing NUL is
  // checked here and not "abc".
  EXPECT_EQ(0, set.data()[100]);

  cpBuffer grow;
  grow = "abc";
  ASSERT_TRUE(grow.GrowTo(100));
  EXPECT_EQ(0, memcmp(grow.data(), "abc", 3));
  EXPECT_EQ(101u, grow.capacity());
  EXPECT_EQ(100u, grow.length());
}

TEST(cpBufferTest, GrowthAllocatesExactlyTheNewLengthPlusOne) {
  cpBuffer buffer;
  buffer.append("ab", 2);
  EXPECT_EQ(3u, buffer.capacity());
  buffer.append("cde", 3);
  EXPECT_EQ(6u, buffer.capacity());
  buffer.prepend("0", 1);
  EXPECT_STREQ("0abcde", buffer.c_str());
  EXPECT_EQ(7u, buffer.capacity());

  // Reserve first, then appends fit without reallocating.
  cpBuffer joined;
  // SetSize(10) allocates 11 bytes and SetSize(0) keeps that block, so adding 5 and then 2 bytes
  // leaves the capacity at 11.
  joined.SetSize(10);
  joined.SetSize(0);
  joined.append("12345", 5);
  joined.prepend("ab", 2);
  EXPECT_EQ(11u, joined.capacity());
  EXPECT_STREQ("ab12345", joined.c_str());
}

TEST(cpBufferTest, AppendingItselfIsSafe) {
  cpBuffer buffer;
  buffer = "ab";
  // The source lies in the buffer's own storage, which growth may move, so the bytes must survive
  // that. The prepend below takes "ba" out of "abab" and gives "baabab".
  ASSERT_TRUE(buffer.append(buffer));
  EXPECT_STREQ("abab", buffer.c_str());
  ASSERT_TRUE(buffer.prepend(buffer.data() + 1, 2));
  EXPECT_STREQ("baabab", buffer.c_str());
}

TEST(cpBufferTest, ShiftAndTakeNeverRunPastTheEnd) {
  cpBuffer buffer;
  buffer = "abcdef";
  buffer.Shift(2);
  EXPECT_STREQ("cdef", buffer.c_str());
  cpBuffer out;
  ASSERT_TRUE(buffer.Take(out, 3));
  EXPECT_STREQ("cde", out.c_str());
  EXPECT_STREQ("f", buffer.c_str());
  // Asking for 50 bytes with one left hands over that one and still succeeds; the "cde" in the
  // target is replaced.
  ASSERT_TRUE(buffer.Take(out, 50));
  EXPECT_STREQ("f", out.c_str());
  EXPECT_EQ(0u, buffer.length());
  buffer = "xy";
  buffer.Shift(10);
  EXPECT_EQ(0u, buffer.length());
}

TEST(cpBufferTest, CompareOrdersByLengthThenBytes) {
  cpBuffer b, aa, ab;
  b = "b";
  aa = "aa";
  ab = "ab";
  // Length decides first, so "b" comes before "aa" although its byte is greater.
  EXPECT_EQ(-1, cpBuffer::Compare(b, aa));
  EXPECT_EQ(1, cpBuffer::Compare(aa, b));
  EXPECT_LT(cpBuffer::Compare(aa, ab), 0);
  EXPECT_EQ(0, cpBuffer::Compare(aa, aa));
  EXPECT_TRUE(aa != ab);
}

TEST(cpBufferTest, ToStrStopsAtTheFirstNulAndGetBitCountsFromByteZero) {
  cpBuffer buffer("a\0b", 3);
  std::string text;
  buffer.ToStr(text);
  EXPECT_EQ("a", text);

  // Bits count from the lowest of byte 0. Bit 9 is bit 1 of byte 1, which 0x02 sets; bit 1 belongs
  // to byte 0 and is clear.
  cpBuffer bits("\x00\x02", 2);
  EXPECT_TRUE(bits.GetBit(9));
  EXPECT_FALSE(bits.GetBit(8));
  EXPECT_FALSE(bits.GetBit(1));
}

TEST(cpBufferTest, ByteOrderHelpersAreBigEndian) {
  unsigned char bytes[4];
  cpBuffer::Write32(bytes, 0x01020304);
  EXPECT_EQ(0x01, bytes[0]);
  EXPECT_EQ(0x04, bytes[3]);
  EXPECT_EQ(0x01020304u, cpBuffer::Read32(bytes));
  cpBuffer::Write16(bytes, 0xA1B2);
  EXPECT_EQ(0xA1, bytes[0]);
  EXPECT_EQ(0xA1B2, cpBuffer::Read16(bytes));
}

TEST(cpBufferTest, ReadFileHonoursTheMaximum) {
  std::string path = ::testing::TempDir() + "cpBuffer_read.bin";
  {
    // The inner scope closes the file, so its bytes are written out before the reads below.
    std::ofstream file(path, std::ios::binary);
    file << std::string(100, 'z');
  }
  cpBuffer buffer;
  // A maximum of 0 means no limit; a maximum below the file size cuts the content and is no
  // failure.
  ASSERT_TRUE(buffer.ReadFile(path.c_str(), 0));
  EXPECT_EQ(100u, buffer.length());
  ASSERT_TRUE(buffer.ReadFile(path.c_str(), 10));
  EXPECT_EQ(10u, buffer.length());
  EXPECT_FALSE(buffer.ReadFile("/nonexistent/for/sure", 0));
  remove(path.c_str());
}

TEST(cpBufferTest, StreamsReadAndWriteEveryByte) {
  std::string text(5000, 'q');
  // A NUL in the middle would shorten the result if either direction treated the bytes as C text.
  text[4000] = '\0';
  std::istringstream in(text);
  cpBuffer buffer;
  buffer = "pre";
  ASSERT_TRUE(buffer.ReadStream(in));
  // ReadStream appends, so the three bytes of "pre" come on top of the 5000 read.
  EXPECT_EQ(5003u, buffer.length());
  std::ostringstream out;
  ASSERT_TRUE(buffer.WriteStream(out));
  EXPECT_EQ("pre" + text, out.str());
}

}  // namespace
