#ifndef VANTREL_RECORDS_LISTDIFFTEXT_H
#define VANTREL_RECORDS_LISTDIFFTEXT_H

#include <cstddef>
#include <cstdint>

#include "db/DataStream.h"

class cpBuffer;

// Where a difference is written: into a buffer of its length, or on to a
// stream that stores it without holding it. The total is known first.
class DiffSink {
 public:
  explicit DiffSink(cpBuffer& out) : mOut(&out) {}
  explicit DiffSink(DataStream& stream) : mStream(&stream) {}
  [[nodiscard]] bool Reserve(uint64_t plainLength);
  void Append(const char* bytes, size_t count);
  // Ends the output; false when it did not come to the reserved length.
  [[nodiscard]] bool Finish();

 private:
  cpBuffer* mOut = nullptr;
  DataStream* mStream = nullptr;
  // What the reserved length still leaves room for.
  uint64_t mLeft = 0;
  char* mAt = nullptr;
  bool mFailed = false;
};

// The difference of two texts in the host diff program's normal format, made
// in this process where the program's answer is certain: the texts are equal,
// or after their common first and last lines what remains of each has no
// line in common with the other and could not slide along equal lines. Then
// the answer is one hunk, written to sink, and the texts are let go as soon
// as they are written. In every other case (kAskProgram) sink and texts are
// untouched: the caller asks the program.
enum class QuickDiff { kWritten, kAskProgram, kFailed };
[[nodiscard]] QuickDiff SingleHunkDiff(DiffSink& sink, cpBuffer& after, cpBuffer& before);

#endif
