#include "base/cpAsyncServer.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <ctime>

#include "base/cpPlatform.h"

namespace {

constexpr long kSliceUs = 200000;
constexpr mode_t kSocketMode = 0660;

bool MakeNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void SetOption(int fd, int option) {
  int on = 1;
  setsockopt(fd, SOL_SOCKET, option, &on, sizeof(on));
}

// Binds the Unix-domain socket file so that it never exists with more access
// than owner and group read-write (the mask gives it 0660 as it is made).
bool BindUnix(int fd, const sockaddr_un& address, gid_t group) {
  unlink(address.sun_path);
  mode_t oldMask = umask(0777 & ~kSocketMode);
  bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  umask(oldMask);
  return bound && (group == static_cast<gid_t>(-1) || cpShareSocketFile(address.sun_path, group));
}

}  // namespace

bool cpShareSocketFile(const std::string& path, gid_t group) {
  // The folder may belong to another account, who could put a link or a
  // second name of another file in place of the socket: the changes go to
  // the inode opened here, and only when it is our own socket.
  int fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool ours = fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == geteuid();
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  bool shared = ours && chmod(self.c_str(), kSocketMode) == 0 &&
                fchownat(fd, "", static_cast<uid_t>(-1), group, AT_EMPTY_PATH) == 0;
  close(fd);
  return shared;
}

cpAsyncServer::cpAsyncServer() : mAllowedUids{0, geteuid()} {
  FD_ZERO(&mReadSet);
  FD_ZERO(&mWriteSet);
}

bool cpAsyncServer::AllowPeerAccount(const std::string& name) {
  passwd* account = getpwnam(name.c_str());
  if (!account) return false;
  mAllowedUids.push_back(account->pw_uid);
  mSocketGroup = account->pw_gid;
  return true;
}

bool cpAsyncServer::Run(const std::string& path, int maxConnections) {
  mPath = path;
  mMaxConnections = maxConnections;
  return Run();
}

bool cpAsyncServer::Run(short port, int maxConnections) {
  mPort = port;
  mMaxConnections = maxConnections;
  return Run();
}

int cpAsyncServer::OpenListener() {
  int fd;
  bool bound;
  if (!mPath.empty()) {
    sockaddr_un address;
    cpMakeUnixAddress(mPath, address);
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    bound = fd >= 0 && MakeNonBlocking(fd) && BindUnix(fd, address, mSocketGroup);
  } else {
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(mPort));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd >= 0) SetOption(fd, SO_REUSEADDR);
    bound = fd >= 0 && MakeNonBlocking(fd) &&
            bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  if (bound && fd < FD_SETSIZE && listen(fd, mBacklog) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

bool cpAsyncServer::PeerAllowed(int socket) const {
  pid_t peer;
  return PeerAllowed(socket, peer);
}

bool cpAsyncServer::PeerAllowed(int socket, pid_t& peer) const {
  peer = 0;
  if (mPath.empty()) return true;  // a TCP peer has no credentials to check
  uid_t uid;
  if (!cpPeerCredentials(socket, uid, peer)) {
    syslog(LOG_WARNING, "Connection to %s refused: peer credentials unavailable", mPath.c_str());
    return false;
  }
  if (std::find(mAllowedUids.begin(), mAllowedUids.end(), uid) != mAllowedUids.end()) return true;
  syslog(LOG_WARNING, "Connection to %s refused for uid %u", mPath.c_str(), static_cast<unsigned>(uid));
  return false;
}

// A burst of clients is taken in at once rather than one a pass: those the
// subclass answers at once (a refusal when it is busy) then never wait for
// the passes of the others.
bool cpAsyncServer::AcceptWaiting(int& listener, std::vector<cpConnectionManager>& slots, int& active,
                                  bool forkMode) {
  bool forkFailed = false;
  while (listener >= 0 && (active < mMaxConnections || ReclaimStalledSlot(listener, slots, active)) &&
         Accept(listener, slots, active, forkMode, forkFailed)) {
    if (forkMode) break;
  }
  return !forkFailed;
}

bool cpAsyncServer::Accept(int& listener, std::vector<cpConnectionManager>& slots, int& active, bool forkMode,
                           bool& forkFailed) {
  int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
  if (fd < 0) return false;
  // A descriptor beyond the fd_set would be written outside it.
  pid_t peer = 0;
  if (fd >= FD_SETSIZE || !PeerAllowed(fd, peer)) {
    close(fd);
    return true;
  }
  if (!PeerHasRoom(slots, active, peer)) {
    syslog(LOG_WARNING, "Connection to %s refused: process %ld has %d already", mPath.c_str(),
           static_cast<long>(peer), mMaxPerPeer);
    close(fd);
    return true;
  }
  ++mConnectionCount;
  // Keep-alive probes are TCP's; a Unix-domain peer's end shows at once.
  if (mPath.empty()) SetOption(fd, SO_KEEPALIVE);
  if (forkMode) {
    pid_t pid = fork();
    if (pid != 0) {
      close(fd);
      forkFailed = pid < 0;
      return !forkFailed;
    }
    FD_CLR(listener, &mReadSet);
    close(listener);
    listener = -1;
    mListener = -1;
  }
  cpConnectionManager& slot = slots[active];
  slot.Attach(fd, mConnectionCount);
  slot.mPeerPid = peer;
  if (InitConnection(slot))
    ++active;
  else
    close(fd);
  return true;
}

void cpAsyncServer::DropConnection(std::vector<cpConnectionManager>& slots, int index, int& active) {
  cpConnectionManager& slot = slots[index];
  DestroyConnection(slot);
  FD_CLR(slot.mSocket, &mReadSet);
  FD_CLR(slot.mSocket, &mWriteSet);
  close(slot.mSocket);
  for (int later = index + 1; later < active; ++later) slots[later - 1] = slots[later];
  --active;
  // The slot given up keeps no buffer: what a connection made us hold ends
  // with it.
  slots[active].Reset();
}

bool cpAsyncServer::PeerHasRoom(const std::vector<cpConnectionManager>& slots, int active, pid_t peer) const {
  if (mMaxPerPeer <= 0 || peer <= 0) return true;
  int held = 0;
  for (int index = 0; index < active; ++index) held += slots[index].mPeerPid == peer ? 1 : 0;
  return held < mMaxPerPeer;
}

int cpAsyncServer::StalledSlot(const std::vector<cpConnectionManager>& slots, int active, long now) const {
  if (mReclaimAfter <= 0) return -1;
  int oldest = -1;
  for (int index = 0; index < active; ++index) {
    long since = slots[index].StalledSince();
    if (since == 0 || now - since < mReclaimAfter) continue;
    if (oldest < 0 || since < slots[oldest].StalledSince()) oldest = index;
  }
  return oldest;
}

bool cpAsyncServer::ReclaimStalledSlot(int listener, std::vector<cpConnectionManager>& slots, int& active) {
  pollfd waiting = {listener, POLLIN, 0};
  int stalled = StalledSlot(slots, active, time(nullptr));
  if (stalled < 0 || poll(&waiting, 1, 0) != 1) return false;
  syslog(LOG_WARNING, "Connection to %s dropped: its request stalled while another client waited", mPath.c_str());
  DropConnection(slots, stalled, active);
  return true;
}

bool cpAsyncServer::Run() {
  bool forkMode = mMaxConnections == 0;
  if (forkMode) mMaxConnections = 1;
  assert(mMaxConnections < 1000 && "mMaxConnections < 1000");
  if (mMaxConnections < 0 || mMaxConnections >= 1000) return false;  // release builds drop the assert
  FD_ZERO(&mReadSet);
  FD_ZERO(&mWriteSet);
  std::vector<cpConnectionManager> slots(mMaxConnections, cpConnectionManager(mReadSet, mWriteSet));
  for (cpConnectionManager& slot : slots) slot.SetMaxFrameLength(mMaxFrameLength);
  int listener = OpenListener();
  mListener = listener;
  int active = 0;
  bool result = false;
  bool noWait = false;
  while (listener >= 0 || active > 0) {
    long now = time(nullptr);
    if (listener >= 0 && (active < mMaxConnections || StalledSlot(slots, active, now) >= 0))
      FD_SET(listener, &mReadSet);
    else if (listener >= 0)
      FD_CLR(listener, &mReadSet);
    int maxFd = listener;
    for (int index = 0; index < active;) {
      if (CheckConnectionForUpdate(slots[index], &noWait, now)) {
        maxFd = std::max(maxFd, slots[index++].mSocket);
        continue;
      }
      DropConnection(slots, index, active);
      noWait = true;
    }
    timeval wait = {0, noWait ? 0 : kSliceUs};
    noWait = false;
    int ready = select(maxFd + 1, &mReadSet, &mWriteSet, nullptr, &wait);
    if (ready > 0 && listener >= 0 && FD_ISSET(listener, &mReadSet) &&
        !AcceptWaiting(listener, slots, active, forkMode))
      break;
    if (forkMode) {
      while (waitpid(-1, nullptr, WNOHANG) > 0) {
      }
    }
    if (!InterfaceHook()) {
      result = true;
      break;
    }
  }
  for (int index = 0; index < active; ++index) DestroyConnection(slots[index]);
  if (listener >= 0) close(listener);
  mListener = -1;
  return result;
}

// Messages that arrive together (a length word and its body, a page
// request's three messages) are all handled in one pass, and an answer goes
// out as soon as it is made: each would otherwise cost a wait of its own.
bool cpAsyncServer::CheckConnectionForUpdate(cpConnectionManager& connection, bool* noWait, long now) {
  if (connection.mBroken || connection.TimedOut(now)) return false;
  if (!connection.Receive() || !connection.Transmit()) return false;
  while (connection.Complete()) {
    if (!HandleComplete(connection, now)) return false;
    const uint32_t received = connection.mReceived;
    const uint32_t sent = connection.mSent;
    if (!connection.ReceiveNow() || !connection.TransmitNow()) return false;
    if (connection.mReceived == received && connection.mSent == sent) break;
  }
  connection.UpdateInterest();
  if (connection.Complete()) *noWait = true;
  return true;
}

bool cpAsyncServer::HandleComplete(cpConnectionManager& connection, long now) {
  if (connection.mSent != 0) {
    connection.mSent = 0;
    connection.mOutBuffer.SetSize(0);
  }
  bool lengthWord = connection.mDoubleRead;
  connection.mDoubleRead = false;
  uint32_t length = lengthWord ? cpBuffer::Read32(connection.mInBuffer.data()) : 0;
  if (lengthWord) connection.ClearInBuf();
  if (length == 0) return UpdateConnection(connection, now);
  // The body keeps the deadline the length word had; none stays none.
  long left = connection.mDeadline ? std::max(connection.mDeadline - now, 1L) : 0;
  return connection.Request(length, left);
}
