#include "base/ChunksInOrder.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "base/cpPlatform.h"

namespace {

constexpr unsigned kMostWorkers = 4;
// Chunks made ahead of the one written next, for each worker.
constexpr size_t kAheadPerWorker = 2;

struct Slot {
  std::string text;
  bool made = false;
  bool ok = false;
};

// The chunks between the workers that make them and the caller that writes
// them: a worker takes the next chunk only while its slot is free.
class ChunkQueue {
 public:
  ChunkQueue(size_t count, size_t window) : mCount(count), mSlots(window) {}

  // The next chunk to make; false when none is left or the writing stopped.
  bool Take(size_t& chunk) {
    std::unique_lock<std::mutex> lock(mLock);
    mFreed.wait(lock, [this] { return mStopped || mNext >= mCount || mNext < mWritten + mSlots.size(); });
    if (mStopped || mNext >= mCount) return false;
    chunk = mNext++;
    return true;
  }

  void Put(size_t chunk, std::string& text, bool ok) {
    std::lock_guard<std::mutex> lock(mLock);
    Slot& slot = mSlots[chunk % mSlots.size()];
    slot.text.swap(text);
    slot.ok = ok;
    slot.made = true;
    mMade.notify_all();
  }

  // Waits for the chunk that is written next and moves its text out.
  bool Next(std::string& text) {
    std::unique_lock<std::mutex> lock(mLock);
    Slot& slot = mSlots[mWritten % mSlots.size()];
    mMade.wait(lock, [&slot] { return slot.made; });
    text.swap(slot.text);
    slot.made = false;
    ++mWritten;
    mFreed.notify_all();
    return slot.ok;
  }

  void Stop() {
    std::lock_guard<std::mutex> lock(mLock);
    mStopped = true;
    mFreed.notify_all();
  }

 private:
  const size_t mCount;
  std::vector<Slot> mSlots;
  std::mutex mLock;
  std::condition_variable mMade;
  std::condition_variable mFreed;
  size_t mNext = 0;
  size_t mWritten = 0;
  bool mStopped = false;
};

// A make or write that runs out of memory fails as one that answers false:
// the threads must be stopped and joined before the caller hears of it.
template <typename Call>
bool Guarded(Call call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The text a worker makes is swapped with the slot's, which holds one the
// caller has written and handed back: the buffers go round, grown once.
void Work(ChunkQueue& queue, const std::function<bool(size_t, std::string&)>& make) {
  size_t chunk = 0;
  std::string text;
  while (queue.Take(chunk)) {
    text.clear();
    const bool ok = Guarded([&] { return make(chunk, text); });
    queue.Put(chunk, text, ok);
  }
}

// The caller makes every chunk itself when no thread can be started.
bool WriteInTurn(size_t count, const std::function<bool(size_t, std::string&)>& make,
                 const std::function<bool(const std::string&)>& write) {
  std::string text;
  for (size_t chunk = 0; chunk < count; ++chunk) {
    text.clear();
    if (!Guarded([&] { return make(chunk, text); }) || !Guarded([&] { return write(text); })) return false;
  }
  return true;
}

}  // namespace

bool WriteChunksInOrder(size_t count, const std::function<bool(size_t, std::string&)>& make,
                        const std::function<bool(const std::string&)>& write) {
  const size_t workers = std::min<size_t>({count, kMostWorkers, cpUsableProcessors()});
  ChunkQueue queue(count, workers * kAheadPerWorker);
  std::vector<std::thread> threads;
  threads.reserve(workers);
  try {
    for (size_t i = 0; i < workers; ++i) threads.emplace_back(Work, std::ref(queue), std::cref(make));
  } catch (const std::system_error&) {
    // The threads that started are enough; with none the caller makes all.
  }
  if (threads.empty()) return WriteInTurn(count, make, write);
  bool ok = true;
  std::string text;
  for (size_t written = 0; ok && written < count; ++written) ok = queue.Next(text) && Guarded([&] { return write(text); });
  queue.Stop();
  for (std::thread& thread : threads) thread.join();
  return ok;
}
