#include "status/StatusClient.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "records/LoginState.h"
#include "records/StatusSource.h"
#include "status/ForwardedPage.h"
#include "tests/status/StatusTest.h"
#include "web/CgiEnv.h"
#include "web/CgiPage.h"
#include "web/CgiPost.h"
#include "web/Pages.h"
#include "tests/web/HttpHeader.h"
#include "web/Request.h"

namespace {

const std::vector<std::string> kOkReply = {"ok"};

// The editing page of these tests: forwards itself, then shows what it was
// given: the login, the token, the query and posted items, the list.
void EchoPage(Request& request) {
  if (CacheMode(request)) return;
  AppList* list = nullptr;
  (void)LoadCacheNormal(request.Env().GetGetItem("aclid", -1), list);
  Pages page(CgiRequest(), "", nullptr);
  page.SetupBackground();
  page << "login=" << GetCurrentLoginName() << " session=" << GetCurrentSession() << " token=" << GetCurrentCSRFToken()
       << " x=" << request.Post().GetItem("x", "") << " list=" << (list != nullptr ? list->GetComment() : "none");
}

// A page that leaves process state behind, and one that shows it.
void LeavingPage(Request& request) {
  setenv("TZ", "Asia/Tokyo", 1);
  request.UserSettings().SetConfigValue("Timezone", "Asia/Tokyo");
  request.SettingsChanged();
  CgiPage::PrintHttpHeader("text/plain", nullptr);
  fputs("left", stdout);
}

void ShowingPage(Request& request) {
  const char* tz = getenv("TZ");
  CgiPage::PrintHttpHeader("text/plain", nullptr);
  printf("tz=%s setting=%s changed=%d", tz ? tz : "-", request.UserSettings().GetConfigValue("Timezone", "-"),
         request.SettingsHaveChanged());
}

// Writes GET "bytes" copies of GET "fill"; with "inner", first an error page
// of its own, whose size it writes first.
void SizedPage(Request& request) {
  if (request.Env().GetGetItem("inner", 0) != 0) printf("%zu:", UnavailablePage("inner\n").size());
  const std::string fill = request.Env().GetGetItem("fill", "x");
  fputs(std::string(static_cast<size_t>(request.Env().GetGetItem("bytes", 0)), fill[0]).c_str(), stdout);
}

// Where the holding page says it has begun, and waits for its release.
std::string gHoldFolder;

std::string HoldFile(const char* name) { return gHoldFolder + "/" + name; }

// A page that holds its list until the test lets it go (bounded, so that a
// failed test ends).
void HoldingPage() {
  std::ofstream(HoldFile("started")) << "started";
  for (int tries = 0; tries < 3000 && access(HoldFile("release").c_str(), F_OK) != 0; ++tries) usleep(10000);
  CgiPage::PrintHttpHeader("text/plain", nullptr);
  fputs("held", stdout);
}

void Dispatch(Request& request, const std::string& page) {
  if (page == "editacl") EchoPage(request);
  if (page == "hold") HoldingPage();
  if (page == "leave") LeavingPage(request);
  if (page == "show") ShowingPage(request);
  if (page == "sized") SizedPage(request);
}

// What a CGI process writes for the request: run in a child with standard
// output led into a file.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A socket file nobody listens on, as a daemon that ended without removing it leaves.
void LeaveStaleSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  close(fd);
}

std::string ServeAsCgi(const std::string& query, const std::string& body) {
  char path[] = "/tmp/vantrel-cgi-out.XXXXXX";
  const int out = mkstemp(path);
  const pid_t child = fork();
  if (child == 0) {
    SetStatusSource(nullptr);
    DatabaseChildFinish();
    setenv("QUERY_STRING", query.c_str(), 1);
    setenv("REQUEST_METHOD", body.empty() ? "GET" : "POST", 1);
    gCgiEnv.Parse(const_cast<const char**>(environ));
    cpBuffer post;
    post.assign(body.data(), body.size());
    gCgiPost.Parse(post);
    OverrideLoginForCacheProcess("alice", "session-1");
    SetCurrentCSRFToken("token-1");
    dup2(out, STDOUT_FILENO);
    Request request = CgiRequest();
    Dispatch(request, request.Env().GetGetItem("page", ""));
    fflush(stdout);
    _exit(0);
  }
  waitpid(child, nullptr, 0);
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  close(out);
  unlink(path);
  return text.str();
}

class CacheModeTest : public StatusDaemonTest {
 protected:
  void SetUp() override {
    StatusDaemonTest::SetUp();
    SetPageDispatcher(Dispatch);
  }
  void TearDown() override {
    SetPageDispatcher(nullptr);
    StatusDaemonTest::TearDown();
  }
};

// The daemon answers a forwarded page byte for byte as the CGI process
// renders it without a daemon, whether a worker reads it (GET) or it is
// posted; a list the page only opened is handed to no one, so the daemon's
// cache stays without it.
TEST_F(CacheModeTest, ForwardedPageAnswersWhatTheCgiProcessWould) {
  const int id = SaveList({}, ACLListACL, "edited list");
  const std::string query = "page=editacl&aclid=" + std::to_string(id);
  const std::string cached = " List id " + std::to_string(id) + " - edited list";
  const struct {
    std::string body;
    bool posted;
  } cases[] = {{"", false}, {"x=posted", true}};
  for (const auto& c : cases) {
    StopStatusDaemon();
    StopDaemon();
    const std::string alone = ServeAsCgi(query, c.body);
    EXPECT_EQ(
        "Content-type: text/html\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES "\n"
        "login=alice session=session-1 token=token-1 x=" +
            std::string(c.posted ? "posted" : "") + " list=edited list",
        alone);
    StartStatusDaemon();
    EXPECT_EQ(alone, ServeAsCgi(query, c.body)) << c.body;
    const std::vector<std::string> dump = AskStatus({"dump"});
    EXPECT_EQ(dump.end(), std::find(dump.begin(), dump.end(), cached)) << c.body;
  }
}

// Nothing one page sets for the process reaches the next; pages are answered
// also by a daemon whose standard input and output are closed.
TEST_F(CacheModeTest, ForwardedPagesLeaveNothingBehind) {
  StartStatusDaemon({/*switchToWebUser=*/false, nullptr}, [] {
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
  });
  // The daemon keeps the zone it started with (the tests may run under TZ).
  const char* startZone = getenv("TZ");
  const struct {
    const char* query;
    std::string page;
  } cases[] = {
      {"page=leave", "Content-type: text/plain\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES "\nleft"},
      {"page=show", std::string("Content-type: text/plain\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES "\ntz=") +
                        (startZone != nullptr ? startZone : "-") + " setting=- changed=0"},
  };
  for (const auto& c : cases) {
    RawStatusClient client;
    ASSERT_TRUE(client.SendWords({"page", "dave", "s", "t"}));
    ASSERT_TRUE(client.SendWords({std::string("QUERY_STRING=") + c.query}));
    ASSERT_TRUE(client.SendFrame(""));
    std::string page;
    ASSERT_TRUE(client.ReadFrame(page));
    EXPECT_EQ(c.page, page) << c.query;
  }
  for (const char* fd : {"0", "1"}) {
    char target[64] = {};
    readlink(("/proc/" + std::to_string(mDaemonPid) + "/fd/" + fd).c_str(), target, sizeof target - 1);
    EXPECT_STREQ("/dev/null", target) << "descriptor " << fd << " of the daemon";
  }
}

// After a page the daemon acts as "status" again, with checks off and no
// token.
TEST(ForwardedPageTest, DaemonIsStatusAgainAfterAPage) {
  SetPageDispatcher(Dispatch);
  cpStringArray environment;
  environment.PushCopy("QUERY_STRING=page=leave");
  cpBuffer post;
  ForwardedRequest request{&environment, &post, "erin", "s9", "token-9"};
  std::string output;
  unsetenv("TZ");
  ASSERT_TRUE(RunForwardedPage(request, output));
  EXPECT_EQ("Content-type: text/plain\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES "\nleft", output);
  EXPECT_STREQ("status", GetCurrentLoginName());
  EXPECT_STREQ("", GetCurrentSession());
  EXPECT_STREQ("", GetCurrentCSRFToken());
  EXPECT_TRUE(HasRight("write", "acl"));
  EXPECT_EQ(nullptr, getenv("TZ"));
  EXPECT_FALSE(gUserSettingsChanged);
  EXPECT_STREQ("-", gUserSettings.GetConfigValue("Timezone", "-"));
  SetPageDispatcher(nullptr);
}

// Pages run one after another in one process (as a page reader runs them)
// answer what each wrote, nothing of the ones before: a short page after a
// long one, an empty one, a page whose error page is captured while it runs,
// and a page in a child of the process.
TEST(ForwardedPageTest, EachPageAnswersOnlyWhatItWrote) {
  SetPageDispatcher(Dispatch);
  const std::string inner = UnavailablePage("inner\n");
  ASSERT_FALSE(inner.empty());
  const struct {
    const char* query;
    bool inChild;
    std::string page;
  } cases[] = {
      {"bytes=70000&fill=a", false, std::string(70000, 'a')},
      {"bytes=3&fill=b", false, "bbb"},
      {"bytes=0", false, ""},
      {"bytes=5000&fill=c&inner=1", false, std::to_string(inner.size()) + ":" + std::string(5000, 'c')},
      {"bytes=2&fill=d", true, "dd"},
      {"bytes=4&fill=e", false, "eeee"},
      {"bytes=5000000&fill=f", false, std::string(5000000, 'f')},
      {"bytes=1&fill=g", false, "g"},
  };
  for (const auto& c : cases) {
    cpStringArray environment;
    environment.PushCopy((std::string("QUERY_STRING=page=sized&") + c.query).c_str());
    cpBuffer post;
    ForwardedRequest request{&environment, &post, "erin", "s9", "token-9"};
    std::string output;
    if (!c.inChild) {
      ASSERT_TRUE(RunForwardedPage(request, output));
      EXPECT_TRUE(output == c.page) << c.query << ": " << output.size() << " bytes, " << output.substr(0, 40);
      continue;
    }
    int answer[2];
    ASSERT_EQ(0, pipe(answer));
    const pid_t child = fork();
    if (child == 0) {
      close(answer[0]);
      const bool same = RunForwardedPage(request, output) && output == c.page;
      _exit(write(answer[1], same ? "y" : "n", 1) == 1 ? 0 : 1);
    }
    close(answer[1]);
    char same = 0;
    EXPECT_EQ(1, read(answer[0], &same, 1));
    close(answer[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ('y', same) << c.query << " in a child";
  }
  SetPageDispatcher(nullptr);
}

// Without a daemon the calls give up: a command after a second attempt when
// a socket is left behind (the daemon may be restarting), at once when there
// is none; a page at once, so that it renders in the CGI process.
TEST_F(CacheModeTest, WithoutADaemonCallsGiveUp) {
  StopDaemon();
  unlink(StatusSocketPath().c_str());
  LeaveStaleSocket(StatusSocketPath());
  cpStringArray io;
  io.PushCopy("dirtylist");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ("The status daemon does not answer at " + StatusSocketPath(), SendStatusCommand(io).Message());
  EXPECT_GE(SecondsSince(start), 0.9) << "a second attempt a second later";
  ASSERT_EQ(1u, io.size());
  EXPECT_STREQ("dirtylist", io.Get(0));

  unlink(StatusSocketPath().c_str());
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(SendStatusCommand(io).IsOk());
  EXPECT_LT(SecondsSince(start), 0.9) << "no socket, no daemon to wait for";
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(CacheMode(CgiRequest()));
  EXPECT_LT(SecondsSince(start), 0.9);

  cpNumberArray dirty;
  dirty.Push(3);
  DirtyLists(dirty);
  EXPECT_EQ("3", Joined(dirty));
  EXPECT_NE(CacheLoadSelection("a", "s", 1), CacheLoadSelection("a", "s", 1));
}

// The client calls against the real daemon.
TEST_F(CacheModeTest, ClientCallsReachTheDaemon) {
  StartStatusDaemon();
  OverrideLoginForCacheProcess("frank", "s5");
  cpStringArray tree;
  EXPECT_FALSE(GetTreeState(tree));
  cpStringArray nodes;
  nodes.PushCopy("n1");
  SetTreeState(nodes);
  ModTreeState("n2", true);
  ASSERT_TRUE(GetTreeState(tree));
  ASSERT_EQ(2u, tree.size());
  EXPECT_STREQ("n2", tree.Get(1));
  cpNumberArray selection;
  selection.Push(9);
  EXPECT_TRUE(LoadSelection(selection, "frank", "s5", 4));
  EXPECT_EQ("", Joined(selection));
  cpNumberArray dirty;
  dirty.Push(2);
  DirtyLists(dirty);
  EXPECT_EQ("2", Joined(dirty));
  OverrideLogin("tester");
}

// Through a source in memory: the words a front end's calls send, and what
// they make of each form of reply.
TEST(StatusClientSourceTest, FrontEndCallsSendTheirWordsAndReadTheReply) {
  struct Case {
    std::vector<std::string> treeReply;
    bool stored;
    std::string nodes;
    std::vector<std::string> dirtyReply;
    std::string dirty;
  } cases[] = {
      {{"n1", "n2", "1"}, true, "n1,n2", {"4,5", "ok"}, "2,4,5"},
      {{"n1", "0"}, false, "", {"4,5"}, "2"},
      {{}, false, "", {}, "2"},
  };
  OverrideLoginForCacheProcess("frank", "s5");
  for (const Case& c : cases) {
    FakeStatusSource source;
    source.Reply("gettreestate", c.treeReply);
    source.Reply("dirtylist", c.dirtyReply);
    cpStringArray tree;
    tree.PushCopy("left");
    EXPECT_EQ(c.stored, GetTreeState(tree));
    std::string nodes;
    for (uint32_t i = 0; i < tree.size(); ++i) nodes += (i == 0 ? "" : ",") + std::string(tree.Get(i));
    EXPECT_EQ(c.nodes, nodes);
    cpNumberArray dirty;
    dirty.Push(2);
    DirtyLists(dirty);
    EXPECT_EQ(c.dirty, Joined(dirty));
  }
  FakeStatusSource source;
  cpStringArray nodes;
  nodes.PushCopy("n1");
  nodes.PushCopy("n2");
  SetTreeState(nodes);
  ModTreeState("n3", false);
  cpNumberArray groups;
  groups.Push(7);
  groups.Push(8);
  CacheGroupMembershipMod(groups);
  EXPECT_EQ((std::vector<std::string>{"settreestate frank s5 n1 n2", "modtreestate frank s5 n3 0",
                                      "groupmembershipmod frank 7,8"}),
            source.Lines());
  OverrideLogin("tester");
}

}  // namespace

namespace {

// A daemon that takes the first message of a page and then goes away: the
// page has been handed over, so the CGI process does not render it, and
// answers that the daemon stopped instead of leaving the web server an empty
// answer.
TEST_F(CacheModeTest, PageHandedOverIsNeverRenderedTwice) {
  StopDaemon();
  unlink(StatusSocketPath().c_str());
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address;
  cpMakeUnixAddress(StatusSocketPath(), address);
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, listen(listener, 1));
  std::thread daemon([listener] {
    const int peer = accept(listener, nullptr, nullptr);
    unsigned char length[4];
    if (cpSocketRead(peer, length, 4, 5) == 0) {
      std::vector<unsigned char> body(cpBuffer::Read32(length));
      cpSocketRead(peer, body.data(), static_cast<int>(body.size()), 5);
    }
    close(peer);
  });
  OverrideLoginForCacheProcess("hank", "s3");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(CacheMode(CgiRequest()));
  fflush(stdout);
  const std::string answer = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, answer.find("\nStatus: 503 Service Unavailable\n")) << answer;
  EXPECT_NE(std::string::npos, answer.find("The status daemon stopped while it served this request")) << answer;
  daemon.join();
  close(listener);
  unlink(StatusSocketPath().c_str());
  OverrideLogin("tester");
}

}  // namespace

namespace {

// A page that opens a list whose automatic change runs in a child waits for
// that child; the child's own notice to the daemon is served meanwhile, so
// neither waits for the other.
TEST_F(CacheModeTest, PageWaitingForAChangeServesTheChildsNotice) {
  const Device device = SaveDevice("edge");
  const Interface iface = SaveInterface(device.ID(), "eth0");
  StartStatusDaemon();
  const std::string list = std::to_string(iface.List());
  // The daemon forks for the change on the pass that answers this, before
  // the page arrives.
  ASSERT_EQ(kOkReply, AskStatus({"newoverride", "ivan", list}));
  const auto start = std::chrono::steady_clock::now();
  RawStatusClient client;
  ASSERT_TRUE(client.SendWords({"page", "ivan", "s", ""}));
  ASSERT_TRUE(client.SendWords({"QUERY_STRING=page=editacl&aclid=" + list}));
  ASSERT_TRUE(client.SendFrame(""));
  std::string page;
  ASSERT_TRUE(client.ReadFrame(page, 30000));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
  EXPECT_NE(std::string::npos, page.find("login=ivan")) << page;
}

}  // namespace

namespace {

// A page request as a CGI process writes it.
std::unique_ptr<RawStatusClient> SendPage(const std::string& query, const std::string& body) {
  std::unique_ptr<RawStatusClient> client(new RawStatusClient);
  const bool sent = client->SendWords({"page", "kate", "s", "t"}) &&
                    client->SendWords({"QUERY_STRING=" + query, body.empty() ? "REQUEST_METHOD=GET"
                                                                             : "REQUEST_METHOD=POST"}) &&
                    client->SendFrame(body);
  EXPECT_TRUE(sent) << query;
  return client;
}

// Reads the answers that come within the wait, until expected of them are
// busy answers (frames of no bytes); answered marks the clients read.
size_t BusyAnswers(std::vector<std::unique_ptr<RawStatusClient>>& clients, size_t expected, int waitMillis,
                   std::vector<bool>& answered) {
  answered.assign(clients.size(), false);
  size_t busy = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMillis);
  while (busy < expected && std::chrono::steady_clock::now() < giveUp) {
    for (size_t i = 0; i < clients.size(); ++i) {
      pollfd ready = {clients[i]->Socket(), POLLIN, 0};
      if (answered[i] || poll(&ready, 1, 0) != 1) continue;
      std::string page;
      answered[i] = true;
      if (clients[i]->ReadFrame(page) && page.empty()) ++busy;
    }
    usleep(10000);
  }
  return busy;
}

class BusyDaemonTest : public CacheModeTest {
 protected:
  void SetUp() override {
    CacheModeTest::SetUp();
    char folder[] = "/tmp/vantrel-hold.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    gHoldFolder = folder;
  }
  // The pages still waiting end with the daemon, not one after another.
  void TearDown() override {
    StopStatusDaemon();
    Release();
    CacheModeTest::TearDown();
    unlink(HoldFile("started").c_str());
    unlink(HoldFile("release").c_str());
    rmdir(gHoldFolder.c_str());
  }
  void Release() { std::ofstream(HoldFile("release")) << "go"; }
  // A posted page that holds the list; answers once it runs.
  std::unique_ptr<RawStatusClient> Hold(int id) {
    std::unique_ptr<RawStatusClient> holder = SendPage("page=hold&aclid=" + std::to_string(id), "x=1");
    for (int tries = 0; tries < 3000 && access(HoldFile("started").c_str(), F_OK) != 0; ++tries) usleep(10000);
    EXPECT_EQ(0, access(HoldFile("started").c_str(), F_OK)) << "the holding page did not start";
    return holder;
  }
};

// Pages that change one list wait for each other; past the queue's length
// the daemon answers at once that it is busy, while the list is still held,
// instead of letting them wait. Meanwhile pages that read, and commands such
// as those of an import, are served; once the list is let go every waiting
// page gets its own answer.
TEST_F(BusyDaemonTest, BurstPastTheQueueIsAnsweredBusyWhileReadsAndCommandsGoOn) {
  const int id = SaveList({}, ACLListACL, "held list");
  const int other = SaveList({}, ACLListACL, "other list");
  StartStatusDaemon();
  std::unique_ptr<RawStatusClient> holder = Hold(id);
  const std::string query = "page=editacl&aclid=" + std::to_string(id);
  std::vector<std::unique_ptr<RawStatusClient>> waiting;
  for (int i = 0; i < StatusServer::kPageQueueLimit; ++i) waiting.push_back(SendPage(query, "x=waits"));
  const size_t extra = 5;
  std::vector<std::unique_ptr<RawStatusClient>> burst = std::move(waiting);
  for (size_t i = 0; i < extra; ++i) burst.push_back(SendPage(query, "x=extra"));
  std::vector<bool> answered;
  EXPECT_EQ(extra, BusyAnswers(burst, extra, 20000, answered));
  EXPECT_NE(0, access(HoldFile("release").c_str(), F_OK)) << "the list was let go before the busy answers";

  std::string read;
  ASSERT_TRUE(SendPage("page=editacl&aclid=" + std::to_string(other), "")->ReadFrame(read, 30000));
  EXPECT_NE(std::string::npos, read.find("list=other list")) << read;
  EXPECT_EQ(kOkReply, AskStatus({"aclsaved", std::to_string(other)}));
  cpStringArray notice;
  notice.PushCopy("dirtylist");
  EXPECT_TRUE(Succeeded(SendStatusCommand(notice)));

  Release();
  std::string held;
  ASSERT_TRUE(holder->ReadFrame(held, 30000));
  EXPECT_NE(std::string::npos, held.find("held")) << held;
  size_t served = 0;
  for (size_t i = 0; i < burst.size(); ++i) {
    std::string page;
    if (!answered[i] && burst[i]->ReadFrame(page, 30000) && page.find("x=waits") != std::string::npos) ++served;
  }
  EXPECT_EQ(static_cast<size_t>(StatusServer::kPageQueueLimit), served);
}

// A CGI process answers a page the daemon is too busy for itself: "503
// Service Unavailable" with the reason, never a page it renders anyway.
TEST_F(BusyDaemonTest, CgiProcessAnswersBusyAsServiceUnavailable) {
  const int id = SaveList({}, ACLListACL, "held list");
  StartStatusDaemon();
  std::unique_ptr<RawStatusClient> holder = Hold(id);
  const std::string query = "page=editacl&aclid=" + std::to_string(id);
  std::vector<std::unique_ptr<RawStatusClient>> waiting;
  for (int i = 0; i < StatusServer::kPageQueueLimit; ++i) waiting.push_back(SendPage(query, "x=waits"));
  const std::string page = ServeAsCgi(query, "x=busy");
  EXPECT_EQ(0u, page.find("Content-type: text/plain\n")) << page;
  EXPECT_NE(std::string::npos, page.find("\nStatus: 503 Service Unavailable\n")) << page;
  EXPECT_NE(std::string::npos, page.find("status daemon has more requests than it can take")) << page;
  EXPECT_EQ(std::string::npos, page.find("login=")) << page;
}

}  // namespace
