#include "base/cpRrset.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// A DNS server on loopback with three names: host.example (two SSHFP records,
// one signature, validated), empty.example (no records) and anything else
// (no such name).
class LoopbackDns {
 public:
  LoopbackDns() {
    mSocket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof mAddress;
    getsockname(mSocket, reinterpret_cast<sockaddr*>(&mAddress), &length);
    timeval wait = {0, 100000};
    setsockopt(mSocket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    mThread = std::thread([this] { Serve(); });
  }
  ~LoopbackDns() {
    mStop = true;
    mThread.join();
    close(mSocket);
  }
  const sockaddr_in& address() const { return mAddress; }

 private:
  static void Put16(std::string& out, unsigned int value) {
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value));
  }
  static void AddRecord(std::string& out, unsigned int type, const std::string& data) {
    out += "\xc0\x0c";  // the question's name
    Put16(out, type);
    Put16(out, 1);
    out += std::string("\0\0\x0e\x10", 4);  // TTL 3600
    Put16(out, static_cast<unsigned int>(data.size()));
    out += data;
  }

  std::string Reply(const std::string& query) {
    size_t end = 12;
    std::string name;
    while (end < query.size() && query[end] != 0) {
      size_t label = static_cast<unsigned char>(query[end]);
      name += (name.empty() ? "" : ".") + query.substr(end + 1, label);
      end += label + 1;
    }
    end += 5;  // the root label, type and class
    std::string reply = query.substr(0, 2);
    std::string answers;
    unsigned int flags = 0x8180, count = 0;
    if (name == "host.example") {
      flags |= 0x0020;  // authenticated data
      AddRecord(answers, 44, "\x01\x01" "fingerprint-one");
      AddRecord(answers, 44, "\x03\x02" "fingerprint-two");
      AddRecord(answers, 46, "signature");
      count = 3;
    } else if (name != "empty.example") {
      flags |= 3;  // no such name
    }
    Put16(reply, flags);
    Put16(reply, 1);
    Put16(reply, count);
    reply += std::string(4, '\0');
    return reply + query.substr(12, end - 12) + answers;
  }

  void Serve() {
    while (!mStop) {
      char buffer[512];
      sockaddr_in peer;
      socklen_t length = sizeof peer;
      ssize_t n = recvfrom(mSocket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
      if (n < 12) continue;
      std::string reply = Reply(std::string(buffer, n));
      sendto(mSocket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), length);
    }
  }

  int mSocket;
  sockaddr_in mAddress;
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

class cpRrsetTest : public testing::Test {
 protected:
  void SetUp() override {
    res_init();
    _res.nscount = 1;
    _res.nsaddr_list[0] = mServer.address();
    _res.retrans = 1;
    _res.retry = 1;
    // As with "options trust-ad": the resolver passes the server's AD bit on.
    _res.options |= RES_TRUSTAD;
  }
  void TearDown() override { res_init(); }

  LoopbackDns mServer;
};

TEST_F(cpRrsetTest, CopiesTheRecordsAndSignaturesOfTheSet) {
  cp::rrsetinfo* set = nullptr;
  ASSERT_EQ(cp::ERRSET_SUCCESS, cp::getrrsetbyname("host.example", 1, 44, 0, &set));
  ASSERT_NE(nullptr, set);
  EXPECT_STREQ("host.example", set->rri_name);
  EXPECT_EQ(1u, set->rri_rdclass);
  EXPECT_EQ(44u, set->rri_rdtype);
  EXPECT_EQ(3600u, set->rri_ttl);
  EXPECT_EQ(cp::RRSET_VALIDATED, set->rri_flags);
  ASSERT_EQ(2u, set->rri_nrdatas);
  EXPECT_EQ("\x03\x02" "fingerprint-two",
            std::string(reinterpret_cast<char*>(set->rri_rdatas[1].rdi_data), set->rri_rdatas[1].rdi_length));
  ASSERT_EQ(1u, set->rri_nsigs);
  EXPECT_EQ(9u, set->rri_sigs[0].rdi_length);
  cp::freerrset(set);

  // Without that trust the resolver drops the bit, and the set is not validated.
  _res.options &= ~RES_TRUSTAD;
  ASSERT_EQ(cp::ERRSET_SUCCESS, cp::getrrsetbyname("host.example", 1, 44, 0, &set));
  EXPECT_EQ(0u, set->rri_flags);
  cp::freerrset(set);
}

TEST_F(cpRrsetTest, ReportsMissingNamesDataAndBadArguments) {
  cp::rrsetinfo* set = nullptr;
  EXPECT_EQ(cp::ERRSET_NONAME, cp::getrrsetbyname("missing.example", 1, 44, 0, &set));
  EXPECT_EQ(cp::ERRSET_NODATA, cp::getrrsetbyname("empty.example", 1, 44, 0, &set));
  EXPECT_EQ(cp::ERRSET_INVAL, cp::getrrsetbyname("host.example", 1, 44, 1, &set));
  EXPECT_EQ(cp::ERRSET_INVAL, cp::getrrsetbyname("host.example", 255, 44, 0, &set));
  EXPECT_EQ(cp::ERRSET_INVAL, cp::getrrsetbyname("host.example", 1, 255, 0, &set));
  EXPECT_EQ(nullptr, set);
}

}  // namespace
