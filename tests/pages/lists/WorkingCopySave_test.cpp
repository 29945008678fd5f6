// Many writers at once on shared and separate lists, through the list editor
// (its popup and Save, forwarded to the real status daemon) and through
// whole-list stores as the command line and the web service make them, while
// the daemon is killed and brought back once and the database drops every
// session and refuses new ones for a moment once. Afterwards every change a
// writer was told was stored is stored, with a history row, and no change a
// writer was told was refused is.
#include "pages/lists/WorkingCopySave.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/cpFile.h"
#include "db/DBSession.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/base/ResultAssert.h"
#include "tests/pages/lists/ListsPagesTest.h"

namespace {

typedef std::chrono::steady_clock Clock;

// What one writer was told about one change: "stored", "refused" (nothing of
// it may be stored) or "unknown" (its answer was lost with the daemon or the
// database session, or a save carried or dropped it with other changes).
struct Outcome {
  std::string verdict;
  int list = 0;
  std::string source;  // the entry's source address
  double madeAt = 0;
};

double Now() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<double>(now.tv_sec) + now.tv_usec / 1e6;
}

class ListWritersTest : public ListsPageTest {
 protected:
  static int StoredList(const std::string& name) {
    AppList list;
    list.SetListType(ACLListACL);
    list.SetComment(name.c_str());
    list.Push(new ACLEntry(Rule(ACLPermit, 6, "10.255.0.1", 32, "10.9.9.9", 32, 80, 80)));
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    return list.ID();
  }

  // An editor session: shows the list, adds an entry with the popup, saves.
  static Outcome EditorChange(int list, const std::string& source) {
    Outcome outcome{"unknown", list, source, Now()};
    const std::string shown = Editor(list, "");
    const std::string inserted = Editor(
        list, "action=insert",
        "action=Save&entryindex=-1&mProto=6&mCustSourceAddr=" + source + "&listversion=" + VersionOf(shown));
    if (inserted.find("The list has changed since this page was shown") != std::string::npos ||
        inserted.find("Nothing was saved") != std::string::npos) {
      outcome.verdict = "refused";
      return outcome;
    }
    if (inserted.find(source + "/32") == std::string::npos) return outcome;
    const std::string saved = Editor(list, "", "action=Save&listversion=" + VersionOf(inserted));
    if (saved.find("url=vantrel?page=") != std::string::npos) outcome.verdict = "stored";
    return outcome;
  }

  // A whole-list store as the command line's import and the web service's
  // SetACL make it: the stored list with one entry more, written back.
  static Outcome WholeListChange(int list, const std::string& source) {
    Outcome outcome{"unknown", list, source, Now()};
    AppList stored;
    if (!stored.Load(list).IsOk()) return outcome;
    stored.Push(new ACLEntry(Rule(ACLPermit, 6, source.c_str(), 32, "10.9.9.9", 32, 80, 80)));
    const Result saved = SaveACL(stored, kEventImport, "");
    if (saved.IsOk()) {
      outcome.verdict = "stored";
    } else if (saved.GetCode() == Result::Code::kConflict) {
      outcome.verdict = "refused";
    }
    return outcome;
  }

  // Runs in a child of its own until the end; one outcome a line in file.
  static void Writer(int writer, int list, bool editor, Clock::time_point end, const std::string& file) {
    DatabaseChildFinish();
    if (!editor) OverrideLogin("root");
    std::ofstream out(file);
    for (int k = 0; Clock::now() < end && k < 200; ++k) {
      const std::string source = "10." + std::to_string(writer) + "." + std::to_string(k) + ".1";
      const Outcome o = editor ? EditorChange(list, source) : WholeListChange(list, source);
      out << o.verdict << ' ' << o.list << ' ' << o.source << ' ' << std::fixed << o.madeAt << std::endl;
    }
  }

  static std::vector<Outcome> ReadOutcomes(const std::string& file) {
    std::vector<Outcome> outcomes;
    std::ifstream in(file);
    Outcome o;
    while (in >> o.verdict >> o.list >> o.source >> o.madeAt) outcomes.push_back(o);
    return outcomes;
  }

  void KillAndRestartDaemon() {
    kill(mDaemonPid, SIGKILL);
    waitpid(mDaemonPid, nullptr, 0);
    mDaemonPid = -1;
    // As the supervisor brings it back.
    StartStatusDaemon();
  }

  // Every session ends and new ones are refused for a moment, as while the
  // database server restarts.
  static void InterruptDatabase() {
    RefuseSessions();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    AcceptSessions();
  }
};

TEST_F(ListWritersTest, NoAcknowledgedChangeIsLostAndNoRefusedOneIsStored) {
  const int shared = StoredList("shared");
  std::vector<int> own;
  for (int i = 0; i < 6; ++i) own.push_back(StoredList("own" + std::to_string(i)));
  StartStatusDaemon();
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(30);
  // Twelve writers: editors and whole-list writers, half on the shared list.
  struct Child {
    pid_t pid;
    std::string file;
  };
  std::vector<Child> children;
  for (int w = 0; w < 12; ++w) {
    const bool editor = w % 2 == 0;
    const int list = w < 6 ? shared : own[w - 6];
    const std::string file = TestBaseDir() + "writer" + std::to_string(w);
    const pid_t pid = fork();
    if (pid == 0) {
      Writer(w + 1, list, editor, end, file);
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    children.push_back({pid, file});
  }
  std::this_thread::sleep_until(start + std::chrono::seconds(10));
  KillAndRestartDaemon();
  std::this_thread::sleep_until(start + std::chrono::seconds(20));
  InterruptDatabase();
  // Each writer's last change ends within the page time limit past the end.
  const auto limit = end + std::chrono::seconds(60);
  for (const Child& child : children) {
    int status = 0;
    while (waitpid(child.pid, &status, WNOHANG) == 0 && Clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (Clock::now() >= limit) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      ADD_FAILURE() << "a writer did not end in time";
    }
  }
  int stored = 0, refused = 0;
  for (const Child& child : children) {
    for (const Outcome& o : ReadOutcomes(child.file)) {
      const std::string entries = Entries(o.list);
      const bool present = entries.find(" " + o.source + "/32") != std::string::npos;
      if (o.verdict == "stored") {
        ++stored;
        EXPECT_TRUE(present) << "lost: " << o.source << " in list " << o.list;
        EXPECT_NE("0", Query("SELECT count(*) FROM list_log WHERE mList=" + std::to_string(o.list) +
                             " AND mCtime >= " + std::to_string(o.madeAt - 1)))
            << "no history row for " << o.source;
      } else if (o.verdict == "refused") {
        ++refused;
        EXPECT_FALSE(present) << "refused yet stored: " << o.source << " in list " << o.list;
      }
    }
  }
  // A run in which nothing was stored would prove nothing.
  EXPECT_GT(stored, 20);
  std::printf("stored %d, refused %d\n", stored, refused);
}

}  // namespace
