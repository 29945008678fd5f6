#ifndef VANTREL_STATUS_PAGEREADERS_H
#define VANTREL_STATUS_PAGEREADERS_H

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

class cpBuffer;

// Long-lived page readers: processes forked from the status daemon that serve
// pages read with GET, one at a time each, keeping their database connection
// and the lists they have read from one page to the next, so that a page pays
// neither a fork nor a connection. The daemon hands a reader its client's
// socket and a message (the request, and what changed in the cache since the
// reader last heard from it); the reader answers the client itself. A reader
// past its time limit is ended by its own alarm before it has written
// anything, and the daemon answers its client the stopped page.
class PageReaders {
 public:
  typedef std::chrono::steady_clock Clock;
  static constexpr size_t kMaxReaders = 24;

  // What a new reader runs: it serves the messages of its channel until the
  // channel closes, with its slot to mark itself idle.
  typedef std::function<void(int channel, size_t slot)> ReaderMain;

  // Readers beyond kept that have had no page for idleLimit end, so that a
  // burst of pages does not hold a database connection for each of its
  // readers for the daemon's life.
  struct Limits {
    size_t kept;
    Clock::duration idleLimit;
  };
  // Keeps a reader for each processor, and the others for a minute.
  static Limits DefaultLimits();

  explicit PageReaders(ReaderMain main, Limits limits = DefaultLimits());
  ~PageReaders();
  PageReaders(const PageReaders&) = delete;
  PageReaders& operator=(const PageReaders&) = delete;

  // Hands the page to an idle reader, or to a new one while fewer than
  // kMaxReaders run; false when all are busy or none can be forked. mark
  // names the daemon's cache state now; message makes the reader's message
  // for a reader that last heard of the state syncedAt. changes is what the
  // page may change (PageWorkers' scopes).
  typedef std::function<bool(uint64_t syncedAt, cpBuffer& message)> MessageMaker;
  struct Page {
    int client;
    uint64_t mark;
    unsigned limitSeconds;
    int changes;
  };
  bool Serve(const Page& page, const MessageMaker& message);
  // No busy reader keeps a page that may change the same lists from
  // starting.
  bool MayStart(int changes) const;
  // The reader has handed its changes to the daemon: it changes no more.
  // False when no reader of this daemon has the process id.
  bool HandedBack(pid_t pid);
  // Reaps ended readers, answers the clients of those stopped at their limit,
  // kills those stuck past it, lets go of the clients of finished pages and
  // ends the readers idle past the limits.
  void Check();
  // The readers started and not yet reaped.
  size_t Running() const;
  // In a new child of the daemon: the channels and clients it must not hold.
  void CloseInChild() const;

  // In a reader: the next page's client and message; false when the daemon
  // has closed the channel.
  static bool Receive(int channel, int& client, cpBuffer& message);
  // In a reader: its page is answered.
  void MarkIdle(size_t slot) { mIdle[slot].store(true); }

 private:
  struct Reader {
    pid_t pid = -1;
    int channel = -1;
    int client = -1;  // the daemon's copy while a page runs, for the stopped page
    uint64_t syncedAt = 0;
    Clock::time_point killAt;
    int changes = -1;  // PageWorkers::kReadsOnly
    Clock::time_point handed;  // when its last page was handed to it
  };
  size_t ChooseSlot() const;
  bool Fork(Reader& reader, size_t slot, uint64_t mark);
  bool Hand(Reader& reader, size_t slot, int client, const cpBuffer& message);
  // True when the reader has ended (and has been dealt with).
  bool Ended(Reader& reader, size_t slot);
  void Release(Reader& reader);
  // Closes the channels of the readers idle past the limits, the longest
  // idle first: each ends as it reads its channel's end, and is reaped.
  void EndIdleReaders(Clock::time_point now);

  ReaderMain mMain;
  Limits mLimits;
  std::vector<Reader> mReaders;     // by slot; pid -1 for a free slot
  std::atomic<bool>* mIdle = nullptr;  // by slot, shared with the readers
  Clock::time_point mNextSweep;       // when Check next waits for every reader
};

#endif
