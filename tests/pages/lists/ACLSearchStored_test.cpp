#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cpStringArray.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "tests/pages/lists/ACLSearchTest.h"
#include "tests/records/RecordsDatabase.h"
#include "web/CgiPost.h"
#include "tests/base/ResultAssert.h"
#include "web/Request.h"

namespace {

// A member of a stored service definition: the store keeps ports of TCP and
// UDP members only.
ACLEntry TcpPorts(unsigned int low, unsigned int high) {
  ACLEntry member = Ports(low, high);
  member.mProtocol = kProtoTCP;
  return member;
}

// Patterns that name stored network and service objects, kept in the
// settings of a user between requests.
class ACLSearchStoredTest : public RecordsDatabase {
 protected:
  void SetUp() override {
    RecordsDatabase::SetUp();
    Query("TRUNCATE user_pref");
    NextRequest();
  }
  void TearDown() override {
    gUserSettings.clear();
    gUserSettingsChanged = false;
    RecordsDatabase::TearDown();
  }

  // The settings as the next request of the user reads them.
  static void NextRequest() {
    gUserSettings = Settings();
    ASSERT_TRUE(Succeeded(gUserSettings.ReadSettings("tester")));
    gUserSettingsChanged = false;
  }
  static int SaveObject(int kind, const char* name, const std::vector<ACLEntry>& members) {
    AppList object;
    object.SetListType(kind);
    object.SetComment(name);
    for (const ACLEntry& member : members) Add(object, member);
    EXPECT_TRUE(Succeeded(SaveACL(object, kEventListCreated, "")));
    return object.ID();
  }
  static std::vector<std::string> Post(ACLSearch& search, const std::string& body) {
    gCgiPost.ParseString(body);
    const cpStringArray errors = search.GetSearchFields(gCgiPost).Messages();
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < errors.size(); ++i) texts.push_back(errors.Get(i));
    return texts;
  }
  static std::vector<std::string> Found(ACLSearch& search, const AppList& list) {
    AppList found;
    BuildMatchList(found, list, Criteria(&search, nullptr));
    return Lines(found);
  }
};

// What a search found when it was posted, it finds again on the next page,
// where the pattern is read back from the settings: the objects it names are
// loaded again and a Deny-only search stays Deny-only.
TEST_F(ACLSearchStoredTest, APostedPatternFindsTheSameEntriesWhenReadBack) {
  const int inside = SaveObject(ACLListNetwork, "inside", {Net("10.1.0.0", 16)});
  const int web = SaveObject(ACLListService, "web", {TcpPorts(80, 80), TcpPorts(443, 443)});
  AppList list;
  Add(list, Rule(ACLDeny, 6, "10.1.2.3", 32, "10.9.9.9", 32, 443, 443));
  Add(list, Rule(ACLPermit, 6, "10.1.2.3", 32, "10.9.9.9", 32, 443, 443));
  Add(list, Rule(ACLDeny, 6, "192.168.1.1", 32, "10.9.9.9", 32, 443, 443));
  Add(list, Rule(ACLDeny, 6, "10.1.2.3", 32, "10.9.9.9", 32, 22, 22));
  Add(list, Rule(ACLDeny, 6, "10.1.7.0", 24, "10.9.9.9", 32, 80, 80));

  ACLSearch posted;
  ASSERT_EQ(std::vector<std::string>{},
            Post(posted, "mMatchType=2&mAccess=2&mProto=6&mSourceAddr=" + std::to_string(inside) +
                             "&mCustTargetAddr=10.9.9.9&mTargetPort=" + std::to_string(web)));
  const std::vector<std::string> expected = {Lines(list)[0], Lines(list)[4]};
  ASSERT_EQ(expected, Found(posted, list));
  ASSERT_TRUE(posted.SavePrefs(CgiRequest()));
  ASSERT_TRUE(gUserSettingsChanged);
  ASSERT_TRUE(Succeeded(gUserSettings.SaveSettings()));

  NextRequest();
  ACLSearch readBack;
  readBack.LoadPrefs(CgiRequest());
  EXPECT_TRUE(posted.EqualRules(readBack));
  EXPECT_EQ(ACLSearch::kMatchTypeSubset, readBack.GetMatchType());
  EXPECT_FALSE(readBack.mIgnoreAction);
  EXPECT_EQ(expected, Found(readBack, list));
  EXPECT_FALSE(gUserSettingsChanged) << "reading the pattern stores nothing";
}

// A stored pattern naming an object that has since been deleted, or never
// existed, finds nothing through it rather than everything.
TEST_F(ACLSearchStoredTest, AnObjectNoLongerStoredMatchesNothing) {
  const int gone = SaveObject(ACLListNetwork, "gone", {Net("10.1.0.0", 16)});
  Query("UPDATE lists SET deleted = '1' WHERE id = " + std::to_string(gone));
  AppList list;
  Add(list, Rule(ACLPermit, 6, "10.1.2.3", 32, "10.9.9.9", 32, 443, 443));
  for (int id : {gone, 987654}) {
    ACLSearch saved;
    SetPattern(saved, SourceNet(Rule(ACLPermit, 0, "0.0.0.0", 0, "0.0.0.0", 0), static_cast<unsigned int>(id)),
               ACLSearch::kMatchTypeIntersection);
    ASSERT_TRUE(saved.SavePrefs(CgiRequest()));
    ACLSearch readBack;
    readBack.LoadPrefs(CgiRequest());
    EXPECT_FALSE(readBack.SetupParent()) << id;
    ACLList* object = readBack.mParentList.GetNetworkByID(static_cast<unsigned int>(id), false);
    ASSERT_NE(nullptr, object) << id;
    EXPECT_EQ(0u, object->CountList()) << id;
    EXPECT_EQ(std::vector<std::string>{}, Found(readBack, list)) << id;
  }
}

// Inside the status daemon a list's objects are the daemon's cached copies,
// which may hold edits not yet stored: resolving a pattern must neither
// overwrite them with the stored version nor take them over.
TEST_F(ACLSearchStoredTest, ResolvingInsideTheDaemonLeavesItsCachedObjectsAlone) {
  const int inside = SaveObject(ACLListNetwork, "inside", {Net("10.1.0.0", 16)});
  static AppList cached;
  cached.clear();
  cached.SetID(static_cast<unsigned int>(inside));
  cached.SetListType(ACLListNetwork);
  Add(cached, Net("10.2.0.0", 16));
  ACLSearch search;
  {
    FakeStatusSource daemon;
    daemon.Hold(cached);
    EXPECT_EQ(std::vector<std::string>{}, Post(search, "mSourceAddr=" + std::to_string(inside)));
  }
  ASSERT_EQ(1u, cached.CountList());
  EXPECT_TRUE(EqualAddr(Addr("10.2.0.0"), cached.GetList()->mSource)) << "the cached edit was overwritten";
  ACLList* own = search.mParentList.GetNetworkByID(static_cast<unsigned int>(inside), false);
  ASSERT_NE(nullptr, own);
  ASSERT_NE(static_cast<ACLList*>(&cached), own);
  ASSERT_EQ(1u, own->CountList());
  EXPECT_TRUE(EqualAddr(Addr("10.1.0.0"), own->GetList()->mSource));
}

}  // namespace
