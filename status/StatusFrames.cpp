#include "status/StatusFrames.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>

#include "base/cpBuffer.h"
#include "base/cpClient.h"

namespace {

bool WriteAll(int socket, const unsigned char* data, size_t length, long deadlineSeconds) {
  while (length > 0) {
    pollfd ready = {socket, POLLOUT, 0};
    if (poll(&ready, 1, static_cast<int>(deadlineSeconds * 1000)) <= 0) return false;
    const ssize_t sent = send(socket, data, length, MSG_NOSIGNAL);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (sent <= 0) return false;
    data += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}

}  // namespace

bool ReadStatusFrame(int socket, uint32_t limit, long deadlineSeconds, cpBuffer& body) {
  unsigned char word[4];
  if (cpSocketRead(socket, word, 4, deadlineSeconds) != 0) return false;
  const uint32_t length = cpBuffer::Read32(word);
  if (length > limit || !body.SetSize(length)) return false;
  return length == 0 || cpSocketRead(socket, body.data(), static_cast<int>(length), deadlineSeconds) == 0;
}

bool WriteStatusFrame(int socket, const unsigned char* body, uint32_t length, long deadlineSeconds) {
  unsigned char word[4];
  cpBuffer::Write32(word, length);
  return WriteAll(socket, word, 4, deadlineSeconds) && WriteAll(socket, body, length, deadlineSeconds);
}
