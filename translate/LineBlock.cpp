#include "translate/LineBlock.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "base/FaultIn.h"
#include "base/HugePages.h"
#include "translate/WorkOnThreads.h"

namespace {

// A piece of a slice that stays in the cache while it is read or written.
constexpr size_t kPiece = 64u << 10;

// A part of the text, copied, counted and cut on one thread. A line end
// belongs to the slice its first byte lies in: a "\r\n" across a bound is
// the earlier slice's, and the later one passes over its "\n".
struct Slice {
  size_t start = 0;
  size_t end = 0;          // the slice's end, or the NUL that stopped its copy
  bool endsText = false;   // a NUL stopped the copy: no later slice is of the text
  bool returns = false;    // a "\r" lies in it
  uint32_t ends = 0;       // the line ends that begin in it
  uint32_t firstSlot = 0;  // the slot of the line after its first end
};

// The slices of a text of length bytes, sliceBytes each (0: the text as
// one); the text as one too when the room for their table cannot be had,
// so that a shortage of memory costs the threads, not the cut.
class Slices {
 public:
  Slices(size_t length, size_t sliceBytes) {
    size_t bytes = sliceBytes > 0 ? sliceBytes : std::max<size_t>(length, 1);
    mCount = std::max<size_t>(1, (length + bytes - 1) / bytes);
    mTable.reset(mCount > 1 ? new (std::nothrow) Slice[mCount] : nullptr);
    if (!mTable) {
      bytes = std::max<size_t>(length, 1);
      mCount = 1;
    }
    for (size_t i = 0; i < mCount; ++i) {
      (*this)[i].start = i * bytes;
      (*this)[i].end = std::min(length, (*this)[i].start + bytes);
    }
  }

  Slice& operator[](size_t i) { return mTable ? mTable[i] : mWhole; }
  size_t size() const { return mCount; }

 private:
  std::unique_ptr<Slice[]> mTable;
  Slice mWhole;
  size_t mCount = 1;
};

uint32_t CountLineFeeds(const char* start, const char* end) {
  uint32_t feeds = 0;
  while (const void* feed = memchr(start, '\n', static_cast<size_t>(end - start))) {
    ++feeds;
    start = static_cast<const char*>(feed) + 1;
  }
  return feeds;
}

// The text being cut and the copy it is cut in. Each slice's thread writes
// only its own part of the copy and of the slots; where a line end looks
// past its slice, it reads the text, which no thread writes.
class SlicedCut {
 public:
  SlicedCut(const char* text, size_t length, char* block) : mText(text), mLength(length), mBlock(block) {}

  // The slots the lines' starts go to, once they are counted.
  void FillInto(void** slots) { mSlots = slots; }

  // Counts the slice's line ends, reading it in pieces that stay in the
  // cache while each is searched for a NUL and carriage returns and its line
  // feeds are counted: the text is read from memory once, not once a search.
  // The searches are the library's vectorised ones, not a loop per byte.
  void Count(Slice& slice) const {
    uint32_t feeds = 0;
    for (size_t at = slice.start; at < slice.end && !slice.endsText;) {
      size_t piece = std::min(kPiece, slice.end - at);
      if (const void* nul = memchr(mText + at, '\0', piece)) {
        piece = static_cast<size_t>(static_cast<const char*>(nul) - (mText + at));
        slice.end = at + piece;
        slice.endsText = true;
      }
      slice.returns = slice.returns || memchr(mText + at, '\r', piece) != nullptr;
      feeds += CountLineFeeds(mText + at, mText + at + piece);
      at += piece;
    }
    slice.ends = slice.returns ? CountEnds(slice) : feeds - OpensWithFeedOfReturn(slice);
  }

  // Faults in the slice's part of the copy and of the slots, then copies it
  // a piece at a time, ending the piece's lines with NULs and pointing their
  // followers' slots at where they start while the piece is in the cache.
  // The slice that ends the text ends the copy.
  void CopyAndFill(const Slice& slice) const {
    const bool last = slice.endsText || slice.end == mLength;
    FaultIn(mBlock + slice.start, slice.end + last - slice.start);
    void** slot = mSlots + slice.firstSlot;
    FaultIn(slot, slice.ends * sizeof(void*));
    for (Slice piece = slice; piece.start < slice.end; piece.start = piece.end) {
      piece.end = std::min(slice.end, piece.start + kPiece);
      memcpy(mBlock + piece.start, mText + piece.start, piece.end - piece.start);
      ForEachEnd(piece, [&](size_t at, size_t next) {
        mBlock[at] = '\0';
        *slot++ = mBlock + next;
      });
    }
    if (last) mBlock[slice.end] = '\0';
  }

 private:
  // The byte after at; the text ends in a NUL.
  char Following(size_t at) const { return at + 1 < mLength ? mText[at + 1] : '\0'; }

  bool OpensWithFeedOfReturn(const Slice& slice) const {
    return slice.start > 0 && mText[slice.start] == '\n' && mText[slice.start - 1] == '\r';
  }

  uint32_t CountEnds(const Slice& slice) const {
    uint32_t ends = 0;
    ForEachEnd(slice, [&](size_t, size_t) { ++ends; });
    return ends;
  }

  // Calls onEnd(at, next) for each line end that begins in the slice: at is
  // where it lies, next where the line after it starts. A slice without a
  // carriage return is searched for line feeds alone.
  template <typename OnEnd>
  void ForEachEnd(const Slice& slice, OnEnd onEnd) const {
    size_t at = slice.start + OpensWithFeedOfReturn(slice);
    if (!slice.returns) {
      while (const void* feed = memchr(mText + at, '\n', slice.end - at)) {
        at = static_cast<size_t>(static_cast<const char*>(feed) - mText);
        onEnd(at, at + 1);
        ++at;
      }
      return;
    }
    for (; at < slice.end; ++at) {
      if (mText[at] != '\r' && mText[at] != '\n') continue;
      const bool crlf = mText[at] == '\r' && Following(at) == '\n';
      onEnd(at, at + 1 + crlf);
      at += crlf;
    }
  }

  const char* mText;
  size_t mLength;
  char* mBlock;
  void** mSlots = nullptr;
};

}  // namespace

LineCutPlan LineCutPlan::For(size_t length) {
  const size_t slices = (length + kHugePageBytes - 1) / kHugePageBytes;
  LineCutPlan plan;
  if (slices < 2) return plan;
  plan.sliceBytes = kHugePageBytes;
  plan.threads = ThreadsWorth(slices, 1, kMostFaultingThreads);
  return plan;
}

LineBlock::~LineBlock() {
  void** slots = Slots();
  for (uint32_t i = 0; i < size(); ++i) slots[i] = nullptr;
}

// Each slice's line ends are counted first; the counts, summed in order,
// give each slice the slots its lines take, and then each slice is copied,
// cut and its slots filled. The copy and the slots are faulted in by the
// threads that fill them: on a virtual machine a fresh huge page's first
// touch costs more than its copy.
bool LineBlock::Cut(const char* text, size_t length, const LineCutPlan& plan) {
  if (!text) length = 0;
  mBlock.reset(static_cast<char*>(AllocateHuge(length + 1)));
  if (!mBlock) return false;
  SlicedCut cut(text, length, mBlock.get());
  Slices slices(length, plan.sliceBytes);
  WorkOnThreads(slices.size(), plan.threads, [&](size_t i) { cut.Count(slices[i]); });
  size_t used = 0;
  uint32_t lines = 1;
  while (used < slices.size()) {
    Slice& slice = slices[used++];
    slice.firstSlot = lines;
    lines += slice.ends;
    mReturns = mReturns || slice.returns;
    if (slice.endsText) break;
  }
  // The slots are counted first, so the array is one block, not a
  // series of copies each twice the last.
  if (!Reserve(lines)) return false;
  AdviseHugePages(Slots(), lines * sizeof(void*));
  Slots()[0] = mBlock.get();
  cut.FillInto(Slots());
  WorkOnThreads(used, plan.threads, [&](size_t i) { cut.CopyAndFill(slices[i]); });
  return TakeFilled(lines);
}
