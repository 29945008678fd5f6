/*
 * Asks the Linux host about network interfaces, socket peers, processors and other processes.
 * Facts about a process are read from /proc afresh on each call, so an id no longer in use gives a
 * failure or an empty answer. Output parameters are touched only once the system has answered.
 */
#include "base/cpPlatform.h"

#include <ifaddrs.h>
#include <sched.h>
#include <limits.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

const char* const kZoneInfoDir = "/usr/share/zoneinfo";

bool cpInterfaceAddresses(int family, std::vector<sockaddr_storage>& out) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // An interface may come without an address, so the null test must precede the look at its
    // family.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != family) continue;
    sockaddr_storage address;
    memset(&address, 0, sizeof(address));
    memcpy(&address, entry->ifa_addr, family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
    out.push_back(address);
  }
  freeifaddrs(list);
  return true;
}

bool cpPeerCredentials(int socket, uid_t& uid, pid_t& pid) {
  ucred credentials;
  socklen_t size = sizeof(credentials);
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  if (size != sizeof(credentials)) return false;
  uid = credentials.uid;
  pid = credentials.pid;
  return true;
}

unsigned cpUsableProcessors() {
  cpu_set_t allowed;
  // The affinity mask holds only the permitted processors. When it cannot be had, the hardware
  // count stands in, raised to 1 because it may be 0.
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  return std::max(1u, std::thread::hardware_concurrency());
}

bool cpProcessProgram(pid_t pid, std::string& path) {
  char link[64];
  snprintf(link, sizeof(link), "/proc/%ld/exe", static_cast<long>(pid));
  char target[PATH_MAX];
  // readlink adds no terminating NUL, so the path is built from the returned length.
  ssize_t length = readlink(link, target, sizeof(target) - 1);
  if (length < 0) return false;
  path.assign(target, static_cast<size_t>(length));
  // A program file replaced since the process started (an update) is still its program.
  static const std::string kDeleted = " (deleted)";
  // "/opt/app (deleted)" loses its last 10 characters and becomes "/opt/app", which keeps
  // comparisons of two processes' programs working after an update.
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  return true;
}

namespace {

// A field of /proc/PID/status ("Uid:", "Name:"), empty when missing.
std::string ProcessStatusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon in the field keeps a longer name with the same beginning from matching.
    if (line.compare(0, field.size(), field) != 0) continue;
    size_t start = line.find_first_not_of(" \t", field.size());
    return start == std::string::npos ? std::string() : line.substr(start);
  }
  return "";
}

}  // namespace

bool cpProcessUid(pid_t pid, uid_t& uid) {
  // "Uid:" lists the real, effective, saved and file-system ids.
  std::istringstream ids(ProcessStatusField(pid, "Uid:"));
  unsigned long real = 0, effective = 0;
  // "1000 0 0 0" reads as real 1000 and effective 0, so uid becomes 0; an empty field fails here.
  if (!(ids >> real >> effective)) return false;
  uid = static_cast<uid_t>(effective);
  return true;
}

std::string cpProcessName(pid_t pid) { return ProcessStatusField(pid, "Name:"); }
