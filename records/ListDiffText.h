#ifndef VANTREL_RECORDS_LISTDIFFTEXT_H
#define VANTREL_RECORDS_LISTDIFFTEXT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/Result.h"
#include "db/DataStream.h"

class cpBuffer;

// Where a difference is written: into a buffer of its length, or on to a
// stream that stores it without holding it. The total is known first.
class DiffSink {
 public:
  explicit DiffSink(cpBuffer& out) : mOut(&out) {}
  explicit DiffSink(DataStream& stream) : mStream(&stream) {}
  // Fails when a buffer cannot hold that much.
  Result Reserve(uint64_t plainLength);
  void Append(const char* bytes, size_t count);
  // Ends the output; fails when the stream failed or the output did not come
  // to the reserved length.
  Result Finish();

 private:
  cpBuffer* mOut = nullptr;
  DataStream* mStream = nullptr;
  // What the reserved length still leaves room for.
  uint64_t mLeft = 0;
  char* mAt = nullptr;
  Result mWritten;
};

// One of two texts to compare, read a line at a time from its start as often
// as the comparison asks, so that it need not be held whole. A line's key is
// equal to another line's key of the same kind of text exactly when their
// texts are.
class DiffText {
 public:
  virtual ~DiffText() = default;
  virtual void Restart() = 0;
  // The next line's key, valid until the following call; none after the last.
  virtual std::optional<std::string_view> Next() = 0;
  // The length of the text of the line of key, its line feed included.
  virtual uint64_t TextLength(std::string_view key) const = 0;
  virtual void Append(DiffSink& sink, std::string_view key) = 0;
  // Lines are first compared by their hashes; a hash may be shared by
  // unequal lines.
  virtual size_t Hash(std::string_view key) const { return std::hash<std::string_view>()(key); }
};

// The difference of two texts in the host diff program's normal format, made
// in this process where the program's answer is certain: the texts are equal,
// or after their common first and last lines what remains of each has no
// line in common with the other and could not slide along equal lines. Then
// the answer is one hunk, written to sink. The texts are compared by hashes
// of their lines, and the lines a hash calls equal are then checked. In
// every other case (kAskProgram) sink is untouched: the caller asks the
// program. Every line of the texts ends in a line feed.
enum class QuickDiff { kWritten, kAskProgram, kFailed };
[[nodiscard]] QuickDiff SingleHunkDiff(DiffSink& sink, DiffText& after, DiffText& before);
// The same for two texts at hand, whose last lines may lack their line feed
// (then the program is asked).
[[nodiscard]] QuickDiff SingleHunkDiff(DiffSink& sink, const cpBuffer& after, const cpBuffer& before);

#endif
