#include "web/BackgroundPage.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/cpFile.h"
#include "records/LoginState.h"
#include "tests/base/TempDir.h"
#include "tests/web/WebTest.h"
#include "tests/web/HttpHeader.h"
#include "web/Pages.h"

namespace {

const char kIdle[] = "0!##!2!##!bgpagerequest_bg()";
const char kNotFound[] = "1!##!File Not Found";

// What the run's process does: write its chunks, then (when told to) keep
// running until signalled, bounded at 20 seconds.
struct Work {
  std::vector<std::string> chunks;
  bool hold = false;
  bool saveMode = false;
};

class TestRun : public BackgroundPage {
 public:
  TestRun(CgiEnv& env, const std::string& base, Work work, double repeat = 0)
      : BackgroundPage(env, base, 2.0, repeat), mWork(std::move(work)) {
    if (mWork.saveMode) SetSaveMode();
  }

  int Main() override {
    for (const std::string& chunk : mWork.chunks) AppendData(Markup() + chunk, "out", true, true);
    for (int i = 0; mWork.hold && i < 400; ++i) usleep(50000);
    return 0;
  }

 private:
  Work mWork;
};

bool WaitUntil(const std::function<bool()>& done, int milliseconds = 10000) {
  for (int waited = 0; waited < milliseconds; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// A detached run is reaped by the system's first process, which may take its
// time: until then the ended run is a zombie, and a zombie has ended.
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t nameEnd = text.rfind(')');
  return nameEnd != std::string::npos && nameEnd + 2 < text.size() && text[nameEnd + 2] != 'Z';
}

std::string FileText(const std::string& path) {
  std::string text;
  return cpReadTextFile(text, path) ? text : "<missing>";
}

// The run's process id once its pid file holds it: the file is made before
// the id is written into it.
long RunPid(const std::string& pidFile) { return atol(FileText(pidFile).c_str()); }

class BackgroundPageTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    mBase = Path("simplify");
    Login("alice", "session-a", "token-a");
  }
  void TearDown() override { SetCurrentLogin("", "", ""); }

  static void Login(const char* login, const char* session, const char* token) {
    SetCurrentLogin(login, session, token);
  }

  // A request of the page; an empty token makes it the foreground request.
  void Request(const std::string& query) {
    std::string line = "QUERY_STRING=" + query;
    ASSERT_TRUE(ParseEnvironment(mEnv, {line.c_str(), "SCRIPT_NAME=/cgi-bin/vantrel"}));
  }

  // Starts a run as the current session; answers its token.
  std::string StartRun(Work work) {
    Request("page=simplify&aclid=12");
    TestRun page(mEnv, mBase, std::move(work));
    EXPECT_TRUE(page.Start());
    return page.Token();
  }

  // One poll, made in a child as a CGI process would make it: the answer
  // without its header.
  std::string Poll(const std::string& token, double repeat = 0, const Work& work = Work{}) {
    Request("page=simplify&token=" + token);
    std::string out = StdoutOfChild([&] {
      TestRun page(mEnv, mBase, work, repeat);
      page.Dispatch();
    });
    if (out.compare(0, strlen(kHtmlPageHeader), kHtmlPageHeader) != 0) return "<no header>" + out;
    return out.substr(strlen(kHtmlPageHeader));
  }

  bool Cancel(const std::string& token) {
    Request("page=simplify&token=" + token);
    TestRun page(mEnv, mBase, Work{});
    return page.Cancel();
  }

  // Polls until the run is over; answers every chunk the polls delivered.
  std::string PollToEnd(const std::string& token) {
    std::string delivered;
    for (int poll = 0; poll < 500; ++poll) {
      std::string answer = Poll(token);
      if (answer == kNotFound) return delivered;
      if (answer.compare(0, strlen(kIdle), kIdle) != 0) return "<bad answer>" + answer;
      if (answer.size() > strlen(kIdle)) delivered += answer.substr(strlen(kIdle) + 4);
      usleep(10000);
    }
    return "<still running>" + delivered;
  }

  // A run of the current session whose process had nothing to do; its
  // files are left for the test to use as a poll request would.
  std::string EndedRun() {
    std::string token = StartRun(Work{{"done"}});
    std::string data = mBase + token;
    // The chunk is written after the pid file, which is unlocked when Main
    // returns and stays until a poll.
    Request("page=simplify&token=" + token);
    EXPECT_TRUE(WaitUntil([&] {
      return FileText(data) != "" && cpFileExists(data + ".pid") && !TestRun(mEnv, mBase, Work{}).BackgroundRunning();
    }));
    EXPECT_TRUE(cpWriteTextFile(data.c_str(), ""));
    return token;
  }

  CgiEnv mEnv;
  std::string mBase;
};

TEST_F(BackgroundPageTest, ChunksAreFramedByByteLengthAndSavedPlain) {
  std::string data = mBase + EndedRun();
  TestRun page(mEnv, mBase, Work{});
  EXPECT_TRUE(page.AppendData(Markup("ab"), "out", true, false));
  EXPECT_EQ("!##!3!##!2!##!out!##!ab", FileText(data));
  // Without show and without save mode nothing is written at all.
  EXPECT_TRUE(page.AppendData(Markup("hidden"), "out", false, true));
  EXPECT_EQ("!##!3!##!2!##!out!##!ab", FileText(data));
  EXPECT_FALSE(cpFileExists(page.SavePath()));

  page.SetSaveMode();
  EXPECT_TRUE(page.ReplaceData(Markup("x!##!y"), "t", true, true));
  EXPECT_TRUE(page.AppendData(Markup("saved only"), "t", false, true));
  EXPECT_TRUE(page.RunJavascript("Note('a')"));
  EXPECT_EQ("!##!3!##!2!##!out!##!ab!##!4!##!6!##!t!##!x!##!y!##!2!##!Note('a')", FileText(data));
  EXPECT_EQ("x!##!ysaved only", FileText(page.SavePath()));
  std::string saved;
  EXPECT_TRUE(page.GetSavedData(saved));
  EXPECT_EQ("x!##!ysaved only", saved);
}

TEST_F(BackgroundPageTest, ForegroundAndPollRequestsAndCleanedTokens) {
  const struct {
    const char* query;
    bool foreground;
    const char* token;
  } cases[] = {
      {"page=simplify", true, ""},
      {"page=simplify&token=", true, ""},
      {"page=simplify&token=ab/../c1", false, "ab____c1"},
      {"page=simplify&token=a%20b%2Fc", false, "a_b_c"},
      {"page=simplify&token=Zz09", false, "Zz09"},
  };
  for (const auto& c : cases) {
    Request(c.query);
    TestRun page(mEnv, mBase, Work{});
    EXPECT_EQ(c.foreground, page.Foreground()) << c.query;
    EXPECT_EQ(c.token, page.Token()) << c.query;
    if (!c.foreground) {
      EXPECT_EQ(mBase + c.token + ".pid", page.PidFilePath()) << c.query;
    }
  }
}

TEST_F(BackgroundPageTest, ARunIsPolledToCompletionAndItsFilesGo) {
  std::string token = StartRun(Work{{"one", "tw!##!o", "three"}, /*hold=*/false, /*saveMode=*/true});
  EXPECT_EQ(6u, token.size());
  std::string data = mBase + token;
  std::string delivered = PollToEnd(token);
  EXPECT_EQ("!##!3!##!3!##!out!##!one!##!3!##!7!##!out!##!tw!##!o!##!3!##!5!##!out!##!three", delivered);
  EXPECT_FALSE(cpFileExists(data));
  EXPECT_FALSE(cpFileExists(data + ".lock"));
  EXPECT_FALSE(cpFileExists(data + ".pid"));
  // A download may still ask for the saved result.
  TestRun download(mEnv, mBase, Work{});
  std::string saved;
  EXPECT_TRUE(download.GetSavedData(saved));
  EXPECT_EQ("onetw!##!othree", saved);
  EXPECT_EQ(kNotFound, Poll(token));
  EXPECT_EQ(kNotFound, Poll("nosuch"));
}

// Runs body in a child process whose id has at least five digits, so that
// the names its first run can get are few (52); true when body passed. While
// ids are short, root moves the system's last id on (the ids in between would
// be handed out anyway); otherwise children are made until one has.
bool InChildWithLongId(const std::function<void()>& body) {
  const int kShortId = 77;
  for (int attempt = 0; attempt < 40000; ++attempt) {
    if (attempt == 1) cpWriteTextFile("/proc/sys/kernel/ns_last_pid", "10000");
    pid_t pid = fork();
    if (pid == 0) {
      if (getpid() < 10000) _exit(kShortId);
      alarm(30);
      body();
      _exit(::testing::Test::HasFailure() ? 3 : 0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return false;
    if (WEXITSTATUS(status) != kShortId) return WEXITSTATUS(status) == 0;
  }
  return false;
}

// Run names repeat with process ids, and an ended run's saved result and
// owner stay behind for a later download.
TEST_F(BackgroundPageTest, ANewRunPassesByTheNamesOfEarlierRuns) {
  EXPECT_TRUE(InChildWithLongId([&] {
    std::string pid = std::to_string(getpid());
    std::vector<std::string> planted;
    if (pid.size() >= 6) {
      planted.push_back(pid.substr(pid.size() - 6));
    } else {
      for (char letter = 'A'; letter <= 'Z'; ++letter) {
        planted.push_back(letter + pid);
        planted.push_back(static_cast<char>(tolower(letter)) + pid);
      }
    }
    for (const std::string& name : planted)
      ASSERT_TRUE(cpWriteTextFile((mBase + name + ".save").c_str(), "earlier"));
    std::string token = StartRun(Work{{"new"}, /*hold=*/false, /*saveMode=*/true});
    ASSERT_EQ(6u, token.size());
    EXPECT_EQ(planted.end(), std::find(planted.begin(), planted.end(), token));
    for (const std::string& name : planted) {
      EXPECT_EQ("earlier", FileText(mBase + name + ".save")) << name;
      EXPECT_FALSE(cpFileExists(mBase + name)) << name;
    }
    EXPECT_EQ("!##!3!##!3!##!out!##!new", PollToEnd(token));
  }));
}

TEST_F(BackgroundPageTest, PollAnswersWhileRunningAndAtTheEnd) {
  std::string token = StartRun(Work{{}, /*hold=*/true});
  std::string pidFile = mBase + token + ".pid";
  ASSERT_TRUE(WaitUntil([&] { return RunPid(pidFile) > 0; }));
  EXPECT_EQ(kIdle, Poll(token));
  EXPECT_EQ(kIdle, Poll(token));
  EXPECT_TRUE(Cancel(token));
  long pid = RunPid(pidFile);
  EXPECT_TRUE(WaitUntil([&] { return !Alive(static_cast<pid_t>(pid)); }));
  // Killed by the signal, the process leaves its pid file behind, unlocked:
  // the next poll sees the run ended and clears its files, as after a run
  // that ended by itself.
  EXPECT_TRUE(cpFileExists(pidFile));
  EXPECT_FALSE(Cancel(token));
  Request("page=simplify&token=" + token);
  EXPECT_FALSE(TestRun(mEnv, mBase, Work{}).BackgroundRunning());
  EXPECT_EQ(kIdle, Poll(token));
  EXPECT_FALSE(cpFileExists(pidFile));
  EXPECT_EQ(kNotFound, Poll(token));
}

// A page object alive in the request that a poll answers writes nothing when
// it ends: its header and frame would reach the browser glued to the poll's
// answer, inside the poll's script chunk.
TEST_F(BackgroundPageTest, APageAliveDuringAPollAddsNothingToTheAnswer) {
  std::string templatePath = Path("template.html");
  ASSERT_TRUE(cpWriteTextFile(templatePath.c_str(), "<html><!--CONTENT--></html>"));
  std::string token = StartRun(Work{{}, /*hold=*/true});
  ASSERT_TRUE(WaitUntil([&] { return RunPid(mBase + token + ".pid") > 0; }));
  const struct {
    std::string token;
    const char* answer;
  } cases[] = {{token, kIdle}, {"nosuch", kNotFound}};
  for (const auto& c : cases) {
    Request("page=simplify&token=" + c.token);
    std::string out = StdoutOfChild([&] {
      Pages page(CgiRequest(), templatePath, nullptr);
      page.Output("frame");
      TestRun run(mEnv, mBase, Work{});
      run.Dispatch();
    });
    EXPECT_EQ(std::string(kHtmlPageHeader) + c.answer, out) << c.token;
  }
  EXPECT_TRUE(Cancel(token));
}

// A pid file left behind may name a process that has nothing to do with the
// run now, such as a deployment worker of this same program.
TEST_F(BackgroundPageTest, CancelSignalsOnlyTheRunsLiveProcess) {
  pid_t stranger = fork();
  if (stranger == 0) {
    alarm(20);
    pause();
    _exit(0);
  }
  std::string token = StartRun(Work{{}, /*hold=*/true});
  std::string pidFile = mBase + token + ".pid";
  ASSERT_TRUE(WaitUntil([&] { return RunPid(pidFile) > 0; }));
  long runPid = RunPid(pidFile);
  // Another run of the same session, ended, with a pid file left behind.
  std::string ended = EndedRun();
  const std::string stale[] = {std::to_string(stranger), std::to_string(runPid), "0", "-1", "abc", ""};
  for (const std::string& content : stale) {
    ASSERT_TRUE(cpWriteTextFile((mBase + ended + ".pid").c_str(), content.c_str()));
    EXPECT_FALSE(Cancel(ended)) << content;
  }
  EXPECT_TRUE(Alive(stranger));
  EXPECT_TRUE(Alive(static_cast<pid_t>(runPid)));
  EXPECT_TRUE(Cancel(token));
  EXPECT_TRUE(WaitUntil([&] { return !Alive(static_cast<pid_t>(runPid)); }));
  kill(stranger, SIGKILL);
  waitpid(stranger, nullptr, 0);
}

TEST_F(BackgroundPageTest, ARunBelongsToTheSessionThatStartedIt) {
  Work work{{"secret"}, /*hold=*/true};
  std::string token = StartRun(work);
  std::string pidFile = mBase + token + ".pid";
  ASSERT_TRUE(WaitUntil([&] { return RunPid(pidFile) > 0; }));
  long runPid = RunPid(pidFile);
  ASSERT_TRUE(WaitUntil([&] { return FileText(mBase + token).size() > 0; }));
  // The owner file names the session without holding its code.
  EXPECT_EQ(std::string::npos, FileText(mBase + token + ".owner").find("session-a"));

  const struct {
    const char* login;
    const char* session;
  } strangers[] = {{"alice", "session-b"}, {"bob", "session-a"}, {"", ""}};
  for (const auto& s : strangers) {
    Login(s.login, s.session, "t");
    EXPECT_EQ(kNotFound, Poll(token)) << s.login << " " << s.session;
    EXPECT_FALSE(Cancel(token)) << s.login;
    Request("page=simplify&token=" + token);
    TestRun page(mEnv, mBase, Work{});
    std::string saved;
    EXPECT_FALSE(page.GetSavedData(saved));
  }
  EXPECT_TRUE(Alive(static_cast<pid_t>(runPid)));
  Login("alice", "session-a", "token-a");
  EXPECT_EQ(std::string(kIdle) + "!##!!##!3!##!6!##!out!##!secret", Poll(token));
  EXPECT_TRUE(Cancel(token));
}

TEST_F(BackgroundPageTest, RunFilesArePrivateAndLinksAreNotFollowed) {
  std::string token = StartRun(Work{{"x"}, /*hold=*/true, /*saveMode=*/true});
  std::string data = mBase + token;
  ASSERT_TRUE(WaitUntil([&] { return cpFileExists(data + ".pid") && cpFileExists(data + ".save"); }));
  for (const std::string& path : {data, data + ".lock", data + ".pid", data + ".owner", data + ".save"}) {
    struct stat info;
    ASSERT_EQ(0, lstat(path.c_str(), &info)) << path;
    EXPECT_EQ(0600u, info.st_mode & 0777) << path;
  }
  EXPECT_TRUE(Cancel(token));

  // Links planted where a run's files go are refused, not written through.
  std::string target = Path("target");
  ASSERT_TRUE(cpWriteTextFile(target.c_str(), "keep"));
  const struct {
    const char* token;
    const char* linked;  // the file that is a link
    bool shown;          // a save file that cannot be written does not stop the chunk
  } planted[] = {{"LinkData", "", false}, {"LinkLock", ".lock", false}, {"LinkSave", ".save", true}};
  for (const auto& c : planted) {
    std::string run = mBase + c.token;
    Request(std::string("page=simplify&token=") + c.token);
    TestRun page(mEnv, mBase, Work{});
    page.SetSaveMode();
    if (*c.linked) {
      ASSERT_TRUE(cpWriteTextFile(run.c_str(), ""));
    }
    ASSERT_EQ(0, symlink(target.c_str(), (run + c.linked).c_str()));
    EXPECT_EQ(c.shown, page.AppendData(Markup("data"), "out", true, true)) << c.token;
    EXPECT_EQ("keep", FileText(target)) << c.token;
  }
}

TEST_F(BackgroundPageTest, IdleTimeCountsFromTheLastEmptyDataFile) {
  std::string data = mBase + EndedRun();
  TestRun page(mEnv, mBase, Work{});
  EXPECT_LT(page.ClientIdleTime(), 0.2);
  ASSERT_TRUE(page.AppendData(Markup("x"), "out", true, false));
  usleep(300000);
  EXPECT_GE(page.ClientIdleTime(), 0.25);
  ASSERT_TRUE(cpWriteTextFile(data.c_str(), ""));
  EXPECT_LT(page.ClientIdleTime(), 0.2);
}

// A loop that asks whether its files are still there ends once its folder
// is cleared, instead of working on unseen.
TEST_F(BackgroundPageTest, ARunSeesItsFilesRemoved) {
  TestRun page(mEnv, mBase, Work{});
  ASSERT_TRUE(cpWriteTextFile(page.PidFilePath().c_str(), "1"));
  EXPECT_FALSE(page.RunFilesRemoved());
  ASSERT_EQ(0, unlink(page.PidFilePath().c_str()));
  EXPECT_TRUE(page.RunFilesRemoved());
}

TEST_F(BackgroundPageTest, RepeatingPageStartsItsWorkAgain) {
  Request("page=simplify");
  TestRun first(mEnv, mBase, Work{{"a"}}, /*repeat=*/1);
  ASSERT_TRUE(first.Start());
  std::string token = first.Token();
  std::string data = mBase + token;
  // The run ends; a poll that finds nothing pending starts it once more.
  std::string delivered;
  for (int poll = 0; poll < 200 && delivered.size() < 2 * strlen("!##!3!##!1!##!out!##!a"); ++poll) {
    std::string answer = Poll(token, /*repeat=*/1, Work{{"a"}});
    ASSERT_EQ(0u, answer.find(kIdle)) << answer;
    if (answer.size() > strlen(kIdle)) delivered += answer.substr(strlen(kIdle) + 4);
    usleep(20000);
  }
  EXPECT_EQ("!##!3!##!1!##!out!##!a!##!3!##!1!##!out!##!a", delivered);
  EXPECT_TRUE(cpFileExists(data));
}

// A page's foreground request: the page polls a run that started, and
// shows the error of one that did not.
TEST_F(BackgroundPageTest, StartOnPageReadiesThePageToPoll) {
  std::string templatePath = Path("template.html");
  ASSERT_TRUE(cpWriteTextFile(templatePath.c_str(), "HEAD:<!--SCRIPTEXTRA-->|ERR:<!--ERRORS-->|BODY:<!--CONTENT-->"));
  const struct {
    std::string base;
    bool started;
  } cases[] = {{mBase, true}, {Path("missing/") + "simplify", false}};
  for (const auto& c : cases) {
    Request("page=simplify&aclid=12");
    TestRun run(mEnv, c.base, Work{{"done"}});
    std::ostringstream out;
    bool started = false;
    {
      Pages page(CgiRequest(), templatePath, &out);
      started = run.StartOnPage(page);
    }
    std::string page = out.str();
    EXPECT_EQ(c.started, started) << c.base;
    EXPECT_EQ(c.started, page.find("src=\"../script/hxajax.js\"") != std::string::npos) << page;
    EXPECT_EQ(c.started, page.find("function bgpagerequest_bg()") != std::string::npos) << page;
    EXPECT_EQ(c.started, page.find("\nbgpagerequest_bg();\n") != std::string::npos) << page;
    EXPECT_EQ(!c.started, page.find("Error starting background process") != std::string::npos) << page;
    if (started) { EXPECT_EQ("!##!3!##!4!##!out!##!done", PollToEnd(run.Token())); }
  }
}

// The progress a run shows carries its own Cancel form: the run's output
// reaches the page through a script, past the frame that fills in forms.
TEST_F(BackgroundPageTest, ProgressWithCancelPostsTheRunsTokenAndTheRequestToken) {
  Request("page=simplify&aclid=12&x=<b>");
  // The form's address is the request's own (the program's environment).
  ASSERT_TRUE(ParseEnvironment(gCgiEnv, {"QUERY_STRING=page=simplify&aclid=12&x=<b>"}));
  Login("alice", "session-a", "tok'en");
  TestRun run(mEnv, mBase, Work{});
  ASSERT_TRUE(run.Start());
  EXPECT_EQ(
      "<table><tr><td>\n<img src='/images/proganim.gif' alt='Progress' />\n</td><td>\n<p>Working</p>\n</td></tr>"
      "</table>\n<br/>Removed 2 entries.<form action='vantrel?token=" +
          run.Token() +
          "&#38;page=simplify&#38;aclid=12&#38;x=&#60;b&#62;' method='post' name='update'>\n"
          "<input type='hidden' name='csrf_token' value='tok&#39;en'/><div id='pageactionsdiv'>\n"
          "<input id='cancel' name='action' type='submit' value='Cancel' /></div> <!--end page actions div-->\n</form>",
      run.ProgressWithCancel("Working", Markup("<br/>Removed 2 entries.")).Html());
  ParseEnvironment(gCgiEnv, {});
  Login("alice", "session-a", "token-a");
  EXPECT_EQ("", PollToEnd(run.Token()));
}

TEST_F(BackgroundPageTest, LoaderScriptPollsWithCookiesAndTheRequestToken) {
  Request("page=simplify&aclid=12&token=old&x=a'b%5C");
  Login("o'neil\\</script>", "session-code", "tok&en");
  const struct {
    const char* login;
    const char* session;
    std::string expected;
  } cases[] = {
      {"", "",
       "function bgpagerequest_bg() {\n"
       "HxAjax('/cgi-bin/vantrel?token=old&page=simplify&aclid=12&x=a%27b\\\\','','bgpageresults', 'get','0');\n"
       "}\n"},
      {"o'neil\\</script>", "session-code",
       "function bgpagerequest_bg() {\n"
       "HxAjax('/cgi-bin/vantrel?token=old&page=simplify&aclid=12&x=a%27b\\\\',"
       "'login=o%27neil\\\\\\x3C/script>&csrf_token=tok%26en','bgpageresults', 'post','0');\n"
       "}\n"},
  };
  for (const auto& c : cases) {
    TestRun page(mEnv, mBase, Work{});
    page.SetSessionInfo(c.login, c.session);
    std::string script = page.LoaderScript();
    EXPECT_EQ(c.expected, script);
    EXPECT_EQ(std::string::npos, script.find("session-code"));
  }
  TestRun page(mEnv, mBase, Work{});
  EXPECT_EQ("bgpagerequest_bg()", page.OnloadScript());
  EXPECT_EQ("<div class='loader' id='out'></div>", TestRun::LoaderDiv("out").Html());
}

}  // namespace
