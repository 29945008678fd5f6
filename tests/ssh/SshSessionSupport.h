#ifndef VANTREL_TESTS_SSH_SSHSESSIONSUPPORT_H
#define VANTREL_TESTS_SSH_SSHSESSIONSUPPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SshdServer.h"
#include "ssh/sshmain.h"

namespace ssh_test {

// A whole client run against the test server: sshmain connects to its port,
// and the host key the server made for this run replaces any older one.
inline void PointClientAtServer() {
  ssh::sshmain_set_port(SshdServer::kPort);
  RunCommand({"ssh-keygen", "-R", "[127.0.0.1]:2222", "-f", std::string(getpwuid(getuid())->pw_dir) + "/.ssh/known_hosts"});
}

// Runs body in a child process and gives its exit status (-1 for a signal),
// waiting at most timeoutSeconds before the child is killed.
inline int RunInChild(const std::function<int()>& body, int timeoutSeconds = 60) {
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  for (int waited = 0; waited < timeoutSeconds * 10; waited++) {
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(100 * 1000);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -100;
}

// A socket listening on a loopback port of the system's choice, with that port.
inline int ListenOnLoopback(int* port) {
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  listen(sock, 16);
  return sock;
}

// A free loopback TCP port (bound and released at once).
inline int FreePort() {
  int port;
  close(ListenOnLoopback(&port));
  return port;
}

// One connection attempt to a loopback port: the socket, or -1.
inline int ConnectLoopbackOnce(int port) {
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return sock;
  close(sock);
  return -1;
}

// Connects to a loopback port, trying for up to 10 seconds.
inline int ConnectLoopback(int port) {
  for (int i = 0; i < 100; i++) {
    int sock = ConnectLoopbackOnce(port);
    if (sock >= 0) return sock;
    usleep(100 * 1000);
  }
  return -1;
}

// Reads until want bytes came, the peer closed, or 10 seconds passed.
inline std::string ReadSome(int fd, size_t want) {
  std::string text;
  char buf[4096];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (text.size() < want && std::chrono::steady_clock::now() < deadline) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof(buf) < want - text.size() ? sizeof(buf) : want - text.size());
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

inline void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// A loopback echo server in a thread of the test process.
class EchoServer {
 public:
  EchoServer() {
    mSock = ListenOnLoopback(&mPort);
    mThread = std::thread([this] { Serve(); });
  }
  ~EchoServer() {
    mStop = true;
    shutdown(mSock, SHUT_RDWR);
    mThread.join();
    close(mSock);
  }
  int Port() const { return mPort; }

 private:
  void Serve() {
    while (!mStop) {
      pollfd p = {mSock, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      int peer = accept(mSock, nullptr, nullptr);
      if (peer < 0) continue;
      std::thread([peer] {
        char buf[4096];
        ssize_t n;
        while ((n = read(peer, buf, sizeof(buf))) > 0) WriteAll(peer, std::string(buf, static_cast<size_t>(n)));
        close(peer);
      }).detach();
    }
  }
  int mSock = -1;
  int mPort = 0;
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

// A suite against the test sshd: the server starts once per suite, and every
// case is skipped with the reason when it cannot.
class SshdSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sServer = std::make_unique<SshdServer>();
    sSkipReason = sServer->Start();
  }
  static void TearDownTestSuite() { sServer.reset(); }
  void SetUp() override {
    if (!sSkipReason.empty()) GTEST_SKIP() << sSkipReason;
    PointClientAtServer();
  }
  // For cases that run the server again with settings of their own.
  static SshdServer& Server() { return *sServer; }

 private:
  static inline std::unique_ptr<SshdServer> sServer;
  static inline std::string sSkipReason;
};

}  // namespace ssh_test

#endif
