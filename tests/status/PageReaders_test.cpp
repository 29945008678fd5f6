#include "status/PageReaders.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/cpBuffer.h"
#include "status/PageWorkers.h"
#include "status/StatusFrames.h"

namespace {

typedef std::chrono::steady_clock Clock;

const char kAnswer[] = "answered";

// Readers that hold each page for a fifth of a second, so that pages handed
// at once go to readers of their own, and answer kAnswer.
class HoldingReaders {
 public:
  explicit HoldingReaders(PageReaders::Limits limits)
      : mReaders([this](int channel, size_t slot) { Serve(channel, slot); }, limits) {}

  // Hands a page to a reader; the client's end, or -1.
  int Hand() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    const PageReaders::Page page{ends[1], 0, 10, PageWorkers::kReadsOnly};
    const bool handed = mReaders.Serve(page, [](uint64_t, cpBuffer& message) {
      message = "page";
      return true;
    });
    close(ends[1]);
    if (handed) return ends[0];
    close(ends[0]);
    return -1;
  }
  static std::string Answer(int client) {
    cpBuffer body;
    const bool read = client >= 0 && ReadStatusFrame(client, 1024, 5, body);
    if (client >= 0) close(client);
    return read ? std::string(body.c_str()) : "<none>";
  }
  // Checks the readers, as the daemon's loop does, until count run or the
  // wait is over; the readers then running.
  size_t CheckUntilRunning(size_t count, std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    const Clock::time_point deadline = Clock::now() + wait;
    do {
      mReaders.Check();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (mReaders.Running() != count && Clock::now() < deadline);
    return mReaders.Running();
  }
  PageReaders& Readers() { return mReaders; }

 private:
  void Serve(int channel, size_t slot) {
    int client = -1;
    cpBuffer message;
    while (PageReaders::Receive(channel, client, message)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      WriteStatusFrame(client, reinterpret_cast<const unsigned char*>(kAnswer), sizeof kAnswer - 1, 5);
      close(client);
      mReaders.MarkIdle(slot);
    }
  }

  PageReaders mReaders;
};

// A burst of pages starts a reader for each; once the burst is over, the
// readers beyond those kept end after the idle limit (and are reaped), the
// kept ones stay for good and go on serving pages.
TEST(PageReadersTest, IdleReadersBeyondThoseKeptEnd) {
  HoldingReaders readers({/*kept=*/1, /*idleLimit=*/std::chrono::milliseconds(300)});
  std::vector<int> clients;
  for (int page = 0; page < 3; ++page) clients.push_back(readers.Hand());
  EXPECT_EQ(3u, readers.Readers().Running());
  for (int client : clients) EXPECT_EQ(kAnswer, HoldingReaders::Answer(client));

  EXPECT_EQ(1u, readers.CheckUntilRunning(1));
  EXPECT_EQ(1u, readers.CheckUntilRunning(0, std::chrono::milliseconds(1500)));
  EXPECT_EQ(kAnswer, HoldingReaders::Answer(readers.Hand()));
  EXPECT_EQ(1u, readers.Readers().Running());
}

// A reader busy with a page past the idle limit is not idle: it answers.
TEST(PageReadersTest, BusyReadersDoNotEnd) {
  HoldingReaders readers({/*kept=*/0, /*idleLimit=*/std::chrono::milliseconds(0)});
  const int client = readers.Hand();
  EXPECT_EQ(1u, readers.CheckUntilRunning(0, std::chrono::milliseconds(150)));
  EXPECT_EQ(kAnswer, HoldingReaders::Answer(client));
  EXPECT_EQ(0u, readers.CheckUntilRunning(0));
}

// A message far beyond what the channel holds reaches the reader whole,
// behind the client's socket that travels with its first byte: the reader
// answers on that socket what it received.
TEST(PageReadersTest, ALargeMessageArrivesWholeWithTheClient) {
  std::string sent(4 << 20, 0);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>('a' + i % 23);
  PageReaders readers(
      [&sent](int channel, size_t) {
        int client = -1;
        cpBuffer message;
        if (!PageReaders::Receive(channel, client, message)) return;
        const std::string got(reinterpret_cast<const char*>(message.data()), message.length());
        const std::string answer = got == sent ? "whole" : "damaged, " + std::to_string(got.size()) + " bytes";
        WriteStatusFrame(client, reinterpret_cast<const unsigned char*>(answer.data()),
                         static_cast<uint32_t>(answer.size()), 5);
        close(client);
      },
      {/*kept=*/1, /*idleLimit=*/std::chrono::seconds(60)});
  int ends[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends));
  const PageReaders::Page page{ends[1], 0, 10, PageWorkers::kReadsOnly};
  EXPECT_TRUE(readers.Serve(page, [&sent](uint64_t, cpBuffer& message) {
    return message.append(sent.data(), static_cast<uint32_t>(sent.size()));
  }));
  close(ends[1]);
  EXPECT_EQ("whole", HoldingReaders::Answer(ends[0]));
}

}  // namespace
