#include "base/cpBindResvPort.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace cp {

namespace {

const int kFirstPort = 600;
const int kLastPort = 1023;
const int kPortCount = kLastPort - kFirstPort + 1;

// The port field and the address length of an IPv4 or IPv6 address.
bool PortOf(struct sockaddr* address, in_port_t*& port, socklen_t& length) {
  if (address->sa_family == AF_INET) {
    port = &reinterpret_cast<sockaddr_in*>(address)->sin_port;
    length = sizeof(sockaddr_in);
    return true;
  }
  if (address->sa_family == AF_INET6) {
    port = &reinterpret_cast<sockaddr_in6*>(address)->sin6_port;
    length = sizeof(sockaddr_in6);
    return true;
  }
  errno = EPFNOSUPPORT;
  return false;
}

}  // namespace

int bindresvport_sa(int socket, struct sockaddr* address) {
  struct sockaddr_storage own;
  if (!address) {
    socklen_t ownLength = sizeof own;
    memset(&own, 0, sizeof own);
    address = reinterpret_cast<sockaddr*>(&own);
    if (getsockname(socket, address, &ownLength) == -1) return -1;
    sa_family_t family = address->sa_family;
    memset(&own, 0, sizeof own);
    address->sa_family = family;
  }
  in_port_t* portField = nullptr;
  socklen_t length = 0;
  if (!PortOf(address, portField, length)) return -1;
  int port = ntohs(*portField);
  if (port == 0) port = rand() % kPortCount + kFirstPort;
  int result = -1;
  for (int attempt = 0; attempt < kPortCount; ++attempt) {
    *portField = htons(static_cast<in_port_t>(port));
    result = bind(socket, address, length);
    if (result == 0 || (errno != EADDRINUSE && errno != EINVAL)) break;
    if (++port > kLastPort) port = kFirstPort;
  }
  return result;
}

int bindresvport(int socket, struct sockaddr_in* address) {
  return bindresvport_sa(socket, reinterpret_cast<sockaddr*>(address));
}

}  // namespace cp
