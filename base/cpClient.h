#ifndef VANTREL_BASE_CPCLIENT_H
#define VANTREL_BASE_CPCLIENT_H

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <string>

class cpBuffer;
class cpSerialize;

// Largest body a length word may announce on a daemon socket unless the owner
// of the connection sets another limit; a longer frame ends the connection
// instead of making us allocate what a peer asks for.
constexpr uint32_t kDefaultMaxFrameLength = 8u * 1024 * 1024;

// Fills a Unix-domain address with path cut to what the address can hold
// (107 characters and a NUL).
void cpMakeUnixAddress(const std::string& path, sockaddr_un& address);

// The client end of a daemon socket. Every transfer gives up when no byte has
// moved for longer than its idle time-out, however long the whole transfer
// takes. After a failed transfer the stream position is lost: drop the client.
// A length word and its block go out in one send, and reads take what has
// arrived into a small buffer: an exchange costs a few system calls, and the
// server wakes once for a request rather than once for each of its parts.
// The socket is read through the client only; one made by ConnectToUnix
// stays non-blocking.
//
// Wire forms: a word is an unsigned 32-bit big-endian integer; a block is a word
// n and then n bytes; a request or response is a code word and then a block.
class cpClient {
 public:
  cpClient() {}
  virtual ~cpClient() { Close(); }
  cpClient(const cpClient&) = delete;
  cpClient& operator=(const cpClient&) = delete;

  void Close();
  void SetReadTimeout(double seconds) { mReadTimeout = seconds; }
  void SetWriteTimeout(double seconds) { mWriteTimeout = seconds; }
  void SetTimeout(double seconds) { mReadTimeout = mWriteTimeout = seconds; }
  // How long ConnectToUnix keeps trying while the server's queue of waiting
  // connections is full; the write timeout unless set.
  void SetConnectTimeout(double seconds) { mConnectTimeout = seconds; }
  void SetMaxFrameLength(uint32_t bytes) { mMaxFrameLength = bytes; }
  int Socket() const { return mSocket; }

  bool ConnectToUnix(const std::string& path);
  // After a failed ConnectToUnix: the server listens but had no room for
  // another connection within the connect timeout.
  bool ServerFull() const { return mServerFull; }
  bool ConnectToServer(const char* host, unsigned short port);

  bool Read(unsigned char* buffer, int length);
  bool Write(const unsigned char* buffer, int length);
  bool Write(const cpBuffer& buffer);

  bool Read32(unsigned int& value);
  bool Write32(unsigned int value);
  bool DoubleRead(cpBuffer& buffer);
  bool DoubleRead(cpSerialize& object);
  bool DoubleWriteBuf(const cpBuffer& buffer);
  bool DoubleWrite(const cpSerialize& object);
  bool SendRequest(unsigned int code, const cpBuffer& body);
  bool SendRequest(unsigned int code, const cpSerialize& body);
  bool ReadResponse(unsigned int& code, cpBuffer& body);
  bool ReadResponse(unsigned int& code, cpSerialize& body);

  // Sends a file's bytes with no prefix. A progress callback that answers true
  // cancels the transfer.
  bool WriteFile(const std::string& path, bool (*progress)(void* arg, unsigned int done, unsigned int total),
                 void* arg);

 private:
  // Connects a new socket and makes it ours; a failure closes it.
  bool Connect(int fd, const sockaddr* address, socklen_t size);
  // Sends head and then body, together when the socket takes both at once.
  bool WriteJoined(const unsigned char* head, int headLength, const unsigned char* body, int bodyLength);
  // Moves what the read-ahead holds, up to length bytes, into buffer.
  int TakeAhead(unsigned char* buffer, int length);

  // Bytes read past the last transfer's end: mAhead[mAheadAt, mAheadEnd).
  static constexpr int kReadAhead = 4096;
  unsigned char mAhead[kReadAhead];
  int mAheadAt = 0;
  int mAheadEnd = 0;

  double mReadTimeout = 60.0;
  double mWriteTimeout = 60.0;
  double mConnectTimeout = -1.0;  // the write timeout
  bool mServerFull = false;
  int mSocket = -1;
  uint32_t mMaxFrameLength = kDefaultMaxFrameLength;
};

// Receives exactly length bytes from a stream socket, in pieces of at most 4096
// bytes that must each arrive within timeout seconds. 0 on success, -1 on failure.
int cpSocketRead(int socket, unsigned char* buffer, int length, long timeout);

// Waits until socket is readable (on a listening socket: a connection waits).
// False when stop answers true (asked every 125 ms) or the wait fails.
bool cpSocketWaitForConnect(int socket, bool (*stop)(void* arg), void* arg);

#endif
