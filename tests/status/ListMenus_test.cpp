/*
 * Tests rows kept per key at two levels. The first test drives the store directly with loaders
 * that count their calls, so a kept answer can be told from a fresh read. The second runs a daemon
 * whose page prints the network names as text, changes lists through SQL, commands and saves, and
 * compares the page body after each. The fixture sets the page dispatcher before a test starts its
 * daemon.
 */
#include "status/ListMenus.h"

#include <string>

#include "records/ListLookup.h"
#include "records/ListStorage.h"
#include "status/ForwardedPage.h"
#include "tests/status/StatusTest.h"
#include "web/CgiEnv.h"
#include "web/CgiPage.h"
#include "web/Request.h"

namespace {

// Keeping, failing and generations, without a daemon.
TEST(ListMenusTest, KeepsRowsUntilAnotherGeneration) {
  ListMenus menus;
  int reads = 0;
  std::string stored = "a";
  // Captures by reference: changing `stored` later changes what the next real read returns, while
  // kept rows go on showing the old value.
  const ListMenus::Loader load = [&](cpStringTable& out) {
    ++reads;
    out.clear();
    out.SetWidth(1);
    out.PushCopy(stored);
    return Result::Ok();
  };
  // Leaves its table untouched. `rows` still holds the "services" row when the first failing step
  // runs, so the height of 0 expected there shows that Get replaces the caller's rows on failure.
  const ListMenus::Loader failing = [&](cpStringTable&) {
    ++reads;
    return Result::Failed("no database");
  };
  ListMenus::Rows rows;
  const struct {
    const char* step;
    const char* key;
    bool fails;
    const char* shown;  // the first row when the read succeeds
    int reads;          // reads so far
  } steps[] = {
      {"first read", "networks", false, "a", 1},
      {"kept", "networks", false, "a", 1},
      {"another key reads its own", "services", false, "a", 2},
      {"a failed read keeps nothing", "routes", true, nullptr, 3},
      {"and is tried again", "routes", true, nullptr, 4},
  };
  for (const auto& step : steps) {
    const Result got = menus.Get(step.key, step.fails ? failing : load, rows);
    EXPECT_EQ(!step.fails, got.IsOk()) << step.step;
    if (!step.fails) { EXPECT_STREQ(step.shown, rows->Get(0, 0)) << step.step; }
    if (step.fails) { EXPECT_EQ(0u, rows->Height()) << step.step << ": a failed read left rows"; }
    EXPECT_EQ(step.reads, reads) << step.step;
  }
  stored = "b";
  // `stored` is already "b" here, so still seeing "a" proves the loader did not run.
  menus.Follow(menus.Generation());
  ASSERT_TRUE(menus.Get("networks", load, rows).IsOk());
  EXPECT_STREQ("a", rows->Get(0, 0)) << "the same generation read again";
  // A second handle on the old rows, to check that a reload puts new rows in place instead of
  // rewriting those a page still uses.
  const ListMenus::Rows held = rows;
  menus.Follow(menus.Generation() + 1);
  ASSERT_TRUE(menus.Get("networks", load, rows).IsOk());
  EXPECT_STREQ("b", rows->Get(0, 0)) << "a newer generation kept the old rows";
  EXPECT_STREQ("a", held->Get(0, 0)) << "a page's rows changed under it";
  menus.Forget();
  stored = "c";
  ASSERT_TRUE(menus.Get("networks", load, rows).IsOk());
  EXPECT_STREQ("c", rows->Get(0, 0)) << "forgotten rows were kept";
}

std::string NetworkNames() {
  ListMenus::Rows rows;
  if (!LoadListMenu("networks", LoadNetworkTable, rows).IsOk()) return "<failed>";
  std::string names;
  // Joins column 1 in the order the loader gives, which the expected strings rely on: once "web"
  // is renamed to "dmz" it comes before "unnoticed".
  for (uint32_t row = 0; row < rows->Height(); ++row) names += std::string(names.empty() ? "" : ",") + rows->Get(1, row);
  return names;
}

// Shows the network objects as the editor's menus read them; with "add" it
// reads them, then stores a network object of that name first.
void MenusPage(Request& request, const std::string&) {
  const std::string added = request.Env().GetGetItem("add", "");
  if (!added.empty()) {
    // The result is dropped on purpose: this read fills the menus before the save, so the later
    // read would show the old names if the save did not make them stale.
    NetworkNames();
    AppList network;
    network.SetListType(ACLListNetwork);
    network.SetComment(added);
    if (!SaveACL(network, kEventListCreated, "").IsOk()) return;
  }
  CgiPage::PrintHttpHeader("text/plain", nullptr);
  printf("%s", NetworkNames().c_str());
}

class ListMenusDaemonTest : public StatusDaemonTest {
 protected:
  void SetUp() override {
    StatusDaemonTest::SetUp();
    SetPageDispatcher(MenusPage);
  }
  void TearDown() override {
    SetPageDispatcher(nullptr);
    StatusDaemonTest::TearDown();
  }
  // The page's body, read (GET) or posted.
  static std::string Menus(const std::string& query, const std::string& method = "GET") {
    RawStatusClient client;
    std::string page;
    // Three frames go out in order: the page words, the environment and an empty body. `query` is
    // appended to "page=menus", so it must be empty or start with "&".
    if (!client.SendWords({"page", "ivy", "session-ivy", ""}) ||
        !client.SendWords({"QUERY_STRING=page=menus" + query, "REQUEST_METHOD=" + method}) ||
        !client.SendFrame("") || !client.ReadFrame(page))
      return "<none>";
    const size_t body = page.find("\n\n");
    // Skips both newlines of the blank line; a page without one is returned whole, so a mismatch
    // prints it.
    return body == std::string::npos ? page : page.substr(body + 2);
  }
};

// The page readers keep the menus from one page to the next (a change the
// daemon is not told of stays unseen), and every stored change of a list
// that the daemon hears of shows on the next page; a page sees its own
// change at once.
TEST_F(ListMenusDaemonTest, ChangedObjectsShowOnTheNextPage) {
  const int gateway = SaveList({}, ACLListNetwork, "gateway");
  StartStatusDaemon();
  EXPECT_EQ("gateway", Menus(""));
  // Writes straight to the database, so the daemon hears nothing of it.
  Query("UPDATE lists SET mName='unnoticed' WHERE id=" + std::to_string(gateway));
  EXPECT_EQ("gateway", Menus("")) << "the reader read the menus again";

  // Set by the "network created" step and used by the rename, so the steps must run in order; each
  // expected text builds on the changes before it.
  int web = 0;
  const struct {
    const char* change;
    std::function<void()> make;
    const char* shown;
  } changes[] = {
      {"told uncached", [&] { AskStatus({"uncacheacl", std::to_string(gateway)}); }, "unnoticed"},
      {"network created", [&] { web = SaveList({}, ACLListNetwork, "web"); }, "unnoticed,web"},
      {"network renamed",
       [&] {
         AppList list;
         ASSERT_TRUE(Succeeded(list.LoadNormal(web)));
         list.SetComment("dmz");
         ASSERT_TRUE(Succeeded(SaveACL(list, kEventListSettings, "")));
       },
       "dmz,unnoticed"},
      {"network deleted", [&] { ASSERT_TRUE(Succeeded(DeleteACL(gateway, false))); }, "dmz"},
  };
  for (const auto& change : changes) {
    change.make();
    // The second request checks that the rows kept after the change are the new ones too.
    for (int page = 0; page < 2; ++page) EXPECT_EQ(change.shown, Menus("")) << change.change;
  }
  EXPECT_EQ("dmz,mail", Menus("&add=mail", "POST")) << "the page did not see its own change";
  EXPECT_EQ("dmz,mail", Menus(""));
}

}  // namespace
