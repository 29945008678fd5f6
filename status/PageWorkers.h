#ifndef VANTREL_STATUS_PAGEWORKERS_H
#define VANTREL_STATUS_PAGEWORKERS_H

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <vector>

// The status daemon's forked page workers. A worker serves one page on the
// copy of the daemon's memory it was forked with and answers its client
// itself, so that pages run side by side and no slow page holds the others.
// Each worker has a time limit: one past it is ended by its own alarm before
// it has written anything, and the daemon answers its client the stopped
// page (`StoppedPage`) instead.
class PageWorkers {
 public:
  typedef std::chrono::steady_clock Clock;
  // Below the daemon's connection slots, so that commands always find one.
  static constexpr size_t kMaxWorkers = 40;
  // A worker that has rendered in time may still take this long to hand its
  // page to a slow client before it is killed.
  static constexpr long kAnswerSeconds = 60;

  PageWorkers() {}
  ~PageWorkers();
  PageWorkers(const PageWorkers&) = delete;
  PageWorkers& operator=(const PageWorkers&) = delete;

  // Forks a worker that runs serve (which answers on client) with an alarm
  // of limitSeconds, then ends. False when no worker was started (all busy,
  // or no fork): the caller serves the page itself.
  bool Start(int client, unsigned limitSeconds, const std::function<void()>& serve);
  // Reaps ended workers, answers the clients of those stopped at their
  // limit and kills those stuck past it. Called on every pass of the loop.
  void Check();
  size_t Running() const { return mWorkers.size(); }

 private:
  struct Worker {
    pid_t pid;
    int client;  // the daemon's own copy, for the stopped page
    Clock::time_point killAt;
  };
  // True when the worker has ended (and has been dealt with).
  bool Ended(const Worker& worker);

  std::vector<Worker> mWorkers;
};

#endif
