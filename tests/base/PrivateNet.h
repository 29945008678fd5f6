#ifndef VANTREL_TESTS_BASE_PRIVATENET_H
#define VANTREL_TESTS_BASE_PRIVATENET_H

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

// Brings up lo in the process's network namespace.
inline bool BringUpLoopback() {
  int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request = {};
  strcpy(request.ifr_name, "lo");
  bool up = sock >= 0 && ioctl(sock, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ioctl(sock, SIOCSIFFLAGS, &request) == 0;
  if (sock >= 0) close(sock);
  return up;
}

// Inside a forked child: moves the process into a network namespace of its own
// with only loopback up, so it may take well-known ports without disturbing
// the machine. Empty when done, else why not (it needs root).
inline std::string EnterPrivateLoopback() {
  if (geteuid() != 0) return "a network namespace of its own needs root";
  if (unshare(CLONE_NEWNET) != 0) return std::string("unshare: ") + strerror(errno);
  return BringUpLoopback() ? "" : "cannot bring up lo";
}

#endif
