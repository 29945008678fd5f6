/*
 * Checks binding a socket to a privileged port, either from a start the callee picks or from one
 * the caller names. The outcome is read back from the kernel through getsockname. Tests on the
 * fixture are skipped unless the effective user is root, while the address family test runs for
 * any user because its call is expected to fail.
 */
#include "base/cpBindResvPort.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The port field sits in a different structure for each family; ntohs makes it comparable with
// plain numbers.
int BoundPort(int fd) {
  sockaddr_storage address;
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

sockaddr_in Loopback(int port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<in_port_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

class cpBindResvPortTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "privileged ports need root";
  }
};

TEST_F(cpBindResvPortTest, RandomStartStaysInThePrivilegedRange) {
  for (int family : {AF_INET, AF_INET6}) {
    int fd = socket(family, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, cp::bindresvport_sa(fd, nullptr)) << strerror(errno);
    int port = BoundPort(fd);
    EXPECT_GE(port, 600);
    EXPECT_LE(port, 1023);
    close(fd);
  }
}

TEST_F(cpBindResvPortTest, GivenPortIsTriedFirstThenTheNextOnes) {
  // Find two free neighbouring ports, hold the first, and ask for it.
  for (int wanted = 700; wanted < 1000; ++wanted) {
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in held = Loopback(wanted);
    // A port already taken cannot be held here, so the search moves to the next number.
    if (bind(holder, reinterpret_cast<sockaddr*>(&held), sizeof held) != 0) {
      close(holder);
      continue;
    }
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The holder still occupies this port, so the call has to step on: with 700 held, 701 is
    // expected.
    sockaddr_in address = Loopback(wanted);
    int result = cp::bindresvport(fd, &address);
    // The port must be read before the descriptor is closed.
    int port = BoundPort(fd);
    close(fd);
    close(holder);
    if (result == 0 && port != wanted + 1) continue;  // the neighbour was taken by someone else
    ASSERT_EQ(0, result);
    EXPECT_EQ(wanted + 1, port);
    return;
  }
  FAIL() << "no free pair of ports";
}

TEST(cpBindResvPortFamilyTest, OnlyInternetFamilies) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  errno = 0;
  EXPECT_EQ(-1, cp::bindresvport_sa(fd, nullptr));
  EXPECT_EQ(EPFNOSUPPORT, errno);
  close(fd);
}

}  // namespace
