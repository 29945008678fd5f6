#include "records/ListDiffText.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/cpBuffer.h"

namespace {

// The lines of a text, each with its line feed; they point into the text.
using Lines = std::vector<std::string_view>;

Lines CutLines(const cpBuffer& text) {
  Lines lines;
  const char* at = text.c_str();
  const char* end = at + text.length();
  while (at < end) {
    const char* feed = static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(end - at)));
    const char* next = feed != nullptr ? feed + 1 : end;
    lines.emplace_back(at, static_cast<size_t>(next - at));
    at = next;
  }
  return lines;
}

// A last line without its line feed gets a note of its own from the program.
bool EndsInLineFeed(const cpBuffer& text) { return text.length() == 0 || text.data()[text.length() - 1] == '\n'; }

// The lines both texts start with, and how many lines of each follow them
// before the lines both end with; the end never reaches into the start, as
// the program counts them.
struct Hunk {
  size_t prefix = 0;
  size_t count[2] = {0, 0};
};

Hunk Middle(const Lines& a, const Lines& b) {
  Hunk hunk;
  const size_t shorter = std::min(a.size(), b.size());
  while (hunk.prefix < shorter && a[hunk.prefix] == b[hunk.prefix]) ++hunk.prefix;
  size_t suffix = 0;
  while (suffix < shorter - hunk.prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
  hunk.count[0] = a.size() - hunk.prefix - suffix;
  hunk.count[1] = b.size() - hunk.prefix - suffix;
  return hunk;
}

// Whether a line of one middle is also a line of the other: the program
// would then keep it, and where is its own choice.
bool ShareALine(const Lines& a, const Lines& b, const Hunk& hunk) {
  const bool aSmaller = hunk.count[0] <= hunk.count[1];
  const Lines& small = aSmaller ? a : b;
  const Lines& large = aSmaller ? b : a;
  const auto smallFirst = small.begin() + static_cast<long>(hunk.prefix);
  std::unordered_set<std::string_view> seen(smallFirst, smallFirst + static_cast<long>(hunk.count[aSmaller ? 0 : 1]));
  const auto largeFirst = large.begin() + static_cast<long>(hunk.prefix);
  const auto largeEnd = largeFirst + static_cast<long>(hunk.count[aSmaller ? 1 : 0]);
  return std::any_of(largeFirst, largeEnd, [&seen](std::string_view line) { return seen.count(line) != 0; });
}

// Whether the program could slide the changed lines of one text by a line:
// the line before them equals their last, or the line after them their first.
bool CouldSlide(const Lines& lines, size_t first, size_t count) {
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
const size_t kMarkLength = 2;  // "< " and "> "

uint64_t MarkedLength(const Lines& lines, size_t first, size_t count) {
  uint64_t length = 0;
  for (size_t i = first; i < first + count; ++i) length += kMarkLength + lines[i].size();
  return length;
}

void WriteMarked(DiffSink& sink, const Lines& lines, size_t first, size_t count, const char* mark) {
  for (size_t i = first; i < first + count; ++i) {
    sink.Append(mark, kMarkLength);
    sink.Append(lines[i].data(), lines[i].size());
  }
}

bool BothChanged(const Hunk& hunk) { return hunk.count[0] > 0 && hunk.count[1] > 0; }

}  // namespace

bool DiffSink::Reserve(uint64_t plainLength) {
  mLeft = plainLength;
  mFailed = false;
  if (mStream != nullptr) return true;
  if (plainLength >= UINT32_MAX || !mOut->SetSize(static_cast<uint32_t>(plainLength))) return false;
  mAt = reinterpret_cast<char*>(mOut->data());
  return true;
}

void DiffSink::Append(const char* bytes, size_t count) {
  count = static_cast<size_t>(std::min<uint64_t>(count, mLeft));
  mLeft -= count;
  if (mStream != nullptr) {
    mFailed = mFailed || !mStream->Write(bytes, count);
    return;
  }
  memcpy(mAt, bytes, count);
  mAt += count;
}

bool DiffSink::Finish() { return !mFailed && mLeft == 0; }

QuickDiff SingleHunkDiff(DiffSink& sink, cpBuffer& after, cpBuffer& before) {
  if (!EndsInLineFeed(after) || !EndsInLineFeed(before)) return QuickDiff::kAskProgram;
  Lines a = CutLines(after);
  Lines b = CutLines(before);
  const Hunk hunk = Middle(a, b);
  if (ShareALine(a, b, hunk) || CouldSlide(a, hunk.prefix, hunk.count[0]) || CouldSlide(b, hunk.prefix, hunk.count[1]))
    return QuickDiff::kAskProgram;
  const bool changed = hunk.count[0] > 0 || hunk.count[1] > 0;
  const std::string header = changed ? HunkHeader(hunk) : "";
  const uint64_t length = header.size() + MarkedLength(a, hunk.prefix, hunk.count[0]) +
                          (BothChanged(hunk) ? strlen(kSeparator) : 0) + MarkedLength(b, hunk.prefix, hunk.count[1]);
  if (!sink.Reserve(length)) return QuickDiff::kFailed;
  sink.Append(header.data(), header.size());
  WriteMarked(sink, a, hunk.prefix, hunk.count[0], "< ");
  a.clear();
  after.reset();
  if (BothChanged(hunk)) sink.Append(kSeparator, strlen(kSeparator));
  WriteMarked(sink, b, hunk.prefix, hunk.count[1], "> ");
  b.clear();
  before.reset();
  return sink.Finish() ? QuickDiff::kWritten : QuickDiff::kFailed;
}
