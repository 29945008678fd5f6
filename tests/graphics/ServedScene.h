#ifndef VANTREL_TESTS_GRAPHICS_SERVEDSCENE_H
#define VANTREL_TESTS_GRAPHICS_SERVEDSCENE_H

#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/cpFile.h"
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
    PollUntil([] { return cpFileExists(GraphicalSocketPath()); }, 30000);
  }
  // Ends the loop and removes the socket: no daemon from then on.
  void Stop() {
    if (!mThread.joinable()) return;
    mStop = true;
    mThread.join();
    unlink(GraphicalSocketPath().c_str());
  }

 private:
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

#endif
