#include "base/cpClient.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/cpBuffer.h"
#include "base/cpTimer.h"

void cpMakeUnixAddress(const std::string& path, sockaddr_un& address) {
  memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  size_t count = path.size() < sizeof(address.sun_path) - 1 ? path.size() : sizeof(address.sun_path) - 1;
  memcpy(address.sun_path, path.data(), count);
}

namespace {

constexpr int kSliceMs = 200;
constexpr int kConnectSliceMs = 125;
constexpr useconds_t kFullRetryUs = 10000;
constexpr int kSocketReadPiece = 4096;
constexpr uint32_t kFileChunk = 4096;

enum Attempt { kDone, kMoved, kNothing, kFailed };

// One attempt to move the remaining bytes that never blocks: a busy socket
// moves nothing, which only the idle clock may turn into a failure. Done once
// the needed bytes have moved; a read may take more, up to remaining.
Attempt TryOnce(int socket, bool reading, unsigned char*& position, int& remaining, int& needed) {
  ssize_t moved = reading ? recv(socket, position, remaining, MSG_DONTWAIT)
                          : send(socket, position, remaining, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (moved < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kNothing : kFailed;
  if (moved == 0) return reading ? kFailed : kNothing;
  position += moved;
  remaining -= static_cast<int>(moved);
  needed -= static_cast<int>(moved);
  return needed <= 0 ? kDone : kMoved;
}

void WaitReady(int socket, bool reading, int milliseconds) {
  pollfd entry = {socket, static_cast<short>(reading ? POLLIN : POLLOUT), 0};
  poll(&entry, 1, milliseconds);
}

// Moves at least least bytes and at most length; fails once nothing has
// moved for longer than timeout seconds (checked after each 200 ms slice).
// The bytes moved, or -1.
int IdleTimedTransfer(int socket, bool reading, unsigned char* buffer, int least, int length, double timeout) {
  if (least == 0) return 0;
  if (least < 0 || length < least) return -1;
  int remaining = length;
  int needed = least;
  Attempt attempt = TryOnce(socket, reading, buffer, remaining, needed);
  cpTimer idle;
  idle.SetMark();
  while (attempt == kMoved || attempt == kNothing) {
    WaitReady(socket, reading, kSliceMs);
    attempt = TryOnce(socket, reading, buffer, remaining, needed);
    if (attempt == kMoved)
      idle.SetMark();
    else if (attempt == kNothing && idle.Elapsed() > timeout)
      return -1;
  }
  return attempt == kDone ? length - remaining : -1;
}

// Up to 4096 bytes that must all arrive before timeout seconds have passed.
int ReadPieceByDeadline(int socket, unsigned char* buffer, int length, long timeout) {
  int needed = length;
  Attempt attempt = TryOnce(socket, true, buffer, length, needed);
  time_t deadline = time(nullptr) + timeout;
  while (attempt == kMoved || attempt == kNothing) {
    if (time(nullptr) > deadline) return -1;
    WaitReady(socket, true, kSliceMs);
    attempt = TryOnce(socket, true, buffer, length, needed);
  }
  return attempt == kDone ? 0 : -1;
}

bool ResolveIPv4(const char* host, in_addr& address) {
  addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) == 0 && found) {
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
  }
  return inet_pton(AF_INET, host, &address) == 1;
}

}  // namespace

void cpClient::Close() {
  mAheadAt = mAheadEnd = 0;
  if (mSocket == -1) return;
  close(mSocket);
  mSocket = -1;
}

bool cpClient::Connect(int fd, const sockaddr* address, socklen_t size) {
  if (fd < 0) return false;
  if (connect(fd, address, size) != 0) {
    close(fd);
    return false;
  }
  Close();
  mSocket = fd;
  return true;
}

// A blocking connect waits, without any limit, for room in the queue of a
// listener that is full. A non-blocking one is refused at once instead, and
// is tried again until the connect timeout: a busy server then costs its
// clients a bounded wait, and they can tell it from one that is not there.
bool cpClient::ConnectToUnix(const std::string& path) {
  sockaddr_un address;
  cpMakeUnixAddress(path, address);
  cpTimer waited;
  waited.SetMark();
  const double limit = mConnectTimeout >= 0 ? mConnectTimeout : mWriteTimeout;
  for (;;) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
      // It stays non-blocking: every transfer is, and waits in poll.
      mServerFull = false;
      Close();
      mSocket = fd;
      return true;
    }
    mServerFull = errno == EAGAIN;
    close(fd);
    if (!mServerFull || waited.Elapsed() >= limit) return false;
    usleep(kFullRetryUs);
  }
}

bool cpClient::ConnectToServer(const char* host, unsigned short port) {
  sockaddr_in address;
  memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (!host || !ResolveIPv4(host, address.sin_addr)) return false;
  int fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  int on = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
  return Connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
}

int cpClient::TakeAhead(unsigned char* buffer, int length) {
  const int taken = std::min(length, mAheadEnd - mAheadAt);
  if (taken <= 0) return 0;
  memcpy(buffer, mAhead + mAheadAt, static_cast<size_t>(taken));
  mAheadAt += taken;
  return taken;
}

// A short read fills the read-ahead with whatever has arrived beyond it; a
// long one goes straight into the caller's buffer.
bool cpClient::Read(unsigned char* buffer, int length) {
  if (length < 0) return false;
  const int taken = TakeAhead(buffer, length);
  buffer += taken;
  length -= taken;
  if (length == 0) return true;
  if (length >= kReadAhead) return IdleTimedTransfer(mSocket, true, buffer, length, length, mReadTimeout) == length;
  const int got = IdleTimedTransfer(mSocket, true, mAhead, length, kReadAhead, mReadTimeout);
  if (got < 0) return false;
  mAheadAt = 0;
  mAheadEnd = got;
  return TakeAhead(buffer, length) == length;
}

bool cpClient::Write(const unsigned char* buffer, int length) {
  // send() never writes through the pointer; the transfer loop is shared with Read.
  return length >= 0 &&
         IdleTimedTransfer(mSocket, false, const_cast<unsigned char*>(buffer), length, length, mWriteTimeout) == length;
}

bool cpClient::WriteJoined(const unsigned char* head, int headLength, const unsigned char* body, int bodyLength) {
  if (headLength < 0 || bodyLength < 0) return false;
  iovec pieces[2] = {{const_cast<unsigned char*>(head), static_cast<size_t>(headLength)},
                     {const_cast<unsigned char*>(body), static_cast<size_t>(bodyLength)}};
  msghdr message = {};
  message.msg_iov = pieces;
  message.msg_iovlen = 2;
  const ssize_t sent = sendmsg(mSocket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
  // What the socket did not take at once goes the ordinary way.
  const int done = sent < 0 ? 0 : static_cast<int>(sent);
  const int headDone = std::min(done, headLength);
  return Write(head + headDone, headLength - headDone) &&
         Write(body + (done - headDone), bodyLength - (done - headDone));
}

bool cpClient::Write(const cpBuffer& buffer) {
  return Write(buffer.data(), static_cast<int>(buffer.length()));
}

bool cpClient::Read32(unsigned int& value) {
  unsigned char word[4];
  if (!Read(word, 4)) return false;
  value = cpBuffer::Read32(word);
  return true;
}

bool cpClient::Write32(unsigned int value) {
  unsigned char word[4];
  cpBuffer::Write32(word, value);
  return Write(word, 4);
}

bool cpClient::DoubleRead(cpBuffer& buffer) {
  unsigned int length = 0;
  if (!Read32(length)) return false;
  // A body beyond the limit (or beyond what a transfer can count) is refused
  // before any memory is taken; the stream is unusable afterwards, so close it.
  if (length > mMaxFrameLength || length > static_cast<unsigned int>(INT32_MAX)) {
    Close();
    return false;
  }
  if (!buffer.SetSize(length)) return false;
  return Read(buffer.data(), static_cast<int>(length));
}

bool cpClient::DoubleRead(cpSerialize& object) {
  cpBuffer body;
  return DoubleRead(body) && object.Unpack(body);
}

bool cpClient::DoubleWriteBuf(const cpBuffer& buffer) {
  unsigned char word[4];
  cpBuffer::Write32(word, buffer.length());
  return WriteJoined(word, sizeof word, buffer.data(), static_cast<int>(buffer.length()));
}

bool cpClient::DoubleWrite(const cpSerialize& object) {
  cpBuffer body;
  return object.Pack(body) && DoubleWriteBuf(body);
}

bool cpClient::SendRequest(unsigned int code, const cpBuffer& body) {
  unsigned char words[8];
  cpBuffer::Write32(words, code);
  cpBuffer::Write32(words + 4, body.length());
  return WriteJoined(words, sizeof words, body.data(), static_cast<int>(body.length()));
}

bool cpClient::SendRequest(unsigned int code, const cpSerialize& body) {
  cpBuffer packed;
  return body.Pack(packed) && SendRequest(code, packed);
}

bool cpClient::ReadResponse(unsigned int& code, cpBuffer& body) { return Read32(code) && DoubleRead(body); }

bool cpClient::ReadResponse(unsigned int& code, cpSerialize& body) { return Read32(code) && DoubleRead(body); }

bool cpClient::WriteFile(const std::string& path, bool (*progress)(void*, unsigned int, unsigned int), void* arg) {
  cpBuffer chunk;
  if (!chunk.SetSize(kFileChunk)) return false;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return false;
  long end = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
  bool sent = end >= 0 && end <= UINT32_MAX && fseek(file, 0, SEEK_SET) == 0;
  unsigned int size = sent ? static_cast<unsigned int>(end) : 0;
  unsigned int remaining = size;
  if (sent && progress && progress(arg, 0, size)) sent = false;
  while (sent && remaining > 0) {
    uint32_t count = remaining < kFileChunk ? remaining : kFileChunk;
    sent = fread(chunk.data(), 1, count, file) == count && chunk.SetSize(count) && Write(chunk);
    remaining -= sent ? count : 0;
    if (sent && progress && progress(arg, size - remaining, size)) sent = false;
  }
  fclose(file);
  return sent;
}

int cpSocketRead(int socket, unsigned char* buffer, int length, long timeout) {
  if (length < 0) return -1;
  while (length > kSocketReadPiece) {
    if (ReadPieceByDeadline(socket, buffer, kSocketReadPiece, timeout) != 0) return -1;
    buffer += kSocketReadPiece;
    length -= kSocketReadPiece;
  }
  return length == 0 ? 0 : ReadPieceByDeadline(socket, buffer, length, timeout);
}

bool cpSocketWaitForConnect(int socket, bool (*stop)(void*), void* arg) {
  for (;;) {
    pollfd entry = {socket, POLLIN, 0};
    int ready = poll(&entry, 1, kConnectSliceMs);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    if (stop && stop(arg)) return false;
  }
}
