#include "ssh/packet.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "SshPacketSupport.h"
#include "SshTestSupport.h"
#include "ssh/cipher.h"
#include "ssh/compat.h"
#include "ssh/log.h"
#include "ssh/runexit.h"
#include "ssh/xmalloc.h"

namespace {

using ssh_test::Algorithms;
using ssh_test::PacketPair;

// Message sizes around block, padding and compression edges.
const size_t kSizes[] = {0, 1, 3, 7, 8, 15, 16, 100, 1000, 5000, 32768, 200000};

std::string Payload(size_t size, unsigned seed) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; i++) text[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 5)) & 0xff);
  return text;
}

void SendData(const std::string& data) {
  ssh::packet_start(ssh::SSH2_MSG_CHANNEL_DATA);
  ssh::packet_put_string(data.data(), data.size());
  ssh::packet_send();
}

std::string ReadData(int expectedType) {
  ssh::packet_read_expect(expectedType);
  uint32_t length = 0;
  char* data = static_cast<char*>(ssh::packet_get_string(&length));
  std::string text(data, length);
  ssh::xfree(data);
  return text;
}

// The peer echoes every message back in kind, until an ignore-free stream ends.
void Echo2(const Algorithms& algorithms) {
  ssh_test::SwitchToFixedKeys(algorithms, true);
  for (size_t i = 0; i < sizeof kSizes / sizeof kSizes[0]; i++) {
    std::string data = ReadData(ssh::SSH2_MSG_CHANNEL_DATA);
    SendData(data);
  }
  ssh::packet_write_wait();
}

TEST(SshPacketPair, Protocol2MessagesSurviveEveryCipherMacAndCompression) {
  const Algorithms cases[] = {
      {"none", "hmac-sha1", ssh::COMP_NONE},
      {"3des-cbc", "hmac-md5", ssh::COMP_NONE},
      {"blowfish-cbc", "hmac-ripemd160", ssh::COMP_NONE},
      {"cast128-cbc", "hmac-ripemd160@openssh.com", ssh::COMP_ZLIB},
      {"arcfour", "hmac-md5-96", ssh::COMP_NONE},
      {"arcfour128", "hmac-sha1-96", ssh::COMP_ZLIB},
      {"arcfour256", "umac-64@openssh.com", ssh::COMP_NONE},
      {"aes128-cbc", "umac-64@openssh.com", ssh::COMP_ZLIB},
      {"rijndael-cbc@lysator.liu.se", "hmac-sha1", ssh::COMP_NONE},
      {"aes256-ctr", "hmac-sha1", ssh::COMP_ZLIB},
      {"acss@openssh.org", "hmac-md5", ssh::COMP_NONE},
  };
  for (const Algorithms& algorithms : cases) {
    SCOPED_TRACE(std::string(algorithms.cipher) + " " + algorithms.mac);
    PacketPair pair;
    pair.StartPeer(1, [&] { Echo2(algorithms); });
    std::vector<std::string> echoed;
    ssh::RunOutcome outcome = pair.Run(1, [&] {
      ssh_test::SwitchToFixedKeys(algorithms, false);
      for (size_t i = 0; i < sizeof kSizes / sizeof kSizes[0]; i++) {
        ssh::packet_send_ignore(static_cast<int>(i * 3));
        SendData(Payload(kSizes[i], static_cast<unsigned>(i)));
        echoed.push_back(ReadData(ssh::SSH2_MSG_CHANNEL_DATA));
      }
    });
    EXPECT_TRUE(outcome.finished) << outcome.message;
    EXPECT_EQ(0, pair.PeerStatus());
    ASSERT_EQ(sizeof kSizes / sizeof kSizes[0], echoed.size());
    for (size_t i = 0; i < echoed.size(); i++)
      EXPECT_TRUE(Payload(kSizes[i], static_cast<unsigned>(i)) == echoed[i]) << kSizes[i] << " bytes";
  }
}

// The cipher blocks that sending data took.
uint64_t SentBlocksFor(const std::string& data) {
  uint32_t seqnr, packets;
  uint64_t before, after;
  ssh::packet_get_state(ssh::MODE_OUT, &seqnr, &before, &packets);
  SendData(data);
  ssh::packet_get_state(ssh::MODE_OUT, &seqnr, &after, &packets);
  return after - before;
}

TEST(SshPacketPair, DelayedCompressionStartsWithAuthenticationSuccess) {
  const Algorithms algorithms = {"aes128-ctr", "hmac-sha1", ssh::COMP_DELAYED};
  PacketPair pair;
  pair.StartPeer(1, [&] {
    ssh::packet_set_server();
    ssh_test::SwitchToFixedKeys(algorithms, true);
    SendData(ReadData(ssh::SSH2_MSG_CHANNEL_DATA));
    ssh::packet_start(ssh::SSH2_MSG_USERAUTH_SUCCESS);
    ssh::packet_send();
    SendData(ReadData(ssh::SSH2_MSG_CHANNEL_DATA));
    ssh::packet_write_wait();
  });
  const std::string compressible(20000, 'z');
  ssh::RunOutcome outcome = pair.Run(1, [&] {
    ssh_test::SwitchToFixedKeys(algorithms, false);
    EXPECT_GT(SentBlocksFor(compressible), 20000u / 16);
    EXPECT_EQ(compressible, ReadData(ssh::SSH2_MSG_CHANNEL_DATA));
    ssh::packet_read_expect(ssh::SSH2_MSG_USERAUTH_SUCCESS);
    uint64_t after = SentBlocksFor(compressible);
    // Compressed, 20000 equal bytes leave as a few dozen.
    EXPECT_LT(after, 20u);
    EXPECT_EQ(compressible, ReadData(ssh::SSH2_MSG_CHANNEL_DATA));
  });
  EXPECT_TRUE(outcome.finished) << outcome.message;
  EXPECT_EQ(0, pair.PeerStatus());
}

TEST(SshPacketPair, Protocol1MessagesSurviveEveryCipherAndCompression) {
  struct Case {
    int cipher;
    bool compression;
  };
  const Case cases[] = {{ssh::SSH_CIPHER_NONE, false},
                        {ssh::SSH_CIPHER_3DES, false},
                        {ssh::SSH_CIPHER_BLOWFISH, true},
                        {ssh::SSH_CIPHER_DES, false}};
  unsigned char key[32];
  for (int i = 0; i < 32; i++) key[i] = static_cast<unsigned char>(i * 9 + 1);
  const int kData = 16;  // a protocol-1 channel-data-sized message number
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cipher);
    auto setUp = [&] {
      ssh::packet_set_encryption_key(key, sizeof key, c.cipher);
      if (c.compression) ssh::packet_start_compression(6);
    };
    PacketPair pair;
    pair.StartPeer(0, [&] {
      setUp();
      for (size_t size : kSizes) {
        if (size > 100000) continue;
        ssh::packet_read_expect(kData);
        uint32_t length;
        char* data = static_cast<char*>(ssh::packet_get_string(&length));
        ssh::packet_start(kData);
        ssh::packet_put_string(data, length);
        ssh::xfree(data);
        ssh::packet_send();
      }
      ssh::packet_write_wait();
    });
    ssh::RunOutcome outcome = pair.Run(0, [&] {
      setUp();
      for (size_t i = 0; i < sizeof kSizes / sizeof kSizes[0]; i++) {
        if (kSizes[i] > 100000) continue;
        std::string sent = Payload(kSizes[i], static_cast<unsigned>(i));
        ssh::packet_send_ignore(5);
        ssh::packet_start(kData);
        ssh::packet_put_string(sent.data(), sent.size());
        ssh::packet_send();
        EXPECT_TRUE(sent == ReadData(kData)) << kSizes[i];
      }
    });
    EXPECT_TRUE(outcome.finished) << outcome.message;
    EXPECT_EQ(0, pair.PeerStatus());
  }
}

// Raw protocol-2 packets without keys: length, padding length, type.
std::string RawPacket(uint32_t length, unsigned char padlen, unsigned char type, size_t total) {
  std::string bytes(total, '\0');
  bytes[0] = static_cast<char>(length >> 24);
  bytes[1] = static_cast<char>(length >> 16);
  bytes[2] = static_cast<char>(length >> 8);
  bytes[3] = static_cast<char>(length);
  bytes[4] = static_cast<char>(padlen);
  bytes[5] = static_cast<char>(type);
  return bytes;
}

TEST(SshPacketInput, MalformedPacketsEndTheRunWithADisconnect) {
  struct Case {
    std::string bytes;
    const char* logged;
  };
  const Case cases[] = {
      {RawPacket(4, 4, 94, 8), "Disconnecting: Bad packet length 4."},
      {RawPacket(262145, 4, 94, 8), "Disconnecting: Bad packet length 262145."},
      {RawPacket(12, 3, 94, 16), "Disconnecting: Corrupted padlen 3 on input."},
      {RawPacket(12, 4, 0, 16), "Disconnecting: Invalid ssh2 packet type: 0"},
      {RawPacket(12, 4, 192, 16), "Disconnecting: Invalid ssh2 packet type: 192"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    PacketPair pair;
    pair.StartPeer(1, [&] {
      ssize_t written = write(ssh::packet_get_connection_out(), c.bytes.data(), c.bytes.size());
      (void)written;
      // The disconnect message comes back before the other end closes.
      ssh::packet_read_expect(ssh::SSH2_MSG_DISCONNECT);
    });
    ssh_test::StderrCapture capture;
    ssh::log_init("ssh", ssh::SYSLOG_LEVEL_INFO);
    ssh::RunOutcome outcome = pair.Run(1, [&] { ssh::packet_read(); });
    ssh::log_init("ssh", ssh::SYSLOG_LEVEL_QUIET);
    std::string log = capture.Text();
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(255, outcome.code);
    EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
    pair.PeerStatus();
  }
}

// Copies what this end's packet layer wrote into the pipe on to the other
// end, with the last byte flipped when asked (the last byte of a MAC tag).
void Forward(int pipeIn, int to, bool flipLast) {
  ssh::packet_write_wait();
  char buf[65536];
  ssize_t n = read(pipeIn, buf, sizeof buf);
  if (n <= 0) return;
  if (flipLast) buf[n - 1] ^= 1;
  ssize_t written = write(to, buf, static_cast<size_t>(n));
  (void)written;
}

TEST(SshPacketInput, ABadMacEndsTheRunWithADisconnect) {
  const Algorithms algorithms = {"aes128-ctr", "hmac-sha1", ssh::COMP_NONE};
  PacketPair pair;
  pair.StartPeer(1, [&] {
    int wire = ssh::packet_get_connection_in();
    int pipeFds[2];
    if (pipe(pipeFds) != 0) ssh::fatal("pipe");
    ssh::packet_set_connection(wire, pipeFds[1]);
    ssh_test::PrepareFixedKeys(algorithms, true);
    ssh::packet_start(ssh::SSH2_MSG_NEWKEYS);
    ssh::packet_send();
    Forward(pipeFds[0], wire, false);
    ssh::packet_read_expect(ssh::SSH2_MSG_NEWKEYS);
    SendData("fine");
    Forward(pipeFds[0], wire, false);
    SendData("spoilt");
    Forward(pipeFds[0], wire, true);
    char byte;
    ssize_t n = read(wire, &byte, 1);  // waits until the other end has gone
    (void)n;
  });
  ssh_test::StderrCapture capture;
  ssh::log_init("ssh", ssh::SYSLOG_LEVEL_INFO);
  std::string first;
  ssh::RunOutcome outcome = pair.Run(1, [&] {
    ssh_test::SwitchToFixedKeys(algorithms, false);
    first = ReadData(ssh::SSH2_MSG_CHANNEL_DATA);
    ssh::packet_read();
  });
  ssh::log_init("ssh", ssh::SYSLOG_LEVEL_QUIET);
  std::string log = capture.Text();
  EXPECT_EQ("fine", first);
  EXPECT_FALSE(outcome.finished);
  EXPECT_NE(std::string::npos, log.find("Disconnecting: Corrupted MAC on input.")) << log;
  pair.PeerStatus();
}

TEST(SshPacketPair, MessagesHeldDuringRekeyingLeaveInOrderAfterNewKeys) {
  const Algorithms algorithms = {"aes128-cbc", "hmac-md5", ssh::COMP_NONE};
  std::vector<int> order;
  PacketPair pair;
  pair.StartPeer(1, [&] {
    ssh::packet_read_expect(ssh::SSH2_MSG_KEXINIT);
    ssh_test::PrepareFixedKeys(algorithms, true);
    ssh::packet_read_expect(ssh::SSH2_MSG_NEWKEYS);
    if (ReadData(ssh::SSH2_MSG_CHANNEL_DATA) != "first") ssh::fatal("first");
    if (ReadData(ssh::SSH2_MSG_CHANNEL_DATA) != "second") ssh::fatal("second");
  });
  ssh::RunOutcome outcome = pair.Run(1, [&] {
    ssh::packet_start(ssh::SSH2_MSG_KEXINIT);
    ssh::packet_send();
    SendData("first");
    SendData("second");
    ssh::packet_send_ignore(4);  // transport messages still leave at once
    ssh_test::PrepareFixedKeys(algorithms, false);
    ssh::packet_start(ssh::SSH2_MSG_NEWKEYS);
    ssh::packet_send();
    ssh::packet_write_wait();
  });
  EXPECT_TRUE(outcome.finished) << outcome.message;
  EXPECT_EQ(0, pair.PeerStatus());
}

TEST(SshPacketLimits, MaxSizeAndRekeyBlockLimits) {
  // The size is set once a process: the checks run in a child of their own,
  // so the test passes again in the same process.
  pid_t child = fork();
  if (child == 0) {
    bool kept = ssh::packet_set_maxsize(4095) == -1 && ssh::packet_set_maxsize(1048577) == -1 &&
                ssh::packet_set_maxsize(4096) == 4096 && ssh::packet_set_maxsize(8192) == -1;
    _exit(kept ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "refuses 4095 and 1048577, takes 4096, refuses a second setting";

  struct Case {
    const char* cipher;
    uint32_t rekeyLimit;
    uint64_t maxBlocks;
  };
  const Case cases[] = {
      {"3des-cbc", 0, 134217728ULL},
      {"aes128-ctr", 0, 4294967296ULL},
      {"aes128-cbc", 1u << 30, 67108864ULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cipher);
    const Algorithms algorithms = {c.cipher, "hmac-sha1", ssh::COMP_NONE};
    PacketPair pair;
    pair.StartPeer(1, [&] {
      ssh::packet_set_rekey_limit(c.rekeyLimit);
      ssh_test::SwitchToFixedKeys(algorithms, true);
    });
    uint64_t maxOut = 0, maxIn = 0;
    ssh::RunOutcome outcome = pair.Run(1, [&] {
      ssh::packet_set_rekey_limit(c.rekeyLimit);
      ssh_test::SwitchToFixedKeys(algorithms, false);
      maxOut = ssh::packet_get_max_blocks(ssh::MODE_OUT);
      maxIn = ssh::packet_get_max_blocks(ssh::MODE_IN);
    });
    EXPECT_TRUE(outcome.finished) << outcome.message;
    EXPECT_EQ(c.maxBlocks, maxOut);
    EXPECT_EQ(c.maxBlocks, maxIn);
    EXPECT_EQ(0, pair.PeerStatus());
  }
}

}  // namespace
