#ifndef VANTREL_TRANSLATE_WORKONTHREADS_H
#define VANTREL_TRANSLATE_WORKONTHREADS_H

#include <cstddef>
#include <functional>

// Calls work(item) once for every item below count, on up to threads
// threads, this one among them: each takes the next item no other has
// taken, so a slow or late thread holds up no more than its own item.
// Threads that cannot be started (or the room to track them) leave their
// items to the others; with none started, this thread does them all in
// order. Returns when every item is done.
void WorkOnThreads(size_t count, unsigned threads, const std::function<void(size_t item)>& work);

#endif
