// The list editor's Save after the working copy it changed was dropped, by
// each kind of drop through its real front end: the import commands, the web
// service's SetACL and RemoveEntry, a rollback on the history page, an
// automatic change, the status daemon killed and started again, and Cancel
// in another session. The Save never answers success: it stores nothing and
// says which list, what dropped the copy and how to open the list again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <functional>
#include <string>

#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "status/StatusClient.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/app/FrontEndsTest.h"
#include "tests/base/ResultAssert.h"
#include "tests/web/GrantedRights.h"

namespace {

class EditorSaveAfterDropTest : public FrontEndsTest {
 protected:
  static ACLEntry Host(const char* source) { return Rule(ACLPermit, 6, source, 32, "10.9.9.9", 32, 80, 80); }

  // A list stored twice: made with 10.0.0.1, then 10.0.0.2 added (a change
  // a rollback can undo).
  static int TwiceStoredList(const std::string& name) {
    AppList list;
    list.SetListType(ACLListACL);
    list.SetComment(name.c_str());
    list.Push(new ACLEntry(Host("10.0.0.1")));
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    list.Push(new ACLEntry(Host("10.0.0.2")));
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
    return list.ID();
  }

  // Runs the change as the login, then goes back to alice's session.
  static void As(const char* login, const std::function<void()>& change) {
    OverrideLogin(login);
    change();
    LogInAliceWithRights({"read acl", "write acl"}, kToken);
  }

  static void Import(bool replace, int id) {
    As("root", [&] {
      ACLList rules;
      rules.Push(new ACLEntry(Host("10.0.0.7")));
      EXPECT_TRUE(Succeeded(ImportCommand(replace, id, rules, TestBaseDir() + "import.csv")));
    });
  }
  static void Service(const std::string& operation) {
    As("robot", [&] { EXPECT_EQ(std::string::npos, Soap(operation).find("<faultstring>")) << operation; });
  }
  static std::string Count(const std::string& table, int id) {
    return Query("SELECT count(*) FROM " + table + " WHERE " + (table == "lists" ? "id=" : "mList=") +
                 std::to_string(id));
  }

  void KillDaemon() {
    kill(mDaemonPid, SIGKILL);
    waitpid(mDaemonPid, nullptr, 0);
    mDaemonPid = -1;
    StartStatusDaemon();
  }
};

TEST_F(EditorSaveAfterDropTest, NeverAnswersSuccessAndNamesTheCause) {
  const struct {
    const char* drop;
    std::function<void(int)> run;
    const char* cause;
  } cases[] = {
      {"import", [](int id) { Import(false, id); }, "a change stored by root (Import) at "},
      {"importover", [](int id) { Import(true, id); }, "a change stored by root (Import) at "},
      {"SetACL",
       [](int id) {
         const std::string list = std::to_string(id);
         Service("<SetACL><ListData><ID>" + list + "</ID><ruleList><ID>" + list + "</ID>" + EntryXml("10.0.0.7") +
                 "</ruleList></ListData></SetACL>");
       },
       "a change stored by robot (Web Service Change) at "},
      {"RemoveEntry",
       [](int id) { Service("<RemoveEntry><ID>" + std::to_string(id) + "</ID><index>0</index></RemoveEntry>"); },
       "a change stored by robot (Web Service Change) at "},
      {"rollback",
       [](int id) {
         const std::string newest = Query("SELECT max(id) FROM list_log WHERE mList=" + std::to_string(id));
         const std::string page =
             Request("aclhistory", "aclid=" + std::to_string(id), Posted("action=Rollback&mLog=" + newest));
         EXPECT_NE(std::string::npos, page.find("successfully rolled back")) << page;
       },
       "a change stored by alice (Rolled Back) at "},
      {"automatic change",
       [](int id) {
         cpNumberArray ids;
         ids.Push(id);
         CacheGroupMembershipMod(ids);
       },
       "group membership"},
      {"daemon killed and started again", [this](int) { KillDaemon(); }, "a restart of the status daemon at "},
      {"Cancel in another session", [](int id) { Editor(id, "", "action=Cancel"); }, "Cancel by alice at "},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drop);
    const std::string name = "dropped" + std::to_string(++n);
    const int id = TwiceStoredList(name);
    StartStatusDaemon();
    const std::string shown = Editor(id, "action=insert",
                                     "action=Save&entryindex=-1&mProto=6&mCustSourceAddr=10.0.0.9&listversion=" +
                                         VersionOf(Editor(id, "")));
    ASSERT_NE(std::string::npos, shown.find("3 Entries")) << shown;
    c.run(id);
    const std::string history = Count("list_log", id);
    const std::string page = Editor(id, "", "action=Save&listversion=" + VersionOf(shown));
    EXPECT_EQ(std::string::npos, page.find("url=vantrel?page=")) << page;
    EXPECT_NE(std::string::npos, page.find("Nothing was saved: the working copy of the list &#34;" + name +
                                           "&#34; that this page changed was discarded by "))
        << page;
    std::string lower = page;
    for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(std::string::npos, (c.cause[0] == 'g' ? lower : page).find(c.cause)) << page;
    EXPECT_NE(std::string::npos, page.find(">Open the list &#34;" + name + "&#34; again</a>")) << page;
    EXPECT_EQ(std::string::npos, Entries(id).find("10.0.0.9/32"));
    EXPECT_EQ(history, Count("list_log", id));
    StopStatusDaemon();
  }
}

}  // namespace
