// Many writers at once on shared and separate lists through the system's own
// front ends: the list editor's pages (popup and Save, with the session's
// token, forwarded to the real status daemon), the web service's "wsapi" page
// (AddEntry forwarded to the daemon as the CGI forwards it; RemoveEntry,
// GetACL and SetACL), and the import and importover commands. Meanwhile the
// daemon is killed and brought back once and the database server of the test
// (a private cluster, not the one other suites share) is restarted once.
// Afterwards every change a writer was told was stored is stored, with a
// history row, and no change a writer was told was refused is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/cpFile.h"
#include "db/DBSession.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/app/FrontEndsTest.h"
#include "tests/base/ResultAssert.h"

namespace {

typedef std::chrono::steady_clock Clock;

double Now() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<double>(now.tv_sec) + now.tv_usec / 1e6;
}

// What one writer was told about one change: "stored", "refused" (nothing of
// it may be stored), "unsaved" (an editor's entry joined the list's working
// copy at readAt, then its Save was refused: a save by another writer of the
// shared copy may have stored it meanwhile) or "unknown" (its answer was lost
// with the daemon or the database session). An "add" puts an entry with the
// source address in, a "remove" takes the one with it out. The request that
// answered ran from start to end; a whole-list writer read the list it
// replaced at readAt.
struct Outcome {
  std::string verdict = "unknown";
  std::string kind = "add";
  int list = 0;
  std::string source;
  double readAt = 0;
  double start = 0;
  double end = 0;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << o.verdict << ' ' << o.kind << ' ' << o.list << ' ' << o.source << ' ' << std::fixed << o.readAt
             << ' ' << o.start << ' ' << o.end;
}

std::istream& operator>>(std::istream& in, Outcome& o) {
  return in >> o.verdict >> o.kind >> o.list >> o.source >> o.readAt >> o.start >> o.end;
}

// The front ends, each a kind of writer.
enum class Front { kEditor, kSoapAdd, kImport, kSoapSet, kImportOver, kSoapRemove };

bool Replaces(Front front) { return front == Front::kSoapSet || front == Front::kImportOver; }

const char* FrontName(Front front) {
  static const char* const kNames[] = {"list editor", "AddEntry", "import", "SetACL", "importover", "RemoveEntry"};
  return kNames[static_cast<int>(front)];
}

// The environment variables that name the test cluster.
const char* const kClusterVariables[] = {"VANTREL_TEST_PGHOST", "VANTREL_TEST_PGUSER", "VANTREL_TEST_PGPASSWORD",
                                         "VANTREL_TEST_PGPEERUSER"};

// Runs the script that runs the test clusters with the state file of this
// suite's own: a second cluster beside the shared one. Answers its exit
// status (-1 when it ran past two minutes) and leaves its output in output.
// The server it starts inherits no descriptor of the test's.
int ClusterScript(const std::string& state, const char* command, std::string& output) {
  const std::string log = TestBaseDir() + "pg-cluster.log";
  const std::string script = std::string(VANTREL_SOURCE_ROOT) + "/tools/pg-test-cluster.sh";
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    setenv("VANTREL_PG_STATE", state.c_str(), 1);
    execl("/bin/bash", "bash", script.c_str(), command, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  const auto limit = Clock::now() + std::chrono::minutes(2);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    usleep(50000);
  }
  output.clear();
  (void)cpReadTextFile(output, log);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The lines of a list's diff form.
std::set<std::string> DiffLines(AppList& list) {
  cpBuffer text;
  std::set<std::string> lines;
  if (!list.WriteForDiff(text)) return lines;
  std::istringstream in(std::string(text.c_str(), text.length()));
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// The line of an entry in a list's diff form, as the history rows hold
// changed entries: the longest one a list of the entry alone has and an
// empty list has not.
std::string DiffLine(const ACLEntry& entry) {
  AppList none, one;
  one.Push(new ACLEntry(entry));
  const std::set<std::string> empty = DiffLines(none);
  std::string longest;
  for (const std::string& line : DiffLines(one)) {
    if (empty.count(line) == 0 && line.size() > longest.size()) longest = line;
  }
  return longest;
}

// The stored entries of a list by their source addresses, each as its line
// in the diff form.
struct StoredEntries {
  void Read(int id) {
    AppList list;
    EXPECT_TRUE(Succeeded(list.Load(id)));
    static const std::regex kSource(R"( (10\.\d+\.\d+\.\d+)/32)");
    for (ACLEntry* entry = list.GetEntry(0); entry != nullptr; entry = entry->Next()) {
      std::string text;
      list.PrintEntry(text, *entry);
      std::smatch source;
      if (std::regex_search(text, source, kSource)) lines[source[1].str()] = DiffLine(*entry);
    }
  }
  std::map<std::string, std::string> lines;
};

class ListWritersTest : public FrontEndsTest {
 protected:
  // The suite's database lives in a cluster of its own, which the test
  // restarts: the suites running beside it keep theirs.
  static void SetUpTestSuite() {
    sState = TestBaseDir() + "pg-cluster.env";
    std::string output;
    if (ClusterScript(sState, "start", output) != 0) {
      sError = "the private database cluster did not start: " + output;
      return;
    }
    std::ifstream in(sState);
    for (std::string line; std::getline(in, line);) {
      const size_t equals = line.find('=');
      if (line.rfind("export ", 0) != 0 || equals == std::string::npos) continue;
      const std::string name = line.substr(7, equals - 7);
      if (const char* shared = getenv(name.c_str())) sShared[name] = shared;
      setenv(name.c_str(), line.substr(equals + 1).c_str(), 1);
    }
    FrontEndsTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    FrontEndsTest::TearDownTestSuite();
    std::string output;
    ClusterScript(sState, "stop", output);
    for (const char* name : kClusterVariables) unsetenv(name);
    for (const auto& [name, value] : sShared) setenv(name.c_str(), value.c_str(), 1);
  }

  static int StoredList(const std::string& name, int seeds) {
    AppList list;
    list.SetListType(ACLListACL);
    list.SetComment(name.c_str());
    for (int i = 0; i < seeds; ++i) list.Push(new ACLEntry(NewRule(Seed(i))));
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    return list.ID();
  }
  static std::string Seed(int i) { return "10.200." + std::to_string(i / 200) + "." + std::to_string(i % 200); }
  static ACLEntry NewRule(const std::string& source) {
    return Rule(ACLPermit, 6, source.c_str(), 32, "10.9.9.9", 32, 80, 80);
  }

  // An editor session: shows the list, adds an entry with the popup, saves.
  static Outcome EditorChange(int list, const std::string& source) {
    Outcome o{"unknown", "add", list, source};
    o.start = Now();
    const std::string shown = Editor(list, "");
    const std::string inserted = Editor(
        list, "action=insert",
        "action=Save&entryindex=-1&mProto=6&mCustSourceAddr=" + source + "&listversion=" + VersionOf(shown));
    o.end = Now();
    if (Refused(inserted)) {
      o.verdict = "refused";
      return o;
    }
    if (inserted.find(source + "/32") == std::string::npos) return o;
    o.readAt = o.end;
    o.start = Now();
    const std::string saved = Editor(list, "", "action=Save&listversion=" + VersionOf(inserted));
    o.end = Now();
    if (saved.find("url=vantrel?page=") != std::string::npos) o.verdict = "stored";
    if (Refused(saved)) o.verdict = "unsaved";
    return o;
  }
  static bool Refused(const std::string& page) {
    return page.find("The list has changed since this page was shown") != std::string::npos ||
           page.find("Nothing was saved") != std::string::npos ||
           page.find("The unsaved changes were discarded") != std::string::npos;
  }

  // A fault is a refusal, unless the daemon could not take the request.
  static void Judge(Outcome& o, const std::string& answer, const std::string& response) {
    if (answer.find("Status: 503") != std::string::npos) return;
    if (answer.find("<faultstring>") != std::string::npos) {
      o.verdict = "refused";
    } else if (answer.find(response) != std::string::npos) {
      o.verdict = "stored";
    }
  }

  static Outcome SoapAdd(int list, const std::string& source) {
    Outcome o{"unknown", "add", list, source};
    o.start = Now();
    const std::string answer =
        Soap("<AddEntry><ID>" + std::to_string(list) + "</ID>" + EntryXml(source) + "</AddEntry>");
    o.end = Now();
    Judge(o, answer, "AddEntryResponse");
    return o;
  }

  // GetACL, the entry added to what it answered, SetACL: a whole list
  // written as a client of the service writes it.
  static Outcome SoapSet(int list, const std::string& source) {
    Outcome o{"unknown", "add", list, source};
    o.readAt = Now();
    const std::string read = Soap("<GetACL><ID>" + std::to_string(list) + "</ID></GetACL>");
    const size_t from = read.find("<ListData>"), to = read.find("</ruleList>");
    if (from == std::string::npos || to == std::string::npos) return o;
    const std::string data = read.substr(from, to - from) + EntryXml(source) + read.substr(to);
    const size_t end = data.find("</ListData>");
    if (end == std::string::npos) return o;
    o.start = Now();
    const std::string answer = Soap("<SetACL>" + data.substr(0, end + 11) + "</SetACL>");
    o.end = Now();
    Judge(o, answer, "SetACLResponse");
    return o;
  }

  // RemoveEntry of the first entry; the writer is the list's only one, so
  // the first entry it read is the one removed.
  static Outcome SoapRemove(int list) {
    Outcome o{"unknown", "remove", list, "-"};
    AppList stored;
    if (!stored.Load(list).IsOk() || stored.GetEntry(0) == nullptr) return o;
    std::string line;
    stored.PrintEntry(line, *stored.GetEntry(0));
    std::smatch seed;
    if (!std::regex_search(line, seed, std::regex(R"(10\.200\.\d+\.\d+)"))) return o;
    o.source = seed.str();
    o.start = Now();
    const std::string answer = Soap("<RemoveEntry><ID>" + std::to_string(list) + "</ID><index>0</index></RemoveEntry>");
    o.end = Now();
    Judge(o, answer, "RemoveEntryResponse");
    return o;
  }

  // The import commands, run as root runs them: import appends a file of
  // the one entry; importover replaces the list with what it read and the
  // entry.
  static Outcome Command(bool replace, int list, const std::string& source, const std::string& file) {
    Outcome o{"unknown", "add", list, source};
    o.readAt = Now();
    AppList contents;
    if (replace && !contents.Load(list).IsOk()) return o;
    contents.Push(new ACLEntry(NewRule(source)));
    o.start = Now();
    const Result imported = ImportCommand(replace, list, contents, file);
    o.end = Now();
    o.verdict = imported.IsOk() ? "stored" : "refused";
    return o;
  }

  static Outcome Change(Front front, int list, const std::string& source, const std::string& file) {
    switch (front) {
      case Front::kEditor:
        return EditorChange(list, source);
      case Front::kSoapAdd:
        return SoapAdd(list, source);
      case Front::kSoapSet:
        return SoapSet(list, source);
      case Front::kSoapRemove:
        return SoapRemove(list);
      case Front::kImport:
      case Front::kImportOver:
        return Command(front == Front::kImportOver, list, source, file);
    }
    return Outcome();
  }

  // Runs in a child of its own until the end; one outcome a line in file.
  static void RunWriter(int writer, Front front, int list, Clock::time_point end, const std::string& file) {
    DatabaseChildFinish();
    if (front == Front::kImport || front == Front::kImportOver) OverrideLogin("root");
    if (front == Front::kSoapAdd || front == Front::kSoapSet || front == Front::kSoapRemove) OverrideLogin("robot");
    std::ofstream out(file);
    for (int k = 0; Clock::now() < end && k < 200; ++k) {
      const std::string source = "10." + std::to_string(writer) + "." + std::to_string(k) + ".1";
      const Outcome o = Change(front, list, source, file + ".csv");
      out << o << std::endl;
      // A writer that could not even ask waits a little, as while the
      // database restarts.
      if (o.start == 0) usleep(100000);
    }
  }

  static std::vector<Outcome> ReadOutcomes(const std::string& file) {
    std::vector<Outcome> outcomes;
    std::ifstream in(file);
    for (Outcome o; in >> o;) outcomes.push_back(o);
    return outcomes;
  }

  void KillAndRestartDaemon() {
    kill(mDaemonPid, SIGKILL);
    waitpid(mDaemonPid, nullptr, 0);
    mDaemonPid = -1;
    // As the supervisor brings it back.
    StartStatusDaemon();
  }

  static void RestartDatabase() {
    std::string output;
    EXPECT_EQ(0, ClusterScript(sState, "restart", output)) << output;
    // The tests' own administration sessions ended with the others.
    for (int tries = 0; tries < 300 && !AdminQuery(sName, "SELECT 1"); ++tries) usleep(100000);
  }

  // Whether a history row of the list names the entry of the line (its
  // line in the diff form) among its changes.
  static bool InHistory(int list, const std::string& line) {
    const std::string changes = "convert_from(decode(mLast, 'base64'), 'UTF8')";
    return !line.empty() && Query("SELECT count(*) FROM list_log WHERE mList=" + std::to_string(list) +
                                  " AND position('" + line + "' in " + changes + ") > 0") != "0";
  }

  static inline std::string sState;
  static inline std::map<std::string, std::string> sShared;
};

struct Writer {
  Front front;
  int list;
  pid_t pid = -1;
  std::string file{};
};

// Whether an added entry may be missing for a reason that is no fault: a
// whole-list writer (stored or unanswered) read the list before the change
// was stored and wrote it back after, as any read-modify-write may.
bool ReplacedMeanwhile(const Outcome& change, const std::vector<Outcome>& replacements) {
  for (const Outcome& r : replacements) {
    if (r.list == change.list && r.source != change.source && r.verdict != "refused" && r.readAt < change.end &&
        r.end > change.start)
      return true;
  }
  return false;
}

// Whether another writer of the list stored a change while an editor's
// entry was in the working copy, so that its save may have stored the entry.
bool SavedMeanwhile(const Outcome& unsaved, const std::vector<Outcome>& changes) {
  for (const Outcome& c : changes) {
    if (c.list == unsaved.list && c.source != unsaved.source && c.verdict == "stored" && c.end > unsaved.readAt &&
        c.start < unsaved.end)
      return true;
  }
  return false;
}

TEST_F(ListWritersTest, NoAcknowledgedChangeIsLostAndNoRefusedOneIsStored) {
  const int added = StoredList("added", 1);
  const int replaced = StoredList("replaced", 1);
  const int alone = StoredList("alone", 1);
  const int removed = StoredList("removed", 300);
  StartStatusDaemon();
  // Twelve writers: the shared lists take additions from every front end,
  // and additions beside whole-list writes; the separate ones a single
  // editor and a single remover.
  std::vector<Writer> writers = {
      {Front::kEditor, added},      {Front::kEditor, added},      {Front::kEditor, added},
      {Front::kSoapAdd, added},     {Front::kSoapAdd, added},     {Front::kImport, added},
      {Front::kEditor, replaced},   {Front::kEditor, replaced},   {Front::kSoapSet, replaced},
      {Front::kImportOver, replaced}, {Front::kEditor, alone},    {Front::kSoapRemove, removed},
  };
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(30);
  for (size_t w = 0; w < writers.size(); ++w) {
    writers[w].file = TestBaseDir() + "writer" + std::to_string(w);
    writers[w].pid = fork();
    if (writers[w].pid == 0) {
      RunWriter(static_cast<int>(w) + 1, writers[w].front, writers[w].list, end, writers[w].file);
      _exit(0);
    }
    ASSERT_GT(writers[w].pid, 0);
  }
  std::this_thread::sleep_until(start + std::chrono::seconds(8));
  KillAndRestartDaemon();
  std::this_thread::sleep_until(start + std::chrono::seconds(16));
  RestartDatabase();
  // Each writer's last change ends well within the pages' time limit past
  // the end.
  const auto limit = end + std::chrono::seconds(40);
  for (const Writer& writer : writers) {
    int status = 0;
    while (waitpid(writer.pid, &status, WNOHANG) == 0 && Clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (Clock::now() >= limit) {
      kill(writer.pid, SIGKILL);
      waitpid(writer.pid, &status, 0);
      ADD_FAILURE() << "a writer did not end in time";
    }
  }
  std::vector<Outcome> replacements, changes;
  for (const Writer& writer : writers) {
    for (const Outcome& o : ReadOutcomes(writer.file)) {
      changes.push_back(o);
      if (Replaces(writer.front)) replacements.push_back(o);
    }
  }
  std::map<int, StoredEntries> stored;
  for (const Writer& writer : writers) stored[writer.list].Read(writer.list);
  std::map<std::string, int> verdicts;
  for (const Writer& writer : writers) {
    const std::vector<Outcome> outcomes = ReadOutcomes(writer.file);
    SCOPED_TRACE(FrontName(writer.front));
    for (size_t i = 0; i < outcomes.size(); ++i) {
      const Outcome& o = outcomes[i];
      ++verdicts[o.kind + " " + o.verdict];
      const StoredEntries& list = stored[o.list];
      const bool present = list.lines.count(o.source) != 0;
      if (o.kind == "add" && o.verdict == "stored") {
        EXPECT_TRUE(present || ReplacedMeanwhile(o, replacements)) << "lost: " << o;
        if (present) {
          EXPECT_TRUE(InHistory(o.list, list.lines.at(o.source))) << "no history row: " << o;
        }
      } else if (o.kind == "add" && o.verdict == "refused") {
        EXPECT_FALSE(present) << "refused yet stored: " << o;
      } else if (o.kind == "add" && o.verdict == "unsaved") {
        EXPECT_TRUE(!present || SavedMeanwhile(o, changes)) << "refused yet stored: " << o;
      } else if (o.kind == "remove" && o.verdict == "stored") {
        EXPECT_FALSE(present) << "removal lost: " << o;
        EXPECT_TRUE(InHistory(o.list, DiffLine(ACLEntry(NewRule(o.source))))) << "no history row: " << o;
      } else if (o.kind == "remove" && o.verdict == "refused" && i + 1 < outcomes.size() &&
                 outcomes[i + 1].source != "-") {
        // The next removal found the same first entry.
        EXPECT_EQ(o.source, outcomes[i + 1].source) << "removal refused yet stored: " << o;
      }
    }
  }
  // A run in which little was stored would prove nothing.
  EXPECT_GT(verdicts["add stored"], 40);
  EXPECT_GT(verdicts["remove stored"], 5);
  for (const auto& [verdict, count] : verdicts) std::printf("%s: %d\n", verdict.c_str(), count);
}

}  // namespace
