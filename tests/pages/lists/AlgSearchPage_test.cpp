/*
 * Requests the algsearchpage row for a stored list and checks the HTML it writes, above all how
 * the user's saved search pattern shows in it. A pattern goes into gUserSettings either through a
 * posted ACLSearch or by a direct write, is saved, and is then read into a fresh Settings object,
 * so the page sees what a later request would. Helpers pull options and input values out of the
 * page text with regular expressions. One test also rebuilds a post from the shown page and parses
 * it again, which checks that showing and posting lose nothing. Since settings and post are
 * globals, SetUp empties the preferences table before each test.
 */
#include "pages/lists/AlgSearchPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "pages/lists/ListsPages.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "tests/deploy/DeployTest.h"
#include "tests/pages/common/PageRowsTest.h"
#include "tests/pages/lists/ACLSearchTest.h"
#include "tests/base/ResultAssert.h"
#include "web/Request.h"

namespace {

// One option of a select as the page wrote it.
struct Option {
  // Value and text stay as the page wrote them, with character references in place, so expected
  // values must be given in their escaped form.
  std::string value;
  std::string text;
  bool selected;
  // Lets a test compare whole vectors of options, which checks order, text and mark in one step.
  bool operator==(const Option& other) const {
    return value == other.value && text == other.text && selected == other.selected;
  }
};

// GoogleTest uses this operator to print options when a comparison fails; without it the failure
// would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Option& option) {
  return out << "{" << option.value << ", " << option.text << (option.selected ? ", selected}" : "}");
}

// The Advanced Search page of stored lists, with the user's pattern kept in
// the settings between requests.
class AlgSearchPageTest : public PageRequests {
 protected:
  // The table is emptied before NextRequest reads from it; the other way round, gUserSettings
  // could start with a pattern that an earlier test saved.
  void SetUp() override {
    PageRequests::SetUp();
    Query("TRUNCATE user_pref");
    NextRequest();
    mList = SaveList(ACLListACL, "edge-in", {Rule(ACLPermit, 6, "10.1.2.3", 32, "10.9.9.9", 32, 443, 443)});
  }

  // The settings as the next request of the user reads them.
  static void NextRequest() {
    // Assigning a new object first drops whatever was held only in memory, so a value seen later
    // must have come through ReadSettings. The changed flag is cleared last, so that a test can
    // tell whether showing the page sets it. ASSERT_TRUE returns from this helper only: after a
    // failure here the calling test still goes on.
    gUserSettings = Settings();
    ASSERT_TRUE(Succeeded(gUserSettings.ReadSettings("alice")));
    gUserSettingsChanged = false;
  }
  // Adds the entries in the order given and reads the ID only after SaveACL. The checks are EXPECT
  // because ASSERT needs a function that returns void.
  static int SaveList(int kind, const std::string& name, const std::vector<ACLEntry>& entries) {
    AppList list;
    list.SetListType(kind);
    list.SetComment(name.c_str());
    for (const ACLEntry& entry : entries) Add(list, entry);
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    return list.ID();
  }
  static int SaveNetwork(const std::string& name) { return SaveList(ACLListNetwork, name, {Net("10.1.0.0", 16)}); }

  // The search form posted to the editor reads and keeps the pattern; the
  // next request reads the settings back.
  static void SearchPosted(const std::string& body) {
    // The order matters: the fields are parsed into the pattern, SavePrefs puts the pattern in the
    // settings, SaveSettings stores them, and NextRequest throws the memory copy away. Without the
    // last step the page could pass on values that never reached the store. The first message is
    // fetched only when the check on the count fails, so an empty array is not indexed.
    gCgiPost.ParseString(body);
    ACLSearch posted;
    const cpStringArray errors = posted.GetSearchFields(gCgiPost).Messages();
    ASSERT_EQ(0u, errors.size()) << errors.Get(0);
    ASSERT_TRUE(posted.SavePrefs(CgiRequest()));
    ASSERT_TRUE(Succeeded(gUserSettings.SaveSettings()));
    NextRequest();
  }

  // The query is appended straight after the page name, so it has to be empty or begin with an
  // ampersand.
  std::string Show(const std::string& query) const {
    return Request([] { RunRowOf(ListsPageRows(), "algsearchpage"); }, "page=algsearchpage" + query, "");
  }
  std::string ShowList() const { return Show("&aclid=" + std::to_string(mList)); }

  // Cuts the page down to the text between the wanted name and the next closing select tag before
  // matching, so options of later selects are not picked up. A name that is not in the page gives
  // an empty vector.
  static std::vector<Option> Options(const std::string& page, const std::string& name) {
    std::vector<Option> options;
    size_t start = page.find("name='" + name + "'");
    if (start == std::string::npos) return options;
    const std::string select = page.substr(start, page.find("</select>", start) - start);
    // Group 1 is the value, group 2 takes part only when the option is marked, and group 3 is the
    // text. The space after the value is required even without a mark, so a change in how the page
    // writes options makes them vanish from the result.
    static const std::regex option("<option value='([^']*)' (selected='selected')?>([^<]*)</option>");
    for (std::sregex_iterator it(select.begin(), select.end(), option), end; it != end; ++it) {
      options.push_back({(*it)[1], (*it)[3], (*it)[2].matched});
    }
    return options;
  }
  // Returns a vector rather than one value, so that a select with no marked option, or with two,
  // fails a comparison with a single expected value.
  static std::vector<std::string> Selected(const std::string& page, const std::string& name) {
    std::vector<std::string> values;
    for (const Option& option : Options(page, name))
      if (option.selected) values.push_back(option.value);
    return values;
  }
  // The value attribute of the input with that name, or "(none)".
  static std::string Value(const std::string& page, const std::string& name) {
    // The pattern needs the name before the value inside one tag, since it cannot pass a closing
    // bracket. The "(none)" result keeps an input that is missing apart from one whose value is
    // empty.
    std::smatch found;
    std::regex input("<input[^>]*name='" + name + "'[^>]*value='([^']*)'");
    return std::regex_search(page, found, input) ? found[1].str() : "(none)";
  }

  // The form's fields as the browser posts them: the marked option of each
  // select, the text of each field, character references read back.
  static std::string PostedAsShown(const std::string& page) {
    // Feeds the check that a shown pattern can be posted again unchanged. A select without a
    // marked option adds no item to the body.
    std::string body;
    // Character references are decoded before the link escaping. A source port shown as &#62;1023
    // thus goes out as the escaped form of >1023; otherwise the parser would receive the reference
    // itself as text.
    auto item = [&body](const std::string& name, const std::string& value) {
      body += (body.empty() ? "" : "&") + name + "=" + CgiPage::EscapeTextForLink(Unescaped(value));
    };
    for (const char* select : {"mMatchType", "mProto", "mSourceAddr", "mSourcePort", "mTargetAddr", "mTargetPort"}) {
      for (const std::string& value : Selected(page, select)) item(select, value);
    }
    for (const char* field : {"mCustSourceAddr", "mCustSourcePort", "mCustTargetAddr", "mCustTargetPort"}) {
      item(field, Value(page, field));
    }
    // The page writes the ICMP type select without options, so both numbers come from the hidden
    // field: "3 13" splits at the space into type 3 and code 13. Should the field be missing,
    // "(none)" has no space, and both items get that whole text, because npos + 1 wraps to 0.
    const std::string message = Value(page, "icmpmesg");
    item("mICMPType", message.substr(0, message.find(' ')));
    item("mICMPCode", message.substr(message.find(' ') + 1));
    return body;
  }
  // Handles decimal references only, and each must fit in one char. For &#62;1023 the match covers
  // five characters and yields >, then the text from position 5 on, 1023, is appended after the
  // loop.
  static std::string Unescaped(const std::string& text) {
    std::string out;
    static const std::regex reference("&#([0-9]+);");
    size_t last = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), reference), end; it != end; ++it) {
      out += text.substr(last, it->position() - last) + static_cast<char>(std::stoi((*it)[1]));
      last = it->position() + it->length();
    }
    return out + text.substr(last);
  }

  // ID of the "edge-in" list that SetUp saves anew for each test.
  int mList = 0;
};

TEST_F(AlgSearchPageTest, WithoutASavedPatternEveryFieldShowsAnyValue) {
  // The extra items are there for the form's action: it must carry them along with the list ID,
  // its ampersands escaped and the encoded quote in x still encoded.
  std::string page = Show("&aclid=" + std::to_string(mList) + "&target=-1&device=7&x=a%27b");
  EXPECT_EQ(std::vector<std::string>{"0"}, Selected(page, "mMatchType"));
  EXPECT_EQ((std::vector<Option>{{"0", "Intersection", true}, {"1", "Superset", false}, {"2", "Subset", false},
                                 {"3", "Exact", false}}),
            Options(page, "mMatchType"));
  EXPECT_EQ(std::vector<std::string>{"0"}, Selected(page, "mProto"));
  for (const char* select : {"mSourceAddr", "mSourcePort", "mTargetAddr", "mTargetPort"}) {
    // The value -1 belongs to the "(Enter Text)" option, which means that the text field beside
    // the select counts instead of a stored object.
    EXPECT_EQ(std::vector<std::string>{"-1"}, Selected(page, select)) << select;
  }
  for (const char* field : {"mCustSourceAddr", "mCustSourcePort", "mCustTargetAddr", "mCustTargetPort"}) {
    EXPECT_EQ("", Value(page, field)) << field;
  }
  // With no pattern saved, both ICMP numbers show 65535, in the joined field and in the two single
  // ones.
  EXPECT_EQ("65535 65535", Value(page, "icmpmesg"));
  EXPECT_EQ("65535", Value(page, "icmptype"));
  EXPECT_EQ("65535", Value(page, "icmpcode"));

  // The form goes to the editor with every item of this request, and names
  // its search button and the items the editor reads.
  for (const std::string& text :
       {std::string("<form action='vantrel?page=editacl&#38;aclid=") + std::to_string(mList) +
            "&#38;target=-1&#38;device=7&#38;x=a%27b' method='post' name='update'>",
        std::string("<input type='submit' name='AlgSearch' id='search' value='Match All' />"),
        std::string("<input type='submit' id='searchcancel' value='Cancel'/>"),
        std::string("<select id='protocolselect' name='mProto'>"),
        std::string("<input name='mCustSourceAddr' id='mCustSourceAddr' size='35' type='text' value=''/>"),
        std::string("<input name='mCustTargetPort' id='mCustTargetPort' size='20' type='text' value=''/>"),
        std::string("<input type='hidden' name='icmpmesg' id='icmpMesg' value='65535 65535'/>"),
        std::string("<select name='mICMPType' id='mICMPType'></select>"),
        std::string("<h1>Advanced Search</h1>"), std::string("edge-in</a>"),
        std::string("src=\"../script/icmp.js\"></script>\n\t<script type=\"text/javascript\" "
                    "src=\"../script/algsearchpage.js\"")}) {
    // Each text is searched for on its own, so their order in the page is not checked. The last
    // one spans two script tags and therefore does fix that icmp.js comes directly before
    // algsearchpage.js.
    EXPECT_NE(std::string::npos, page.find(text)) << text << "\n" << page;
  }
}

TEST_F(AlgSearchPageTest, TheProtocolSelectHoldsEveryNumberInItsFixedOrder) {
  std::vector<Option> options = Options(ShowList(), "mProto");
  // An ASSERT, because the code below takes the first ten values and reads options[1], which needs
  // a list of that length.
  ASSERT_EQ(256u, options.size());
  std::vector<std::string> order;
  for (const Option& option : options) order.push_back(option.value);
  // Five protocols are pulled to the front and the rest follow in ascending order without them,
  // which is why 7 comes right after 5: 6 already stands second.
  EXPECT_EQ((std::vector<std::string>{"0", "6", "17", "1", "58", "2", "3", "4", "5", "7"}),
            std::vector<std::string>(order.begin(), order.begin() + 10));
  EXPECT_EQ("255", order.back());
  // Sorting comes after the checks on order, which it destroys. It puts equal values side by side
  // for adjacent_find; that the strings sort as text, with "10" before "2", does not matter for
  // that.
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order.end(), std::adjacent_find(order.begin(), order.end())) << "a protocol listed twice";
  EXPECT_EQ("tcp (6)", options[1].text);
}

// Object names are cut to the select's limit and escaped; the objects come
// in name order and deleted ones stay out.
TEST_F(AlgSearchPageTest, ObjectSelectsOfferTheStoredObjectsShortened) {
  const std::string forty = "n123456789012345678901234567890123456789";
  const std::string thirty = "m12345678901234567890123456789";
  // The names are saved in the order n, m, a, while the selects are expected to list a, m, n, so a
  // select that kept the order of saving would fail.
  const int longName = SaveNetwork(forty);
  const int exact30 = SaveNetwork(thirty);
  const int exact15 = SaveNetwork("a1234567890<&>");
  const int gone = SaveNetwork("deleted");
  // The object is saved in the normal way and then marked deleted in the table, so its row still
  // exists and the page has to leave it out by the mark.
  Query("UPDATE lists SET deleted = '1' WHERE id = " + std::to_string(gone));
  const int web = SaveList(ACLListService, "web'servers-all1", {});
  std::string page = ShowList();
  auto id = [](int n) { return std::to_string(n); };
  // The source select allows 30 characters. The name of exactly 30 stays whole, and the one of 40
  // becomes its first 27 plus three dots, again 30.
  EXPECT_EQ((std::vector<Option>{{"-1", "(Enter Text)", true},
                                 {id(exact15), "a1234567890&#60;&#38;&#62;", false},
                                 {id(exact30), thirty, false},
                                 {id(longName), forty.substr(0, 27) + "...", false}}),
            Options(page, "mSourceAddr"));
  // Here the limit is 15, so both long names keep 12 characters plus the dots. The name beginning
  // with a has 14 characters and stays whole although escaping makes it 26 long: the cut counts
  // characters before escaping.
  EXPECT_EQ((std::vector<Option>{{"-1", "(Enter Text)", true},
                                 {id(exact15), "a1234567890&#60;&#38;&#62;", false},
                                 {id(exact30), thirty.substr(0, 12) + "...", false},
                                 {id(longName), forty.substr(0, 12) + "...", false}}),
            Options(page, "mTargetAddr"));
  // The service name has 16 characters, one over the limit of 15, and keeps its first 12. The
  // quote among them counts as one character and is escaped afterwards.
  for (const char* select : {"mSourcePort", "mTargetPort"}) {
    EXPECT_EQ((std::vector<Option>{{"-1", "(Enter Text)", true}, {id(web), "web&#39;servers-...", false}}),
              Options(page, select));
  }
}

// What the editor stored from the posted form is what the page shows on the
// next request: the objects selected with their text fields empty, the
// other side's values as text.
TEST_F(AlgSearchPageTest, ASavedPatternIsShownSelectedOnTheNextRequest) {
  const int inside = SaveNetwork("inside");
  const int web = SaveList(ACLListService, "web", {});
  const struct {
    std::string posted;
    std::vector<std::pair<std::string, std::string>> selected;
    std::vector<std::pair<std::string, std::string>> values;
  } cases[] = {
      {"mMatchType=1&mProto=6&mSourceAddr=" + std::to_string(inside) +
           "&mCustSourceAddr=10.7.0.0/16&mCustTargetAddr=192.168.1.0/24&mTargetPort=" + std::to_string(web) +
           "&mCustSourcePort=1024-65535",
       {{"mMatchType", "1"}, {"mProto", "6"}, {"mSourceAddr", std::to_string(inside)}, {"mSourcePort", "-1"},
        {"mTargetAddr", "-1"}, {"mTargetPort", std::to_string(web)}},
       {{"mCustSourceAddr", ""}, {"mCustTargetAddr", "192.168.1.0/24"}, {"mCustSourcePort", "&#62;1023"},
        {"mCustTargetPort", ""}, {"icmpmesg", "65535 65535"}}},
      {"mMatchType=3&mProto=1&mICMPType=3&mICMPCode=13&mCustSourceAddr=10.1.2.3&mCustTargetAddr=0.0.0.0/0",
       {{"mMatchType", "3"}, {"mProto", "1"}, {"mSourceAddr", "-1"}, {"mTargetAddr", "-1"}},
       {{"mCustSourceAddr", "10.1.2.3/32"}, {"mCustTargetAddr", ""}, {"icmpmesg", "3 13"}, {"icmptype", "3"},
        {"icmpcode", "13"}}},
      {"mProto=58&mICMPType=128&mCustSourceAddr=2001:db8::/32&mCustTargetAddr=2001:db8:0:1::1",
       {{"mMatchType", "0"}, {"mProto", "58"}},
       {{"mCustSourceAddr", "2001:db8::/32"}, {"mCustTargetAddr", "2001:db8:0:1::1/128"}, {"icmpmesg", "128 65535"}}},
      {"mMatchType=2&mProto=17&mCustTargetPort=53",
       {{"mMatchType", "2"}, {"mProto", "17"}},
       {{"mCustSourcePort", ""}, {"mCustTargetPort", "53(dns)"}}},
  };
  // The settings are not cleared between cases, so each save has to replace the pattern before it.
  // The third case shows this: it posts no match type and must show 0, although the second case
  // saved 3.
  for (const auto& c : cases) {
    SearchPosted(c.posted);
    std::string page = ShowList();
    for (const auto& [select, value] : c.selected) {
      EXPECT_EQ(std::vector<std::string>{value}, Selected(page, select)) << c.posted << " " << select;
    }
    for (const auto& [field, value] : c.values) EXPECT_EQ(value, Value(page, field)) << c.posted << " " << field;
    // Posted again as shown, the form gives back the saved pattern.
    ACLSearch saved;
    // Reads the pattern from the settings, which the second parse below leaves alone because its
    // result is not saved. The two patterns thus come by separate ways, one from the store and one
    // through the page's HTML.
    saved.LoadPrefs(CgiRequest());
    ACLSearch again;
    gCgiPost.ParseString(PostedAsShown(page));
    const cpStringArray errors = again.GetSearchFields(gCgiPost).Messages();
    EXPECT_EQ(0u, errors.size()) << c.posted << ": " << errors.Get(0);
    EXPECT_TRUE(saved.EqualRules(again)) << c.posted << "\n" << PostedAsShown(page);
    EXPECT_EQ(saved.GetMatchType(), again.GetMatchType()) << c.posted;
  }
  // SearchPosted clears the flag after its own save, so this covers what ran since then: showing
  // the page, loading the pattern and parsing the repost of the last case.
  EXPECT_FALSE(gUserSettingsChanged) << "showing the pattern stores nothing";
}

TEST_F(AlgSearchPageTest, ASavedObjectNoLongerStoredLeavesItsSelectUnmarked) {
  const int gone = SaveNetwork("gone");
  // The pattern must be saved while the object still exists; the deletion comes after it, so the
  // settings keep an ID that the select no longer offers.
  SearchPosted("mSourceAddr=" + std::to_string(gone) + "&mCustTargetAddr=10.2.0.0/16");
  Query("UPDATE lists SET deleted = '1' WHERE id = " + std::to_string(gone));
  std::string page = ShowList();
  // Neither the lost object nor "(Enter Text)" is marked, so the gap stays visible instead of
  // turning into an empty text field that reads as any address. The target side is unaffected.
  EXPECT_EQ(std::vector<std::string>{}, Selected(page, "mSourceAddr")) << page;
  EXPECT_EQ("", Value(page, "mCustSourceAddr"));
  EXPECT_EQ(std::vector<std::string>{"-1"}, Selected(page, "mTargetAddr"));
  EXPECT_EQ("10.2.0.0/16", Value(page, "mCustTargetAddr"));
}

// Settings that do not read back as a pattern (a cut-off store, text that
// is no Base64, a match type out of range) leave the default pattern.
TEST_F(AlgSearchPageTest, UnreadableStoredPatternsLeaveTheDefault) {
  ACLEntry rule = Rule(ACLPermit, 6, "10.1.0.0", 16, "10.9.0.0", 16, 80, 80);
  cpBuffer packed;
  ASSERT_TRUE(rule.ToBuffer(packed));
  // A buffer of the same rule without its last 10 bytes. The full rule names tcp and port 80, so a
  // pattern taken over in part could show up in the protocol or port fields checked below.
  cpBuffer cut(packed.data(), packed.length() - 10);
  const struct {
    const char* name;
    // Held as a function because the cases store different kinds of value, a buffer and text. The
    // match types 9 and 2x probe two things: a number beyond the four options, 0 to 3, and a text
    // that a lenient reader would take as 2.
    std::function<void()> store;
  } cases[] = {
      {"cut-off store", [&] { gUserSettings.SetConfigValue("ACLSearchEntry", cut); }},
      {"not Base64", [] { gUserSettings.SetConfigValue("ACLSearchEntry", "#not base64#"); }},
      {"match type 9", [] { gUserSettings.SetConfigValue("ACLSearchEntryMatchType", "9"); }},
      {"match type text", [] { gUserSettings.SetConfigValue("ACLSearchEntryMatchType", "2x"); }},
  };
  for (const auto& c : cases) {
    // Clears what the previous case stored, so that each default comes from this case's own bad
    // value and not from an earlier one.
    gUserSettings.clear();
    c.store();
    ASSERT_TRUE(Succeeded(gUserSettings.SaveSettings()));
    NextRequest();
    std::string page = ShowList();
    EXPECT_EQ(std::vector<std::string>{"0"}, Selected(page, "mMatchType")) << c.name;
    EXPECT_EQ(std::vector<std::string>{"0"}, Selected(page, "mProto")) << c.name;
    EXPECT_EQ("", Value(page, "mCustSourceAddr")) << c.name;
    EXPECT_EQ("", Value(page, "mCustTargetPort")) << c.name;
  }
}

// Without a list to search the page stops at its error: the scripts are
// linked, but no bars, title or form follow.
TEST_F(AlgSearchPageTest, WithoutALoadableListThePageStopsAtItsError) {
  // A missing ID, zero, a negative number and a word all count as no list given; only a
  // well-formed ID that cannot be loaded gets the second message.
  const struct {
    std::string query;
    std::string error;
  } cases[] = {
      {"&target=4&device=3&group=2", "List must be specified"},
      {"&aclid=0", "List must be specified"},
      {"&aclid=-3", "List must be specified"},
      {"&aclid=x", "List must be specified"},
      {"&aclid=987654", "Unable to load acl"},
  };
  for (const auto& c : cases) {
    std::string page = Show(c.query);
    EXPECT_NE(std::string::npos, page.find(c.error)) << c.query << "\n" << page;
    EXPECT_EQ(std::string::npos, page.find("<form")) << c.query;
    EXPECT_EQ(std::string::npos, page.find("Advanced Search")) << c.query;
    EXPECT_NE(std::string::npos, page.find("algsearchpage.js")) << c.query;
  }
}

}  // namespace
