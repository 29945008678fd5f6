/*
 * Checks the cache that decides which SQL texts are worth preparing on the server. Find answers an
 * empty name for a text met for the first time, a fresh name with isNew set the second time, and
 * the same name without isNew after that. No database is involved.
 */
#include "db/StatementCache.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StatementCacheTest, PreparesATextTheSecondTimeAndKeepsItsName) {
  StatementCache cache;
  EXPECT_TRUE(cache.Find("a").name.empty()) << "a text sent once is sent plainly";
  StatementCache::Use second = cache.Find("a");
  ASSERT_FALSE(second.name.empty());
  EXPECT_TRUE(second.isNew);
  StatementCache::Use third = cache.Find("a");
  EXPECT_EQ(second.name, third.name);
  EXPECT_FALSE(third.isNew);

  cache.Forget("a");
  EXPECT_TRUE(cache.Find("a").name.empty()) << "a forgotten text starts over";
  StatementCache::Use again = cache.Find("a");
  EXPECT_TRUE(again.isNew);
  EXPECT_NE(second.name, again.name) << "the server may still hold the old name";

  cache.Clear();
  EXPECT_EQ(0u, cache.Prepared());
  EXPECT_TRUE(cache.Find("a").name.empty()) << "a new session knows nothing";
}

TEST(StatementCacheTest, StaysBoundedWhateverTheTexts) {
  StatementCache cache;
  for (size_t i = 0; i < StatementCache::kMaxPrepared + 5; i++) {
    const std::string text = "repeated " + std::to_string(i);
    // The first Find only records the text and the second asks for a name, which the last five
    // texts no longer get because the cache is full.
    cache.Find(text);
    EXPECT_EQ(i < StatementCache::kMaxPrepared, !cache.Find(text).name.empty()) << text;
  }
  EXPECT_EQ(StatementCache::kMaxPrepared, cache.Prepared());

  // Texts seen once pile up to a limit, then go; the prepared ones stay.
  StatementCache texts;
  texts.Find("kept");
  const std::string kept = texts.Find("kept").name;
  texts.Find("once");
  // With the texts already noted, these kMaxSeen more exceed the limit. Without it, the next Find
  // of "once" would be its second and would get a name.
  for (size_t i = 0; i < StatementCache::kMaxSeen; i++) texts.Find("one-off " + std::to_string(i));
  EXPECT_TRUE(texts.Find("once").name.empty()) << "forgotten, so seen once again";
  EXPECT_EQ(kept, texts.Find("kept").name);
}

}  // namespace
