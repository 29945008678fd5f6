#ifndef VANTREL_TRANSLATE_WORKONTHREADS_H
#define VANTREL_TRANSLATE_WORKONTHREADS_H

#include <cstddef>
#include <cstdint>
#include <functional>

// Calls work(item) once for every item below count, on up to threads
// threads, this one among them: each takes the next item no other has
// taken, so a slow or late thread holds up no more than its own item.
// Threads that cannot be started (or the room to track them) leave their
// items to the others; with none started, this thread does them all in
// order. Returns when every item is done.
void WorkOnThreads(size_t count, unsigned threads, const std::function<void(size_t item)>& work);

// Past four, threads that fault in fresh huge pages as they go wait on each
// other's first touches in the kernel and the host more than they gain
// (bench/parallel_faults.c shows it on the machine at hand).
constexpr unsigned kMostFaultingThreads = 4;

// How many threads work of amount units repays, perThread units each: at
// least one, at most most and the processors this process may run on.
unsigned ThreadsWorth(uint64_t amount, uint64_t perThread, unsigned most);

#endif
