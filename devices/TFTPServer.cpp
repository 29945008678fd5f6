#include "devices/TFTPServer.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/WebUser.h"
#include "base/cpFolder.h"
#include "base/cpLog.h"
#include "base/cpVis.h"
#include "devices/TFTPControl.h"
#include "devices/TFTPPacket.h"
#include "devices/TFTPStream.h"

int TFTPWaiter::WaitReadable(int fd, unsigned seconds) {
  pollfd one = {fd, POLLIN, 0};
  return poll(&one, 1, static_cast<int>(seconds * 1000));
}

namespace {

// A failed system call of the transfer: logged with errno, and the failure.
Result Logged(const char* call) {
  std::string message = std::string(call) + ": " + strerror(errno);
  cpLogError("%s", message.c_str());
  return Result::Failed(message);
}

const unsigned kTotalTimeout = 25;
const unsigned long long kMaxUploadSize = 4290183240ULL;  // 65535 blocks of 65464 bytes
const unsigned kLastBlockNumber = 65535;
const int kSystemError = 100;
// An ERROR always fits the smallest packet every client takes, whatever
// block size was asked for.
const size_t kMinimumPacket = kTFTPDefaultBlock + 4;

// One transfer on a connected socket.
class TFTPSession {
 public:
  TFTPSession(int fd, const sockaddr_storage& peer, TFTPWaiter& waiter) : mFd(fd), mPeer(peer), mWaiter(waiter) {}
  ~TFTPSession() {
    if (mFile >= 0) close(mFile);
    if (mParent >= 0) close(mParent);
  }
  int tftp(const unsigned char* packet, size_t size);

 private:
  int validate_access();
  int OpenFile(const std::string& relative);
  int CheckOpened(bool put, bool created);
  bool oack();
  bool sendfile();
  bool recvfile();
  bool ReceiveBlocks(TFTPBuffers& buffers, uint16_t& block);
  bool FinishReceive(uint16_t block);
  bool Send(const unsigned char* packet, size_t size);
  // Waits for opcode with block into answer (capacity bytes) and its length
  // into got, resending packet (when size > 0) on every silent interval
  // until the total time-out. Failed when the transfer ends: the time-out,
  // the peer's ERROR, a failed resend or a failed wait (logged).
  Result Await(const unsigned char* packet, size_t size, int opcode, uint16_t block, unsigned char* answer,
               size_t capacity, size_t& got);
  // A code of the protocol, or kSystemError + errno.
  void nak(int error);
  void nak(int code, const std::string& text);
  void RemoveCreated();

  int mFd;
  sockaddr_storage mPeer;
  TFTPWaiter& mWaiter;
  TFTPRequest mRequest;
  int mFile = -1;
  int mParent = -1;  // the folder that holds the file
  std::string mName;  // the file's entry in it
  bool mCreated = false;
  long long mReply[kTFTPOptionCount] = {};
  std::vector<unsigned char> mOut = std::vector<unsigned char>(kTFTPMaxPacket);
  std::vector<unsigned char> mAnswer = std::vector<unsigned char>(kTFTPMaxPacket);
};

bool TFTPSession::Send(const unsigned char* packet, size_t size) {
  if (send(mFd, packet, size, 0) == static_cast<ssize_t>(size)) return true;
  cpLogError("send: %s", strerror(errno));
  return false;
}

void TFTPSession::nak(int error) {
  if (error >= kSystemError) nak(kTFTPNotDefined, strerror(error - kSystemError));
  else nak(error, TFTPErrorText(error));
}

void TFTPSession::nak(int code, const std::string& text) {
  std::vector<unsigned char> packet(text.size() + 5);
  TFTPPut16(&packet[0], kTFTPError);
  TFTPPut16(&packet[2], static_cast<uint16_t>(code));
  memcpy(&packet[4], text.c_str(), text.size() + 1);
  size_t size = std::min(packet.size(), std::max(size_t{mRequest.blockSize + 4}, kMinimumPacket));
  if (send(mFd, packet.data(), size, 0) != static_cast<ssize_t>(size)) cpLogError("nak: %s", strerror(errno));
}

Result TFTPSession::Await(const unsigned char* packet, size_t size, int opcode, uint16_t block,
                          unsigned char* answer, size_t capacity, size_t& got) {
  const Result resendFailed = Result::Failed("the resend failed");
  unsigned waited = 0;
  for (;;) {
    int ready = mWaiter.WaitReadable(mFd, mRequest.interval);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Logged("poll");
    if (ready == 0) {
      waited += mRequest.interval;
      if (waited >= kTotalTimeout) return Result::Failed("the peer sent nothing in time");
      if (size && !Send(packet, size)) return resendFailed;
      continue;
    }
    ssize_t received = recv(mFd, answer, capacity, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received < 0) return Logged("recv");
    if (received < 4) continue;
    int kind = TFTPGet16(answer);
    if (kind == kTFTPError) return Result::Refused("the peer ended the transfer");
    if (kind != opcode) continue;
    uint16_t number = TFTPGet16(answer + 2);
    if (number == block) {
      got = static_cast<size_t>(received);
      return Result::Ok();
    }
    // One late duplicate gives one resend, not one per copy in the queue.
    synchnet(mFd);
    if (number == static_cast<uint16_t>(block - 1) && size && !Send(packet, size)) return resendFailed;
  }
}

// The requested name is opened one entry at a time below the staging folder,
// never through a link: a link planted in the folder cannot send a transfer
// elsewhere, whichever step of the name it stands at.
int TFTPSession::OpenFile(const std::string& relative) {
  cpFolder stage(TFTPStageDir());
  if (!stage.IsOpen()) return kTFTPAccess;
  mParent = cpOpenParentBeneath(stage.Fd(), relative, mName);
  if (mParent < 0) return kTFTPAccess;
  bool put = mRequest.opcode == kTFTPWrite;
  bool created = false;
  if (put) {
    // Uploads hold device configurations: private from the start.
    mFile = openat(mParent, mName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    created = mFile >= 0;
    if (mFile < 0 && errno == EEXIST)
      mFile = openat(mParent, mName.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } else {
    mFile = openat(mParent, mName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }
  if (mFile < 0) {
    bool lookup = errno == ENOENT || errno == ELOOP || errno == ENOTDIR || errno == EACCES || errno == ENXIO;
    return lookup ? kTFTPAccess : kSystemError + errno;
  }
  return CheckOpened(put, created);
}

// Only plain files open to others are served, as the staging leaves them.
int TFTPSession::CheckOpened(bool put, bool created) {
  struct stat st;
  if (fstat(mFile, &st) != 0) return kSystemError + errno;
  bool allowed = S_ISREG(st.st_mode) && (created || (st.st_mode & (put ? S_IWOTH : S_IROTH)));
  if (!allowed) {
    close(mFile);
    mFile = -1;
    return kTFTPAccess;
  }
  mCreated = created;
  if (mRequest.given[kOptTsize] && !put) mReply[kOptTsize] = st.st_size;
  if (put && !created && ftruncate(mFile, 0) != 0) return kSystemError + errno;
  return 0;
}

int TFTPSession::validate_access() {
  cpDebug("validate_access");
  if (mRequest.filename.find("..") != std::string::npos) return kTFTPAccess;
  std::string path = TFTPStageDir() + mRequest.filename;
  cpDebug("checking mode");
  bool put = mRequest.opcode == kTFTPWrite;
  char host[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&mPeer), sizeof mPeer, host, sizeof host, nullptr, 0,
                  NI_NUMERICHOST) != 0)
    return kTFTPAccess;
  TFTPControl control;
  Result allowed = control.Allow(put, path.c_str(), host);
  if (!allowed.IsOk()) {
    cpInfo("denying %s from %s, %s", put ? "put" : "get", host, allowed.Message().c_str());
    return kTFTPAccess;
  }
  cpInfo("allowing %s from %s", put ? "put" : "get", host);
  return OpenFile(mRequest.filename);
}

bool TFTPSession::oack() {
  size_t used = 2;
  TFTPPut16(&mOut[0], kTFTPOack);
  for (int i = 0; i < kTFTPOptionCount; ++i) {
    if (!mRequest.given[i]) continue;
    std::string name = TFTPOptionName(i), value = std::to_string(mReply[i]);
    // The acknowledgement is bounded by the buffer, not by the block size
    // it announces: "blksize 8" must fit too.
    if (used + name.size() + value.size() + 2 > mOut.size()) return cpLogError("oack: no buffer space"), false;
    memcpy(&mOut[used], name.c_str(), name.size() + 1);
    used += name.size() + 1;
    memcpy(&mOut[used], value.c_str(), value.size() + 1);
    used += value.size() + 1;
  }
  if (!Send(mOut.data(), used)) return false;
  size_t got = 0;
  if (mRequest.opcode == kTFTPRead)
    return Await(mOut.data(), used, kTFTPAck, 0, mAnswer.data(), mAnswer.size(), got).IsOk();
  // For a write the client's first DATA answers the OACK; it stays queued for the receive.
  for (unsigned waited = 0; waited < kTotalTimeout; waited += mRequest.interval) {
    int ready = mWaiter.WaitReadable(mFd, mRequest.interval);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return cpLogError("poll: %s", strerror(errno)), false;
    if (ready == 0 && waited + mRequest.interval < kTotalTimeout && !Send(mOut.data(), used)) return false;
  }
  return false;
}

bool TFTPSession::sendfile() {
  TFTPBuffers buffers(mFile, mRequest.netascii, mRequest.blockSize);
  buffers.r_init();
  for (uint16_t block = 1;; ++block) {
    unsigned char* packet = nullptr;
    size_t count = 0;
    Result read = buffers.readit(&packet, count);
    if (!read.IsOk()) {
      nak(kTFTPNotDefined, read.Message());
      return false;
    }
    TFTPPut16(packet, kTFTPData);
    TFTPPut16(packet + 2, block);
    size_t size = count + 4;
    if (!Send(packet, size)) return false;
    buffers.read_ahead();  // the next block comes from the file while this one travels
    size_t got = 0;
    if (!Await(packet, size, kTFTPAck, block, mAnswer.data(), mAnswer.size(), got).IsOk()) return false;
    if (count < mRequest.blockSize) return true;
  }
}

// Takes DATA blocks until the short last one; each is written behind while
// the peer sends the next. block ends as the last block's number.
bool TFTPSession::ReceiveBlocks(TFTPBuffers& buffers, uint16_t& block) {
  unsigned char ack[4];
  TFTPPut16(ack, kTFTPAck);
  unsigned char* packet = buffers.w_init();
  bool sendAck = !mRequest.hasOptions;  // the OACK stood in for ACK 0
  unsigned long long stored = 0;
  for (;;) {
    TFTPPut16(ack + 2, block);
    if (sendAck && !Send(ack, sizeof ack)) return false;
    if (!buffers.write_behind()) return nak(kTFTPDiskFull), false;
    size_t got = 0;
    if (!Await(ack, sendAck ? sizeof ack : 0, kTFTPData, static_cast<uint16_t>(block + 1), packet,
               buffers.PacketSize(), got)
             .IsOk())
      return false;
    sendAck = true;
    ++block;
    size_t count = got - 4;
    stored += count;
    bool last = count < mRequest.blockSize;
    // The counter cannot go past its last number, nor the upload past the
    // limit, whatever the options said.
    if (stored > kMaxUploadSize || (!last && block == kLastBlockNumber)) {
      cpInfo("upload stopped at the size limit after block %u", static_cast<unsigned>(block));
      return nak(kTFTPDiskFull), false;
    }
    if (!buffers.writeit(&packet, count).IsOk()) return nak(kTFTPDiskFull), false;
    if (last) return true;
  }
}

bool TFTPSession::recvfile() {
  TFTPBuffers buffers(mFile, mRequest.netascii, mRequest.blockSize);
  uint16_t block = 0;
  if (!ReceiveBlocks(buffers, block)) return false;
  bool written = buffers.Flush();
  bool closed = close(mFile) == 0;
  mFile = -1;
  // The final ACK goes only once the whole file is on disk.
  if (!written || !closed) return nak(kTFTPDiskFull), false;
  return FinishReceive(block);
}

// The final ACK may be lost: answer a repeated last DATA once more.
bool TFTPSession::FinishReceive(uint16_t block) {
  unsigned char ack[4];
  TFTPPut16(ack, kTFTPAck);
  TFTPPut16(ack + 2, block);
  if (!Send(ack, sizeof ack)) return false;
  if (mWaiter.WaitReadable(mFd, mRequest.interval) <= 0) return true;
  ssize_t got = recv(mFd, mAnswer.data(), mAnswer.size(), 0);
  if (got >= 4 && TFTPGet16(&mAnswer[0]) == kTFTPData && TFTPGet16(&mAnswer[2]) == block) Send(ack, sizeof ack);
  return true;
}

void TFTPSession::RemoveCreated() {
  // A failed upload leaves nothing a reader could take for the whole file.
  if (mCreated && mParent >= 0) unlinkat(mParent, mName.c_str(), 0);
}

int TFTPSession::tftp(const unsigned char* packet, size_t size) {
  cpDebug("tftp()");
  Result parsed = ParseTFTPRequest(packet, size, mRequest);
  if (!parsed.IsOk()) {
    cpDebug("%s", parsed.Message().c_str());
    nak(kTFTPIllegal);
    return 1;
  }
  if (mRequest.given[kOptTimeout]) mReply[kOptTimeout] = mRequest.interval;
  if (mRequest.given[kOptBlksize]) mReply[kOptBlksize] = mRequest.blockSize;
  if (mRequest.given[kOptTsize] && mRequest.opcode == kTFTPWrite) {
    char* end = nullptr;
    unsigned long long size = strtoull(mRequest.value[kOptTsize].c_str(), &end, 10);
    if (!isdigit(static_cast<unsigned char>(mRequest.value[kOptTsize][0])) || *end || size < 1 ||
        size > kMaxUploadSize) {
      nak(kTFTPBadOption);
      return 1;
    }
    mReply[kOptTsize] = static_cast<long long>(size);
  }
  cpDebug("save opcode %d", mRequest.opcode);
  char printable[1024];
  cp::strnvis(printable, mRequest.filename.c_str(), sizeof printable, cp::VIS_OCTAL | cp::VIS_SAFE);
  cpDebug("filename is %s", printable);
  // A refused request is answered at once: no option exchange, nothing held.
  int error = validate_access();
  if (error) {
    cpDebug("denying access");
    nak(error);
    return 1;
  }
  if (mRequest.hasOptions && !oack()) {
    RemoveCreated();
    return 1;
  }
  bool put = mRequest.opcode == kTFTPWrite;
  cpDebug(put ? "receiving file '%s'" : "sending file '%s'", printable);
  bool done = put ? recvfile() : sendfile();
  if (!done) RemoveCreated();
  cpDebug("tftp() end");
  return done ? 0 : 1;
}

}  // namespace

int TFTPServeRequest(int fd, const sockaddr_storage& peer, const unsigned char* packet, size_t size,
                     TFTPWaiter& waiter) {
  if (size < 2) return 1;
  int opcode = TFTPGet16(packet);
  if (opcode != kTFTPRead && opcode != kTFTPWrite) return 1;
  TFTPSession session(fd, peer, waiter);
  return session.tftp(packet, size);
}
