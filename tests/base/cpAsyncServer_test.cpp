/*
 * Drives cpAsyncServer over real Unix sockets. Most tests run an EchoServer in a child through
 * ServerProcess and talk to it with raw descriptors, so the bytes on the wire are checked and not
 * just the client class. A block is a 4-byte length, high byte first, and its body; the answer
 * puts the serving process id in front of the echoed block. Other tests call Run in the test
 * process, where InterfaceHook plays the client and ends the loop. The last two use a
 * cpConnectionManager without a connection.
 */
#include "base/cpAsyncServer.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/cpBuffer.h"
#include "base/cpClient.h"
#include "base/cpFile.h"
#include "tests/base/TempDir.h"

namespace {

// Answers every block with the serving process's id and the block itself; in
// one-shot mode it closes the connection once the answer has left.
class EchoServer : public cpAsyncServer {
 public:
  // Seconds allowed for each read or send. The deadline tests lower it to 1.
  long mTimeout = 10;
  bool mOneShot = true;

  bool InitConnection(cpConnectionManager& connection) override {
    // The flag tells the two states of a connection apart: false while a block is awaited, true
    // while its answer is leaving. DestroyConnection frees it.
    connection.SetUserData(new bool(false));
    return connection.RequestDoubleRead(mTimeout);
  }
  // Called when what was last asked for is complete, so calls alternate between a block that has
  // been read and an answer that has left. Returning false closes the connection, which is how
  // one-shot mode ends.
  bool UpdateConnection(cpConnectionManager& connection, long) override {
    bool& answered = *static_cast<bool*>(connection.GetUserData());
    if (answered) {
      answered = false;
      return !mOneShot && connection.RequestDoubleRead(mTimeout);
    }
    answered = true;
    cpBuffer body(connection.GetInBuffer());
    // The first Send writes the bare 4-byte process id, the second writes the body behind its own
    // length. A client therefore reads 8 bytes before the echoed body starts.
    return connection.Send(static_cast<unsigned int>(getpid()), mTimeout) && connection.Send(body, mTimeout);
  }
  void DestroyConnection(cpConnectionManager& connection) override {
    delete static_cast<bool*>(connection.GetUserData());
  }
};

int ConnectRaw(const std::string& path) {
  sockaddr_un address;
  cpMakeUnixAddress(path, address);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    // ServerProcess calls this in a loop until the server listens, so a failed attempt must not
    // leave its descriptor open.
    close(fd);
    return -1;
  }
  return fd;
}

// The server runs in a child process for the life of the object.
class ServerProcess {
 public:
  // setup runs in the child, on the child's own server object, so nothing it changes can be seen
  // in the test process.
  ServerProcess(const std::string& path, int maxConnections, const std::function<void(EchoServer&)>& setup)
      : mPath(path) {
    mPid = fork();
    if (mPid == 0) {
      EchoServer server;
      setup(server);
      // _exit skips the exit handlers and buffered output that the child inherited from the test
      // program.
      _exit(server.Run(path, maxConnections) ? 0 : 1);
    }
    // Waits up to 300 times 10 ms, about 3 seconds, until a connection succeeds. If none does, the
    // constructor still returns and the test fails at its own first use of the socket.
    for (int i = 0; i < 300; ++i) {
      int fd = ConnectRaw(path);
      if (fd >= 0) {
        close(fd);
        return;
      }
      usleep(10000);
    }
  }
  ~ServerProcess() {
    // SIGKILL cannot be caught or ignored, so the waitpid that collects the child is sure to end.
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
  }
  pid_t Pid() const { return mPid; }

 private:
  std::string mPath;
  pid_t mPid;
};

bool SendBlock(int fd, const std::string& body) {
  std::string frame(4, '\0');
  cpBuffer::Write32(&frame[0], static_cast<uint32_t>(body.size()));
  frame += body;
  // MSG_NOSIGNAL turns a write to a closed peer into an error return, where SIGPIPE would end the
  // whole test program.
  return send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

// Reads exactly count bytes, giving up after seconds without any.
bool ReadExactly(int fd, std::string& out, size_t count, int seconds) {
  // Clearing first means that a count of 0 succeeds with an empty string, which the test of the
  // empty body depends on.
  out.clear();
  while (out.size() < count) {
    pollfd entry = {fd, POLLIN, 0};
    if (poll(&entry, 1, seconds * 1000) <= 0) return false;
    char chunk[65536];
    // Never asks for more than is still missing, so bytes of a following answer stay in the socket
    // for the next call.
    size_t want = count - out.size() < sizeof(chunk) ? count - out.size() : sizeof(chunk);
    ssize_t got = recv(fd, chunk, want, 0);
    if (got <= 0) return false;
    out.append(chunk, static_cast<size_t>(got));
  }
  return true;
}

// Waits for the answer to one block: the serving pid, then the echoed body.
bool ReadAnswer(int fd, std::string& body, pid_t* pid = nullptr, int seconds = 5) {
  std::string head;
  if (!ReadExactly(fd, head, 8, seconds)) return false;
  if (pid) *pid = static_cast<pid_t>(cpBuffer::Read32(head.data()));
  return ReadExactly(fd, body, cpBuffer::Read32(head.data() + 4), seconds);
}

// True when the peer closes within seconds without sending anything (a close
// with our bytes still unread reaches us as a reset).
bool ClosedWithoutAnswer(int fd, int seconds) {
  pollfd entry = {fd, POLLIN, 0};
  // poll also wakes for a closed peer, and recv then tells the cases apart: 0 is a close, while 1
  // means that an answer came and the result is false.
  if (poll(&entry, 1, seconds * 1000) <= 0) return false;
  char c;
  ssize_t got = recv(fd, &c, 1, 0);
  return got == 0 || (got < 0 && errno == ECONNRESET);
}

void NoSetup(EchoServer&) {}

TEST(cpAsyncServerTest, EchoesBlocksWithExactWireBytes) {
  class TempDir dir;
  std::string path = dir.Path("echo.sock");
  ServerProcess server(path, 50, NoSetup);
  int fd = ConnectRaw(path);
  ASSERT_GE(fd, 0);
  // 258 is 0x0102, so its length word 00 00 01 02 would show a wrong byte order.
  std::string body(258, 'q');
  ASSERT_TRUE(SendBlock(fd, body));
  std::string head, echoed;
  ASSERT_TRUE(ReadExactly(fd, head, 8, 5));
  EXPECT_EQ(std::string("\x00\x00\x01\x02", 4), head.substr(4));
  ASSERT_TRUE(ReadExactly(fd, echoed, 258, 5));
  EXPECT_EQ(body, echoed);
  EXPECT_TRUE(ClosedWithoutAnswer(fd, 5));  // one-shot: closed once the answer left
  close(fd);
}

TEST(cpAsyncServerTest, ZeroLengthBodyStillReachesTheHandler) {
  class TempDir dir;
  std::string path = dir.Path("zero.sock");
  ServerProcess server(path, 50, NoSetup);
  int fd = ConnectRaw(path);
  ASSERT_TRUE(SendBlock(fd, ""));
  std::string body = "unchanged";
  pid_t pid = 0;
  ASSERT_TRUE(ReadAnswer(fd, body, &pid));
  EXPECT_EQ("", body);
  // With a limit above 0 the server process answers by itself and does not fork.
  EXPECT_EQ(server.Pid(), pid);
  close(fd);
}

TEST(cpAsyncServerTest, LargeAnswerLeavesCompletelyBeforeTheClose) {
  class TempDir dir;
  std::string path = dir.Path("large.sock");
  // The limit of 4 MiB leaves room for the body of 3 MiB. An answer of that size outgrows the
  // usual socket buffer, so it leaves in several writes and the close has to wait for the last of
  // them.
  ServerProcess server(path, 50, [](EchoServer& s) { s.SetMaxFrameLength(4u << 20); });
  int fd = ConnectRaw(path);
  std::string body(3u << 20, 'z');
  body[12345] = 'a';
  // Sending everything before reading cannot block both sides, because EchoServer answers only
  // after it has the whole block.
  ASSERT_TRUE(SendBlock(fd, body));
  std::string echoed;
  ASSERT_TRUE(ReadAnswer(fd, echoed));
  EXPECT_EQ(body, echoed);
  EXPECT_TRUE(ClosedWithoutAnswer(fd, 5));
  close(fd);
}

TEST(cpAsyncServerTest, OversizedOrTruncatedFramesCloseOnlyThatConnection) {
  class TempDir dir;
  std::string path = dir.Path("limit.sock");
  ServerProcess server(path, 50, [](EchoServer& s) {
    s.SetMaxFrameLength(1024);
    // The stalled cases end only through this deadline, which has to stay below the 4 seconds the
    // loop waits for the close.
    s.mTimeout = 1;
  });
  // The length words are 0x0401 = 1025, one more than the limit of 1024, then the largest 32-bit
  // value, then 0x64 = 100 with just 5 bytes behind it.
  struct Case {
    const char* name;
    std::string bytes;
    bool closeAfterSending;
  } cases[] = {
      {"one byte over the limit", std::string("\x00\x00\x04\x01", 4) + std::string(1025, 'x'), false},
      {"largest length word", std::string("\xff\xff\xff\xff", 4), false},
      {"peer closes mid-frame", std::string("\x00\x00\x00\x64", 4) + "short", true},
      {"peer stalls mid-frame", std::string("\x00\x00\x00\x64", 4) + "short", false},
      {"peer stalls inside the length word", std::string("\x00\x00", 2), false},
  };
  for (const Case& c : cases) {
    int fd = ConnectRaw(path);
    ASSERT_GE(fd, 0) << c.name;
    send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
    if (c.closeAfterSending) {
      // Closes only the sending half. The server sees the end of the data, while this side can
      // still watch for the server's own close.
      shutdown(fd, SHUT_WR);
    }
    EXPECT_TRUE(ClosedWithoutAnswer(fd, 4)) << c.name;
    close(fd);
    // The server itself goes on serving.
    int next = ConnectRaw(path);
    // A body of exactly 1024 bytes is still within the limit.
    ASSERT_TRUE(SendBlock(next, std::string(1024, 'k'))) << c.name;
    std::string body;
    EXPECT_TRUE(ReadAnswer(next, body)) << c.name;
    EXPECT_EQ(1024u, body.size());
    close(next);
  }
}

TEST(cpAsyncServerTest, FiftyFirstClientWaitsForAFreeSlot) {
  class TempDir dir;
  std::string path = dir.Path("busy.sock");
  // Without one-shot mode a connection stays open after its answer and goes on holding its slot.
  ServerProcess server(path, 50, [](EchoServer& s) { s.mOneShot = false; });
  std::vector<int> held;
  for (int i = 0; i < 50; ++i) {
    int fd = ConnectRaw(path);
    ASSERT_TRUE(SendBlock(fd, "hold"));
    std::string body;
    ASSERT_TRUE(ReadAnswer(fd, body)) << i;  // accepted and now occupying a slot
    held.push_back(fd);
  }
  int waiting = ConnectRaw(path);
  ASSERT_GE(waiting, 0);  // queued in the listen backlog
  ASSERT_TRUE(SendBlock(waiting, "late"));
  std::string body;
  // The connect succeeded through the backlog, yet nobody reads the block. The held connections
  // have 10 seconds each, longer than the waits here, so no slot comes free through a deadline.
  EXPECT_FALSE(ReadAnswer(waiting, body, nullptr, 1));
  close(held.back());
  held.pop_back();
  // The block sent earlier is still waiting in the socket, so the answer arrives without sending
  // it again.
  EXPECT_TRUE(ReadAnswer(waiting, body, nullptr, 3));
  EXPECT_EQ("late", body);
  close(waiting);
  for (int fd : held) close(fd);
}

// The peer's process id comes with its credentials: one process gets its
// share of the slots, and another process is served beside it.
TEST(cpAsyncServerTest, EachPeerProcessHoldsAtMostItsShareOfTheSlots) {
  class TempDir dir;
  std::string path = dir.Path("share.sock");
  ServerProcess server(path, 10, [](EchoServer& s) {
    s.mOneShot = false;
    s.SetMaxConnectionsPerPeer(2);
  });
  std::vector<int> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(ConnectRaw(path));
    ASSERT_TRUE(SendBlock(held.back(), "mine"));
    std::string body;
    ASSERT_TRUE(ReadAnswer(held.back(), body)) << i;
  }
  int third = ConnectRaw(path);
  ASSERT_GE(third, 0);
  // A connection over the peer's share is closed at once, although 8 of the 10 slots are free. It
  // does not wait as a client does when all slots are taken.
  EXPECT_TRUE(ClosedWithoutAnswer(third, 3));
  close(third);
  // The share is counted by process id, so the second peer has to be a real process. It reports
  // through its exit status because its memory is its own.
  pid_t other = fork();
  if (other == 0) {
    int fd = ConnectRaw(path);
    std::string body;
    _exit(fd >= 0 && SendBlock(fd, "theirs") && ReadAnswer(fd, body) && body == "theirs" ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(other, waitpid(other, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : held) close(fd);
}

TEST(cpAsyncServerTest, IdleConnectionIsClosedAfterItsDeadline) {
  class TempDir dir;
  std::string path = dir.Path("idle.sock");
  ServerProcess server(path, 50, [](EchoServer& s) { s.mTimeout = 1; });
  int fd = ConnectRaw(path);
  // The client sends nothing at all, so the deadline set when the connection was accepted is what
  // closes it.
  EXPECT_TRUE(ClosedWithoutAnswer(fd, 4));
  close(fd);
}

TEST(cpAsyncServerTest, ForkModeServesEachConnectionInItsOwnChild) {
  class TempDir dir;
  std::string path = dir.Path("fork.sock");
  // A limit of 0 selects the mode with one child for each connection.
  ServerProcess server(path, 0, [](EchoServer& s) { s.mOneShot = false; });
  int first = ConnectRaw(path), second = ConnectRaw(path);
  std::string body;
  pid_t firstPid = 0, secondPid = 0;
  ASSERT_TRUE(SendBlock(first, "a"));
  ASSERT_TRUE(ReadAnswer(first, body, &firstPid));
  ASSERT_TRUE(SendBlock(second, "b"));  // served while the first stays open
  ASSERT_TRUE(ReadAnswer(second, body, &secondPid));
  EXPECT_EQ("b", body);
  EXPECT_NE(firstPid, secondPid);
  EXPECT_NE(server.Pid(), firstPid);
  EXPECT_NE(server.Pid(), secondPid);
  close(first);
  close(second);
}

TEST(cpAsyncServerTest, SocketFileReplacesStaleFileWithMode0660) {
  class TempDir dir;
  std::string path = dir.Path("stale.sock");
  // bind fails on a path that already exists, so the server can listen here only after removing
  // this file.
  FILE* stale = fopen(path.c_str(), "w");
  fclose(stale);
  ServerProcess server(path, 50, NoSetup);
  struct stat info;
  ASSERT_EQ(0, stat(path.c_str(), &info));
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(0660u, info.st_mode & 07777);
}

// The socket's folder may belong to another account, who can put a link in
// place of the socket between the bind and the group change.
TEST(cpAsyncServerTest, SharingTheSocketFileNeverFollowsALink) {
  class TempDir dir;
  const struct group* web = getgrnam("webservd");
  // Root takes the web account's group, so a wrong change would show on the target. Other users
  // may give files only to groups they belong to, so their own group is used.
  gid_t group = geteuid() == 0 && web != nullptr ? web->gr_gid : getegid();
  std::string target = dir.Path("target");
  std::string link = dir.Path("planted.sock");
  ASSERT_TRUE(cpWriteTextFile(target.c_str(), "secret"));
  ASSERT_EQ(0, chmod(target.c_str(), 0600));
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  struct stat before, after;
  ASSERT_EQ(0, stat(target.c_str(), &before));
  EXPECT_FALSE(cpShareSocketFile(link, group));
  // Nor a second name of another file, put where the socket was.
  std::string second = dir.Path("second.sock");
  // A hard link is the regular file itself and not a symbolic link, so a check for links alone
  // would let it through.
  ASSERT_EQ(0, ::link(target.c_str(), second.c_str()));
  EXPECT_FALSE(cpShareSocketFile(second, group));
  ASSERT_EQ(0, stat(target.c_str(), &after));
  EXPECT_EQ(0600u, after.st_mode & 07777);
  EXPECT_EQ(before.st_gid, after.st_gid);

  std::string path = dir.Path("served.sock");
  ServerProcess server(path, 50, NoSetup);
  // The server has already set the mode by itself. Narrowing it to 0600 makes sure that the 0660
  // below comes from this call.
  ASSERT_EQ(0, chmod(path.c_str(), 0600));
  EXPECT_TRUE(cpShareSocketFile(path, group));
  ASSERT_EQ(0, lstat(path.c_str(), &after));
  EXPECT_EQ(0660u, after.st_mode & 07777);
  EXPECT_EQ(group, after.st_gid);
}

TEST(cpAsyncServerTest, LongPathIsCutTo107Characters) {
  class TempDir dir;
  std::string path = dir.Path("");
  // A Unix socket address holds 108 bytes including the final zero, which leaves 107 for the name.
  // A path of 120 characters thus loses its last 13.
  path += std::string(120 - path.size(), 'p');
  ASSERT_EQ(120u, path.size());
  ServerProcess server(path, 50, NoSetup);
  struct stat info;
  EXPECT_EQ(0, stat(path.substr(0, 107).c_str(), &info));
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  int fd = ConnectRaw(path);  // the client cuts the same way
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendBlock(fd, "cut"));
  std::string body;
  EXPECT_TRUE(ReadAnswer(fd, body));
  close(fd);
}

// Connects as another account and reports whether an answer came.
int ConnectAs(const std::string& path, uid_t uid, gid_t gid) {
  pid_t pid = fork();
  if (pid == 0) {
    // The order matters: once setuid has given up root, neither the groups nor the gid could be
    // changed. Exit codes tell the outcomes apart: 0 answered, 2 no change of account, 3 no
    // connection, 4 connected without an answer.
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
    int fd = ConnectRaw(path);
    if (fd < 0) _exit(3);
    std::string body;
    _exit(SendBlock(fd, "who") && ReadAnswer(fd, body) ? 0 : 4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(cpAsyncServerTest, OnlyRootOurselvesAndTheWebAccountMayConnect) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nullptr, nobody);
  // getpwnam returns storage that a later lookup may overwrite, so both ids are copied at once.
  uid_t nobodyUid = nobody->pw_uid;
  gid_t nobodyGid = nobody->pw_gid;
  class TempDir dir;
  std::string closedPath = dir.Path("closed.sock");
  ServerProcess closedServer(closedPath, 50, NoSetup);
  // The file mode alone keeps other accounts out ...
  EXPECT_EQ(3, ConnectAs(closedPath, nobodyUid, nobodyGid));
  // ... and the peer check holds even when the file is opened up.
  chmod(closedPath.c_str(), 0666);
  // 4 and not 3: the connection now succeeds and it is the server that gives no answer.
  EXPECT_EQ(4, ConnectAs(closedPath, nobodyUid, nobodyGid));

  std::string webPath = dir.Path("web.sock");
  ServerProcess webServer(webPath, 50, [](EchoServer& s) {
    // Leaving here keeps the socket from ever appearing, so the checks below fail instead of
    // testing a server that lacks the account.
    if (!s.AllowPeerAccount("nobody")) _exit(5);
  });
  struct stat info;
  ASSERT_EQ(0, stat(webPath.c_str(), &info));
  // Allowing an account also gives the socket file that account's group, which lets it connect
  // while the mode stays 0660.
  EXPECT_EQ(nobodyGid, info.st_gid);
  EXPECT_EQ(0660u, info.st_mode & 07777);
  EXPECT_EQ(0, ConnectAs(webPath, nobodyUid, nobodyGid));
  EXPECT_EQ(0, ConnectAs(webPath, 0, 0));
}

// Ends its loop after a few passes without any connection.
class HookServer : public EchoServer {
 public:
  int mPasses = 0;
  // The first two calls return true and the third returns false, so a loop that ran to its end
  // leaves 3 in mPasses.
  bool InterfaceHook() override { return ++mPasses < 3; }
};

TEST(cpAsyncServerTest, RunEndsWhenTheHookSaysSoAndFailsWhenItCannotListen) {
  class TempDir dir;
  HookServer server;
  EXPECT_TRUE(server.Run(dir.Path("hook.sock"), 5));
  EXPECT_EQ(3, server.mPasses);
  HookServer nowhere;
  EXPECT_FALSE(nowhere.Run(dir.Path("missing/dir.sock"), 5));
  // A count of 0 shows that Run failed before its first pass.
  EXPECT_EQ(0, nowhere.mPasses);
  HookServer negative;
  EXPECT_FALSE(negative.Run(dir.Path("negative.sock"), -1));
  EXPECT_EQ(0, negative.mPasses);
}

// Connects to itself from its hook and writes several blocks at once, then
// counts the passes until every answer has come back.
class BatchServer : public EchoServer {
 public:
  BatchServer(const std::string& path, const std::vector<std::string>& blocks) : mSocketPath(path), mBlocks(blocks) {
    mOneShot = false;
  }
  ~BatchServer() override { close(mClient); }
  bool InterfaceHook() override {
    if (mPasses++ == 0) {
      // Server and client share one thread. The connect still succeeds because the listening
      // socket queues it until a later pass accepts it, and these short frames fit into the socket
      // buffer.
      mClient = ConnectRaw(mSocketPath);
      std::string frames;
      for (const std::string& block : mBlocks) {
        std::string length(4, '\0');
        cpBuffer::Write32(&length[0], static_cast<uint32_t>(block.size()));
        frames += length + block;
      }
      return send(mClient, frames.data(), frames.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frames.size());
    }
    char chunk[4096];
    // MSG_DONTWAIT takes only what has arrived. A blocking read would stop the very loop that has
    // to send the answers.
    ssize_t got;
    while ((got = recv(mClient, chunk, sizeof chunk, MSG_DONTWAIT)) > 0) mAnswers.append(chunk, static_cast<size_t>(got));
    // The limit of 50 passes ends the loop even if answers never come, and the test then fails on
    // the size.
    return mAnswers.size() < Expected() && mPasses < 50;
  }
  size_t Expected() const {
    size_t bytes = 0;
    // Each answer carries 8 bytes in front of its body, the process id and the length. For
    // "first", "" and "third block" that is 13 + 8 + 19 = 40.
    for (const std::string& block : mBlocks) bytes += 8 + block.size();
    return bytes;
  }

  std::string mSocketPath;
  std::vector<std::string> mBlocks;
  int mClient = -1;
  int mPasses = 0;
  std::string mAnswers;
};

// Blocks that arrive together are answered together: a wait for each length
// word, body and answer would make a client's round trips cost a pass each.
TEST(cpAsyncServerTest, BlocksArrivingTogetherAreAnsweredInOnePass) {
  class TempDir dir;
  BatchServer server(dir.Path("batch.sock"), {"first", "", "third block"});
  EXPECT_TRUE(server.Run(server.mSocketPath, 5));
  ASSERT_EQ(server.Expected(), server.mAnswers.size());
  // The connection is accepted on the pass after the write, read on the next.
  EXPECT_LE(server.mPasses, 4);
  std::string bodies;
  for (size_t at = 0; at + 8 <= server.mAnswers.size();) {
    // The length follows the 4-byte process id. The three answers of 13, 8 and 19 bytes start at
    // 0, 13 and 21.
    const uint32_t length = cpBuffer::Read32(server.mAnswers.data() + at + 4);
    bodies += "[" + server.mAnswers.substr(at + 8, length) + "]";
    at += 8 + length;
  }
  EXPECT_EQ("[first][][third block]", bodies);
}

// Connects to itself from its hook, then counts what the loop does with the
// connection: it asks for nothing, so it stays complete.
class IdleLoopServer : public cpAsyncServer {
 public:
  IdleLoopServer(const std::string& path, bool reject, int passes)
      : mSocketPath(path), mReject(reject), mPassLimit(passes) {}
  ~IdleLoopServer() override { close(mClient); }
  bool InitConnection(cpConnectionManager&) override { return !mReject; }
  bool UpdateConnection(cpConnectionManager&, long) override {
    ++mUpdates;
    // Returning true without a new request leaves the connection complete, so the next pass calls
    // this again.
    return true;
  }
  void DestroyConnection(cpConnectionManager&) override { ++mDestroyed; }
  bool InterfaceHook() override {
    if (mPasses++ == 0) mClient = ConnectRaw(mSocketPath);
    return mPasses < mPassLimit;
  }

  std::string mSocketPath;
  bool mReject;
  int mPassLimit;
  int mClient = -1;
  int mPasses = 0, mUpdates = 0, mDestroyed = 0;
};

TEST(cpAsyncServerTest, CompleteConnectionIsUpdatedEveryPassWithoutSleeping) {
  class TempDir dir;
  IdleLoopServer server(dir.Path("idle-loop.sock"), false, 100);
  time_t start = time(nullptr);
  EXPECT_TRUE(server.Run(server.mSocketPath, 5));
  EXPECT_LE(time(nullptr) - start, 5);  // 100 sleeping passes would take 20 s
  // The connection starts inside the loop, so the first few of the 100 passes have nothing to
  // update.
  EXPECT_GE(server.mUpdates, 97);
  EXPECT_EQ(1, server.mDestroyed);  // still open when Run ended
}

TEST(cpAsyncServerTest, RejectedConnectionIsClosedWithoutDestroy) {
  class TempDir dir;
  IdleLoopServer server(dir.Path("reject.sock"), true, 5);
  EXPECT_TRUE(server.Run(server.mSocketPath, 5));
  EXPECT_EQ(0, server.mUpdates);
  // DestroyConnection is the counterpart of an InitConnection that returned true, so a refused
  // connection gets no call.
  EXPECT_EQ(0, server.mDestroyed);
  EXPECT_TRUE(ClosedWithoutAnswer(server.mClient, 1));
}

TEST(cpConnectionManagerTest, RequestsBeyondTheFrameLimitAreRefused) {
  fd_set readSet, writeSet;
  cpConnectionManager connection(readSet, writeSet);
  connection.SetMaxFrameLength(100);
  EXPECT_TRUE(connection.Request(60, 0));
  EXPECT_EQ(60u, connection.GetInBuffer().length());
  // The limit covers the buffer as a whole: 60 + 41 = 101 is over 100, although 41 alone would
  // fit.
  EXPECT_FALSE(connection.Request(41, 0));
  // In 32 bits 60 + 0xFFFFFFFF wraps to 59, which a plain sum would take as within the limit.
  EXPECT_FALSE(connection.Request(0xFFFFFFFFu, 0));
  EXPECT_EQ(60u, connection.GetInBuffer().length());
}

TEST(cpConnectionManagerTest, DeadlineFollowsTheLastRequestOrSend) {
  fd_set readSet, writeSet;
  cpConnectionManager connection(readSet, writeSet);
  long now = time(nullptr);
  connection.Request(4, 5);
  EXPECT_FALSE(connection.TimedOut(now + 5));
  // The clock may tick between reading now and the request, moving the deadline by a second. The
  // checks therefore use 5 and 7 and leave out 6.
  EXPECT_TRUE(connection.TimedOut(now + 7));
  // Send replaces the deadline left by the request, and a timeout of 0 means that there is none.
  connection.Send(1u, 0);
  EXPECT_FALSE(connection.TimedOut(now + 1000));
}

}  // namespace
