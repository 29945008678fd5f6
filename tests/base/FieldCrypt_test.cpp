#include "base/FieldCrypt.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "base/cpBuffer.h"
#include "base/cpConfig.h"

namespace {

TEST(FieldCryptTest, EscapeFieldDoublesQuotesOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"O'Neil", "O''Neil"},
      {"", ""},
      {"''", "''''"},
      {"a\\'b\\", "a\\''b\\"},
      {"'; drop table lists; --", "''; drop table lists; --"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.out, EscapeField(c.in));
    EXPECT_STREQ(c.out, EscapeField(std::string(c.in)));
  }
  EXPECT_STREQ("", EscapeField(static_cast<const char*>(nullptr)));
}

TEST(FieldCryptTest, EscapeResultsStayValidForTenCalls) {
  const char* first = EscapeField("first'");
  std::string kept[9];
  const char* results[9];
  for (int i = 0; i < 9; i++) {
    kept[i] = "v" + std::to_string(i);
    results[i] = EscapeField(kept[i]);
  }
  // Ten results are alive at once: the first and the nine after it.
  EXPECT_STREQ("first''", first);
  for (int i = 0; i < 9; i++) EXPECT_STREQ(kept[i].c_str(), results[i]);
}

}  // namespace

namespace {

// The key is read once per process, so each configuration gets a process.
bool InProcessWithKey(const char* key, bool (*check)()) {
  pid_t child = fork();
  if (child == 0) {
    if (key != nullptr) gConfig.SetConfigValue("SensitiveDataEncryptKey", key);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FieldCryptTest, WithoutAKeyValuesStayAsTheyAre) {
  EXPECT_TRUE(InProcessWithKey(nullptr, [] {
    cpBuffer key;
    cpBuffer in("a\0b", 3);
    cpBuffer out;
    EncryptField(out, in);
    bool same = out == in;
    DecryptField(out, in);
    return !LoadFieldKey(key) && same && out == in && EncryptField("O'Neil") == "O'Neil" &&
           DecryptField("0a1b") == "0a1b";
  }));
  EXPECT_TRUE(InProcessWithKey("", [] {
    cpBuffer key;
    return !LoadFieldKey(key) && EncryptField("x") == "x";
  }));
}

TEST(FieldCryptTest, WithAKeyValuesRoundTripAndDiffer) {
  EXPECT_TRUE(InProcessWithKey("pass phrase", [] {
    cpBuffer key;
    if (!LoadFieldKey(key) || key.length() != 32) return false;
    std::string first = EncryptField("s3cret'pw");
    std::string second;
    for (int i = 0; i < 20 && (second.empty() || second == first); i++) second = EncryptField("s3cret'pw");
    bool hex = first.find_first_not_of("0123456789abcdef") == std::string::npos && first.size() % 32 == 0;
    cpBuffer transcript("line\0two", 8);
    cpBuffer sealed;
    cpBuffer opened;
    EncryptField(sealed, transcript);
    DecryptField(opened, sealed);
    return hex && first != second && DecryptField(first) == "s3cret'pw" && DecryptField(second) == "s3cret'pw" &&
           !(sealed == transcript) && opened == transcript;
  }));
}

TEST(FieldCryptTest, TextsThatAreNoCipherTextReadBackUnchanged) {
  EXPECT_TRUE(InProcessWithKey("pass phrase", [] {
    cpBuffer plain("stored before the key", 21);
    cpBuffer out;
    DecryptField(out, plain);
    std::string otherKeys = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
                            "00112233445566778899aabbccddeeff";
    return out == plain && DecryptField("plain old password") == "plain old password" &&
           DecryptField(otherKeys) == otherKeys && DecryptField("") == "";
  }));
}

}  // namespace
