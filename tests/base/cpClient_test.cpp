#include "base/cpClient.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/cpBuffer.h"
#include "tests/base/TempDir.h"

namespace {

// A listening Unix socket in a fresh directory; the client under test connects
// to it and the test plays the peer on the accepted end.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mTemp.Made());
    mDir = mTemp.Dir();
    mPath = mTemp.Path("peer.sock");
    sockaddr_un address;
    cpMakeUnixAddress(mPath, address);
    mListener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(0, bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    ASSERT_EQ(0, listen(mListener, 10));
  }
  void TearDown() override {
    if (mPeer >= 0) close(mPeer);
    close(mListener);
    if (mPeerPid > 0) {
      kill(mPeerPid, SIGKILL);
      waitpid(mPeerPid, nullptr, 0);
    }
  }
  void Connect() {
    ASSERT_TRUE(mClient.ConnectToUnix(mPath));
    mPeer = accept(mListener, nullptr, nullptr);
    ASSERT_GE(mPeer, 0);
  }
  // Plays the peer in a child process, so the client blocks for real.
  void PeerProcess(const std::function<void(int)>& script) {
    mPeerPid = fork();
    if (mPeerPid == 0) {
      script(mPeer);
      _exit(0);
    }
    close(mPeer);
    mPeer = -1;
  }
  void PeerSend(const std::string& bytes) {
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), send(mPeer, bytes.data(), bytes.size(), MSG_NOSIGNAL));
  }
  std::string PeerReceiveAll() {
    std::string all;
    char chunk[4096];
    ssize_t got;
    while ((got = recv(mPeer, chunk, sizeof(chunk), 0)) > 0) all.append(chunk, static_cast<size_t>(got));
    return all;
  }

  class TempDir mTemp{"client"};
  std::string mDir, mPath;
  int mListener = -1;
  int mPeer = -1;
  pid_t mPeerPid = -1;
  cpClient mClient;
};

typedef std::vector<std::pair<unsigned, unsigned>> Progress;

bool RecordProgress(void* arg, unsigned done, unsigned total) {
  static_cast<Progress*>(arg)->push_back({done, total});
  return false;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(ClientTest, WordsAndBlocksUseBigEndianLengths) {
  Connect();
  cpBuffer body;
  body = "hello";
  ASSERT_TRUE(mClient.Write32(258));
  ASSERT_TRUE(mClient.SendRequest(7, body));
  ASSERT_TRUE(mClient.DoubleWrite(body));  // packed: a 64-bit length and the bytes
  mClient.Close();
  EXPECT_EQ(-1, mClient.Socket());
  std::string expected = std::string("\x00\x00\x01\x02", 4) + std::string("\x00\x00\x00\x07\x00\x00\x00\x05", 8) +
                         "hello" + std::string("\x00\x00\x00\x0d\x00\x00\x00\x00\x00\x00\x00\x05", 12) + "hello";
  EXPECT_EQ(expected, PeerReceiveAll());
}

// Blocks that arrive together are read ahead and handed out one by one,
// whatever their sizes against the read-ahead.
TEST_F(ClientTest, BlocksArrivingTogetherAreReadInOrder) {
  Connect();
  const size_t sizes[] = {0, 5, 4091, 4092, 4096, 5000, 10000, 3};
  std::string stream;
  for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    std::string word(4, '\0');
    cpBuffer::Write32(&word[0], static_cast<uint32_t>(sizes[i]));
    stream += word + std::string(sizes[i], static_cast<char>('a' + i));
  }
  PeerSend(stream);
  for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    cpBuffer body;
    ASSERT_TRUE(mClient.DoubleRead(body)) << sizes[i];
    EXPECT_EQ(std::string(sizes[i], static_cast<char>('a' + i)),
              std::string(reinterpret_cast<const char*>(body.data()), body.length()))
        << sizes[i];
  }
  PeerSend(std::string("\x00\x00\x00\x09\x00\x00\x00\x01z", 9));  // later: read as it comes
  unsigned int code = 0;
  cpBuffer body;
  ASSERT_TRUE(mClient.ReadResponse(code, body));
  EXPECT_EQ(9u, code);
  EXPECT_STREQ("z", body.c_str());
}

// A block larger than the socket takes at once still leaves whole, after
// the part that went with its length word.
TEST_F(ClientTest, ALargeBlockLeavesWholeWhileThePeerReadsSlowly) {
  Connect();
  std::string big(3 * 1024 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  PeerProcess([&big](int peer) {
    std::string got;
    char chunk[65536];
    ssize_t n;
    usleep(100000);
    while ((n = recv(peer, chunk, sizeof chunk, 0)) > 0) got.append(chunk, static_cast<size_t>(n));
    std::string word(4, '\0');
    cpBuffer::Write32(&word[0], static_cast<uint32_t>(big.size()));
    const char verdict = got == word + big ? 'y' : 'n';
    send(peer, &verdict, 1, MSG_NOSIGNAL);
  });
  cpBuffer body;
  ASSERT_TRUE(body.append(reinterpret_cast<const unsigned char*>(big.data()), static_cast<uint32_t>(big.size())));
  ASSERT_TRUE(mClient.DoubleWriteBuf(body));
  shutdown(mClient.Socket(), SHUT_WR);
  unsigned char verdict = 0;
  ASSERT_TRUE(mClient.Read(&verdict, 1));
  EXPECT_EQ('y', verdict);
}

TEST_F(ClientTest, ReadsResponsesAndEmptyBlocks) {
  Connect();
  PeerSend(std::string("\x00\x00\x00\x03\x00\x00\x00\x02ok\x00\x00\x00\x00", 14));
  unsigned int code = 0;
  cpBuffer body;
  ASSERT_TRUE(mClient.ReadResponse(code, body));
  EXPECT_EQ(3u, code);
  EXPECT_STREQ("ok", body.c_str());
  body = "stale";
  ASSERT_TRUE(mClient.DoubleRead(body));
  EXPECT_EQ(0u, body.length());
  unsigned char none = 0;
  EXPECT_TRUE(mClient.Read(&none, 0));
}

TEST_F(ClientTest, PeerThatClosesMidFrameFailsTheRead) {
  Connect();
  PeerSend(std::string("\x00\x00\x00\x10partial", 11));
  close(mPeer);
  mPeer = -1;
  cpBuffer body;
  EXPECT_FALSE(mClient.DoubleRead(body));
}

TEST_F(ClientTest, OversizedFrameIsRefusedAndTheConnectionClosed) {
  Connect();
  mClient.SetMaxFrameLength(1000);
  PeerSend(std::string("\x00\x00\x03\xe9", 4));
  cpBuffer body;
  EXPECT_FALSE(mClient.DoubleRead(body));
  EXPECT_EQ(-1, mClient.Socket());
  EXPECT_EQ(0u, body.length());
}

TEST_F(ClientTest, IdleTimeoutCountsFromTheLastProgress) {
  Connect();
  mClient.SetReadTimeout(1.0);
  PeerProcess([](int peer) {
    for (int i = 0; i < 5; ++i) {
      usleep(600000);
      send(peer, "x", 1, MSG_NOSIGNAL);
    }
    pause();
  });
  unsigned char bytes[6];
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(mClient.Read(bytes, 5));  // 3 s in all, never 1 s without a byte
  EXPECT_GT(SecondsSince(start), 2.5);
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(mClient.Read(bytes, 1));  // the peer is silent now
  double waited = SecondsSince(start);
  EXPECT_GE(waited, 1.0);
  EXPECT_LT(waited, 4.0);
}

TEST_F(ClientTest, ZeroTimeoutFailsAfterOneQuietSlice) {
  Connect();
  mClient.SetTimeout(0);
  unsigned char byte;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(mClient.Read(&byte, 1));
  EXPECT_GE(SecondsSince(start), 0.19);
}

TEST_F(ClientTest, WritesAFileInChunksWithProgress) {
  std::string path = mDir + "/data";
  std::string data(10000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  FILE* file = fopen(path.c_str(), "wb");
  fwrite(data.data(), 1, data.size(), file);
  fclose(file);
  Connect();
  Progress calls;
  ASSERT_TRUE(mClient.WriteFile(path, RecordProgress, &calls));
  mClient.Close();
  EXPECT_EQ(data, PeerReceiveAll());
  Progress expected = {{0, 10000}, {4096, 10000}, {8192, 10000}, {10000, 10000}};
  EXPECT_EQ(expected, calls);
}

TEST_F(ClientTest, EmptyFileAndCancelledTransferSendNothing) {
  std::string empty = mDir + "/empty";
  fclose(fopen(empty.c_str(), "wb"));
  Connect();
  Progress calls;
  EXPECT_TRUE(mClient.WriteFile(empty, RecordProgress, &calls));
  EXPECT_EQ((Progress{{0, 0}}), calls);
  auto cancel = [](void*, unsigned, unsigned) { return true; };
  EXPECT_FALSE(mClient.WriteFile(mPath, cancel, nullptr));
  EXPECT_FALSE(mClient.WriteFile(mDir + "/missing", nullptr, nullptr));
  mClient.Close();
  EXPECT_EQ("", PeerReceiveAll());
}

TEST_F(ClientTest, FailedConnectLeavesTheClientAsItWas) {
  EXPECT_FALSE(mClient.ConnectToUnix(mDir + "/nobody.sock"));
  EXPECT_EQ(-1, mClient.Socket());
  Connect();
  int connected = mClient.Socket();
  EXPECT_FALSE(mClient.ConnectToUnix(mDir + "/nobody.sock"));
  EXPECT_EQ(connected, mClient.Socket());
}

// A listener whose queue of waiting connections is full holds a client for
// the connect timeout at most, and the client can tell that from no
// listener at all; once there is room it connects.
TEST_F(ClientTest, FullListenerIsToldFromAMissingOneAndWaitedForBoundedly) {
  std::vector<int> queued;
  for (;;) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address;
    cpMakeUnixAddress(mPath, address);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd);
      break;
    }
    queued.push_back(fd);
    ASSERT_LT(queued.size(), 1000u) << "the listener's queue never filled";
  }
  mClient.SetConnectTimeout(0.2);
  EXPECT_FALSE(mClient.ConnectToUnix(mPath));
  EXPECT_TRUE(mClient.ServerFull());
  EXPECT_FALSE(mClient.ConnectToUnix(mDir + "/nobody.sock"));
  EXPECT_FALSE(mClient.ServerFull());
  const int taken = accept(mListener, nullptr, nullptr);
  ASSERT_GE(taken, 0);
  EXPECT_TRUE(mClient.ConnectToUnix(mPath));
  EXPECT_FALSE(mClient.ServerFull());
  close(taken);
  for (int fd : queued) close(fd);
}

TEST(cpClientTcpTest, ConnectsToALoopbackPort) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address;
  memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  socklen_t size = sizeof(address);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  ASSERT_EQ(0, listen(listener, 5));
  unsigned short port = ntohs(address.sin_port);
  for (const char* host : {"127.0.0.1", "localhost"}) {
    cpClient client;
    EXPECT_TRUE(client.ConnectToServer(host, port)) << host;
    int keepAlive = 0;
    socklen_t length = sizeof(keepAlive);
    getsockopt(client.Socket(), SOL_SOCKET, SO_KEEPALIVE, &keepAlive, &length);
    EXPECT_EQ(1, keepAlive);
    int accepted = accept(listener, nullptr, nullptr);
    close(accepted);
  }
  close(listener);
  cpClient refused;
  EXPECT_FALSE(refused.ConnectToServer("127.0.0.1", port));
  EXPECT_EQ(-1, refused.Socket());
}

TEST_F(ClientTest, SocketReadTakesPiecesAndFailsWhenThePeerCloses) {
  Connect();
  std::string data(10000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
  PeerProcess([&data](int peer) {
    for (size_t offset = 0; offset < data.size(); offset += 1000) {
      send(peer, data.data() + offset, 1000, MSG_NOSIGNAL);
      usleep(20000);
    }
    send(peer, "tail", 4, MSG_NOSIGNAL);
    close(peer);
  });
  std::string got(10000, '\0');
  EXPECT_EQ(0, cpSocketRead(mClient.Socket(), reinterpret_cast<unsigned char*>(&got[0]), 10000, 5));
  EXPECT_EQ(data, got);
  EXPECT_EQ(0, cpSocketRead(mClient.Socket(), nullptr, 0, 5));
  unsigned char rest[10];
  EXPECT_EQ(-1, cpSocketRead(mClient.Socket(), rest, 10, 5));  // only 4 bytes before the close
}

TEST_F(ClientTest, WaitForConnectSeesAPendingConnectionOrStops) {
  int calls = 0;
  auto stopAfterThree = [](void* arg) { return ++*static_cast<int*>(arg) >= 3; };
  EXPECT_FALSE(cpSocketWaitForConnect(mListener, stopAfterThree, &calls));
  EXPECT_EQ(3, calls);
  ASSERT_TRUE(mClient.ConnectToUnix(mPath));
  calls = 0;
  EXPECT_TRUE(cpSocketWaitForConnect(mListener, stopAfterThree, &calls));
  EXPECT_EQ(0, calls);
}

}  // namespace
