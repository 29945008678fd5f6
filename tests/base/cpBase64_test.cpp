#include "base/cpBase64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/cpsStrings.h"

namespace {

std::string Encode(const std::string& bytes) {
  char* text = cpBase64Encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<unsigned int>(bytes.size()));
  std::string result(text);
  free(text);
  return result;
}

std::string Decode(const char* text) {
  unsigned int n = 12345;
  unsigned char* bytes = cpBase64Decode(text, &n);
  std::string result(reinterpret_cast<char*>(bytes), n);
  free(bytes);
  return result;
}

// RFC 4648 section 10.
TEST(cpBase64Test, RfcVectorsEncodeAndDecode) {
  const char* vectors[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                              {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                              {"foobar", "Zm9vYmFy"}};
  for (const auto& v : vectors) {
    EXPECT_EQ(v[1], Encode(v[0]));
    EXPECT_EQ(v[0], Decode(v[1])) << v[1];
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(all, Decode(Encode(all).c_str()));
}

// Every character in every place of a group, against the alphabet read six
// bits at a time: the whole-group tables of both ways hold no wrong entry.
TEST(cpBase64Test, EveryValueInEveryPlaceMatchesTheAlphabet) {
  const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes, expected;
  for (uint32_t k = 0; k < 4096; ++k) {
    const uint32_t group = k << 12 | (4095 - k);
    for (int shift : {16, 8, 0}) bytes.push_back(static_cast<char>(group >> shift));
    for (int shift : {18, 12, 6, 0}) expected.push_back(alphabet[group >> shift & 63]);
  }
  EXPECT_EQ(expected, Encode(bytes));
  EXPECT_EQ(bytes, Decode(expected.c_str()));
}

// Texts of every length up to several wide steps, from every offset of a
// buffer, against the alphabet read six bits at a time: the steps that take
// two groups at once, and the groups and padding after them, write what
// the plain way does and nothing past the text's end.
TEST(cpBase64Test, EveryLengthAndOffsetEncodesAsSixBitsAtATime) {
  const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  unsigned char bytes[64];
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(i * 97 + 13);
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t n = 0; offset + n <= sizeof bytes; ++n) {
      std::string expected;
      for (size_t i = 0; i < n; i += 3) {
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k) group = group << 8 | (i + k < n ? bytes[offset + i + k] : 0);
        for (size_t k = 0; k < 4; ++k) expected.push_back(k <= n - i ? alphabet[group >> (18 - 6 * k) & 63] : '=');
      }
      std::string text(cpBase64Length(n) + 4, '#');
      char* end = cpBase64EncodeTo(text.data(), bytes + offset, n);
      EXPECT_EQ(cpBase64Length(n), static_cast<size_t>(end - text.data())) << offset << "/" << n;
      EXPECT_EQ(expected + "####", text) << offset << "/" << n;
    }
  }
}

TEST(cpBase64Test, DecodeSkipsBytesOutsideTheAlphabetBetweenGroups) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"YWJj\nYWI=\n", "abcab"},
      {"YWJj\r\n\xff\x80YQ==", "abca"},
      {"  YWJj", "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bytes, Decode(c.text)) << c.text;
}

// A last group without its padding yields the whole bytes it holds, nothing more.
TEST(cpBase64Test, UnpaddedInputDecodesToItsWholeBytes) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"YQ", "a"},
      {"YWI", "ab"},
      {"YWJjYQ", "abca"},
      {"Y", ""},
      {"YQ=", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bytes, Decode(c.text)) << c.text;
}

// A character outside the alphabet or a "=" inside a group takes a position
// of it: the bytes are what the decoder has always made of such a text.
TEST(cpBase64Test, CharactersInsideAGroupKeepTheirPositions) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"YW\nJj", "\x01\x85\x89"}, {"Y Q=\n=", "\x01\x84"},           {"YQ==YQ==", "aa"},
      {"YWJ=YQ==", "aba"},        {"YWJjZG\tVm", "abc\x8d\x91\x95"}, {"=YWJj", "\x01\x85"},
      {"YW=Jj", "a`"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bytes, Decode(c.text)) << c.text;
}

// Decoded in pieces, a text gives what it gives whole, wherever it is cut:
// fed a character at a time every group goes the slow way, fed whole the
// plain groups go four characters at a time.
TEST(cpBase64Test, PiecesDecodeAsTheWholeText) {
  srand(96);
  const char alphabet[] = "QUJDZWxv+/09=\n \t@";
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int length = rand() % 40;
    for (int i = 0; i < length; ++i)
      text.push_back(rand() % 4 == 0 ? alphabet[rand() % (sizeof alphabet - 1)] : alphabet[rand() % 10]);
    const std::string whole = Decode(text.c_str());
    for (size_t piece : {size_t{1}, size_t{3}, size_t{5}, size_t{64}}) {
      cpBase64Decoder decoder;
      std::string bytes;
      for (size_t at = 0; at < text.size(); at += piece) {
        const size_t count = std::min(piece, text.size() - at);
        std::string out(cpBase64Decoder::Room(count), '\0');
        bytes.append(out.data(), decoder.Feed(text.data() + at, count, reinterpret_cast<unsigned char*>(&out[0])));
      }
      unsigned char last[3];
      bytes.append(reinterpret_cast<char*>(last), decoder.Finish(last));
      EXPECT_EQ(whole, bytes) << '"' << text << "\" in pieces of " << piece;
    }
  }
}

// The decoding as the text describes it, a character at a time: a
// character outside the alphabet between groups is skipped, inside one it
// takes a position without a value, "=" and the positions past the text's
// end each take a byte off what the group yields.
std::string DecodeCharacterByCharacter(const std::string& text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto sextet = [&alphabet](char c) { return c == '\0' ? std::string::npos : alphabet.find(c); };
  uint32_t accumulator = 0;
  std::string bytes;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '=' && sextet(text[i]) == std::string::npos) {
      ++i;
      continue;
    }
    int whole = 3;
    for (int place = 0; place < 4; ++place) {
      if (i == text.size()) {
        accumulator <<= 6;
        --whole;
        continue;
      }
      const char c = text[i++];
      if (c == '=') {
        accumulator <<= 6;
        --whole;
      } else if (sextet(c) != std::string::npos) {
        accumulator = accumulator << 6 | static_cast<uint32_t>(sextet(c));
      }
    }
    for (int k = 0; k < whole; ++k) bytes.push_back(static_cast<char>(accumulator >> (16 - 8 * k)));
  }
  return bytes;
}

// Long texts, where the coder takes many groups a step: random bytes of
// every length to some hundreds encode as the plain way does and come
// back; with a few characters outside the alphabet or "=" put anywhere,
// whole or in pieces cut anywhere, they decode as the text describes.
TEST(cpBase64Test, LongTextsCodeAsOneGroupAtATime) {
  srand(1107);
  const char strays[] = "=\n \t@-_\x80\xff";
  for (int round = 0; round < 400; ++round) {
    std::string bytes(static_cast<size_t>(rand() % 400), '\0');
    for (char& b : bytes) b = static_cast<char>(rand());
    std::string text = Encode(bytes);
    ASSERT_EQ(bytes, Decode(text.c_str())) << round;
    std::string plain;
    for (size_t i = 0; i < bytes.size(); i += 3) plain += Encode(bytes.substr(i, 3));
    ASSERT_EQ(plain, text) << round;

    for (int stray = rand() % 4; stray > 0 && !text.empty(); --stray)
      text.insert(static_cast<size_t>(rand()) % text.size(), 1, strays[rand() % (sizeof strays - 1)]);
    const std::string expected = DecodeCharacterByCharacter(text);
    EXPECT_EQ(expected, Decode(text.c_str())) << text;
    cpBase64Decoder decoder;
    std::string pieces;
    for (size_t at = 0; at < text.size();) {
      const size_t count = std::min(text.size() - at, static_cast<size_t>(1 + rand() % 90));
      std::vector<unsigned char> out(cpBase64Decoder::Room(count));
      pieces.append(reinterpret_cast<char*>(out.data()), decoder.Feed(text.data() + at, count, out.data()));
      at += count;
    }
    unsigned char last[3];
    pieces.append(reinterpret_cast<char*>(last), decoder.Finish(last));
    EXPECT_EQ(expected, pieces) << text;
  }
}

TEST(cpBase64Test, BufferAndStringWrappers) {
  cpBuffer buffer("\x00\x01\xff", 3);
  ASSERT_TRUE(cpBase64Encode(buffer));
  EXPECT_STREQ("AAH/", buffer.c_str());
  ASSERT_TRUE(cpBase64Decode(buffer));
  EXPECT_EQ(cpBuffer("\x00\x01\xff", 3), buffer);

  std::string text = "ab";
  ASSERT_TRUE(cpBase64Encode(text));
  EXPECT_EQ("YWI=", text);
  text = Encode(std::string("ab\0cd", 5));
  ASSERT_TRUE(cpBase64Decode(text));
  EXPECT_EQ("ab", text);
}

TEST(cpBase64Test, HexIsLowerCaseTwoDigitsAByte) {
  const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
  char* hex = cpBinaryToHex(bytes, 3);
  EXPECT_STREQ("00ab7f", hex);
  free(hex);
  hex = cpBinaryToHex(bytes, 0);
  EXPECT_STREQ("", hex);
  free(hex);
  std::string text = "old";
  cpBinaryToHex(text, bytes, -1);
  EXPECT_EQ("", text);
}

TEST(cpBase64Test, EscapesApplyInOrder) {
  struct Case {
    bool html;
    const char* text;
    const char* escaped;
  } cases[] = {
      {true, "<a href='x'>\"&\"</a>", "&#60;a href=&#39;x&#39;&#62;&#34;&#38;&#34;&#60;/a&#62;"},
      {true, "&#38;", "&#38;#38;"},
      {false, "100% (a;b)", "100%25 %28a%3Bb%29"},
      {false, "a&b='\"'", "a%26b=%27%22%27"},
  };
  for (const Case& c : cases) {
    char* text = strdup(c.text);
    std::string copy = c.text;
    if (c.html) {
      cpsEscapeTextForHtml(&text);
      cpsEscapeTextForHtml(copy);
    } else {
      cpsEscapeTextForLink(&text);
      cpsEscapeTextForLink(copy);
    }
    EXPECT_STREQ(c.escaped, text);
    EXPECT_EQ(c.escaped, copy);
    free(text);
  }
}

// The escapes as the texts were once made: each replaced over the whole
// text in turn.
std::string EscapedOneByOne(std::string text, bool html) {
  static const char* const kHtml[][2] = {{"&", "&#38;"}, {"\"", "&#34;"}, {"<", "&#60;"}, {">", "&#62;"}, {"'", "&#39;"}};
  static const char* const kLink[][2] = {{"%", "%25"}, {"&", "%26"}, {"'", "%27"}, {"\"", "%22"},
                                         {";", "%3B"}, {"(", "%28"}, {")", "%29"}};
  if (html) {
    for (const auto& e : kHtml) cpsReplace(text, e[0], e[1]);
  } else {
    for (const auto& e : kLink) cpsReplace(text, e[0], e[1]);
  }
  return text;
}

TEST(cpBase64Test, OnePassEscapesMatchReplacingEachInTurn) {
  using namespace std::string_literals;
  std::string everyByte;
  for (int c = 255; c > 0; --c) everyByte += static_cast<char>(c);
  const std::string texts[] = {
      "",
      "plain",
      "&&&",
      "&#38;%25",
      "<a href=\"vantrel?page=x&y='1'\">(a;b) 100%</a>",
      "ends with an escape <",
      "'starts with one",
      "cut\0<tail>"s,
      "\0&"s,
      everyByte,
      everyByte + everyByte,
  };
  for (const std::string& text : texts) {
    for (bool html : {true, false}) {
      std::string escaped = text;
      if (html) {
        cpsEscapeTextForHtml(escaped);
      } else {
        cpsEscapeTextForLink(escaped);
      }
      EXPECT_EQ(EscapedOneByOne(text, html), escaped) << html << " " << text;
      // The appending forms add the same after what the text held.
      std::string appended = "kept&";
      if (html) {
        cpsAppendEscapedHtml(appended, text.c_str());
      } else {
        cpsAppendEscapedLink(appended, text.c_str());
      }
      EXPECT_EQ("kept&" + EscapedOneByOne(text, html), appended) << html << " " << text;
    }
  }
}

TEST(cpBase64Test, ConstantArrayTextBreaksAfterFifteenBytes) {
  cpBuffer bytes;
  bytes.SetSize(16);
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(i);
  std::string out;
  ASSERT_TRUE(cpsBufferToString(out, bytes, "KEY_SIZE", "kKey"));
  EXPECT_EQ(
      "#define KEY_SIZE (16)\n"
      "const unsigned char kKey[KEY_SIZE] = \n"
      "{\n"
      "0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0a,0x0b,0x0c,0x0d,0x0e,\n"
      "0x0f\n"
      "};\n",
      out);
  EXPECT_FALSE(cpsBufferToString(out, cpBuffer(), "N", "a"));
  EXPECT_EQ("#define N (0)\nconst unsigned char a[N] = \n{\n", out);
}

}  // namespace
