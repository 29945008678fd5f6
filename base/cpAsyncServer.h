#ifndef VANTREL_BASE_CPASYNCSERVER_H
#define VANTREL_BASE_CPASYNCSERVER_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/cpConnectionManager.h"

// Hands a freshly bound socket file to the group that serves it (0660). Its
// folder may belong to another account, who could have put a link in its
// place since the bind: a link is refused, never followed.
bool cpShareSocketFile(const std::string& path, gid_t group);

// The single-threaded select loop of the daemons: listens on a Unix-domain
// socket (or a TCP port), serves up to mMaxConnections connections and drives
// each through non-blocking reads and writes. A pass waits at most 200 ms.
// Subclasses hold the protocol in the virtual operations below.
//
// The socket file is made 0660 and every Unix-domain peer must run as root, as
// this process's own user or as an account given to AllowPeerAccount (the web
// server's); others are closed before InitConnection sees them.
class cpAsyncServer {
 public:
  cpAsyncServer();
  virtual ~cpAsyncServer() {}

  // Called once per accepted connection; false rejects it (closed at once,
  // without DestroyConnection).
  virtual bool InitConnection(cpConnectionManager& connection) = 0;
  // Called whenever the connection is complete; false closes it.
  virtual bool UpdateConnection(cpConnectionManager& connection, long now) = 0;
  // Called before a kept connection is closed and for each one when Run ends.
  virtual void DestroyConnection(cpConnectionManager& connection) = 0;
  // Called once per pass; false ends Run.
  virtual bool InterfaceHook() { return true; }

  bool Run(const std::string& path, int maxConnections);
  bool Run(short port, int maxConnections);
  bool Run();

  // One pass of work on one connection; false when it is to be closed.
  bool CheckConnectionForUpdate(cpConnectionManager& connection, bool* noWait, long now);

  void SetMaxFrameLength(uint32_t bytes) { mMaxFrameLength = bytes; }
  // How many connections the kernel keeps waiting for an accept (set before
  // Run); the system's own limit caps it.
  void SetListenBacklog(int connections) { mBacklog = connections; }
  uint32_t MaxFrameLength() const { return mMaxFrameLength; }
  void AllowPeerUid(uid_t uid) { mAllowedUids.push_back(uid); }
  // At most this many connections of one peer process at a time (0: no
  // limit), so one process cannot take every slot; a further one is closed
  // at once.
  void SetMaxConnectionsPerPeer(int count) { mMaxPerPeer = count; }
  // When every slot is taken and another client waits to connect, the
  // connection whose request has stalled longest, for this many seconds at
  // least (input awaited, nothing to send, no pause), gives its slot up to
  // it (0: never): stalled requests cannot keep everybody else out until
  // their deadlines.
  void SetReclaimStalledAfter(long seconds) { mReclaimAfter = seconds; }
  // Lets the account connect and gives the socket file to its group. False
  // when there is no such account.
  bool AllowPeerAccount(const std::string& name);

 protected:
  // The listening socket while Run serves (-1 otherwise), for a subclass that
  // must accept a connection in the middle of a hook.
  int ListenSocket() const { return mListener; }
  bool PeerAllowed(int socket) const;
  // The same, with the peer's process id (0 for a TCP peer).
  bool PeerAllowed(int socket, pid_t& peer) const;

  int mConnectionCount = 0;
  short mPort = 0;
  int mMaxConnections = 0;
  std::string mPath;

 private:
  int OpenListener();
  // Takes the connection's complete message (or sent answer) on to its next
  // step; false when it is to be closed.
  bool HandleComplete(cpConnectionManager& connection, long now);
  // Accepts the waiting connections into the free slots; false only when a
  // fork failed.
  bool AcceptWaiting(int& listener, std::vector<cpConnectionManager>& slots, int& active, bool forkMode);
  // Accepts one waiting connection into the next free slot; false when none
  // was waiting or a fork failed (forkFailed).
  bool Accept(int& listener, std::vector<cpConnectionManager>& slots, int& active, bool forkMode, bool& forkFailed);
  void DropConnection(std::vector<cpConnectionManager>& slots, int index, int& active);
  bool PeerHasRoom(const std::vector<cpConnectionManager>& slots, int active, pid_t peer) const;
  // The slot stalled longest past mReclaimAfter, -1 for none.
  int StalledSlot(const std::vector<cpConnectionManager>& slots, int active, long now) const;
  // Drops that connection when a client waits on the listener; false when
  // no slot was freed.
  bool ReclaimStalledSlot(int listener, std::vector<cpConnectionManager>& slots, int& active);

  fd_set mReadSet;
  fd_set mWriteSet;
  uint32_t mMaxFrameLength = kDefaultMaxFrameLength;
  std::vector<uid_t> mAllowedUids;
  gid_t mSocketGroup = static_cast<gid_t>(-1);
  int mListener = -1;
  int mBacklog = 10;
  int mMaxPerPeer = 0;
  long mReclaimAfter = 0;
};

#endif
