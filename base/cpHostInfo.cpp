/*
 * Reports time zones and network addresses of the host by filtering lists that other helpers
 * collect. The functions share no state, and results go into arrays the caller supplies.
 * LocalIPTest runs LocalIPAddresses and prints its results as numeric text.
 */
#include "base/cpHostInfo.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/cpFile.h"
#include "base/cpPlatform.h"
#include "base/cpStringArray.h"

namespace {

bool IsLoopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const sockaddr_in* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    return reinterpret_cast<const unsigned char*>(&v4->sin_addr)[0] == 127;
  }
  const sockaddr_in6* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
  return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
}

}  // namespace

void GetTimezoneOptions(cpStringArray& names, cpStringArray& paths) {
  const std::string base = kZoneInfoDir;
  cpStringArray found;
  cpAddFileList(found, base.c_str(), true, true);
  found.FilterCase((base + "/*/*").c_str(), true);
  found.Sort();
  for (uint32_t i = 0; i < found.size(); ++i) {
    paths.PushCopy(found[i]);
    // The extra 1 drops the slash after base, so base + "/Europe/Paris" is named "Europe/Paris".
    names.PushCopy(found[i] + base.size() + 1);
  }
}

int LocalIPAddresses(int includeLoopback, sockaddr_storage* out, int max) {
  std::vector<sockaddr_storage> found;
  if (!cpInterfaceAddresses(AF_INET, found) || !cpInterfaceAddresses(AF_INET6, found)) return -1;
  int count = 0;
  for (const sockaddr_storage& address : found) {
    if (count >= max) break;
    // Skipped before the store, so a loopback address uses up none of the max slots.
    if (!includeLoopback && IsLoopback(address)) continue;
    out[count++] = address;
  }
  return count;
}

bool LocalIPTest() {
  sockaddr_storage addresses[10];
  int count = LocalIPAddresses(1, addresses, 10);
  if (count < 0) {
    fprintf(stderr, "LocalIPAddresses error\n");
    return false;
  }
  for (int i = 0; i < count; ++i) {
    char text[NI_MAXHOST];
    // getnameinfo wants the length that belongs to the family, not that of sockaddr_storage.
    socklen_t size = addresses[i].ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (getnameinfo(reinterpret_cast<sockaddr*>(&addresses[i]), size, text, sizeof(text), nullptr, 0,
                    NI_NUMERICHOST) != 0)
      return false;
    printf("%s\n", text);
  }
  return count > 0;
}
