#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "auth/AuthServer.h"
#include "auth/AuthState.h"
#include "base/AuthSettings.h"
#include "base/cpConfig.h"

// Any local process allowed on the socket may send the master anything: a
// request of any code and frames of any shape must be answered or refused
// without reading outside the frames, and each ends with its connection.
namespace {

// Room for a request frame at the master's own limit and its framing; the
// frames are held to the limits the master sets for each request code.
constexpr uint32_t kLimit = 20 * 1024;
constexpr int kSocketBuffer = 4 * kLimit;

void Serve(AuthServer& server, const uint8_t* data, size_t size) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
  // Replies go nowhere; the input must fit the socket buffer.
  setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
  setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
  bool written = send(ends[1], data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
  shutdown(ends[1], SHUT_WR);
  fd_set readSet, writeSet;
  FD_ZERO(&readSet);
  FD_ZERO(&writeSet);
  cpConnectionManager connection(readSet, writeSet);
  connection.Attach(ends[0], 1);
  bool noWait = false;
  if (written && server.InitConnection(connection)) {
    for (size_t pass = 0; pass < 2 * size + 16; ++pass) {
      FD_SET(ends[0], &readSet);
      FD_SET(ends[0], &writeSet);
      if (!server.CheckConnectionForUpdate(connection, &noWait, time(nullptr))) break;
    }
    server.DestroyConnection(connection);
  }
  close(ends[0]);
  close(ends[1]);
}

// The session data requests name: session data is taken in only for an
// open session, so its frames are read only for requests naming this one.
constexpr char kFuzzLogin[] = "alice";
constexpr char kFuzzSessionCode[] = "0123456789abcdef0123456789abcdef";

void OpenKnownSession() {
  auto* state = new AuthState(kFuzzLogin, "first");
  state->mSessionCode = kFuzzSessionCode;
  AddState(state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kLimit) return 0;
  // Type "none" opens a session for any login, so password requests do too.
  static bool configured = gAuthConfig->SetConfigValue("AuthType", "none");
  (void)configured;
  AuthServer server;
  OpenKnownSession();
  Serve(server, data, size);
  gAuthStates.clear();
  return 0;
}
