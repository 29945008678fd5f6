#include "records/ListText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "acl/ACLEntry.h"
#include "tests/db/TestDatabase.h"

namespace {

// Rule notes live in a fixed field of the store: what does not fit is refused,
// and a refused text leaves the notes as they were.
TEST(ListTextTest, RuleNotesFitTheStoreOrAreRefused) {
  const std::string e = "\xC3\xA9";
  const struct {
    std::string notes;
    const char* refusal;  // null: set whole
  } cases[] = {
      {std::string(143, 'n'), nullptr},
      {std::string(141, 'n') + e, nullptr},
      {std::string(142, 'n') + e, "Rule note is longer than 143 bytes"},
      {std::string("web\0server", 10), "Rule note holds a NUL character"},
      {"caf\xC3", "Rule note is not valid UTF-8"},
      {"\xF4\x90\x80\x80", "Rule note is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    ACLEntry entry;
    entry.SetNotes("before");
    Result set = SetRuleNotes(entry, c.notes);
    EXPECT_EQ(c.refusal == nullptr, set.IsOk()) << c.notes.size();
    EXPECT_EQ(set.IsOk() ? c.notes : std::string("before"), std::string(entry.Notes()));
    EXPECT_EQ(c.refusal != nullptr ? c.refusal : "", set.Message());
  }
}

// The database is the authority on what it stores: random byte strings, drawn
// mostly from the bytes where UTF-8's rules have edges, are judged alike by the
// check and by the server's own conversion.
class ListTextDatabaseTest : public TestDatabase {};

TEST_F(ListTextDatabaseTest, Utf8CheckAgreesWithTheServer) {
  const unsigned char edges[] = {'a',  0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5, 0xFF};
  std::mt19937 random(22);
  std::vector<std::string> texts;
  std::string literals;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (size_t length = random() % 6; length > 0; --length) text += static_cast<char>(edges[random() % sizeof edges]);
    texts.push_back(text);
    std::string hex = "\\x";
    for (unsigned char c : text) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    literals += std::string(i ? "," : "") + "'" + hex + "'::bytea";
  }
  Query("CREATE FUNCTION is_utf8(b bytea) RETURNS text AS $$ BEGIN PERFORM convert_from(b, 'UTF8'); RETURN '1'; "
        "EXCEPTION WHEN OTHERS THEN RETURN '0'; END $$ LANGUAGE plpgsql");
  std::string verdicts = Query("SELECT string_agg(is_utf8(b), '' ORDER BY n) FROM unnest(ARRAY[" + literals +
                               "]) WITH ORDINALITY AS t(b, n)");
  ASSERT_EQ(texts.size(), verdicts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string shown;
    for (unsigned char c : texts[i]) shown += std::to_string(c) + " ";
    EXPECT_EQ(verdicts[i] == '1', IsValidUtf8(texts[i])) << shown;
  }
}

}  // namespace
