/*
 * Feeds environment lines such as QUERY_STRING=, HTTP_COOKIE= and HTTPS= to a CgiEnv and checks
 * what its lookups, link building and path joining give back. Tables of cases drive much of it,
 * with a new CgiEnv per row so that nothing carries over between rows. Link building is checked
 * twice: against literal strings, and against a second implementation on cpConfig that has to
 * agree for each combination of query, extras and excepted names. That second implementation
 * starts from the same query text, split and decoded by QueryAsConfiguration.
 */
#include "web/CgiEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cpBase64.h"
#include "base/cpConfig.h"
#include "base/cpsStrings.h"
#include "web/ParseEscapes.h"
#include "tests/web/WebTest.h"

namespace {

struct QueryCase {
  const char* query;
  const char* name;
  const char* expected;  // null: no item of that name
};

// Decoding comes before the split into name and value: v=a%0Ab%3Dc turns into the lines "v=a" and
// "b=c", hence two items. Names match in either case, both "+" and %20 read as a blank, blanks
// around name and value are dropped, and a decoded NUL ends the value.
TEST(CgiEnvTest, QueryItemsAreDecodedAndTheFirstLineWins) {
  const QueryCase cases[] = {
      {"a=1&b=x%20y&a=2", "a", "1"},
      {"a=1&b=x%20y&a=2", "B", "x y"},
      {"flag&x=1", "flag", nullptr},
      {"flag&x=1", "x", "1"},
      // A decoded line feed starts a further item, a decoded "=" moves the split.
      {"v=a%0Ab%3Dc", "v", "a"},
      {"v=a%0Ab%3Dc", "b", "c"},
      {"a=x+y", "a", "x y"},
      {" a = 1 ", "a", "1"},
      {"", "a", nullptr},
      {"a=%00hidden", "a", ""},
  };
  for (const QueryCase& c : cases) {
    CgiEnv env;
    std::string query = std::string("QUERY_STRING=") + c.query;
    ASSERT_TRUE(ParseEnvironment(env, {query.c_str()}));
    // The null default tells a missing item from an empty one: "flag" without "=" gives null,
    // while a=%00hidden gives "".
    const char* value = env.GetGetItem(c.name, nullptr);
    if (c.expected) {
      ASSERT_NE(value, nullptr) << c.query << " / " << c.name;
      EXPECT_STREQ(value, c.expected) << c.query << " / " << c.name;
    } else {
      EXPECT_EQ(value, nullptr) << c.query << " / " << c.name;
    }
  }
}

TEST(CgiEnvTest, IntegerQueryItemsAndDefaults) {
  CgiEnv env;
  ParseEnvironment(env, {"QUERY_STRING=id=42&bad=x"});
  EXPECT_EQ(env.GetGetItem("id", 7), 42);
  EXPECT_EQ(env.GetGetItem("missing", 7), 7);
  // The default stands in for a missing item only; an item that is there but holds no number reads
  // as 0.
  EXPECT_EQ(env.GetGetItem("bad", 7), 0);
}

struct LinkCase {
  const char* query;
  const char* extra;
  const char* expected;
};

// An extra that changes or adds an item goes to the front, one that equals the present value
// leaves the order alone. With id=3&page=y, the extras a=1&b=2 go in one after the other, so the
// later one ends up first: b=2&a=1&id=3&page=y. A blank stays a blank instead of becoming "+" or
// %20.
TEST(CgiEnvTest, ItemsForLinkPutChangedExtrasFirstAndEscapeTheRest) {
  const LinkCase cases[] = {
      {"id=3&page=y", "page=x", "page=x&id=3"},
      {"id=3&page=y", "page=y", "id=3&page=y"},
      {"id=3&page=y", "a=1&b=2", "b=2&a=1&id=3&page=y"},
      {"id=3&page=y", nullptr, "id=3&page=y"},
      {"flag&x=1", "", "flag&x=1"},
      {"v=a%26b", "", "v=a%26b"},
      {"v=a+b", "", "v=a b"},
      // A plus sign typed reads back as one, and what follows "#" is sent.
      {"v=c%2B%2B%23&page=2", "", "v=c%2B%2B%23&page=2"},
      {"q=50%25%20(x)%3B'%22", "", "q=50%25 %28x%29%3B%27%22"},
      {"", "page=x", "page=x"},
  };
  for (const LinkCase& c : cases) {
    CgiEnv env;
    std::string query = std::string("QUERY_STRING=") + c.query;
    ParseEnvironment(env, {query.c_str()});
    EXPECT_EQ(env.GetItemsForLink(c.extra, nullptr), c.expected) << c.query << " + " << (c.extra ? c.extra : "null");
  }
}

TEST(CgiEnvTest, ItemsForLinkLeaveOutExceptedNamesAndFollowChanges) {
  CgiEnv env;
  ParseEnvironment(env, {"QUERY_STRING=page=lists&sort=name&id=3&Sort=again"});
  cpStringArray except;
  // Excepted names match in either case, and all items of that name go: SORT takes out both
  // sort=name and Sort=again.
  except.PushCopy("SORT");
  EXPECT_EQ(env.GetItemsForLink("", &except), "page=lists&id=3");

  // Setting an item that exists replaces its value where it stands, so page still comes before id
  // in the link below.
  env.SetGetItem("id", 9);
  env.SetGetItem("page", "edit");
  EXPECT_STREQ(env.GetGetItem("page", ""), "edit");
  // One call removes both spellings; a leftover Sort=again would show up in the link.
  env.DelGetItem("sort");
  EXPECT_EQ(env.GetItemsForLink("", nullptr), "page=edit&id=9");
}

// The link items as the configuration class makes them (the way links were
// built before they were built on plain strings): the query read as a
// configuration, the excepted names removed, every line escaped, then the
// extras read as a configuration and merged in.
std::string ItemsForLinkAsConfiguration(const cpConfig& query, const char* extra, const cpStringArray* except) {
  cpConfig extras;
  if (extra && *extra) {
    cpStringArray pieces;
    // Pieces are joined with line feeds because the configuration reader works line by line. A
    // line break inside an extra therefore starts a further item too.
    pieces.AddSplit(extra, "&");
    std::string joined;
    pieces.Join(joined, "\n");
    extras.ReadConfigFileString(joined);
  }
  cpConfig items(query);
  // Names are removed before the escaping, while the lines still hold decoded text. A null list
  // ends the loop at once.
  for (uint32_t i = 0; except && i < except->size(); ++i) items.RemoveKey((*except)[i]);
  for (uint32_t i = 0; i < items.size(); ++i) {
    std::string line = items[i];
    cpsEscapeQueryText(line);
    items.assign(i, line);
  }
  bool changed = false;
  // The merge follows the escaping loop, so extras go in just as the caller wrote them; merging
  // first would escape them as well.
  items.UpdateConfigValues(extras, changed);
  // Blanks are stripped before empty lines are removed, so that a line of blanks alone goes too
  // and leaves no "&&" in the link.
  items.StripLeadingSpace();
  items.StripTrailingSpace();
  items.RemoveIfEmpty();
  std::string joined;
  items.Join(joined, "&");
  return joined;
}

cpConfig QueryAsConfiguration(const char* query) {
  cpStringArray pieces;
  pieces.AddSplit(query, "&");
  // Each piece is decoded after the split at "&" and before the reading by lines. An encoded "&"
  // thus stays inside its value, while an encoded line feed starts a new item.
  pieces.Iterate(ParseEscapes);
  std::string joined;
  pieces.Join(joined, "\n");
  cpConfig items;
  items.ReadConfigFileString(joined);
  return items;
}

TEST(CgiEnvTest, ItemsForLinkMatchTheConfigurationRules) {
  const char* const queries[] = {
      "page=editacl&aclid=7&entry=2&action=editace",
      "Page=a&page=b&PAGE=c&x=1",
      "flag&=lone&x=&&y=%20spaced%20&z=a%26b;(c)'%22",
      "v=a%0Ab%3Dc&w=%09tab%09",
      "search=c%2B%2B%20%231&page=2",
      "",
  };
  const char* const extras[] = {
      nullptr, "", "page=editacl", "PAGE=x", "aclid=7", "aclid= 8 &entry=3", "a=1&b=2&a=3",
      "page=&x=1", "=novalue&noequals&&  spaced = yes  ", "q=1\r\nr=2\rs=3\nt", "z=a%26b;(c)'\"", "x=1&x=1",
  };
  const std::vector<std::vector<const char*>> exceptions = {{}, {"action", "entry"}, {"PAGE"}, {""}, {"x", "nothere"}};
  for (const char* query : queries) {
    // The first pass uses the parsed query alone, the second adds a title to both sides, which
    // must start from equal items for the comparison to mean anything. One CgiEnv answers all 60
    // pairs of extras and exceptions in a pass, so a call that altered its items would upset the
    // ones after it.
    for (int set = 0; set < 2; ++set) {
      CgiEnv env;
      ParseEnvironment(env, {(std::string("QUERY_STRING=") + query).c_str()});
      cpConfig reference = QueryAsConfiguration(query);
      if (set == 1) {
        // Items a page set itself keep the blanks of their values.
        env.SetGetItem("title", " a b ");
        reference.SetConfigValue("title", " a b ");
      }
      for (const char* extra : extras) {
        for (const std::vector<const char*>& names : exceptions) {
          cpStringArray except;
          for (const char* name : names) except.PushCopy(name);
          // The empty set is passed as null to cover that argument, while {""} passes a real list
          // holding one empty name.
          const cpStringArray* passed = names.empty() ? nullptr : &except;
          EXPECT_EQ(env.GetItemsForLink(extra, passed), ItemsForLinkAsConfiguration(reference, extra, passed))
              << query << " + " << (extra ? extra : "null") << " except " << names.size();
        }
      }
    }
  }
}

// Blanks around name and value go first, then the quotes, so a = " v " keeps the blanks inside its
// quotes. A lone quote leaves an empty value, and only the first "=" splits: theme=a=b gives
// "a=b".
TEST(CgiEnvTest, CookiesLoseBlanksAndQuotesAndAreDecoded) {
  struct CookieCase {
    const char* header;
    const char* name;
    const char* expected;
  } const cases[] = {
      {"login=\"bob\"; session=abc", "login", "bob"},
      {"login=\"bob\"; session=abc", "session", "abc"},
      {"a=x%20y+z", "a", "x y z"},
      {"a = \" v \" ", "a", " v "},
      {"a=\"", "a", ""},
      {"theme=a=b", "theme", "a=b"},
  };
  for (const CookieCase& c : cases) {
    CgiEnv env;
    std::string header = std::string("HTTP_COOKIE=") + c.header;
    ParseEnvironment(env, {header.c_str()});
    const char* value = env.GetCookieItem(c.name, nullptr);
    ASSERT_NE(value, nullptr) << c.header;
    EXPECT_STREQ(value, c.expected) << c.header;
  }
}

TEST(CgiEnvTest, ParseReplacesEverythingButTheScriptNames) {
  CgiEnv env;
  ParseEnvironment(env, {"SCRIPT_NAME=//cgi-bin/vantrel", "QUERY_STRING=a=1", "HTTP_COOKIE=c=1", "HTTPS=on"});
  EXPECT_EQ(env.ScriptName(), "/cgi-bin/vantrel");
  EXPECT_EQ(env.ScriptShortName(), "vantrel");
  EXPECT_TRUE(env.IsHTTPS());

  // The second parse drops the old query, cookies and HTTPS flag even though it names no cookie or
  // HTTPS line. The script name stays as the first parse set it, with its doubled leading slash
  // reduced to one.
  ParseEnvironment(env, {"SCRIPT_NAME=/other/prog", "QUERY_STRING=b=2"});
  EXPECT_EQ(env.GetGetItem("a", nullptr), nullptr);
  EXPECT_EQ(env.GetCookieItem("c", nullptr), nullptr);
  EXPECT_STREQ(env.GetGetItem("b", ""), "2");
  EXPECT_FALSE(env.IsHTTPS());
  EXPECT_EQ(env.ScriptName(), "/cgi-bin/vantrel");
}

TEST(CgiEnvTest, HttpsIsReadAsABoolean) {
  const struct {
    const char* line;
    bool https;
  } cases[] = {{"HTTPS=on", true}, {"HTTPS=1", true}, {"HTTPS=off", false}, {"HTTPS=", false}, {"X=1", false}};
  for (const auto& c : cases) {
    CgiEnv env;
    ParseEnvironment(env, {c.line});
    EXPECT_EQ(env.IsHTTPS(), c.https) << c.line;
  }
}

TEST(CgiEnvTest, ParseFromANullTerminatedEnvironment) {
  // No count is passed, so the closing null is what ends the list. Environment names, too, are
  // found in either case.
  const char* envp[] = {"QUERY_STRING=page=x", "REQUEST_METHOD=POST", nullptr};
  CgiEnv env;
  EXPECT_TRUE(env.Parse(envp));
  EXPECT_STREQ(env.GetGetItem("page", ""), "x");
  EXPECT_STREQ(env.GetEnvItem("request_method", ""), "POST");
}

// Root and path are joined by exactly one separator, and a root ending in a backslash keeps it.
// The long rows probe the size limit: 1020 + 1 + 1 = 1022 characters are joined, 200 + 1 + 900 =
// 1101 are not and the path comes back alone, and a path of 2000 characters gives an empty result.
TEST(CgiEnvTest, RootResolvedPathJoinsOnceAndNeverOverrunsItsBuffer) {
  const std::string longPath(2000, 'p');
  const std::string fitsAlone(900, 'q');
  const struct {
    std::string root;
    std::string path;
    std::string expected;
  } cases[] = {
      {"/var/www", "/images/a.gif", "/var/www/images/a.gif"},
      {"/var/www/", "images/a.gif", "/var/www/images/a.gif"},
      {"C:\\www\\", "/a", "C:\\www\\a"},
      {"", "/a", "/a"},
      {std::string(200, 'r'), fitsAlone, fitsAlone},
      {"/var/www", longPath, ""},
      {std::string(1020, 'r'), "a", std::string(1020, 'r') + "/a"},
  };
  for (const auto& c : cases) {
    CgiEnv env;
    std::string root = "DOCUMENT_ROOT=" + c.root;
    ParseEnvironment(env, {root.c_str()});
    EXPECT_EQ(env.RootResolvedPath(c.path.c_str()), c.expected) << c.root.size() << "+" << c.path.size();
  }
}

}  // namespace
