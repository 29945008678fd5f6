#ifndef VANTREL_TRANSLATE_LINEBLOCK_H
#define VANTREL_TRANSLATE_LINEBLOCK_H

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "base/cpStringArray.h"

// How a text is cut into lines: in slices of sliceBytes (0: the whole text
// as one), on up to threads threads.
struct LineCutPlan {
  size_t sliceBytes = 0;
  unsigned threads = 1;

  // The plan for a text of length bytes here: a huge page a slice, a thread
  // a slice up to the processors this process may use, and a text of less
  // than two slices whole on the caller's thread, where starting threads
  // would cost more than they save.
  static LineCutPlan For(size_t length);
};

// The lines of a text cut in one copy of it: each line end becomes a NUL and
// the array's slots point into that copy, so a configuration of a million
// lines is cut with one allocation rather than a million. The slots are not
// the array's to free: they are let go before it ends, and the array is only
// ever handed out const, so no caller can free or replace one.
class LineBlock : public cpStringArray {
 public:
  ~LineBlock() override;

  // The text up to its first NUL, as its C string reads, copied once and cut
  // where AddSplitLines cuts: "\r\n", a lone "\r" and "\n" each end a line.
  // Every plan cuts the same lines; false when memory is short.
  bool Cut(const char* text, size_t length, const LineCutPlan& plan);

  // Whether the text holds a carriage return.
  bool Returns() const { return mReturns; }

 private:
  struct Free {
    void operator()(char* block) const { free(block); }
  };
  std::unique_ptr<char, Free> mBlock;
  bool mReturns = false;
};

#endif
