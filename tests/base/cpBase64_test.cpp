#include "base/cpBase64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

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
