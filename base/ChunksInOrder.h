#ifndef VANTREL_BASE_CHUNKSINORDER_H
#define VANTREL_BASE_CHUNKSINORDER_H

#include <cstddef>
#include <functional>
#include <string>

// Makes the texts of chunks 0 to count-1 on a few worker threads and hands
// each to write in the chunks' order, holding only a few made texts at a
// time: a long text whose parts need not know each other (a large list's
// rows) takes the time of its making spread over several processors instead
// of the sum on one, and is written while the rest is made. make must only
// read what the chunks share. Stops at the first make or write that fails,
// and answers false then. The threads end before it returns.
bool WriteChunksInOrder(size_t count, const std::function<bool(size_t chunk, std::string& text)>& make,
                        const std::function<bool(const std::string& text)>& write);

#endif
