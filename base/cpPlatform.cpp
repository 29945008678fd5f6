#include "base/cpPlatform.h"

#include <ifaddrs.h>
#include <limits.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

const char* const kZoneInfoDir = "/usr/share/zoneinfo";

bool cpInterfaceAddresses(int family, std::vector<sockaddr_storage>& out) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != family) continue;
    sockaddr_storage address;
    memset(&address, 0, sizeof(address));
    memcpy(&address, entry->ifa_addr, family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
    out.push_back(address);
  }
  freeifaddrs(list);
  return true;
}

bool cpPeerUid(int socket, uid_t& uid) {
  ucred credentials;
  socklen_t size = sizeof(credentials);
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  if (size != sizeof(credentials)) return false;
  uid = credentials.uid;
  return true;
}

bool cpProcessProgram(pid_t pid, std::string& path) {
  char link[64];
  snprintf(link, sizeof(link), "/proc/%ld/exe", static_cast<long>(pid));
  char target[PATH_MAX];
  ssize_t length = readlink(link, target, sizeof(target) - 1);
  if (length < 0) return false;
  path.assign(target, static_cast<size_t>(length));
  // A program file replaced since the process started (an update) is still its program.
  static const std::string kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  return true;
}
