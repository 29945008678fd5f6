#ifndef VANTREL_TESTS_GRAPHICS_SERVEDSCENE_H
#define VANTREL_TESTS_GRAPHICS_SERVEDSCENE_H

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "graphics/GraphicalServer.h"
#include "tests/base/PollUntil.h"

// A graphical daemon the test can stop, and whose scene it may reach; it
// serves its real socket from a thread of its own once Serve is called.
class ServedScene : public GraphicalServer {
 public:
  ~ServedScene() override { Stop(); }
  bool InterfaceHook() override { return !mStop; }
  using GraphicalEngine::FindIcon;

  void Serve() {
    SetMaxFrameLength(GraphicalFrameLimit());
    mThread = std::thread([this] { Run(GraphicalSocketPath(), 50); });
    PollUntil(Listening, 30000);
  }
  // Ends the loop and removes the socket: no daemon from then on.
  void Stop() {
    if (!mThread.joinable()) return;
    mStop = true;
    mThread.join();
    unlink(GraphicalSocketPath().c_str());
  }

 private:
  // Whether the daemon takes connections: a socket's name cannot be opened
  // as a file, so only a connection tells.
  static bool Listening() {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = GraphicalSocketPath();
    if (path.size() >= sizeof address.sun_path) {
      close(fd);
      return false;
    }
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const bool listening = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return listening;
  }

  std::atomic<bool> mStop{false};
  std::thread mThread;
};

#endif
