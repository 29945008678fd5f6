#include "pages/lists/SimplifyPage.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <regex>
#include <string>

#include "base/InstallPaths.h"
#include "base/cpFile.h"
#include "tests/pages/lists/ListsPagesTest.h"
#include "tests/base/ResultAssert.h"

namespace {

const char kProgress[] = "Simplify in progress: This could take a few moments...";

class SimplifyPageTest : public ListsPageTest {
 protected:
  // A stored ACL of one rule per source (TCP to 10.9.9.9 port 80).
  static int SaveRules(const char* name, std::initializer_list<const char*> sources) {
    AppList list = MakeList(ACLListACL, name, sources);
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    return list.ID();
  }

  static std::string ListItem(int id) { return "aclid=" + std::to_string(id); }

  // The posted start; its page, and in token the run's token (empty when no
  // run started).
  static std::string StartRun(int id, std::string& token) {
    std::string page = Request("simplify", ListItem(id) + "&device=-1", Posted("action=Simplify"));
    std::smatch found;
    token = std::regex_search(page, found, std::regex("token=([A-Za-z0-9]{6})")) ? found[1].str() : "";
    return page;
  }

  // One poll as the page's script makes it.
  static std::string PollRun(int id, const std::string& token) {
    return Request("simplify", ListItem(id) + "&token=" + token, Posted("login=alice"));
  }

  // Polls until the run's files are gone (at most 30 s); every answer, joined.
  static std::string PollToEnd(int id, const std::string& token) {
    std::string answers;
    for (int poll = 0; poll < 600; ++poll) {
      std::string answer = PollRun(id, token);
      answers += answer;
      if (answer.find("File Not Found") != std::string::npos) return answers;
      usleep(50000);
    }
    return answers + "<still running>";
  }

  // Polls until the text has come (at most 30 s); every answer, joined.
  static std::string PollUntil(int id, const std::string& token, const std::string& text) {
    std::string answers;
    for (int poll = 0; poll < 600 && answers.find(text) == std::string::npos; ++poll) {
      answers += PollRun(id, token);
      usleep(50000);
    }
    return answers;
  }

  static long EntryCount(int id) {
    std::string entries = Entries(id);
    return std::count(entries.begin(), entries.end(), '\n');
  }

  // Holds the list's row locked in a transaction of another connection for
  // the seconds, after running the statement in it; answers the holder's
  // process once the lock is taken.
  static pid_t HoldRow(int id, const std::string& statement, int seconds) {
    const std::string row = "id=" + std::to_string(id);
    pid_t holder = fork();
    if (holder == 0) {
      alarm(seconds + 20);
      Query("BEGIN; SELECT 1 FROM lists WHERE " + row + " FOR UPDATE; " + statement + "; SELECT pg_sleep(" +
            std::to_string(seconds) + "); COMMIT");
      _exit(0);
    }
    for (int wait = 0; wait < 200; ++wait) {
      if (Query("SELECT count(*) FROM pg_stat_activity WHERE state='active' AND query LIKE 'BEGIN; SELECT 1 FROM "
                "lists%'") == "1")
        break;
      usleep(50000);
    }
    return holder;
  }

  // Ends the holder's transaction without its commit.
  static void ReleaseRow(pid_t holder) {
    Query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE 'BEGIN; SELECT 1 FROM lists%'");
    waitpid(holder, nullptr, 0);
  }

  // A detached run is reaped by the system's first process: until then it is
  // a zombie, which has ended.
  static bool WaitForEnd(pid_t pid) {
    for (int wait = 0; wait < 400; ++wait) {
      std::string stat;
      if (!cpReadTextFile(stat, "/proc/" + std::to_string(pid) + "/stat")) return true;
      size_t nameEnd = stat.rfind(')');
      if (nameEnd != std::string::npos && stat.compare(nameEnd, 3, ") Z") == 0) return true;
      usleep(50000);
    }
    return false;
  }

  static long RunPid(const std::string& token) {
    std::string text;
    return cpReadTextFile(text, TempDir() + "simplify" + token + ".pid") ? atol(text.c_str()) : 0;
  }
};

// A GET shows the list and the button; only the posted start runs, and the
// run's progress and final text reach the page, with a history row only when
// something was removed.
TEST_F(SimplifyPageTest, ARunRemovesRedundantEntriesAndSavesOnlyAChange) {
  const struct {
    const char* name;
    std::initializer_list<const char*> sources;
    const char* removed;
    const char* history;
    long entriesLeft;
  } cases[] = {
      {"two redundant", {"10.0.0.1", "10.0.0.1", "10.0.0.1"}, "Removed 2 entries.", "0:alice,8:alice", 1},
      {"nothing to remove", {"10.0.0.1", "10.0.0.5"}, "Removed 0 entries.", "0:alice", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int id = SaveRules(c.name, c.sources);
    // A view, or a post of something else (a login form's), starts nothing.
    for (const std::string& post : {std::string(), Posted("log=Login")}) {
      std::string page = Request("simplify", ListItem(id), post);
      EXPECT_EQ("", Contains(page, "<input id='simplify' name='action' type='submit' value='Simplify' />")) << page;
      EXPECT_EQ("", Contains(page, std::string("Simplify ") + c.name));
      EXPECT_EQ(std::string::npos, page.find("id='loader'"));
      EXPECT_EQ(std::string::npos, page.find("token="));
    }

    std::string token;
    std::string page = StartRun(id, token);
    ASSERT_NE("", token) << page;
    EXPECT_EQ("", Contains(page, "<div class='loader' id='loader'></div>")) << page;
    std::string answers = PollToEnd(id, token);
    EXPECT_EQ("", Contains(answers, kProgress)) << answers;
    EXPECT_EQ("", Contains(answers, "<input id='cancel' name='action' type='submit' value='Cancel' />"));
    EXPECT_EQ("", Contains(answers, std::string("!##!loader!##!Simplify Complete<br/>") + c.removed)) << answers;
    EXPECT_EQ(c.history, History(id));
    EXPECT_EQ(c.entriesLeft, EntryCount(id)) << Entries(id);
  }
}

// Unknown lists, lists with unsaved edits and a save that would overwrite
// a newer version: each says why, and nothing is stored.
TEST_F(SimplifyPageTest, FailuresStoreNothing) {
  std::string token;
  std::string page = StartRun(987654, token);
  EXPECT_EQ("", Contains(page, "Unable to load ACL<br/>")) << page;
  EXPECT_EQ(std::string::npos, page.find("aclid=987654")) << page;
  EXPECT_EQ("", token);
  EXPECT_EQ(std::string::npos, page.find("id='loader'"));

  // The daemon holds an editor's unsaved change: a save would drop it.
  ASSERT_TRUE(JoinPageRows({{"touchlist", ListsPageTest::TouchListPage, kAnyUser, kPageCacheMode}}));
  int dirty = SaveRules("dirty", {"10.0.0.1", "10.0.0.1"});
  StartStatusDaemon();
  Request("touchlist", ListItem(dirty), Posted("touch=1"));
  page = StartRun(dirty, token);
  EXPECT_EQ("", Contains(page, "Save or cancel the list&#39;s changes before simplifying")) << page;
  EXPECT_EQ("", token);
  EXPECT_EQ("0:alice", History(dirty));

  // Another session stores a version while the run works on the one it
  // loaded: the run's save is refused and its text says so.
  int raced = SaveRules("raced", {"10.0.0.1", "10.0.0.1"});
  pid_t holder = HoldRow(raced, "UPDATE lists SET mMTime=mMTime+1 WHERE id=" + std::to_string(raced), 4);
  page = StartRun(raced, token);
  ASSERT_NE("", token) << page;
  std::string answers = PollToEnd(raced, token);
  EXPECT_EQ("", Contains(answers, "!##!loader!##!Unable to save ACL: List &#34;raced&#34; was changed by ")) << answers;
  EXPECT_EQ("", Contains(answers, " after it was loaded: reload it and make the change again"));
  EXPECT_EQ("0:alice", History(raced));
  EXPECT_EQ(2, EntryCount(raced));
  waitpid(holder, nullptr, 0);
}

// Cancel stops the run before it saves; polling and cancelling need the
// right to write, and a cancelled run is over for its next poll.
TEST_F(SimplifyPageTest, CancelStopsTheRunAndNeedsTheWriteRight) {
  int id = SaveRules("held", {"10.0.0.1", "10.0.0.1", "10.0.0.1"});
  const std::string before = Entries(id);
  // The run's save waits for the row: it is still at work when cancelled.
  pid_t holder = HoldRow(id, "SELECT 1", 60);
  std::string token;
  std::string page = StartRun(id, token);
  ASSERT_NE("", token) << page;
  std::string answers = PollUntil(id, token, kProgress);
  ASSERT_EQ("", Contains(answers, kProgress));
  long pid = RunPid(token);
  ASSERT_GT(pid, 0);

  Grant({"read acl"});
  for (const std::string& post : {Posted("login=alice"), Posted("action=Cancel")}) {
    page = Request("simplify", ListItem(id) + "&token=" + token, post);
    // The section's own short refusal, nothing of the run's output.
    EXPECT_EQ("", Contains(page, "1!##!2!##!bgpagerefused Administratively denied")) << post;
    EXPECT_EQ(std::string::npos, page.find(kProgress)) << page;
  }
  EXPECT_EQ(0, kill(static_cast<pid_t>(pid), 0)) << "the refused Cancel stopped the run";

  Grant({"read acl", "write acl"});
  page = Request("simplify", ListItem(id) + "&token=" + token, Posted("action=cancel"));
  EXPECT_EQ("", Contains(page, "vantrel?page=editacl&#38;aclid=" + std::to_string(id))) << page;
  EXPECT_TRUE(WaitForEnd(static_cast<pid_t>(pid))) << "the run was not stopped";
  answers += PollToEnd(id, token);
  EXPECT_EQ("", Contains(answers, "File Not Found"));
  EXPECT_EQ(std::string::npos, answers.find("Simplify Complete")) << answers;
  EXPECT_EQ(std::string::npos, answers.find("Unable to save")) << answers;
  ReleaseRow(holder);
  EXPECT_EQ(before, Entries(id));
  EXPECT_EQ("0:alice", History(id));
  EXPECT_FALSE(cpFileExists(TempDir() + "simplify" + token + ".pid"));
}

// Without the write right not even the button shows, and nothing starts.
TEST_F(SimplifyPageTest, ReadersAreRefused) {
  int id = SaveRules("list", {"10.0.0.1", "10.0.0.1"});
  Grant({"read acl"});
  for (const std::string& post : {std::string(), Posted("action=Simplify")}) {
    std::string page = Request("simplify", ListItem(id), post);
    EXPECT_EQ("", Contains(page, "Administratively denied")) << page;
    EXPECT_EQ(std::string::npos, page.find("token=")) << page;
  }
  EXPECT_EQ("0:alice", History(id));
}

}  // namespace
