#include "auth/AuthPeer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/crypto.h>
#include <poll.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

bool ResolveIPv4(const char* host, in_addr& address) {
  if (inet_pton(AF_INET, host, &address) == 1) return true;
  addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

int WaitDescriptor(int fd, bool forWriting, long milliseconds) {
  pollfd ready = {fd, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  for (;;) {
    int got = poll(&ready, 1, static_cast<int>(milliseconds));
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? -1 : got;
  }
}

void WipeText(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
  text.clear();
}

void SetClientError(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, size, format, args);
  va_end(args);
}
