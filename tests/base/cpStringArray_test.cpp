/*
 * Checks cpStringArray, an indexed list of C strings, by building a small array, calling
 * operations on it and comparing the result with literal values. Make copies texts into an array
 * and Contents copies them back out, so a single comparison covers order, count and text together.
 * Ownership is the rule to watch: heap pointers handed to Push and Swap are taken over by the
 * array, while the pointers that Remove, Swap and the one-argument Join return are freed here by
 * the caller.
 */
#include "base/cpStringArray.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/cpBuffer.h"
#include "base/cpPairData.h"
#include "base/cpString.h"
#include "tests/base/HexText.h"

namespace {

typedef std::vector<std::string> Texts;

// Get gives null past the end and a std::string cannot be built from null, so the loop has to stop
// at size().
Texts Contents(const cpStringArray& array) {
  Texts out;
  for (uint32_t i = 0; i < array.size(); ++i) out.push_back(array.Get(i));
  return out;
}

cpStringArray Make(const Texts& texts) {
  cpStringArray array;
  for (const std::string& text : texts) array.PushCopy(text);
  return array;
}

TEST(cpStringArrayTest, PackWritesTotalCountAndNulTerminatedStrings) {
  cpBuffer packed;
  ASSERT_TRUE(Make({"ok", ""}).Pack(packed));
  // The first word is the size of the whole form, itself included: 4 for the total, 4 for the
  // count, 4 + 3 for "ok" and 4 + 1 for the empty text make 20, or 0x14. Each length word counts
  // the closing NUL, so even an empty text has length 1.
  EXPECT_EQ("0000001400000002000000036f6b000000000100", Hex(packed));
  EXPECT_EQ(20u, Make({"ok", ""}).PackSize());

  // The buffer still holds the 20-byte form, so getting just 8 bytes also shows that Pack replaces
  // earlier content.
  ASSERT_TRUE(cpStringArray().Pack(packed));
  EXPECT_EQ("0000000800000000", Hex(packed));
  cpStringArray back = Make({"stale"});
  EXPECT_TRUE(back.Unpack(packed));
  EXPECT_TRUE(back.empty());
}

TEST(cpStringArrayTest, UnpackRoundTripsThroughTheBaseReference) {
  // With its NUL the long text needs a length of 301, or 0x12d, which takes more than one byte of
  // the length word.
  cpStringArray original = Make({"status", "", "a b\tc", std::string(300, 'x')});
  cpBuffer packed;
  ASSERT_TRUE(original.Pack(packed));
  cpStringArray back;
  // Calling through cpSerialize reaches the array's own reader only while Unpack stays virtual.
  cpSerialize& asPackable = back;
  ASSERT_TRUE(asPackable.Unpack(packed));
  EXPECT_EQ(Contents(original), Contents(back));
}

TEST(cpStringArrayTest, UnpackRefusesMalformedFormsKeepingEarlierStrings) {
  // The strings read before the fault stay in the array, but what it held before the call is gone
  // even when Unpack fails. In the third row the total is right, 4 + 4 + 4 + 3 + 2 = 17 or 0x11,
  // and yet just two bytes are left for the second length word. In the fifth the total claims 16
  // bytes where 14 exist. A total of 0 is accepted, and bytes after the last counted string are
  // ignored.
  struct Case {
    const char* hex;
    bool ok;
    Texts kept;
  } cases[] = {
      {"00000014 00000002 00000003 616200 00000000 00", false, {"ab"}},  // zero length word
      {"00000014 00000002 00000003 616200 00000001 61", false, {"ab"}},  // missing NUL
      {"00000011 00000002 00000003 616200 0000", false, {"ab"}},         // length word cut short
      {"0000000e 00000001 00000005 6100", false, {}},                    // length past the end
      {"00000010 00000001 00000002 6100", false, {}},                    // total past the end
      {"00000008 000000ff", false, {}},                                  // count with no strings
      {"0000000c", false, {}},                                           // shorter than a header
      {"00000000 00000001 00000004 61006200", true, {"a"}},              // ends at its first NUL
      {"00000008 00000000 00000000 00000000", true, {}},                 // count 0, trailing bytes
  };
  for (const Case& c : cases) {
    // The element "old" appears in no expected list, so a reader that appends instead of replacing
    // would fail in every row.
    cpStringArray array = Make({"old"});
    cpBuffer in = FromHexText(c.hex);
    EXPECT_EQ(c.ok, array.Unpack(in)) << c.hex;
    EXPECT_EQ(c.kept, Contents(array)) << c.hex;
  }
}

TEST(cpStringArrayTest, UnpackNeverReadsPastItsInput) {
  // Lengths that would reach past the end must stop the reader at the boundary:
  // the input lives in its own heap block so a sanitizer sees any overread.
  const unsigned char head[] = {0, 0, 0, 12, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff};
  // The total of 12 agrees with the block, so only the length word is wrong. Adding 0xffffffff to
  // the offset 12 in 32 bits would wrap round to 11 and look in range, which is why the length has
  // to be held against the bytes that remain.
  unsigned char* exact = static_cast<unsigned char*>(malloc(sizeof head));
  memcpy(exact, head, sizeof head);
  cpStringArray array;
  EXPECT_FALSE(array.Unpack(exact, sizeof head));
  free(exact);
}

TEST(cpStringArrayTest, AccessOutsideTheArrayIsSafe) {
  cpStringArray array = Make({"12", "3.5", "x"});
  // Index 3 is one past the last element: Get reports it with null, while SafeGet gives an empty
  // text that can be used directly. The number readers give 0 there, so a caller cannot tell a
  // missing element from a stored "0".
  EXPECT_EQ(nullptr, array.Get(3));
  EXPECT_STREQ("", array.SafeGet(3));
  EXPECT_EQ(12, array.toi(0));
  EXPECT_DOUBLE_EQ(3.5, array.tof(1));
  EXPECT_EQ(12ul, array.toul(0));
  EXPECT_EQ(0, array.toi(9));
  // StrLen adds up the characters without their NULs: 2 + 3 + 1.
  EXPECT_EQ(6u, array.StrLen());
  EXPECT_STREQ("x", array.back());
  EXPECT_EQ(nullptr, cpStringArray().back());
}

TEST(cpStringArrayTest, AddingCopiesAndInsertChecksTheIndex) {
  cpStringArray array;
  EXPECT_EQ(nullptr, array.Push(nullptr));
  EXPECT_EQ(nullptr, array.PushCopy(static_cast<const char*>(nullptr)));
  // Push keeps the very pointer it is given, so it needs a heap copy; the PushCopy forms make
  // their own.
  array.Push(strdup("b"));
  array << cpString("c");
  EXPECT_TRUE(array.PrependCopy("a"));
  // The index may equal the size, which appends. The array holds three elements here, so 3 is
  // accepted; after that it holds four, and 5 would leave a gap.
  EXPECT_NE(nullptr, array.insert(3, "d"));
  EXPECT_EQ(nullptr, array.insert(5, "z"));
  EXPECT_STREQ("xy", array.PushCopyN("xyz", 2));
  EXPECT_STREQ("n=5", array.Construct("n=%d", 5));
  EXPECT_EQ((Texts{"a", "b", "c", "d", "xy", "n=5"}), Contents(array));

  // This form has no count argument, so the null entry is what ends the list.
  const char* list[] = {"p", "q", nullptr};
  cpStringArray other;
  ASSERT_TRUE(other.PushCopy(list));
  // The array is inserted into itself. Its original two elements must be what gets copied,
  // although the insertion shifts them: p, then p and q, then q.
  ASSERT_TRUE(other.insert(other, 1));
  EXPECT_EQ((Texts{"p", "p", "q", "q"}), Contents(other));

  // Fill only adds empty texts up to the requested size. Asking for 3 leaves six elements alone,
  // and asking for 6 adds two to the four in the other array.
  EXPECT_TRUE(array.Fill(3));
  EXPECT_EQ(6u, array.size());
  EXPECT_TRUE(other.Fill(6));
  EXPECT_EQ((Texts{"p", "p", "q", "q", "", ""}), Contents(other));

  // A copy owns its own texts, so changing one must not show in the source; sharing pointers would
  // also free them twice.
  cpStringArray copy(array);
  copy.assign(0, "changed");
  EXPECT_STREQ("a", array.Get(0));
  copy = other;
  EXPECT_EQ(Contents(other), Contents(copy));
}

// A taken buffer's storage becomes the element itself; the buffer is left
// empty, and an empty buffer gives an empty text.
TEST(cpStringArrayTest, PushTakenKeepsTheBuffersStorage) {
  cpBuffer text("encoded", 7);
  // The address has to be noted before the call, because PushTaken leaves the buffer without its
  // storage.
  const unsigned char* storage = text.data();
  cpStringArray array;
  EXPECT_EQ(reinterpret_cast<const char*>(storage), array.PushTaken(text));
  EXPECT_EQ(0u, text.length());
  cpBuffer none;
  EXPECT_STREQ("", array.PushTaken(none));
  EXPECT_EQ((Texts{"encoded", ""}), Contents(array));
}

TEST(cpStringArrayTest, RemovingAndChangingInPlace) {
  cpStringArray array = Make({"a", "", "bc", "", "d"});
  // Removing the two empty texts moves "bc" to index 1 and "d" to index 2, which the next calls
  // rely on.
  EXPECT_EQ(2u, array.RemoveIfEmpty());
  char* taken = array.Remove(1);
  EXPECT_STREQ("bc", taken);
  free(taken);
  EXPECT_EQ(nullptr, array.Remove(5));
  // The new text must be on the heap because the array will own it, and the old one passes to the
  // caller.
  char* old = array.Swap(0, strdup("A"));
  EXPECT_STREQ("a", old);
  free(old);
  // Just two elements are left, so index 2 is out of range and assign refuses it instead of
  // growing the array.
  EXPECT_FALSE(array.assign(2, "x"));
  array.PushCopy("hello");
  // Drain cuts characters off the front of one element: two from "hello" leave "llo". A count
  // beyond the length, such as 10 on those three characters, empties the text but keeps the
  // element.
  array.Drain(2, 2);
  EXPECT_STREQ("llo", array.Get(2));
  array.Drain(2, 10);
  EXPECT_STREQ("", array.Get(2));
  array.Reverse();
  EXPECT_EQ((Texts{"", "d", "A"}), Contents(array));
  array.pop_front();
  array.pop_back();
  EXPECT_EQ((Texts{"d"}), Contents(array));

  cpStringArray spaced = Make({"  a b  ", "\tc\n"});
  spaced.StripLeadingSpace();
  spaced.StripTrailingSpace();
  EXPECT_EQ((Texts{"a b", "c"}), Contents(spaced));
  // The replacement is longer than what it replaces, so the element needs more room than it had;
  // an element without a match is left alone.
  spaced.Replace("b", "long text");
  EXPECT_EQ((Texts{"a long text", "c"}), Contents(spaced));
}

TEST(cpStringArrayTest, SplittingFormsTable) {
  // Separators keep empty pieces, so three commas give four pieces. For lines, CR LF is one break
  // but a lone CR or LF is one too: "a\r\r\nb\n\rc" has four breaks and five pieces. Words drop
  // empty pieces altogether. Types cut where the kind of character changes; a dot joins a number
  // when a digit follows, as in ".5", but stands alone after a letter.
  struct Case {
    const char* how;
    const char* text;
    bool ok;
    Texts pieces;
  } cases[] = {
      {"sep", "a,,b,", true, {"a", "", "b", ""}},
      {"sep", ",a", true, {"", "a"}},
      {"sep", "abc", true, {"abc"}},
      {"lines", "a\r\nb\rc\n", true, {"a", "b", "c", ""}},
      {"lines", "", true, {""}},
      {"lines", "a\r\r\nb\n\rc", true, {"a", "", "b", "", "c"}},
      {"lines", "\r\n\r\n", true, {"", "", ""}},
      {"words", " \ta  bc\r\n d ", true, {"a", "bc", "d"}},
      {"words", "   ", true, {}},
      {"types", "abc12 +x", true, {"abc", "12", "+", "x"}},
      {"types", ".5x", true, {".5", "x"}},
      {"types", ".", true, {"."}},
      {"types", "a.b", true, {"a", ".", "b"}},
      {"types", "1.2.3/24", true, {"1.2.3", "/", "24"}},
  };
  for (const Case& c : cases) {
    cpStringArray array;
    std::string how = c.how;
    // Any name other than the first three falls through to AddSplitTypes, so a new form needs its
    // own branch here.
    bool ok = how == "sep"     ? array.AddSplit(c.text, ",")
              : how == "lines" ? array.AddSplitLines(c.text)
              : how == "words" ? array.AddSplitWords(c.text)
                               : array.AddSplitTypes(c.text);
    EXPECT_EQ(c.ok, ok) << c.how << " " << c.text;
    EXPECT_EQ(c.pieces, Contents(array)) << c.how << " " << c.text;
  }
}

TEST(cpStringArrayTest, SplittingRefusesBadArguments) {
  cpStringArray array = Make({"keep"});
  EXPECT_FALSE(array.AddSplit("x", ""));
  // A null text counts as nothing to split and succeeds with a separator, whereas the three forms
  // below refuse it. Neither outcome may disturb the existing element.
  EXPECT_TRUE(array.AddSplit(nullptr, ","));
  EXPECT_FALSE(array.AddSplitLines(nullptr));
  EXPECT_FALSE(array.AddSplitWords(nullptr));
  EXPECT_FALSE(array.AddSplitTypes(nullptr));
  EXPECT_EQ((Texts{"keep"}), Contents(array));
}

TEST(cpStringArrayTest, SplitHumanListTreatsLineEndsAndAllSeparatorsAlike) {
  cpStringArray array = Make({"old"});
  // Unlike the AddSplit forms this one replaces the contents. Blanks around a piece are stripped
  // and empty pieces dropped, so a text made only of separators succeeds with an empty array.
  ASSERT_TRUE(array.SplitHumanList("a, b;c\n d", ",;"));
  EXPECT_EQ((Texts{"a", "b", "c", "d"}), Contents(array));
  ASSERT_TRUE(array.SplitHumanList(" ; ,\n", ",;"));
  EXPECT_TRUE(array.empty());
  ASSERT_TRUE(array.SplitHumanList("x y,z", " ,;"));
  EXPECT_EQ((Texts{"x", "y", "z"}), Contents(array));
}

TEST(cpStringArrayTest, FileLinesKeepATrailingEmptyLine) {
  std::string path = testing::TempDir() + "cpStringArray_lines.txt";
  {
    // The stream is a temporary that closes at the end of this statement, so the text is in the
    // file before it is read.
    std::ofstream(path, std::ios::binary) << "a\nb\n";
  }
  cpStringArray array;
  ASSERT_TRUE(array.AddSplitFileLines(path.c_str()));
  EXPECT_EQ((Texts{"a", "b", ""}), Contents(array));
  unlink(path.c_str());
  EXPECT_FALSE(array.AddSplitFileLines(path.c_str()));
}

TEST(cpStringArrayTest, JoinPutsTheSeparatorBetweenNeighboursOnly) {
  cpStringArray array = Make({"a", "", "b"});
  cpBuffer joined;
  ASSERT_TRUE(array.Join(joined, ", "));
  EXPECT_STREQ("a, , b", joined.c_str());
  // Three elements take two separators, the empty one included: 1 + 2 + 0 + 2 + 1.
  EXPECT_EQ(6u, joined.length());
  std::string text = "old";
  // Joining nothing still overwrites the target, so "old" must not survive.
  ASSERT_TRUE(cpStringArray().Join(text, ","));
  EXPECT_EQ("", text);
  char* c = array.Join("-");
  EXPECT_STREQ("a--b", c);
  free(c);
  // Merge joins in place: the array is left with the joined text as its single element, and the
  // returned pointer reads that text.
  EXPECT_STREQ("a+ + b", array.Merge("+ "));
  EXPECT_EQ((Texts{"a+ + b"}), Contents(array));
}

TEST(cpStringArrayTest, SortSearchAndDuplicates) {
  cpStringArray array = Make({"b", "a", "b", "a", "a"});
  // The result is the number removed, not the number left: five elements with two distinct texts
  // give 3.
  EXPECT_EQ(3u, array.SortRemoveDuplicates());
  EXPECT_EQ((Texts{"a", "b"}), Contents(array));

  cpStringArray mixed = Make({"b", "A", "a", "C"});
  // With case ignored "C" comes last; plain byte order would put it before "a" and "b".
  mixed.SortCase();
  EXPECT_STREQ("C", mixed.Get(3));
  // "A" and "a" count as duplicates here, which leaves three elements and puts "C" at index 2 for
  // the search below.
  EXPECT_EQ(1u, mixed.SortRemoveDuplicatesCase());
  uint32_t index = 99;
  EXPECT_TRUE(mixed.FindStringSortedCase(index, "c"));
  EXPECT_EQ(2u, index);

  cpStringArray words = Make({"x", "y", "x", "X", "z"});
  EXPECT_TRUE(words.FindString(index, "x"));
  EXPECT_EQ(0u, index);
  EXPECT_FALSE(words.FindString(index, "w"));
  EXPECT_EQ(2u, words.CountMatches("x"));
  EXPECT_EQ(3u, words.CaseCountMatches("x"));
  EXPECT_EQ(2u, words.CountMatchesFilter("x", false));
  EXPECT_EQ(3u, words.CountMatchesFilter("X", true));
  // The Sorted calls that follow depend on this order, and they must match case as Sort does. Byte
  // order puts "X" before the small letters.
  words.Sort();
  EXPECT_TRUE(words.HasStringSorted("y"));
  EXPECT_FALSE(words.HasStringSorted("w"));
  EXPECT_EQ(2u, words.RemoveStringSorted("x"));
  EXPECT_EQ((Texts{"X", "y", "z"}), Contents(words));
  EXPECT_FALSE(cpStringArray().HasStringSorted("x"));
}

bool IsShort(const char* text) { return strlen(text) < 2; }

bool IsShortString(const std::string& text) { return text.size() < 2; }

TEST(cpStringArrayTest, FiltersKeepOrDropMatchingRows) {
  cpStringArray table = Make({"a", "x1", "b", "y2", "c"});
  // The cells are read as rows of 2 and column 1 is tested, so the row "b", "y2" goes. The
  // leftover "c" fills no row and stays, and the result counts the complete rows that remain.
  EXPECT_EQ(1u, table.FilterTable("x*", 2, 1, true, false));
  EXPECT_EQ((Texts{"a", "x1", "c"}), Contents(table));

  EXPECT_EQ(1u, table.FilterTable("*", 2, 2, true, false));  // no such column: nothing removed
  EXPECT_EQ(3u, table.size());

  cpStringArray rows = Make({"a", "X1", "b", "y2"});
  // Column -1 tests every column, and the false flag drops the matching rows instead of keeping
  // them.
  EXPECT_EQ(1u, rows.FilterTableCase("x*", 2, -1, false));
  EXPECT_EQ((Texts{"b", "y2"}), Contents(rows));

  cpStringArray names = Make({"Alpha", "beta", "alps"});
  EXPECT_EQ(2u, names.FilterCase("al*", true));
  EXPECT_EQ(1u, names.Filter("al*", false));
  EXPECT_EQ((Texts{"Alpha"}), Contents(names));

  cpStringArray lengths = Make({"a", "bb", "c"});
  // The result is the number of elements left: keeping the short texts leaves 2, and dropping
  // short ones from those leaves 0.
  EXPECT_EQ(2u, lengths.Filter(IsShort, true));
  EXPECT_EQ(0u, lengths.FilterFunc(IsShortString, false));
}

TEST(cpStringArrayTest, AutoCompleteExtendsToTheCommonPrefixOfTheRun) {
  // The typed text grows to the longest prefix shared by the words that start with it: "b" fits
  // "banana" and "band", which share "ban". No fitting word gives false and leaves the text as
  // typed. Each word list in the table is already in sorted order.
  struct Case {
    Texts words;
    const char* typed;
    bool ok;
    const char* result;
  } cases[] = {
      {{"apple", "apply", "banana"}, "ap", true, "appl"},
      {{"apple", "banana", "band"}, "b", true, "ban"},
      {{"apple", "banana", "band"}, "c", false, "c"},
      {{"apple", "apply"}, "", true, "appl"},
      {{"show", "status"}, "show", true, "show"},
      {{}, "", false, ""},
  };
  for (const Case& c : cases) {
    std::string text = c.typed;
    EXPECT_EQ(c.ok, Make(c.words).AutoComplete(text)) << c.typed;
    EXPECT_EQ(c.result, text) << c.typed;
  }
}

TEST(cpStringArrayTest, MostSimilarTakesTheFirstBest) {
  EXPECT_EQ(2u, Make({"dog", "cart", "cat", "car"}).MostSimilar("cat"));
  // On a tie the lowest index wins. An empty array gives 0 as well, so a caller must check for
  // that before using the index.
  EXPECT_EQ(0u, Make({"ab", "ba"}).MostSimilar("xx"));
  EXPECT_EQ(0u, cpStringArray().MostSimilar("x"));
}

TEST(cpStringArrayTest, PushCopyOfAPairTableTakesTheNames) {
  // The entry with a null name ends the table, and the numbers are dropped.
  const cpPairData_t table[] = {{"err", 3}, {"warn", 4}, {nullptr, 0}};
  cpStringArray array;
  ASSERT_TRUE(array.PushCopy(table));
  EXPECT_EQ((Texts{"err", "warn"}), Contents(array));
}

}  // namespace
