#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "base/WebUser.h"
#include "base/cpLog.h"
#include "devices/TFTPPacket.h"
#include "devices/TFTPServer.h"

namespace {

const size_t kRequestSize = 516;
const int kForkTries = 19;

[[noreturn]] void Fail(const char* what) {
  cpLogError("%s: %s", what, strerror(errno));
  _exit(1);
}

// Takes the next datagram; a failure keeps what was taken before, and on the
// first take ends the server, which has nothing to serve then.
void TakeRequest(std::vector<unsigned char>& packet, sockaddr_storage& peer, bool firstTime) {
  sockaddr_storage from{};
  socklen_t length = sizeof from;
  std::vector<unsigned char> incoming(kRequestSize);
  ssize_t got = recvfrom(0, incoming.data(), incoming.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
  if (got < 0) {
    if (firstTime) Fail("recvmsg");
    return;
  }
  packet.assign(incoming.begin(), incoming.begin() + got);
  peer = from;
}

// The first process ends at once, so the inetd can take the port back.
void ForkTransferProcess(std::vector<unsigned char>& packet, sockaddr_storage& peer) {
  for (int i = 1; i <= kForkTries; ++i) {
    pid_t pid = fork();
    if (pid > 0) _exit(0);
    if (pid == 0) return;
    sleep(static_cast<unsigned>(i));
    TakeRequest(packet, peer, /*firstTime=*/false);
  }
  Fail("fork");
}

}  // namespace

void vtrtftpdmain(char** /*argv*/) {
  cpDebug("vtrtftpdmain start");
  int on = 1;
  if (ioctl(0, FIONBIO, &on) < 0) Fail("ioctl(FIONBIO)");
  std::vector<unsigned char> packet;
  sockaddr_storage peer{};
  cpDebug("vtrtftpd calling recvmsg");
  TakeRequest(packet, peer, /*firstTime=*/true);
  ForkTransferProcess(packet, peer);
  // A transfer never runs as root: the staged files belong to the web account.
  if (!SetWebUser()) {
    cpLogError("cannot switch to the web-server account; no transfer");
    _exit(1);
  }
  cpDebug("calling socket");
  alarm(0);
  // The inetd's socket stays its own: a long transfer must not hold the port.
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int target = 0; target <= 2 && null >= 0; ++target) dup2(null, target);
  if (null > 2) close(null);
  int fd = socket(peer.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket");
  cpDebug("calling connect");
  socklen_t length = peer.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (connect(fd, reinterpret_cast<sockaddr*>(&peer), length) < 0) Fail("connect");
  TFTPWaiter waiter;
  _exit(TFTPServeRequest(fd, peer, packet.data(), packet.size(), waiter));
}
