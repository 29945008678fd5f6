#ifndef VANTREL_DB_DATASTREAM_H
#define VANTREL_DB_DATASTREAM_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/Result.h"

// Takes a binary value a piece at a time on its way into a column, so that a
// value larger than what a process should hold is never held whole. Its
// length comes first: the server then takes the value as one field of that
// length, where pieces of unknown count would have to be joined there.
class DataStream {
 public:
  virtual ~DataStream() = default;
  // Says how many bytes the value has, once, before its first piece.
  virtual Result Start(uint64_t length) = 0;
  // Fails when the value can no longer be sent, or its pieces come to more
  // than its length; later pieces are refused too.
  virtual Result Write(const char* bytes, size_t count) = 0;
};

// Gives the value's length and then its bytes to the stream, in order;
// fails, saying why, when it could not make them all. A writer that starts
// no value gives none.
using DataWriter = std::function<Result(DataStream&)>;

#endif
