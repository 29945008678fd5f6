/*
 * Tests the TFTP server at three depths: command-line clients and raw packets against a daemon on
 * port 69, TFTPServeRequest on one end of a socket pair, and the server's entry with a socket as
 * its standard input. A served transfer needs a permission in the control file and, for a read, a
 * staged file, so both are made before the request goes out. The access mode has to be set before
 * the daemon starts. Data moves in lock step, one block and one acknowledgement at a time, so the
 * raw tests alternate Receive and Send and usually close with a last acknowledgement or an error
 * packet that ends the server's wait.
 */
#include "devices/TFTPServer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

#include "devices/TFTPStream.h"
#include "tests/base/TempDir.h"
#include "tests/devices/DeviceBench.h"
#include "tests/devices/TFTPTestUtil.h"

using namespace tftptest;

namespace {

// Makes contents in which misplaced blocks show. The part i / 251 shifts the pattern, so it does
// not simply repeat every 256 bytes: byte 0 is 0, byte 256 is (1792 + 1) & 255 = 1 and byte 512 is
// 2.
std::string Bytes(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return data;
}

// The inetd on port 69 of the bench's own loopback, with the folders of the test.
class TFTPServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DeviceBench::Get().Unavailable().empty()) GTEST_SKIP() << DeviceBench::Get().Unavailable();
    // Set before the daemon is made, because it takes the mode over at its start.
    gConfig.SetConfigValue("tftpAccess", "timed");
    mInetd.reset(new InetdChild({}));
    ASSERT_TRUE(PortBound(true));
  }
  void TearDown() override { mInetd.reset(); }

  // A staged file a device may read, named as the drivers name them.
  std::string StageForRead(const std::string& contents, const std::string& name = "", long long expiry = 0) {
    // An empty name asks for a random one and an expiry of 0 for ten minutes from now. Any other
    // expiry is passed on as it is, so a past one makes an expired permission.
    std::string file = name.empty() ? TFTPControl::RandomFilename() : name;
    Permit(false, mRoot.Stage(file, contents), "127.0.0.1", expiry ? expiry : time(nullptr) + 600);
    return file;
  }
  // Makes a permission without a file: the upload itself has to create the file under this name.
  std::string PermitUpload() {
    std::string file = TFTPControl::RandomFilename();
    Permit(true, TFTPStageDir() + file, "127.0.0.1", time(nullptr) + 600);
    return file;
  }
  static ChildResult Client(std::vector<std::string> args) {
    return RunInChild(
        [&] {
          // execvp takes an array of writable strings that ends with a null pointer. The pointers
          // lead into args, which stays unchanged from here on.
          std::vector<char*> argv;
          for (std::string& arg : args) argv.push_back(&arg[0]);
          argv.push_back(nullptr);
          // Error output joins standard output, so the client's complaints are part of the report
          // that the tests show on failure.
          dup2(1, 2);
          execvp(argv[0], argv.data());
          // Reached when execvp failed, since a successful call does not return.
          return std::string("cannot run ") + args[0];
        },
        60);
  }
  std::string Local(const char* name) const { return mRoot.Dir() + "/" + name; }

  // Declared before mInetd, so it is destroyed after it and the folders outlast the daemon that
  // serves from them.
  TFTPRoot mRoot;
  std::unique_ptr<InetdChild> mInetd;
};

TEST_F(TFTPServerTest, TftpHpaFetchesAndUploadsWithoutOptions) {
  // Without options a block holds 512 bytes, so 1500 bytes travel as 512, 512 and 476; the short
  // block marks the end.
  std::string contents = Bytes(1500);
  std::string name = StageForRead(contents);
  ChildResult got = Client({"tftp", "-m", "binary", "127.0.0.1", "-c", "get", name, Local("fetched")});
  EXPECT_EQ(got.status, 0) << got.report;
  EXPECT_EQ(TFTPRoot::Read(Local("fetched")), contents);

  std::string upload = PermitUpload();
  std::ofstream(Local("config"), std::ios::binary) << contents;
  ChildResult put = Client({"tftp", "-m", "binary", "127.0.0.1", "-c", "put", Local("config"), upload});
  EXPECT_EQ(put.status, 0) << put.report;
  EXPECT_EQ(TFTPRoot::Read(TFTPStageDir() + upload), contents);
  struct stat st;
  ASSERT_EQ(stat((TFTPStageDir() + upload).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "uploaded configurations hold secrets";
}

TEST_F(TFTPServerTest, AtftpGetsAndPutsWithAndWithoutOptions) {
  // 4313 bytes end in a short block for every size used below: 17 bytes are left over at 1432, 1
  // byte at 8 and 217 at the default 512, while at 65464 the whole file is one short block.
  std::string contents = Bytes(1432 * 3 + 17);
  std::ofstream(Local("config"), std::ios::binary) << contents;
  const std::vector<std::vector<std::string>> optionSets = {
      {},
      {"--option", "blksize 1432", "--option", "tsize 0"},
      {"--option", "blksize 8"},
      {"--option", "timeout 2", "--option", "blksize 65464"},
  };
  for (const std::vector<std::string>& options : optionSets) {
    // The second word is the value of the first option, for example "blksize 1432", which is
    // enough to tell the rounds apart.
    std::string shown = options.empty() ? "no options" : options[1];
    std::string name = StageForRead(contents);
    std::vector<std::string> get = {"atftp"};
    get.insert(get.end(), options.begin(), options.end());
    // Copied before the arguments for fetching are added, so both commands carry the same options.
    std::vector<std::string> put = get;
    get.insert(get.end(), {"-g", "-r", name, "-l", Local("fetched"), "127.0.0.1"});
    // Removes the file of the previous round. The contents are the same each time, so an old copy
    // would hide a failed fetch.
    unlink(Local("fetched").c_str());
    ChildResult got = Client(get);
    EXPECT_EQ(got.status, 0) << shown << got.report;
    EXPECT_EQ(TFTPRoot::Read(Local("fetched")), contents) << shown;

    std::string upload = PermitUpload();
    put.insert(put.end(), {"-p", "-l", Local("config"), "-r", upload, "127.0.0.1"});
    ChildResult sent = Client(put);
    EXPECT_EQ(sent.status, 0) << shown << sent.report;
    EXPECT_EQ(TFTPRoot::Read(TFTPStageDir() + upload), contents) << shown;
  }
}

// The smallest block RFC 2348 allows: the acknowledgement is not bounded by
// the block size it announces.
TEST_F(TFTPServerTest, BlockSizeEightIsAcknowledgedAndUsed) {
  std::string name = StageForRead("0123456789");
  RawPeer peer;
  peer.Send(Packet(kTFTPRead, {name, "octet", "blksize", "8"}));
  // The answer takes 2 bytes of opcode, 8 for "blksize" with its NUL and 2 for "8" with its NUL.
  // That is 12 bytes, more than the block size it grants.
  EXPECT_EQ(peer.Receive(), Packet(kTFTPOack, {"blksize", "8"}));
  peer.Send(Numbered(kTFTPAck, 0));
  EXPECT_EQ(peer.Receive(), Numbered(kTFTPData, 1, "01234567"));
  peer.Send(Numbered(kTFTPAck, 1));
  // Two bytes are fewer than the agreed 8, so this block ends the transfer and the acknowledgement
  // after it is the last.
  EXPECT_EQ(peer.Receive(), Numbered(kTFTPData, 2, "89"));
  peer.Send(Numbered(kTFTPAck, 2));
}

TEST_F(TFTPServerTest, OptionAckListsTsizeThenBlksizeAndDataWaitsForAckZero) {
  std::string name = StageForRead(Bytes(3000));
  RawPeer peer;
  // Option names are accepted in any letter case and come back in small letters, in the server's
  // order and not the request's. A tsize of 0 in a read asks for the size, which the answer fills
  // in as 3000.
  peer.Send(Packet(kTFTPRead, {name, "octet", "BLKSIZE", "1432", "tsize", "0"}));
  EXPECT_EQ(peer.Receive(), Packet(kTFTPOack, {"tsize", "3000", "blksize", "1432"}));
  EXPECT_EQ(peer.Receive(1000), "") << "no data before the option acknowledgement is answered";
  peer.Send(Numbered(kTFTPAck, 0));
  std::string data = peer.Receive();
  EXPECT_EQ(Opcode(data), kTFTPData);
  EXPECT_EQ(Number(data), 1u);
  // Four bytes of opcode and block number stand before the data.
  EXPECT_EQ(data.size(), 1432u + 4);
  // An error packet from the peer breaks the transfer off, so the server does not go on resending
  // block 1.
  peer.Send(Packet(kTFTPError, {"", "done"}));
}

TEST_F(TFTPServerTest, AFileOfWholeBlocksEndsWithAnEmptyBlock) {
  // 1024 bytes are exactly two blocks of 512. As a transfer ends with a block that is not full, a
  // third, empty one has to follow.
  std::string name = StageForRead(Bytes(1024));
  RawPeer peer;
  peer.Send(Packet(kTFTPRead, {name, "octet"}));
  std::vector<size_t> sizes;
  for (unsigned block = 1; block <= 3; ++block) {
    std::string data = peer.Receive();
    // A wrong packet stops the test here, because its size and number would mean nothing for the
    // checks that follow.
    ASSERT_EQ(Opcode(data), kTFTPData);
    ASSERT_EQ(Number(data), block);
    sizes.push_back(data.size() - 4);
    peer.Send(Numbered(kTFTPAck, block));
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{512, 512, 0}));
  // Silence after the last acknowledgement shows that the server took block 3 as the end.
  EXPECT_EQ(peer.Receive(1000), "");
}

TEST_F(TFTPServerTest, WriteWithOptionsIsAnsweredByOptionAckNotAckZero) {
  std::string upload = PermitUpload();
  RawPeer peer;
  peer.Send(Packet(kTFTPWrite, {upload, "octet", "tsize", "5", "timeout", "3"}));
  EXPECT_EQ(peer.Receive(), Packet(kTFTPOack, {"tsize", "5", "timeout", "3"}));
  // The option acknowledgement takes the place of acknowledgement 0, so the peer goes straight on
  // with block 1. Its 5 bytes are fewer than 512, which makes it the last block as well.
  peer.Send(Numbered(kTFTPData, 1, "hello"));
  EXPECT_EQ(peer.Receive(), Numbered(kTFTPAck, 1));
  // Read as soon as the last acknowledgement has come, so the data has to be in the file before
  // the server sends it.
  EXPECT_EQ(TFTPRoot::Read(TFTPStageDir() + upload), "hello");
}

TEST_F(TFTPServerTest, BlockNumbersWrapPast65535) {
  // The number field has 16 bits: block 65536 travels as 0, 65537 as 1 and 65538 as 2. With 16
  // bytes a block the file has 16 * 65537 + 3 = 1048595 bytes, so the short last block comes after
  // the wrap.
  const size_t blocks = 65538;
  std::string contents = Bytes(16 * (blocks - 1) + 3);
  std::string name = StageForRead(contents);
  RawPeer peer;
  peer.Send(Packet(kTFTPRead, {name, "octet", "blksize", "16"}));
  ASSERT_EQ(Opcode(peer.Receive()), kTFTPOack);
  peer.Send(Numbered(kTFTPAck, 0));
  std::string received;
  for (size_t block = 1; block <= blocks; ++block) {
    std::string data = peer.Receive();
    // Ends the test at the first wrong packet; tens of thousands of further rounds would otherwise
    // each wait for an answer.
    ASSERT_EQ(Opcode(data), kTFTPData) << block;
    ASSERT_EQ(Number(data), block & 0xffff) << block;
    received += data.substr(4);
    peer.Send(Numbered(kTFTPAck, block & 0xffff));
  }
  EXPECT_EQ(received, contents);
}

TEST_F(TFTPServerTest, RefusedAndMalformedRequestsGetTheirErrorCode) {
  std::string permitted = StageForRead("x");
  StageForRead("old", "expiredfile", time(nullptr) - 2);
  // This path has a permission of its own, so its refusal has to come from the dots in the name
  // and not from a missing entry.
  Permit(false, mRoot.Stage("a/../b", "x"), "127.0.0.1", time(nullptr) + 600);
  std::string partial = Packet(kTFTPRead, {permitted});
  partial += "octet";  // the mode has no NUL
  // The code tells the kind of refusal: access for names and permissions, illegal operation for a
  // wrong mode, a broken request or a value out of range, bad option for an upload announced as
  // empty. The ranges are tested one step outside: 7 and 65465 around the block sizes 8 to 65464,
  // 0 and 256 around the timeouts 1 to 255.
  struct Case {
    const char* label;
    std::string packet;
    unsigned code;
  } cases[] = {
      {"dots inside", Packet(kTFTPRead, {"a/../b", "octet"}), kTFTPAccess},
      {"leading dots", Packet(kTFTPRead, {"..x", "octet"}), kTFTPAccess},
      {"trailing dots", Packet(kTFTPRead, {"x..", "octet"}), kTFTPAccess},
      {"leading slash", Packet(kTFTPRead, {"/" + permitted, "octet"}), kTFTPAccess},
      {"unknown path", Packet(kTFTPRead, {"0123456789abcdef0123456789abcdef", "octet"}), kTFTPAccess},
      {"expired", Packet(kTFTPRead, {"expiredfile", "octet"}), kTFTPAccess},
      {"write over a read permission", Packet(kTFTPWrite, {permitted, "octet"}), kTFTPAccess},
      {"mail mode", Packet(kTFTPRead, {permitted, "mail"}), kTFTPIllegal},
      {"blksize 7", Packet(kTFTPRead, {permitted, "octet", "blksize", "7"}), kTFTPIllegal},
      {"blksize 65465", Packet(kTFTPRead, {permitted, "octet", "blksize", "65465"}), kTFTPIllegal},
      {"timeout 0", Packet(kTFTPRead, {permitted, "octet", "timeout", "0"}), kTFTPIllegal},
      {"timeout 256", Packet(kTFTPRead, {permitted, "octet", "timeout", "256"}), kTFTPIllegal},
      {"mode without NUL", partial, kTFTPIllegal},
      {"upload size 0", Packet(kTFTPWrite, {PermitUpload(), "octet", "tsize", "0"}), kTFTPBadOption},
  };
  for (const Case& c : cases) {
    // Each row has its own peer, so a late packet of one request is not taken for the answer to
    // the next.
    RawPeer peer;
    peer.Send(c.packet);
    std::string answer = peer.Receive();
    EXPECT_EQ(Opcode(answer), kTFTPError) << c.label;
    EXPECT_EQ(Number(answer), c.code) << c.label;
  }
  // The refused write named this file, so its contents have to be as staged.
  EXPECT_EQ(TFTPRoot::Read(TFTPStageDir() + permitted), "x");
}

TEST_F(TFTPServerTest, RestrictedModeRefusesAnotherSource) {
  gConfig.SetConfigValue("tftpAccess", "restricted");
  mInetd.reset();  // the daemon reads the mode when it starts
  mInetd.reset(new InetdChild({}));
  ASSERT_TRUE(PortBound(true));
  std::string name = StageForRead("config");
  struct Case {
    const char* source;
    int opcode;
  } cases[] = {{"127.0.0.1", kTFTPData}, {"127.0.0.7", kTFTPError}};
  for (const Case& c : cases) {
    RawPeer peer(c.source);
    peer.Send(Packet(kTFTPRead, {name, "octet"}));
    std::string answer = peer.Receive();
    EXPECT_EQ(Opcode(answer), c.opcode) << c.source;
    // "config" fits into one block, so this acknowledgement finishes the allowed transfer.
    if (c.opcode == kTFTPData) peer.Send(Numbered(kTFTPAck, 1));
  }
}

// A refusal costs one datagram: no option exchange, no process left waiting.
TEST_F(TFTPServerTest, RefusedRequestsWithOptionsGetTheirErrorAtOnce) {
  const std::string unknown = "0123456789abcdef0123456789abcdef";
  for (int opcode : {kTFTPRead, kTFTPWrite}) {
    RawPeer peer;
    // A write needs a size other than 0 here, because an upload of size 0 is refused with the code
    // for a bad option and would hide the access error.
    peer.Send(Packet(opcode, {unknown, "octet", "blksize", "1024", "tsize", opcode == kTFTPRead ? "0" : "9"}));
    std::string answer = peer.Receive();
    EXPECT_EQ(Opcode(answer), kTFTPError) << opcode;
    EXPECT_EQ(Number(answer), unsigned{kTFTPAccess}) << opcode;
    // Neither an option acknowledgement nor a repeated error follows the first answer.
    EXPECT_EQ(peer.Receive(500), "") << opcode;
  }
  // A refused write must not leave an empty file behind.
  EXPECT_EQ(access((TFTPStageDir() + unknown).c_str(), F_OK), -1);
}

TEST_F(TFTPServerTest, NetasciiConvertsLineEndsBothWays) {
  std::string name = StageForRead("a\nb\rc");
  RawPeer reader;
  reader.Send(Packet(kTFTPRead, {name, "NetASCII"}));
  // In netascii a line feed travels as "\r\n" and a lone carriage return as "\r\0", so 5 bytes
  // become 7. The length is given because the text contains a NUL.
  EXPECT_EQ(reader.Receive(), Numbered(kTFTPData, 1, std::string("a\r\nb\r\0c", 7)));
  reader.Send(Numbered(kTFTPAck, 1));

  std::string upload = PermitUpload();
  RawPeer writer;
  writer.Send(Packet(kTFTPWrite, {upload, "netascii"}));
  EXPECT_EQ(writer.Receive(), Numbered(kTFTPAck, 0));
  // The same 7 bytes in the other direction have to be stored as the original 5.
  writer.Send(Numbered(kTFTPData, 1, std::string("a\r\nb\r\0c", 7)));
  EXPECT_EQ(writer.Receive(), Numbered(kTFTPAck, 1));
  EXPECT_EQ(TFTPRoot::Read(TFTPStageDir() + upload), "a\nb\rc");
}

// A clock that never sees an answer: each wait takes its full interval.
class SilentClock : public TFTPWaiter {
 public:
  int WaitReadable(int, unsigned seconds) override {
    // The server waits right after it has sent a packet, so the time at the start of a wait is the
    // time of that sending.
    sendTimes.push_back(now);
    now += seconds;
    // 0 means that nothing arrived. The clock has moved by the full interval without any real
    // waiting, so the test covers 25 seconds at once.
    return 0;
  }
  unsigned now = 0;
  std::vector<unsigned> sendTimes;
};

// A socket pair has no network addresses, so the server is told this one as its requester. It is
// the address the permissions of the following tests are made for.
sockaddr_storage LoopbackPeer() {
  sockaddr_storage peer{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
  v4->sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &v4->sin_addr);
  return peer;
}

TEST(TFTPRetransmission, UnansweredPacketsAreSentEachIntervalUntil25Seconds) {
  TFTPRoot root;
  gConfig.SetConfigValue("tftpAccess", "timed");
  std::string name = TFTPControl::RandomFilename();
  Permit(false, root.Stage(name, "data"), "127.0.0.1", time(nullptr) + 600);
  struct Case {
    std::vector<std::string> options;
    int opcode;
    // The first row uses the default interval of 5 seconds: sent at 0, 5, 10, 15 and 20, given up
    // at 25. With a timeout of 10 the packet goes out at 0, 10 and 20; the wait after that ends at
    // 30, past the limit.
    std::vector<unsigned> times;
  } cases[] = {{{}, kTFTPData, {0, 5, 10, 15, 20}}, {{"timeout", "10"}, kTFTPOack, {0, 10, 20}}};
  for (const Case& c : cases) {
    int pair[2];
    // Datagram sockets keep the borders between packets, as UDP does, so one recv below yields one
    // packet.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
    std::vector<std::string> fields = {name, "octet"};
    fields.insert(fields.end(), c.options.begin(), c.options.end());
    std::string request = Packet(kTFTPRead, fields);
    SilentClock clock;
    EXPECT_EQ(TFTPServeRequest(pair[0], LoopbackPeer(), reinterpret_cast<const unsigned char*>(request.data()),
                               request.size(), clock),
              1);
    EXPECT_EQ(clock.sendTimes, c.times);
    char packet[600];
    size_t sent = 0;
    // The server has returned by now and its packets wait in the queue. MSG_DONTWAIT makes recv
    // fail once the queue is empty, which ends the loop and leaves the number of packets in sent.
    for (ssize_t got; (got = recv(pair[1], packet, sizeof packet, MSG_DONTWAIT)) >= 0; ++sent)
      EXPECT_EQ(Opcode(std::string(packet, static_cast<size_t>(got))), c.opcode);
    EXPECT_EQ(sent, c.times.size());
    close(pair[0]);
    close(pair[1]);
  }
}

// The server for one request in a child of the test, as root, on one end of
// a socket pair; the test is the peer on the other end.
class ServedRequest {
 public:
  explicit ServedRequest(const std::string& request) {
    // On failure both descriptors and mPid stay -1. poll skips a negative descriptor, so Receive
    // then returns an empty string and the test fails on its first check.
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, mPair) != 0) return;
    mPid = fork();
    if (mPid == 0) {
      TFTPWaiter waiter;
      // _exit ends the child on the spot, without the exit handlers and static destructors it
      // inherited from the test program. The server's result becomes the exit status that Wait
      // returns.
      _exit(TFTPServeRequest(mPair[0], LoopbackPeer(), reinterpret_cast<const unsigned char*>(request.data()),
                             request.size(), waiter));
    }
    close(mPair[0]);
  }
  ~ServedRequest() {
    // Looks once without waiting. A server that still runs is killed and then waited for, so no
    // process or zombie outlasts the object.
    if (mPid > 0 && Wait(0) == -1) {
      kill(mPid, SIGKILL);
      waitpid(mPid, nullptr, 0);
    }
    close(mPair[1]);
  }
  pid_t Pid() const { return mPid; }
  void Send(const std::string& packet) { send(mPair[1], packet.data(), packet.size(), 0); }
  std::string Receive(int milliseconds = 5000) {
    pollfd one = {mPair[1], POLLIN, 0};
    if (poll(&one, 1, milliseconds) != 1) return "";
    // Larger than the biggest packet, 65464 bytes of data and 4 of header, so recv cuts nothing
    // off.
    std::vector<char> packet(70000);
    ssize_t got = recv(mPair[1], packet.data(), packet.size(), 0);
    return got < 0 ? "" : std::string(packet.data(), static_cast<size_t>(got));
  }
  // The server's exit status; -1 while it runs after the wait.
  int Wait(int milliseconds = 5000) {
    // Looks every 10 ms instead of blocking, so a server that hangs cannot hang the test. The
    // check comes before the time limit, so a wait of 0 still looks once.
    for (int waited = 0;; waited += 10) {
      int status = 0;
      if (waitpid(mPid, &status, WNOHANG) == mPid) {
        // Once waited for, the number may be given to another process. Forgetting it keeps the
        // destructor from killing that one.
        mPid = -1;
        // -2 marks an end by a signal; it differs from any exit status and from the -1 of a server
        // still running.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      }
      if (waited >= milliseconds) return -1;
      usleep(10000);
    }
  }

 private:
  // Element 0 is the server's end, which the test closes after the fork; element 1 is the test's.
  int mPair[2] = {-1, -1};
  pid_t mPid = -1;
};

// How far a process has read a file: the position of its descriptor of it.
long long ReadPosition(pid_t pid, const std::string& path) {
  std::error_code error;
  std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    // The entries in this folder are links to the opened files, so comparing the target finds the
    // descriptor of the wanted path.
    if (std::filesystem::read_symlink(entry.path(), error) != path) continue;
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + entry.path().filename().string());
    std::string key;
    long long position = -1;
    // The first line of an fdinfo file is "pos:" followed by the offset. The key is checked below,
    // so any other layout gives -1.
    info >> key >> position;
    return key == "pos:" ? position : -1;
  }
  return -1;
}

// While a block waits for its acknowledgement the next one is already read
// from the file, so the disk never waits on the network.
TEST(TFTPSend, TheNextBlockIsReadWhileTheCurrentAwaitsItsAck) {
  TFTPRoot root;
  gConfig.SetConfigValue("tftpAccess", "timed");
  const size_t block = 8192;  // above the reader's own buffer
  std::string contents = Bytes(block * 3);
  std::string name = TFTPControl::RandomFilename();
  Permit(false, root.Stage(name, contents), "127.0.0.1", time(nullptr) + 600);
  ServedRequest server(Packet(kTFTPRead, {name, "octet", "blksize", std::to_string(block)}));
  ASSERT_EQ(Opcode(server.Receive()), kTFTPOack);
  server.Send(Numbered(kTFTPAck, 0));
  ASSERT_EQ(server.Receive(), Numbered(kTFTPData, 1, contents.substr(0, block)));
  long long position = -1;
  // The server is another process and reads ahead after it has sent, so the position is looked at
  // for up to 200 * 10 ms = 2 seconds until it arrives.
  for (int tries = 0; tries < 200 && position < static_cast<long long>(2 * block); ++tries) {
    usleep(10000);
    position = ReadPosition(server.Pid(), TFTPStageDir() + name);
  }
  // 16384 is the end of block 2. A larger position would mean that block 3 was read too, although
  // block 1 is not acknowledged yet.
  EXPECT_EQ(position, static_cast<long long>(2 * block)) << "block 2 read ahead, nothing further";
  server.Send(Numbered(kTFTPAck, 1));
  EXPECT_EQ(server.Receive(), Numbered(kTFTPData, 2, contents.substr(block, block)));
  server.Send(Packet(kTFTPError, {"", "done"}));
}

// A file that cannot be read ends the transfer with the system's reason,
// whether the block was read when its turn came or ahead of it.
TEST(TFTPSend, AReadErrorIsTheTransfersFailureWithTheSystemsText) {
  class TempDir dir;
  std::string writeOnly = dir.Path("w");
  std::ofstream(writeOnly) << "data";
  // Both descriptors open without trouble and fail at the first read, a folder with EISDIR and a
  // write-only file with EBADF.
  const struct {
    const char* name;
    int fd;
    int error;
  } cases[] = {{"a folder", open(dir.Dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), EISDIR},
               {"a file opened for writing", open(writeOnly.c_str(), O_WRONLY | O_CLOEXEC), EBADF}};
  for (const auto& c : cases) {
    ASSERT_GE(c.fd, 0) << c.name;
    for (bool ahead : {false, true}) {
      TFTPBuffers buffers(c.fd, /*netascii=*/false, 512);
      buffers.r_init();
      // Here the read fails before the block is asked for, so the buffers have to keep the error
      // and hand it over in readit.
      if (ahead) buffers.read_ahead();
      unsigned char* packet = nullptr;
      // Starts at 99 so that the 0 expected after the failure has to be set by readit.
      size_t count = 99;
      Result read = buffers.readit(&packet, count);
      EXPECT_FALSE(read.IsOk()) << c.name << (ahead ? ", read ahead" : "");
      EXPECT_EQ(read.Message(), strerror(c.error)) << c.name;
      EXPECT_EQ(count, 0u) << c.name;
    }
    close(c.fd);
  }
}

// Links planted in the TFTP folder, at the last step of a name or at a folder
// step, never let a transfer reach the file or folder they point at, even
// with every request allowed and the server running as root.
TEST(TFTPNames, PlantedLinksAreNeverFollowed) {
  TFTPRoot root;
  gConfig.SetConfigValue("tftpAccess", "open");
  const std::string victimDir = root.Dir() + "/victim", victim = victimDir + "/secret";
  ASSERT_EQ(mkdir(victimDir.c_str(), 0777), 0);
  // The umask cuts the mode given to mkdir; chmod sets all the bits. Ordinary file rights then do
  // not explain a refusal.
  chmod(victimDir.c_str(), 0777);
  std::ofstream(victim) << "precious";
  chmod(victim.c_str(), 0666);  // open to others, so only the link check stands in the way
  const std::string stage = TFTPStageDir();
  ASSERT_EQ(symlink(victim.c_str(), (stage + "file-link").c_str()), 0);
  ASSERT_EQ(symlink(victimDir.c_str(), (stage + "dir-link").c_str()), 0);
  ASSERT_EQ(mkdir((stage + "real").c_str(), 0755), 0);
  ASSERT_EQ(symlink(victim.c_str(), (stage + "real/inner-link").c_str()), 0);
  root.Stage("real/plain", "served");
  // The names try a link as the last step, a link as a folder with an existing and a new file
  // behind it, a link inside a real folder, dots that lead to a real file, and the victim's
  // absolute path.
  const char* names[] = {"file-link", "dir-link/secret", "dir-link/new", "real/inner-link", "real/../real/plain",
                         (victim).c_str()};
  for (const char* name : names) {
    for (int opcode : {kTFTPRead, kTFTPWrite}) {
      ServedRequest server(Packet(opcode, {name, "octet"}));
      std::string answer = server.Receive();
      // If the server did accept the write, real data is sent, so a followed link would change the
      // victim and be seen below instead of passing unnoticed.
      if (Opcode(answer) == kTFTPAck) server.Send(Numbered(kTFTPData, 1, "overwritten"));
      EXPECT_EQ(Opcode(answer), kTFTPError) << name << " " << opcode;
      EXPECT_EQ(Number(answer), unsigned{kTFTPAccess}) << name << " " << opcode;
      // Waits for the server's end before looking at the files, so a write made late in its run is
      // not missed.
      server.Wait();
      EXPECT_EQ(TFTPRoot::Read(victim), "precious") << name << " " << opcode;
      EXPECT_EQ(access((victimDir + "/new").c_str(), F_OK), -1) << name << " " << opcode;
    }
  }
  struct stat st;
  ASSERT_EQ(stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  // Real folders are walked as before.
  ServedRequest server(Packet(kTFTPRead, {"real/plain", "octet"}));
  // A real folder in the name does not cause a refusal by itself, so the errors above come from
  // the links and the forms of the names.
  EXPECT_EQ(server.Receive(), Numbered(kTFTPData, 1, "served"));
  server.Send(Numbered(kTFTPAck, 1));
  EXPECT_EQ(server.Wait(), 0);
}

// An upload ends where the block counter would wrap, whatever its options
// claimed, with the allocation error and no file left behind; one block less
// is stored whole.
TEST(TFTPUpload, UploadsStopAtTheLastBlockNumber) {
  TFTPRoot root;
  gConfig.SetConfigValue("tftpAccess", "timed");
  struct Case {
    const char* label;
    // After 65534 full blocks the closing short one has number 65535, the last there is. A full
    // block 65535 would need a successor with number 65536, which 16 bits turn into 0.
    unsigned fullBlocks;
    bool stored;
  } cases[] = {{"one block short of the end", 65534, true}, {"past the end", 65535, false}};
  for (const Case& c : cases) {
    std::string name = TFTPControl::RandomFilename();
    Permit(true, TFTPStageDir() + name, "127.0.0.1", time(nullptr) + 600);
    // The request claims 5 bytes and then sends far more, so the limit has to come from the blocks
    // received. The smallest block size keeps the tens of thousands of rounds short.
    ServedRequest server(Packet(kTFTPWrite, {name, "octet", "blksize", "8", "tsize", "5"}));
    ASSERT_EQ(server.Receive(), Packet(kTFTPOack, {"tsize", "5", "blksize", "8"})) << c.label;
    std::string answer;
    unsigned block = 1;
    for (; block <= c.fullBlocks; ++block) {
      server.Send(Numbered(kTFTPData, block & 0xffff, "12345678"));
      answer = server.Receive();
      // Leaves the loop with block still at the refused number. When all blocks are acknowledged
      // it ends one higher, at fullBlocks + 1.
      if (answer != Numbered(kTFTPAck, block & 0xffff)) break;
    }
    if (c.stored) {
      EXPECT_EQ(block, c.fullBlocks + 1) << c.label;
      server.Send(Numbered(kTFTPData, block, "end"));
      EXPECT_EQ(server.Receive(), Numbered(kTFTPAck, block)) << c.label;
      EXPECT_EQ(server.Wait(), 0) << c.label;
      struct stat st;
      ASSERT_EQ(stat((TFTPStageDir() + name).c_str(), &st), 0) << c.label;
      // 8 * 65534 + 3 = 524275 bytes, so no block was dropped or stored twice.
      EXPECT_EQ(st.st_size, 8LL * c.fullBlocks + 3) << c.label;
    } else {
      EXPECT_EQ(block, 65535u) << c.label;
      EXPECT_EQ(Opcode(answer), kTFTPError) << c.label;
      EXPECT_EQ(Number(answer), unsigned{kTFTPDiskFull}) << c.label;
      // Waiting for the exit also makes sure that the server has removed the partial file before
      // the next line looks for it.
      EXPECT_EQ(server.Wait(), 1) << c.label;
      EXPECT_EQ(access((TFTPStageDir() + name).c_str(), F_OK), -1) << c.label;
    }
  }
}

TEST(TFTPUpload, AFailedWriteAnswersDiskFullAndLeavesNoPartialFile) {
  TFTPRoot root;
  gConfig.SetConfigValue("tftpAccess", "timed");
  std::string name = TFTPControl::RandomFilename();
  Permit(true, TFTPStageDir() + name, "127.0.0.1", time(nullptr) + 600);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
  pid_t server = fork();
  if (server == 0) {
    // Writing past the file size limit raises SIGXFSZ, which kills a process by default. Ignored,
    // it lets the write fail with an error that the server can answer.
    signal(SIGXFSZ, SIG_IGN);
    // The limit applies to the child alone. Block 1 ends at 512 bytes and fits; block 2 would
    // bring the file to 1000 and crosses the 700.
    rlimit small = {700, 700};
    setrlimit(RLIMIT_FSIZE, &small);
    std::string request = Packet(kTFTPWrite, {name, "octet"});
    TFTPWaiter waiter;
    _exit(TFTPServeRequest(pair[0], LoopbackPeer(), reinterpret_cast<const unsigned char*>(request.data()),
                           request.size(), waiter));
  }
  char answer[600];
  // An acknowledgement is 4 bytes long, so this is the answer to the write request, and block 1
  // may follow.
  ASSERT_EQ(recv(pair[1], answer, sizeof answer, 0), 4);
  std::string blocks = Bytes(1000);
  std::string last;
  for (unsigned block = 1; block <= 2; ++block) {
    // The second piece has 1000 - 512 = 488 bytes, a short block that would end the upload if it
    // could be stored.
    std::string data = Numbered(kTFTPData, block, blocks.substr((block - 1) * 512, 512));
    send(pair[1], data.data(), data.size(), 0);
    pollfd one = {pair[1], POLLIN, 0};
    ASSERT_EQ(poll(&one, 1, 5000), 1);
    ssize_t got = recv(pair[1], answer, sizeof answer, 0);
    last = std::string(answer, static_cast<size_t>(got));
    if (Opcode(last) == kTFTPError) break;
  }
  EXPECT_EQ(Opcode(last), kTFTPError);
  EXPECT_EQ(Number(last), unsigned{kTFTPDiskFull});
  int status = 0;
  waitpid(server, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(access((TFTPStageDir() + name).c_str(), F_OK), -1);
  close(pair[0]);
  close(pair[1]);
}

}  // namespace

namespace {

// The server's entry with a socket of the test's own as its standard input.
TEST(TFTPServerEntry, ATransferRunsOnlyAsTheWebAccount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another account";
  TFTPRoot root;
  // Root can change to the web account, so its request is answered. The account 65534 cannot, and
  // the expected result is silence.
  struct Case {
    uid_t user;
    bool answered;
  } cases[] = {{0, true}, {65534, false}};
  for (const Case& c : cases) {
    int listener = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The socket was bound to port 0, so the system chose a free port. Reading it back gives the
    // client an address to send to.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    int client = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // No permission exists for this name, so the answer is an error packet. The test asks only
    // whether any datagram comes back.
    std::string request = Packet(kTFTPRead, {"0123456789abcdef0123456789abcdef", "octet"});
    // Sent before the server exists; the datagram waits in the listener's queue until the server
    // reads it, as a request waits under inetd.
    sendto(client, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    pid_t server = fork();
    if (server == 0) {
      // The group goes first, because after setuid the process no longer has the right to change
      // it. Status 3 sets a failure of this preparation apart from the server's own result.
      if (c.user != 0 && (setgid(c.user) != 0 || setuid(c.user) != 0)) _exit(3);
      SetupUser();
      // The server expects its socket as descriptor 0. The copy made by dup2 does not carry the
      // close-on-exec flag of the original.
      dup2(listener, 0);
      char name[] = "vtrtftpd";
      char* argv[] = {name, nullptr};
      vtrtftpdmain(argv);
    }
    int status = 0;
    waitpid(server, &status, 0);
    // Both accounts give status 0, since the first process leaves the request to another one.
    // Whether the transfer was served shows in the answer alone.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the first process always hands over";
    pollfd one = {client, POLLIN, 0};
    // The answer comes from a process that this test cannot wait for, so two seconds without a
    // datagram count as none.
    bool answered = poll(&one, 1, 2000) == 1;
    EXPECT_EQ(answered, c.answered) << c.user;
    close(client);
    close(listener);
  }
}

}  // namespace
