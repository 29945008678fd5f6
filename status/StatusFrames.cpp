#include "status/StatusFrames.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstddef>

#include "base/cpBuffer.h"
#include "base/cpClient.h"

namespace {

// Moves the start of the message's pieces past count sent bytes.
void Advance(msghdr& message, size_t count) {
  while (message.msg_iovlen > 0 && count >= message.msg_iov->iov_len) {
    count -= message.msg_iov->iov_len;
    ++message.msg_iov;
    --message.msg_iovlen;
  }
  if (message.msg_iovlen == 0) return;
  message.msg_iov->iov_base = static_cast<unsigned char*>(message.msg_iov->iov_base) + count;
  message.msg_iov->iov_len -= count;
}

}  // namespace

// Each call that sends something wakes the peer: the pieces go in one call
// unless the socket has no room for them all, and the wait for room comes
// only then.
bool WriteStatusMessage(int socket, msghdr& message, long deadlineSeconds) {
  while (message.msg_iovlen > 0) {
    const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready = {socket, POLLOUT, 0};
      if (poll(&ready, 1, static_cast<int>(deadlineSeconds * 1000)) <= 0) return false;
      continue;
    }
    if (sent <= 0) return false;
    // Passed sockets travel with the first byte only.
    message.msg_control = nullptr;
    message.msg_controllen = 0;
    Advance(message, static_cast<size_t>(sent));
  }
  return true;
}

const char kPageReadsOnly[] = "read";

cpBuffer BusyAnswer() { return cpBuffer(); }

bool IsBusyAnswer(const cpBuffer& page) { return page.length() == 0; }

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
  iovec pieces[2] = {{word, sizeof word}, {const_cast<unsigned char*>(body), length}};
  msghdr message = {};
  message.msg_iov = pieces;
  message.msg_iovlen = length > 0 ? 2 : 1;
  return WriteStatusMessage(socket, message, deadlineSeconds);
}
