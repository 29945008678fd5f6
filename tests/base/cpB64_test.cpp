/*
 * Checks a base64 encoder and decoder that write into buffers sized by the caller and return a
 * count, or -1 for bad text or a target that is too small. Tables pair text with bytes for each
 * direction. The decoder also runs with a null target, where it has to give the same count or
 * refusal as with a real one.
 */
#include "base/cpB64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(cpB64Test, EncodesWithPaddingWhenTheTargetHoldsTextAndNul) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"fooba", "Zm9vYmE="}};
  for (const auto& c : cases) {
    char out[16];
    EXPECT_EQ(static_cast<int>(strlen(c.text)),
              cp::b64_ntop(reinterpret_cast<const unsigned char*>(c.bytes), strlen(c.bytes), out, sizeof out));
    EXPECT_STREQ(c.text, out);
  }
  // Room for the NUL counts too: "foo" makes four characters, so size 4 is refused with the old
  // text left in place, and size 5 succeeds.
  char small[5] = "keep";
  EXPECT_EQ(-1, cp::b64_ntop(reinterpret_cast<const unsigned char*>("foo"), 3, small, 4));
  EXPECT_STREQ("keep", small);
  EXPECT_EQ(4, cp::b64_ntop(reinterpret_cast<const unsigned char*>("foo"), 3, small, 5));
}

TEST(cpB64Test, DecodesStandardBase64WithWhitespace) {
  const struct {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {" Zm9v\nYmE=\r\n", "fooba"},
      {"Zg = =", "f"},
      {"+/+/", "\xfb\xff\xbf"},
  };
  for (const auto& c : cases) {
    unsigned char out[16];
    int n = cp::b64_pton(c.text, out, sizeof out);
    EXPECT_EQ(c.bytes, std::string(reinterpret_cast<char*>(out), n > 0 ? n : 0)) << c.text;
    EXPECT_EQ(static_cast<int>(strlen(c.bytes)), n) << c.text;
    EXPECT_EQ(n, cp::b64_pton(c.text, nullptr, 0)) << c.text;
  }
}

TEST(cpB64Test, RefusesBadTextAndSmallTargets) {
  // In "Zh==" the h stands for 33, binary 100001, whose low four bits fall outside the single byte
  // and must be zero; the g of "Zg==" is 32.
  for (const char* text : {"Zm9", "Z", "=", "Zg=", "Zg=x", "Zh==", "Zm9=x", "Zm-v", "Zm9v=", "Zg==Zg=="}) {
    unsigned char out[16];
    EXPECT_EQ(-1, cp::b64_pton(text, out, sizeof out)) << text;
    EXPECT_EQ(-1, cp::b64_pton(text, nullptr, 0)) << text;
  }
  // The last byte lies beyond the size of 3 passed below, so its 0x55 would change if the decoder
  // overran.
  unsigned char small[4] = {0, 0, 0, 0x55};
  EXPECT_EQ(-1, cp::b64_pton("Zm9vYmFy", small, 3));
  EXPECT_EQ(0x55, small[3]);
  EXPECT_EQ(3, cp::b64_pton("Zm9v", small, 3));
}

}  // namespace
