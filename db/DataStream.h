#ifndef VANTREL_DB_DATASTREAM_H
#define VANTREL_DB_DATASTREAM_H

#include <cstddef>
#include <functional>

#include "base/Result.h"

// Takes a binary value a piece at a time on its way into a column, so that a
// value larger than what a process should hold is never held whole.
class DataStream {
 public:
  virtual ~DataStream() = default;
  // Fails when the value can no longer be sent; later pieces are refused too.
  virtual Result Write(const char* bytes, size_t count) = 0;
};

// Gives a value's bytes to the stream, in order; fails, saying why, when it
// could not make them all.
using DataWriter = std::function<Result(DataStream&)>;

#endif
