/*
 * Checks how a posted search form fills an ACLSearch, and how that pattern is written to and read
 * back from the user settings. The form tests go through Post, which parses a body into the global
 * gCgiPost, runs GetSearchFields and hands back its messages, so a test compares the errors first
 * and then the fields left on the search. The settings tests work on the global gUserSettings
 * instead. They clear it before and after use, because LoadPrefs would otherwise pick up what an
 * earlier test or case stored.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cpBuffer.h"
#include "base/cpStringArray.h"
#include "records/LoginState.h"
#include "tests/pages/lists/ACLSearchTest.h"
#include "web/CgiPost.h"
#include "web/Request.h"

namespace {

// Copies the messages into a standard vector so that EXPECT_EQ can compare and print the whole
// list. Order and repeats therefore count.
std::vector<std::string> Texts(const cpStringArray& array) {
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < array.size(); ++i) texts.push_back(array.Get(i));
  return texts;
}

// Reads the post into the pattern; answers the messages.
std::vector<std::string> Post(ACLSearch& search, const char* body) {
  // The body goes into a global that every call reuses. The tables below hold only if parsing
  // starts afresh, since an mAccess left from one row would change the action expected in the
  // next.
  gCgiPost.ParseString(body);
  return Texts(search.GetSearchFields(gCgiPost).Messages());
}

// One posted body with the state it must leave on a fresh ACLSearch. An empty errors list means
// the post is accepted without any message.
struct FormCase {
  const char* post;
  int matchType;
  ACLAccessType access;
  bool ignoreAction;
  int protocol;
  std::vector<std::string> errors;
};

// Unparsable text and out-of-range numbers are treated differently: match type 2x gives a message,
// while 7 and -1 quietly become 0. Action 4 is also passed over quietly, but 9 is reported.
// Protocol 262 is taken as 6, its value modulo 256. With Except both ports are looked at even
// without a protocol, so two filled ports give the same message twice and an empty one gives none.
TEST(ACLSearchForm, ReadsTheMatchTypeActionAndProtocol) {
  const FormCase cases[] = {
      {"", 0, ACLPermit, true, 0, {}},
      {"mMatchType=3", 3, ACLPermit, true, 0, {}},
      {"mMatchType=7", 0, ACLPermit, true, 0, {}},
      {"mMatchType=-1", 0, ACLPermit, true, 0, {}},
      {"mMatchType=2x", 0, ACLPermit, true, 0, {"Unable to process Match Type: 2x"}},
      {"mAccess=2", 0, ACLDeny, false, 0, {}},
      {"mAccess=0", 0, ACLPermit, false, 0, {}},
      {"mAccess=1", 0, ACLRatelimit, true, 0, {}},
      {"mAccess=4", 0, ACLPermit, true, 0, {}},
      {"mAccess=9", 0, ACLPermit, true, 0, {"Unable to process Action: 9"}},
      {"mAccess=2x", 0, ACLPermit, true, 0, {"Unable to process Action: 2x"}},
      {"mProto=262", 0, ACLPermit, true, 6, {}},
      {"mProto=tcp", 0, ACLPermit, true, 0, {"Unable to process Protocol: tcp"}},
      {"mCustSourceAddr=10.1.2.300", 0, ACLPermit, true, 0,
       {"Unable to process Source Address and Mask: 10.1.2.300"}},
      {"mCustTargetAddr=nowhere", 0, ACLPermit, true, 0,
       {"Unable to process Destination Address and Mask: nowhere"}},
      {"mSourceAddr=5x", 0, ACLPermit, true, 0, {"Unable to process Source Address and Mask: 5x"}},
      {"mProto=6&mCustSourcePort=80-&mCustTargetPort=x-y", 0, ACLPermit, true, 6,
       {"Unable to process Source Port: 80-", "Unable to process Destination Port: x-y"}},
      {"mProto=17&mTargetPort=1x", 0, ACLPermit, true, 17, {"Unable to process Destination Port: 1x"}},
      // A port past 65535 or a range from high to low is refused saying why.
      {"mProto=6&mCustSourcePort=70000&mCustTargetPort=200-100", 0, ACLPermit, true, 6,
       {"Unable to process Source Port: 70000 (ports run from 0 to 65535)",
        "Unable to process Destination Port: 200-100 (a range is given from its low port to its high port)"}},
      {"mAccess=3&mCustSourcePort=80&mCustTargetPort=443", 0, ACLExcept, true, 0,
       {"Could not add exception", "Could not add exception"}},
      {"mAccess=3&mCustTargetPort=", 0, ACLExcept, true, 0, {}},
      {"mProto=1&mICMPType=eight", 0, ACLPermit, true, 1, {"Unable to process ICMP Type: eight"}},
  };
  // A new search for each row keeps fields set by one post from satisfying the next.
  for (const FormCase& c : cases) {
    ACLSearch search;
    EXPECT_EQ(c.errors, Post(search, c.post)) << c.post;
    EXPECT_EQ(c.matchType, search.GetMatchType()) << c.post;
    EXPECT_EQ(c.access, search.mAccess) << c.post;
    EXPECT_EQ(c.ignoreAction, search.mIgnoreAction) << c.post;
    EXPECT_EQ(c.protocol, search.mProtocol) << c.post;
  }
}

// The table above cannot tell a kept mIgnoreAction from one set to true, as a fresh search already
// has true. Starting from false shows that these two actions leave it alone.
TEST(ACLSearchForm, RatelimitAndExceptKeepTheEarlierActionChoice) {
  for (const char* post : {"mAccess=1", "mAccess=3"}) {
    ACLSearch search;
    search.mIgnoreAction = false;
    Post(search, post);
    EXPECT_FALSE(search.mIgnoreAction) << post;
  }
}

TEST(ACLSearchForm, ReadsAddressesAndPortsAsTyped) {
  ACLSearch search;
  EXPECT_TRUE(Post(search, "mProto=6&mCustSourceAddr=10.1.2.0/24&mCustTargetAddr=host+10.9.9.9"
                           "&mCustSourcePort=1024-65535&mCustTargetPort=443")
                  .empty());
  EXPECT_TRUE(EqualAddr(Addr("10.1.2.0"), search.mSource));
  // Prefix lengths count within a 128-bit address, so an IPv4 prefix is raised by 96: /24 is held
  // as 120 and a single host as 128.
  EXPECT_EQ(96 + 24, search.mSourceCIDR);
  EXPECT_TRUE(EqualAddr(Addr("10.9.9.9"), search.mTarget));
  EXPECT_EQ(128, search.mTargetCIDR);
  EXPECT_FALSE(search.mSourceIsNetwork || search.mTargetIsNetwork || search.mSourceIsService ||
               search.mTargetIsService);
  EXPECT_EQ(1024, search.mSourcePort1);
  EXPECT_EQ(65535, search.mSourcePort2);
  // A single port fills both ends of the range.
  EXPECT_EQ(443, search.mTargetPort1);
  EXPECT_EQ(443, search.mTargetPort2);
}

// Ports belong to TCP and UDP (and to Except rules); the ICMP fields to ICMP
// and ICMPv6. Everything else leaves them out of the search.
TEST(ACLSearchForm, ProtocolDecidesWhichOfPortsAndICMPFieldsAreRead) {
  struct Case {
    const char* post;
    bool servicesKept;
    unsigned short icmpType;
    unsigned short icmpCode;
  };
  // ICMP values are kept in 16 bits: -1 becomes 65535 and 65537 becomes 1. An absent field also
  // gives 65535, as does a protocol that has no ICMP fields, even when the post carries them.
  const Case cases[] = {
      {"mProto=1&mICMPType=8&mICMPCode=0", false, 8, 0},
      {"mProto=58&mICMPType=-1&mICMPCode=65537", false, 65535, 1},
      {"mProto=1", false, 65535, 65535},
      {"mProto=6&mICMPType=8&mICMPCode=0", true, 65535, 65535},
      {"mProto=47&mICMPType=8", false, 65535, 65535},
  };
  for (const Case& c : cases) {
    ACLSearch search;
    // The starting values 53 and 3 appear in no post, so a port left alone (53), a port read (22)
    // and an ICMP type reset (65535) can be told apart.
    search.mSourcePort1 = search.mSourcePort2 = 53;
    search.mICMPType = 3;
    // Where ports must be ignored, the post carries mSourcePort, the field that can name a service
    // object, so that mSourceIsService would show if it were read.
    std::string post = std::string(c.post) + (c.servicesKept ? "&mCustSourcePort=22" : "&mSourcePort=7");
    EXPECT_TRUE(Post(search, post.c_str()).empty()) << c.post;
    EXPECT_FALSE(search.mSourceIsService) << c.post;
    EXPECT_EQ(c.servicesKept ? 22 : 53, search.mSourcePort1) << c.post << ": ports are left as they were";
    EXPECT_EQ(c.icmpType, search.mICMPType) << c.post;
    EXPECT_EQ(c.icmpCode, search.mICMPCode) << c.post;
  }
}

TEST(ACLSearchForm, ClearsTheConditionsAPatternDoesNotSearchFor) {
  ACLSearch search;
  search.mTCPEstablished = true;
  search.mLog = true;
  search.mCount = true;
  // Any nonzero time will do; it makes the 0 expected below proof of a reset.
  search.SetExpiration(2000000000);
  Post(search, "mProto=6");
  EXPECT_FALSE(search.mTCPEstablished);
  EXPECT_FALSE(search.mLog);
  EXPECT_FALSE(search.mCount);
  EXPECT_EQ(0u, search.Expiration());
}

// An Except entry's ports narrow the rule above it; a pattern standing in a
// list is checked against that rule.
TEST(ACLSearchForm, ExceptPortsNeedATcpOrUdpRuleAbove) {
  struct Case {
    unsigned char ruleProtocol;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {kProtoUDP, {}},
      {kProtoICMP, {"Cannot apply 'Except' to port field, previous entry in list is not TCP ok UDP."}},
  };
  for (const Case& c : cases) {
    ACLEntry rule = Rule(ACLPermit, c.ruleProtocol, "10.0.0.0", 8, "0.0.0.0", 0);
    ACLEntry except = WithAccess(Rule(ACLPermit, 0, "10.1.0.0", 16, "0.0.0.0", 0), ACLExcept);
    // The chain is search, Except, rule. The entry directly above the search is itself an Except
    // with protocol 0, so the answer has to come from the rule beyond it.
    except.mPrev = &rule;
    ACLSearch search;
    search.mPrev = &except;
    EXPECT_EQ(c.errors, Post(search, "mAccess=3&mCustSourcePort=80")) << int(c.ruleProtocol);
  }
}

TEST(ACLSearchForm, ADenySearchFindsOnlyDenyEntries) {
  AppList list;
  Add(list, Rule(ACLPermit, 6, "10.1.2.3", 32, "10.9.9.9", 32, 80, 80));
  Add(list, Rule(ACLDeny, 6, "10.1.2.3", 32, "10.9.9.9", 32, 80, 80));
  Add(list, Rule(ACLDeny, 6, "10.7.7.7", 32, "10.9.9.9", 32, 80, 80));
  ACLSearch search;
  ASSERT_TRUE(Post(search, "mAccess=2&mProto=6&mCustSourceAddr=10.1.0.0/16&mCustTargetAddr=any").empty());
  AppList found;
  BuildMatchList(found, list, Criteria(&search, nullptr));
  ASSERT_EQ(1u, found.CountList());
  EXPECT_EQ(ACLDeny, found.GetList()->mAccess);
  EXPECT_TRUE(EqualAddr(Addr("10.1.2.3"), found.GetList()->mSource));
}

// The stored pattern as another request finds it: a stored match type or
// action choice that is not one of the known values falls back to the
// widest search; a missing action choice (patterns stored before it was
// kept) ignores the action.
TEST(ACLSearchPrefs, StoredValuesOutsideTheirRangeReadAsTheDefault) {
  struct Case {
    const char* matchType;  // null: absent
    const char* ignoreAction;
    int expectedType;
    bool expectedIgnore;
  };
  // Values are taken whole or not at all: "2x" is not read as 2, nor "0x" as 0.
  const Case cases[] = {
      {nullptr, nullptr, 0, true}, {"3", "1", 3, true},   {"1", "0", 1, false}, {"7", nullptr, 0, true},
      {"-1", "2", 0, true},        {"2x", "0x", 0, true}, {"", "", 0, true},
  };
  for (const Case& c : cases) {
    gUserSettings.clear();
    if (c.matchType) gUserSettings.SetConfigValue("ACLSearchEntryMatchType", c.matchType);
    if (c.ignoreAction) gUserSettings.SetConfigValue("ACLSearchEntryIgnoreAction", c.ignoreAction);
    ACLSearch search;
    // Starts from the opposite of the expected value, so LoadPrefs has to set the flag even when
    // the setting is absent.
    search.mIgnoreAction = !c.expectedIgnore;
    search.LoadPrefs(CgiRequest());
    const char* shown = c.matchType ? c.matchType : "absent";
    EXPECT_EQ(c.expectedType, search.GetMatchType()) << shown;
    EXPECT_EQ(c.expectedIgnore, search.mIgnoreAction) << shown;
  }
  gUserSettings.clear();
}

TEST(ACLSearchPrefs, AnUnreadableStoredRuleLeavesTheRuleAsItWas) {
  // The length covers the 16 characters without the terminating null.
  cpBuffer notAStore("not a list store", 16);
  for (bool base64 : {false, true}) {
    gUserSettings.clear();
    if (base64) {
      gUserSettings.SetConfigValue("ACLSearchEntry", notAStore);
    } else {
      gUserSettings.SetConfigValue("ACLSearchEntry", "%%% not base64 %%%");
    }
    ACLSearch search;
    search.LoadPrefs(CgiRequest());
    // Equality with a default entry shows that nothing was half loaded from either kind of bad
    // value.
    EXPECT_TRUE(ACLEntry().EqualRules(search)) << base64;
  }
  gUserSettings.clear();
}

TEST(ACLSearchPrefs, SavingMarksTheSettingsChangedAndLoadingRestoresThePattern) {
  gUserSettings.clear();
  // Cleared first, so that finding it true afterwards can only come from SavePrefs.
  gUserSettingsChanged = false;
  ACLSearch saved;
  SetPattern(saved, WithAccess(Rule(ACLPermit, 6, "10.1.2.0", 24, "10.9.9.9", 32, 443, 443), ACLDeny),
             ACLSearch::kMatchTypeSuperset, /*ignoreAction=*/false);
  ASSERT_TRUE(saved.SavePrefs(CgiRequest()));
  EXPECT_TRUE(gUserSettingsChanged);
  EXPECT_STREQ("1", gUserSettings.GetConfigValue("ACLSearchEntryMatchType", ""));
  EXPECT_STREQ("0", gUserSettings.GetConfigValue("ACLSearchEntryIgnoreAction", ""));

  // A second object is needed, since only gUserSettings can then carry the pattern across.
  ACLSearch loaded;
  loaded.LoadPrefs(CgiRequest());
  EXPECT_TRUE(saved.EqualRules(loaded));
  EXPECT_EQ(ACLSearch::kMatchTypeSuperset, loaded.GetMatchType());
  EXPECT_FALSE(loaded.mIgnoreAction) << "a Deny-only search stays Deny-only";
  gUserSettings.clear();
  gUserSettingsChanged = false;
}

}  // namespace
