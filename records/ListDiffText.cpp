#include "records/ListDiffText.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cpBuffer.h"

namespace {

// The hash of every line of a text, in order.
using Hashes = std::vector<size_t>;

const size_t kMarkLength = 2;  // "< " and "> "

// What one reading of a text leaves for the comparison: the hash of every
// line, the length all its lines take behind their marks, and copies of its
// last lines, so that a short common end is checked without reading the text
// again.
struct TextLines {
  static constexpr size_t kTailLines = 8;
  Hashes hashes;
  uint64_t markedLength = 0;
  std::string tail[kTailLines];
  // The line that many lines before the end, for back < kTailLines.
  std::string_view FromEnd(size_t back) const { return tail[(hashes.size() - 1 - back) % kTailLines]; }
};

TextLines ReadLines(DiffText& text) {
  TextLines lines;
  text.Restart();
  while (const std::optional<std::string_view> key = text.Next()) {
    lines.tail[lines.hashes.size() % TextLines::kTailLines].assign(key->data(), key->size());
    lines.hashes.push_back(text.Hash(*key));
    lines.markedLength += kMarkLength + text.TextLength(*key);
  }
  return lines;
}

// The lines both texts start with, and how many lines of each follow them
// before the lines both end with; the end never reaches into the start, as
// the program counts them.
struct Hunk {
  size_t prefix = 0;
  size_t count[2] = {0, 0};
  size_t suffix = 0;
};

Hunk Middle(const Hashes& a, const Hashes& b) {
  Hunk hunk;
  const size_t shorter = std::min(a.size(), b.size());
  while (hunk.prefix < shorter && a[hunk.prefix] == b[hunk.prefix]) ++hunk.prefix;
  size_t& suffix = hunk.suffix;
  while (suffix < shorter - hunk.prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
  hunk.count[0] = a.size() - hunk.prefix - suffix;
  hunk.count[1] = b.size() - hunk.prefix - suffix;
  return hunk;
}

// Whether a line of one middle may also be a line of the other: the program
// would then keep it, and where is its own choice. Lines of unequal hashes
// are unequal; a shared hash is taken as a shared line. Sorts the middles.
bool ShareALine(Hashes& a, Hashes& b, const Hunk& hunk) {
  const auto middle = [&hunk](Hashes& lines, int side) {
    const auto first = lines.begin() + static_cast<long>(hunk.prefix);
    const auto end = first + static_cast<long>(hunk.count[side]);
    std::sort(first, end);
    return std::make_pair(first, end);
  };
  auto [i, iEnd] = middle(a, 0);
  auto [j, jEnd] = middle(b, 1);
  while (i != iEnd && j != jEnd) {
    if (*i == *j) return true;
    if (*i < *j)
      ++i;
    else
      ++j;
  }
  return false;
}

// Whether the program could slide the changed lines of one text by a line:
// the line before them equals their last, or the line after them their first.
bool CouldSlide(const Hashes& lines, size_t first, size_t count) {
  if (count == 0) return false;
  const size_t last = first + count - 1;
  return (first > 0 && lines[first - 1] == lines[last]) ||
         (last + 1 < lines.size() && lines[last + 1] == lines[first]);
}

// A range as the program numbers it: one line alone, "first,last", and for
// no lines the line they follow.
void AppendRange(std::string& out, size_t prefix, size_t count) {
  if (count == 0) {
    out += std::to_string(prefix);
    return;
  }
  out += std::to_string(prefix + 1);
  if (count > 1) out += "," + std::to_string(prefix + count);
}

std::string HunkHeader(const Hunk& hunk) {
  std::string header;
  AppendRange(header, hunk.prefix, hunk.count[0]);
  header += hunk.count[1] == 0 ? 'd' : hunk.count[0] == 0 ? 'a' : 'c';
  AppendRange(header, hunk.prefix, hunk.count[1]);
  return header + '\n';
}

const char kSeparator[] = "---\n";

bool BothChanged(const Hunk& hunk) { return hunk.count[0] > 0 && hunk.count[1] > 0; }

// Checks that the lines the hashes call common to both texts are equal, as
// two lines may share a hash, and gives the length the marked lines of both
// middles take: all the marked lines less the common ones, twice. The first
// lines are read again; the last from the copies when there are that few,
// else by reading both texts to their ends. False when a pair differs.
bool CheckCommonLines(DiffText& after, DiffText& before, const TextLines& a, const TextLines& b, const Hunk& hunk,
                      uint64_t& length) {
  uint64_t common = 0;
  auto same = [&](std::optional<std::string_view> x, std::optional<std::string_view> y) {
    if (!x || !y || *x != *y) return false;
    common += kMarkLength + after.TextLength(*x);
    return true;
  };
  auto sameLines = [&](size_t count) {
    for (size_t i = 0; i < count; ++i)
      if (!same(after.Next(), before.Next())) return false;
    return true;
  };
  auto skip = [](DiffText& text, size_t count) {
    for (size_t i = 0; i < count; ++i)
      if (!text.Next()) return false;
    return true;
  };
  after.Restart();
  before.Restart();
  if (!sameLines(hunk.prefix)) return false;
  if (hunk.suffix <= TextLines::kTailLines) {
    for (size_t back = 0; back < hunk.suffix; ++back)
      if (!same(a.FromEnd(back), b.FromEnd(back))) return false;
  } else if (!skip(after, hunk.count[0]) || !skip(before, hunk.count[1]) || !sameLines(hunk.suffix)) {
    return false;
  }
  length = a.markedLength + b.markedLength - 2 * common;
  return true;
}

// The middle lines of a text, each behind its mark.
bool WriteMarked(DiffSink& sink, DiffText& text, const Hunk& hunk, int side, const char* mark) {
  text.Restart();
  for (size_t i = 0; i < hunk.prefix; ++i)
    if (!text.Next()) return false;
  for (size_t i = 0; i < hunk.count[side]; ++i) {
    const std::optional<std::string_view> key = text.Next();
    if (!key) return false;
    sink.Append(mark, kMarkLength);
    text.Append(sink, *key);
  }
  return true;
}

// A text held in a buffer, each line its own key.
class HeldText : public DiffText {
 public:
  explicit HeldText(const cpBuffer& text) : mText(text) {}
  void Restart() override { mAt = 0; }
  std::optional<std::string_view> Next() override {
    if (mAt >= mText.length()) return std::nullopt;
    const char* at = mText.c_str() + mAt;
    const char* feed = static_cast<const char*>(memchr(at, '\n', mText.length() - mAt));
    const size_t length = feed != nullptr ? static_cast<size_t>(feed + 1 - at) : mText.length() - mAt;
    mAt += length;
    return std::string_view(at, length);
  }
  uint64_t TextLength(std::string_view key) const override { return key.size(); }
  void Append(DiffSink& sink, std::string_view key) override { sink.Append(key.data(), key.size()); }

 private:
  const cpBuffer& mText;
  size_t mAt = 0;
};

// A last line without its line feed gets a note of its own from the program.
bool EndsInLineFeed(const cpBuffer& text) { return text.length() == 0 || text.data()[text.length() - 1] == '\n'; }

}  // namespace

Result DiffSink::Reserve(uint64_t plainLength) {
  mLeft = plainLength;
  mWritten = Result::Ok();
  if (mStream != nullptr) return mWritten = mStream->Start(plainLength);
  if (plainLength >= UINT32_MAX || !mOut->SetSize(static_cast<uint32_t>(plainLength)))
    return Result::Failed("A difference of " + std::to_string(plainLength) + " bytes is too large to hold");
  mAt = reinterpret_cast<char*>(mOut->data());
  return mWritten;
}

void DiffSink::Append(const char* bytes, size_t count) {
  count = static_cast<size_t>(std::min<uint64_t>(count, mLeft));
  mLeft -= count;
  if (mStream != nullptr) {
    if (mWritten.IsOk()) mWritten = mStream->Write(bytes, count);
    return;
  }
  memcpy(mAt, bytes, count);
  mAt += count;
}

Result DiffSink::Finish() {
  if (!mWritten.IsOk() || mLeft == 0) return mWritten;
  return Result::Failed("The difference came short of its length by " + std::to_string(mLeft) + " bytes");
}

QuickDiff SingleHunkDiff(DiffSink& sink, DiffText& after, DiffText& before) {
  Hunk hunk;
  uint64_t length = 0;
  {
    TextLines a = ReadLines(after);
    TextLines b = ReadLines(before);
    hunk = Middle(a.hashes, b.hashes);
    if (CouldSlide(a.hashes, hunk.prefix, hunk.count[0]) || CouldSlide(b.hashes, hunk.prefix, hunk.count[1]) ||
        ShareALine(a.hashes, b.hashes, hunk) || !CheckCommonLines(after, before, a, b, hunk, length))
      return QuickDiff::kAskProgram;
  }
  const bool changed = hunk.count[0] > 0 || hunk.count[1] > 0;
  const std::string header = changed ? HunkHeader(hunk) : "";
  length += header.size() + (BothChanged(hunk) ? strlen(kSeparator) : 0);
  if (!sink.Reserve(length).IsOk()) return QuickDiff::kFailed;
  sink.Append(header.data(), header.size());
  if (!WriteMarked(sink, after, hunk, 0, "< ")) return QuickDiff::kFailed;
  if (BothChanged(hunk)) sink.Append(kSeparator, strlen(kSeparator));
  if (!WriteMarked(sink, before, hunk, 1, "> ")) return QuickDiff::kFailed;
  return sink.Finish().IsOk() ? QuickDiff::kWritten : QuickDiff::kFailed;
}

QuickDiff SingleHunkDiff(DiffSink& sink, const cpBuffer& after, const cpBuffer& before) {
  if (!EndsInLineFeed(after) || !EndsInLineFeed(before)) return QuickDiff::kAskProgram;
  HeldText afterText(after);
  HeldText beforeText(before);
  return SingleHunkDiff(sink, afterText, beforeText);
}
