/*
 * Drives one connection by comparing counts: bytes received against bytes expected, and bytes sent
 * against bytes queued. Request and Send only raise the targets; Receive and Transmit then make at
 * most one system call each, and only when the loop's descriptor sets show the socket ready.
 * UpdateInterest writes what is still pending back into those shared sets for the next select.
 */
#include "base/cpConnectionManager.h"

#include <errno.h>
#include <sys/socket.h>

#include <ctime>

namespace {

long long MonotonicMs() {
  // Setting the system time does not move the monotonic clock, so a pause keeps its length.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

cpConnectionManager::cpConnectionManager(fd_set& readSet, fd_set& writeSet)
    : mReadSet(&readSet), mWriteSet(&writeSet) {
  Reset();
}

// Neither closes the socket nor touches the frame limit, which therefore lasts into the next
// Attach.
void cpConnectionManager::Reset() {
  mDeadline = 0;
  mInputSince = 0;
  mSocket = -1;
  mUserData = nullptr;
  mReceived = mExpected = mSent = 0;
  mConnectionNumber = 0;
  mPeerPid = 0;
  mInBuffer.reset();
  mOutBuffer.reset();
  mDoubleRead = false;
  mBroken = false;
  mResumeAtMs = 0;
}

void cpConnectionManager::Attach(int socket, int connectionNumber) {
  Reset();
  mSocket = socket;
  mConnectionNumber = connectionNumber;
}

void cpConnectionManager::Pause(long milliseconds) {
  mDeadline = 0;
  mResumeAtMs = milliseconds > 0 ? MonotonicMs() + milliseconds : 0;
}

bool cpConnectionManager::Paused() const { return mResumeAtMs != 0 && MonotonicMs() < mResumeAtMs; }

void cpConnectionManager::ClearInBuf() {
  mReceived = mExpected = 0;
  mInBuffer.SetSize(0);
}

// Whole seconds of wall-clock time: at 100 with a timeout of 5 the deadline is 105, and TimedOut
// answers true from 106.
void cpConnectionManager::SetDeadline(long timeout) { mDeadline = timeout ? time(nullptr) + timeout : 0; }

bool cpConnectionManager::Request(unsigned int count, long timeout) {
  // Added in 64 bits, since 10 + 4294967295 would wrap to 9 in 32 bits and slip under the limit.
  uint64_t total = static_cast<uint64_t>(mExpected) + count;
  if (total > mMaxFrameLength || !mInBuffer.GrowTo(static_cast<uint32_t>(total))) {
    // Receiving into a buffer shorter than the count would overrun it; the
    // connection cannot go on.
    mBroken = true;
    return false;
  }
  mExpected = static_cast<uint32_t>(total);
  mInputSince = time(nullptr);
  SetDeadline(timeout);
  return true;
}

bool cpConnectionManager::RequestDoubleRead(long timeout) {
  ClearInBuf();
  mDoubleRead = Request(4, timeout);
  return mDoubleRead;
}

bool cpConnectionManager::Send(const unsigned char* data, unsigned int count, long timeout) {
  if (!mOutBuffer.append(data, count)) return false;
  SetDeadline(timeout);
  return true;
}

bool cpConnectionManager::Send(unsigned int value, long timeout) {
  unsigned char word[4];
  cpBuffer::Write32(word, value);
  return Send(word, 4, timeout);
}

bool cpConnectionManager::Send(const cpBuffer& buffer, long timeout) {
  uint32_t before = mOutBuffer.length();
  if (!Send(buffer.length(), timeout)) return false;
  if (Send(buffer.data(), buffer.length(), timeout)) return true;
  // Never leave a length word without its body in the stream.
  mOutBuffer.SetSize(before);
  return false;
}

bool cpConnectionManager::Send(const cpSerialize& object, long timeout) {
  cpBuffer packed;
  return object.Pack(packed) && Send(packed, timeout);
}

bool cpConnectionManager::Receive() { return !FD_ISSET(mSocket, mReadSet) || ReceiveNow(); }

bool cpConnectionManager::Transmit() { return !FD_ISSET(mSocket, mWriteSet) || TransmitNow(); }

bool cpConnectionManager::ReceiveNow() {
  // With nothing awaited, recv would be asked for 0 bytes, and its answer of 0 would be taken for
  // a closed peer below.
  if (!InputPending()) return true;
  ssize_t got = recv(mSocket, mInBuffer.data() + mReceived, mExpected - mReceived, 0);
  if (got > 0) {
    mReceived += static_cast<uint32_t>(got);
    return true;
  }
  return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

bool cpConnectionManager::TransmitNow() {
  if (!OutputPending()) return true;
  // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that could end the
  // process.
  ssize_t sent = send(mSocket, mOutBuffer.data() + mSent, mOutBuffer.length() - mSent, MSG_NOSIGNAL);
  if (sent >= 0) {
    mSent += static_cast<uint32_t>(sent);
    return true;
  }
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

void cpConnectionManager::UpdateInterest() {
  // Interest is dropped when no input is awaited, as unread bytes would otherwise make each select
  // return at once.
  if (InputPending())
    FD_SET(mSocket, mReadSet);
  else
    FD_CLR(mSocket, mReadSet);
  if (OutputPending())
    FD_SET(mSocket, mWriteSet);
  else
    FD_CLR(mSocket, mWriteSet);
}
