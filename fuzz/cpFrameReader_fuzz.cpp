#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "base/cpAsyncServer.h"
#include "base/cpBuffer.h"
#include "base/cpClient.h"

// Frames arrive from any local process: whatever the length words claim, the
// server's and the client's readers must stay inside their buffers and the
// frame limit, and end when the bytes end.
namespace {

constexpr uint32_t kLimit = 1024;

class FrameSink : public cpAsyncServer {
 public:
  bool InitConnection(cpConnectionManager&) override { return true; }
  bool UpdateConnection(cpConnectionManager& connection, long) override {
    if (connection.GetInBuffer().length() > kLimit) __builtin_trap();
    return connection.RequestDoubleRead(0);
  }
  void DestroyConnection(cpConnectionManager&) override {}
};

// Two connected sockets with the input already written and the writer closed.
bool Feed(const uint8_t* data, size_t size, int& reader) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return false;
  bool written = send(ends[1], data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
  close(ends[1]);
  reader = ends[0];
  if (!written) close(reader);
  return written;
}

void ServerReads(const uint8_t* data, size_t size) {
  int reader;
  if (!Feed(data, size, reader)) return;
  FrameSink server;
  fd_set readSet, writeSet;
  FD_ZERO(&readSet);
  FD_ZERO(&writeSet);
  cpConnectionManager connection(readSet, writeSet);
  connection.SetMaxFrameLength(kLimit);
  connection.Attach(reader, 1);
  connection.RequestDoubleRead(0);
  bool noWait = false;
  for (size_t pass = 0; pass < 2 * size + 8; ++pass) {
    FD_SET(reader, &readSet);
    if (!server.CheckConnectionForUpdate(connection, &noWait, time(nullptr))) break;
  }
  close(reader);
}

void ClientReads(const uint8_t* data, size_t size) {
  // An abstract socket name (leading NUL) leaves no file behind.
  static std::string path = std::string(1, '\0') + "vantrel_frame_fuzz_" + std::to_string(getpid());
  static int listener = -1;
  if (listener < 0) {
    sockaddr_un address;
    cpMakeUnixAddress(path, address);
    listener = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 4) != 0)
      __builtin_trap();
  }
  cpClient client;
  client.SetMaxFrameLength(kLimit);
  client.SetTimeout(0);
  if (!client.ConnectToUnix(path)) __builtin_trap();
  int peer = accept(listener, nullptr, nullptr);
  send(peer, data, size, MSG_NOSIGNAL);
  close(peer);
  cpBuffer body;
  unsigned int code;
  while (client.ReadResponse(code, body)) {
    if (body.length() > kLimit) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ServerReads(data, size);
  ClientReads(data, size);
  return 0;
}
