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

  // What a page may change in the cache: nothing (a page read), the one
  // list its request names (its id), or any list. A changing page hands its
  // changes to the daemon before it answers, so no two pages that may change
  // the same list run at once.
  static constexpr int kReadsOnly = -1;
  static constexpr int kAnyList = 0;
  static bool MayRunBeside(int changes, int running) {
    return changes == kReadsOnly || running == kReadsOnly ||
           (changes != kAnyList && running != kAnyList && changes != running);
  }

  // Forks a worker that runs serve (which answers on client) with an alarm
  // of limitSeconds, then ends. False when no worker was started (all busy,
  // one changing the same list, or no fork).
  bool Start(int client, unsigned limitSeconds, int changes, const std::function<void()>& serve);
  // No running worker keeps a page that may change the same lists from
  // starting.
  bool MayStart(int changes) const;
  // The worker has handed its changes to the daemon: it changes no more.
  // False when no worker of this daemon has the process id.
  bool HandedBack(pid_t pid);
  // Reaps ended workers, answers the clients of those stopped at their
  // limit and kills those stuck past it. Called on every pass of the loop.
  void Check();
  size_t Running() const { return mWorkers.size(); }
  // In a new child of the daemon: the clients it must not hold.
  void CloseInChild() const;

 private:
  struct Worker {
    pid_t pid;
    int client;  // the daemon's own copy, for the stopped page
    Clock::time_point killAt;
    int changes;
  };
  // True when the worker has ended (and has been dealt with).
  bool Ended(const Worker& worker);

  std::vector<Worker> mWorkers;
};

#endif
