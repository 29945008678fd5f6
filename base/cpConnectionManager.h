#ifndef VANTREL_BASE_CPCONNECTIONMANAGER_H
#define VANTREL_BASE_CPCONNECTIONMANAGER_H

#include <sys/select.h>

#include <sys/types.h>

#include <cstdint>

#include "base/cpBuffer.h"
#include "base/cpClient.h"

class cpAsyncServer;

// The state of one connection of the select-loop server: an input buffer that
// fills up to a requested byte count, an output buffer that drains to the
// socket, an absolute deadline and the server subclass's per-connection object
// (which the manager never frees). Input is pending while fewer bytes than
// expected have arrived, output while queued bytes are unsent; with neither the
// connection is complete and the server's UpdateConnection runs.
class cpConnectionManager {
 public:
  cpConnectionManager(fd_set& readSet, fd_set& writeSet);
  cpConnectionManager(const cpConnectionManager& other) = default;
  cpConnectionManager& operator=(const cpConnectionManager& other) = default;
  virtual ~cpConnectionManager() {}

  void Reset();
  // Reset, then take over an accepted socket as the server's connection number.
  void Attach(int socket, int connectionNumber);
  int ConnectionNumber() const { return mConnectionNumber; }
  void* GetUserData() const { return mUserData; }
  void SetUserData(void* data) { mUserData = data; }
  const cpBuffer& GetInBuffer() const { return mInBuffer; }
  int Socket() const { return mSocket; }
  // The peer's process, 0 when unknown (a TCP peer).
  pid_t PeerPid() const { return mPeerPid; }

  bool TimedOut(long now) const { return mDeadline != 0 && mDeadline < now; }
  // When the input awaited was asked for, while the connection waits for
  // nothing else (no output to send, no pause); 0 otherwise.
  long StalledSince() const { return InputPending() && !OutputPending() && !Paused() ? mInputSince : 0; }
  void ClearInBuf();

  // Asks for count more input bytes within timeout seconds (0: no deadline).
  // False, and the connection is closed in the next pass, when the total would
  // pass the frame limit or the memory cannot be had.
  bool Request(unsigned int count, long timeout);
  // The next input is a block (length word, then body); only the body reaches
  // UpdateConnection.
  bool RequestDoubleRead(long timeout);
  bool GetDoubleReadData(cpSerialize& object) const { return object.Unpack(mInBuffer); }

  // Queue output; every Request and Send replaces the deadline.
  bool Send(const unsigned char* data, unsigned int count, long timeout);
  bool Send(unsigned int value, long timeout);
  bool Send(const cpBuffer& buffer, long timeout);
  bool Send(const cpSerialize& object, long timeout);

  void SetMaxFrameLength(uint32_t bytes) { mMaxFrameLength = bytes; }

  // Holds the connection back for this many milliseconds: until then it is not
  // complete and UpdateConnection is not called, but the loop serves the other
  // connections. The deadline is cleared; the next Request or Send sets one.
  void Pause(long milliseconds);
  bool Paused() const;

 private:
  friend class cpAsyncServer;

  bool InputPending() const { return mReceived < mExpected; }
  bool OutputPending() const { return mSent < mOutBuffer.length(); }
  bool Complete() const { return !InputPending() && !OutputPending() && !Paused(); }
  void SetDeadline(long timeout);
  // One non-blocking receive or send for the loop, when the last wait found
  // the socket ready for it; false when the connection is to close.
  bool Receive();
  bool Transmit();
  // The same whether or not the socket was found ready: a socket that is not
  // gives nothing, and nothing is lost.
  bool ReceiveNow();
  bool TransmitNow();
  void UpdateInterest();

  void* mUserData = nullptr;
  int mSocket = -1;
  fd_set* mReadSet;
  fd_set* mWriteSet;
  cpBuffer mInBuffer;
  cpBuffer mOutBuffer;
  uint32_t mSent = 0;
  uint32_t mReceived = 0;
  uint32_t mExpected = 0;
  long mDeadline = 0;
  long mInputSince = 0;
  int mConnectionNumber = 0;
  pid_t mPeerPid = 0;
  bool mDoubleRead = false;
  uint32_t mMaxFrameLength = kDefaultMaxFrameLength;
  bool mBroken = false;  // a request could not be met; the loop closes the connection
  long long mResumeAtMs = 0;  // monotonic milliseconds; 0 when not paused
};

#endif
