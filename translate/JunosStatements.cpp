#include "translate/JunosStatements.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/HugePages.h"
#include "base/cpBase64.h"
#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "base/cpsStrings.h"
#include "translate/WorkOnThreads.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace junos {

namespace {

const char kOpen[] = "/*";
const char kClose[] = "*/";

void Trim(std::string& text) {
  cpsStripLeadingSpace(text);
  cpsStripTrailingSpace(text);
}

std::string Decoded(std::string text) {
  if (!cpBase64Decode(text)) return std::string();
  return text;
}

// The position after the quoted string that opens at start (a '"'): past
// its closing quote, backslash escapes skipped, or the end of the text (a
// NUL ends it as the end of the view does).
size_t QuotedEnd(std::string_view text, size_t start) {
  auto ends = [&text](size_t at) { return at >= text.size() || text[at] == '\0'; };
  size_t at = start + 1;
  for (; !ends(at) && text[at] != '"'; ++at) {
    if (text[at] == '\\' && !ends(at + 1)) ++at;
  }
  return ends(at) ? at : at + 1;
}

// The same for a quote that opens at quote inside a text ending at end.
const char* QuotedEnd(const char* quote, const char* end) {
  const char* at = quote + 1;
  for (; at < end && *at != '"'; ++at) {
    if (*at == '\\' && at + 1 < end) ++at;
  }
  return at < end ? at + 1 : end;
}

bool AllWhitespace(const char* begin, const char* end) {
  for (; begin < end; ++begin) {
    if (!cpIsWhitespace(*begin)) return false;
  }
  return true;
}

// Past white space, one ";" and any number of "replace:" marks, which JUNOS
// writes in front of a statement that replaces the configuration.
const char* SkipStatementLead(const char* at, const char* end) {
  constexpr size_t kMark = 8;  // "replace:"
  for (;;) {
    while (at < end && cpIsWhitespace(*at)) ++at;
    if (at < end && *at == ';') ++at;
    // Nearly every statement begins otherwise: its first letter tells.
    if (static_cast<size_t>(end - at) < kMark || (*at != 'r' && *at != 'R') || strncasecmp(at, "replace:", kMark) != 0)
      return at;
    at += kMark;
  }
}

// The header area up to end into a new statement where it stands in its
// list: its text without comments, trimmed, and the first comment decoded. The
// comments go first, so that a comment in front of a "replace:" mark does not
// hide the statement behind it.
void ReadHeaderArea(Statement& statement, const char* start, const char* end) {
  const std::string_view area(start, static_cast<size_t>(end - start));
  if (area.find(kOpen) == std::string_view::npos) {
    // No comment: the header is the area itself behind its lead, which most
    // often is the line end and indent before it, too long to copy in place;
    // the blanks around it are left out before the copy, not after.
    const char* lead = SkipStatementLead(start, end);
    while (lead < end && cpIsWhitespace(*lead)) ++lead;
    while (end > lead && cpIsWhitespace(end[-1])) --end;
    // Appended to the empty header: far cheaper than an assignment that
    // could overlap the string's own text.
    statement.header.append(lead, static_cast<size_t>(end - lead));
    return;
  }
  std::string text;
  bool haveComment = false;
  for (size_t at = 0;;) {
    size_t open = area.find(kOpen, at);
    text.append(area.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at));
    if (open == std::string_view::npos) break;
    size_t close = area.find(kClose, open + 2);
    if (close == std::string_view::npos) break;
    if (!haveComment) statement.comment = Decoded(std::string(area.substr(open + 2, close - open - 2)));
    haveComment = true;
    at = close + 2;
  }
  const char* textEnd = text.c_str() + text.size();
  statement.header.assign(SkipStatementLead(text.c_str(), textEnd), textEnd);
  Trim(statement.header);
}

void AddStatement(Statements& out, const char* start, const char* open, const char* close, unsigned long line,
                  bool copyBody) {
  Statement& statement = out.emplace_back();
  ReadHeaderArea(statement, start, open);
  statement.line = line;
  statement.bodyBegin = statement.bodyEnd = close;
  if (close - open > 2) {
    statement.bodyBegin = open + 1;
    if (copyBody) statement.body.assign(open + 1, close);
  } else if (copyBody) {
    statement.body = ";";
  }
}

// The first place at or after a position where a marker stands. The
// positions asked for only grow, so each marker is searched for once over
// the whole text however many comments it holds.
class NextMark {
 public:
  NextMark(std::string_view text, const char* mark) : mText(text), mMark(mark) {}
  size_t From(size_t from) {
    if (!mSearched || (mFound != std::string::npos && mFound < from)) mFound = mText.find(mMark, from);
    mSearched = true;
    return mFound;
  }

 private:
  std::string_view mText;
  const char* mMark;
  size_t mFound = std::string::npos;
  bool mSearched = false;
};

void AppendLineEnds(std::string& out, std::string_view text, size_t from, size_t to) {
  out.append(static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                                            text.begin() + static_cast<std::ptrdiff_t>(to), '\n')),
             '\n');
}

// The comment protected, then the line ends it held.
void AppendProtected(std::string& out, std::string_view text, size_t from, size_t to) {
  std::string comment(text.substr(from, to - from));
  Trim(comment);
  cpBase64Encode(comment);
  out += kOpen + comment + kClose;
  AppendLineEnds(out, text, from, to);
}

// A set of characters looked up in one step: the cuts below stop at a few
// characters and pass over every other of a large text.
struct CharSet {
  bool is[256];
  constexpr explicit CharSet(const char* members) : is() {
    for (; *members; ++members) is[static_cast<unsigned char>(*members)] = true;
  }
  bool Has(char c) const { return is[static_cast<unsigned char>(c)]; }
  // The first member at or after from; the text's size when none.
  size_t Find(std::string_view text, size_t from) const {
    while (from < text.size() && !Has(text[from])) ++from;
    return from;
  }
};
constexpr CharSet kBlockMarks("\"\n{};");
constexpr CharSet kCommentMarks("\"#/");

// The block marks of a text, found in order. Most characters are none of
// them: where the processor can, sixteen are compared at once, and the marks
// of those sixteen are kept, so that the next few marks asked for, which as a
// rule lie close together, are found without a search.
class BlockMarks {
 public:
  explicit BlockMarks(const char* end) : mEnd(end) {}

  // The first mark at or after at, or the end.
  const char* From(const char* at) {
#ifdef __SSE2__
    if (mMarks && at >= mChunk && at < mChunk + kChunk) {
      const unsigned left = mMarks & (~0u << (at - mChunk));
      if (left) return mChunk + __builtin_ctz(left);
      at = mChunk + kChunk;
    }
    mMarks = 0;
    for (; mEnd - at >= kChunk; at += kChunk) {
      if (const unsigned marks = MarksOf(at)) {
        mChunk = at;
        mMarks = marks;
        return at + __builtin_ctz(marks);
      }
    }
#endif
    while (at < mEnd && !kBlockMarks.Has(*at)) ++at;
    return at;
  }

 private:
#ifdef __SSE2__
  static constexpr std::ptrdiff_t kChunk = 16;
  // One bit for each of the sixteen characters at at that is a mark.
  static unsigned MarksOf(const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i braces =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('{')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('}')));
    const __m128i others = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
        _mm_cmpeq_epi8(bytes, _mm_set1_epi8(';')));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(braces, others)));
  }
  const char* mChunk = nullptr;
  unsigned mMarks = 0;  // the marks of the sixteen characters at mChunk
#endif
  const char* mEnd;
};

constexpr size_t kFewStatements = 8;

// Counts a line end, or passes over a quoted string and counts the line ends
// inside it; the answer is where the reading goes on, null for any other
// mark. Taking and giving the place by value keeps it in a register in the
// loops over every character of a large text.
const char* PassQuoteOrLineEnd(const char* at, const char* end, unsigned long& lineEnds) {
  if (*at == '\n') {
    ++lineEnds;
    return at + 1;
  }
  if (*at != '"') return nullptr;
  const char* quoteEnd = QuotedEnd(at, end);
  lineEnds += static_cast<unsigned long>(std::count(at, quoteEnd, '\n'));
  return quoteEnd;
}

// How often c stands in the text, counted by the library's vectorised search.
// An empty range may have no pointer at all, which memchr must not be given.
size_t CountOf(char c, const char* begin, const char* end) {
  size_t count = 0;
  while (begin != end) {
    const void* found = memchr(begin, c, static_cast<size_t>(end - begin));
    if (!found) break;
    ++count;
    begin = static_cast<const char*>(found) + 1;
  }
  return count;
}

// Whether a line that stood at its start (no text but blanks since its
// line end) still does after the run of text.
bool StillLineStart(std::string_view run, bool lineStart) {
  size_t lastEnd = run.rfind('\n');
  if (lastEnd != std::string_view::npos) {
    lineStart = true;
    run.remove_prefix(lastEnd + 1);
  }
  return lineStart && run.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

// The text is read where it lies, never copied first: a caller with a
// configuration of many megabytes holds it once plus the protected result.
// Text between the marks that matter is appended a run at a time.
std::string ProtectComments(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  AdviseHugePages(out.data(), out.capacity());
  NextMark nextOpen(text, kOpen), nextClose(text, kClose);
  bool lineStart = true;
  for (size_t at = 0; at < text.size();) {
    size_t mark = kCommentMarks.Find(text, at);
    if (mark > at) {
      std::string_view run = text.substr(at, mark - at);
      out.append(run);
      lineStart = StillLineStart(run, lineStart);
      at = mark;
      continue;
    }
    char c = text[at];
    if (c == '"') {
      size_t close = static_cast<size_t>(QuotedEnd(text.data() + at, text.data() + text.size()) - text.data());
      out.append(text, at, close - at);
      at = close;
    } else if (c == '#' && lineStart) {
      // A "#" comment runs to the end of its line.
      size_t end = std::min(text.find('\n', at), text.size());
      AppendProtected(out, text, at + 1, end);
      at = end;
    } else if (text.compare(at, 2, kOpen) == 0) {
      // A comment ends at the first "*/" before any further "/*"; an unclosed
      // one is dropped up to that next "/*".
      size_t next = nextOpen.From(at + 2), close = nextClose.From(at + 2);
      if (close == std::string::npos || (next != std::string::npos && next < close)) {
        size_t end = next == std::string::npos ? text.size() : next;
        AppendLineEnds(out, text, at, end);
        at = end;
      } else {
        AppendProtected(out, text, at + 2, close);
        at = close + 2;
      }
    } else {
      out += c;
      ++at;
    }
    lineStart = false;
  }
  return out;
}

bool ProtectsNothing(std::string_view text) {
  return text.find('#') == std::string_view::npos && text.find(kOpen) == std::string_view::npos;
}

void SplitStatements(Statements& out, const char* text) { SplitStatements(out, text, text + strlen(text), true); }

// What one slice of a text holds: the blocks that open in it, those it
// leaves open, and the closing braces it meets with none of its own open,
// which close blocks of the slices before.
struct BlockEnds::Slice {
  struct StrayClose {
    uint32_t at;
    unsigned long lineEnds;  // counted from the slice's start
  };

  const char* from = nullptr;  // where its reading starts
  const char* to = nullptr;    // where its part of the text ends
  const char* exit = nullptr;  // where the reading goes on after it: to, or past a quote that runs over it
  unsigned long lineEnds = 0;  // from from to exit
  Table blocks;  // closed ones final; open ones hold the line ends before them, counted from the slice's start
  std::vector<size_t> open;  // its blocks left open, innermost last
  std::vector<StrayClose> strays;

  // Reads the slice from start; a quote is followed to its end, past the
  // slice and up to the text's end if need be.
  void Read(const char* begin, const char* start, const char* textEnd);
};

// The table is sized by the braces before it is filled: grown by doubling,
// it would be copied and its pages touched about twice over.
void BlockEnds::Slice::Read(const char* begin, const char* start, const char* textEnd) {
  from = start;
  lineEnds = 0;
  blocks.clear();
  open.clear();
  strays.clear();
  blocks.reserve(CountOf('{', from, std::max(from, to)));
  BlockMarks marks(to);
  const char* at = marks.From(from);
  for (; at < to; at = marks.From(at + 1)) {
    if (const char* next = PassQuoteOrLineEnd(at, textEnd, lineEnds)) {
      at = next - 1;
      continue;
    }
    const auto offset = static_cast<uint32_t>(at - begin);
    if (*at == '{') {
      open.push_back(blocks.size());
      blocks.emplace_back(offset, kUnclosed, static_cast<uint32_t>(lineEnds));
    } else if (*at == '}') {
      if (open.empty()) {
        strays.push_back(StrayClose{offset, lineEnds});
        continue;
      }
      Block& block = blocks[open.back()];
      open.pop_back();
      block.close = offset;
      block.lineEnds = static_cast<uint32_t>(lineEnds) - block.lineEnds;
    }
  }
  exit = std::max(at, from);
}

BlockEndsPlan BlockEndsPlan::For(size_t length) {
  constexpr unsigned kSlicesPerThread = 4;
  const unsigned threads = ThreadsWorth(length, kHugePageBytes, kMostFaultingThreads);
  if (threads < 2) return BlockEndsPlan();
  return BlockEndsPlan{length / (threads * kSlicesPerThread) + 1, threads};
}

BlockEnds::BlockEnds(const char* begin, const char* end, const BlockEndsPlan& plan) : mBegin(begin) {
  if (end - begin >= static_cast<std::ptrdiff_t>(kUnclosed)) return;  // a cut then reads each block through
  const size_t length = static_cast<size_t>(end - begin);
  const size_t sliceBytes = plan.sliceBytes == 0 ? std::max<size_t>(length, 1) : plan.sliceBytes;
  std::vector<Slice> slices((length + sliceBytes - 1) / sliceBytes);
  for (size_t k = 0; k < slices.size(); ++k) {
    slices[k].to = begin + std::min(length, (k + 1) * sliceBytes);
  }
  if (slices.size() == 1) {
    slices[0].Read(begin, begin, end);
    mBlocks = std::move(slices[0].blocks);
    return;
  }
  WorkOnThreads(slices.size(), plan.threads,
                [&](size_t k) { slices[k].Read(begin, begin + std::min(length, k * sliceBytes), end); });
  Join(slices, end, plan.threads);
}

// The slices' tables one after the other, the line ends of the blocks left
// open counted from the text's start; then each stray close closes the
// innermost block still open before it, as a reading of the whole would.
void BlockEnds::Join(std::vector<Slice>& slices, const char* end, unsigned threads) {
  std::vector<size_t> first(slices.size());
  std::vector<unsigned long> linesBefore(slices.size());
  size_t blocks = 0;
  unsigned long lines = 0;
  const char* resume = mBegin;
  for (size_t k = 0; k < slices.size(); ++k) {
    Slice& slice = slices[k];
    if (slice.from != resume) slice.Read(mBegin, resume, end);  // a quote of the slices before ran into it
    first[k] = blocks;
    linesBefore[k] = lines;
    blocks += slice.blocks.size();
    lines += slice.lineEnds;
    resume = slice.exit;
  }
  mBlocks.resize(blocks);
  WorkOnThreads(slices.size(), threads, [&](size_t k) {
    Block* out = mBlocks.data() + first[k];
    for (const Block& block : slices[k].blocks) {
      *out = block;
      if (block.close == kUnclosed) out->lineEnds += static_cast<uint32_t>(linesBefore[k]);
      ++out;
    }
  });
  std::vector<size_t> open;
  for (size_t k = 0; k < slices.size(); ++k) {
    for (const Slice::StrayClose& stray : slices[k].strays) {
      if (open.empty()) continue;
      Block& block = mBlocks[open.back()];
      open.pop_back();
      block.close = stray.at;
      block.lineEnds = static_cast<uint32_t>(linesBefore[k] + stray.lineEnds) - block.lineEnds;
    }
    for (size_t local : slices[k].open) open.push_back(first[k] + local);
  }
}

const char* BlockEnds::Close(const char* open, unsigned long& lineEnds, size_t& next) const {
  if (open < mBegin || open - mBegin >= static_cast<std::ptrdiff_t>(kUnclosed)) return nullptr;
  const uint32_t offset = static_cast<uint32_t>(open - mBegin);
  // The blocks before next all open before this one when next is its own or
  // an earlier sibling's successor: the search gallops from there, over the
  // blocks nested in the last one passed, instead of searching the table.
  size_t low = 0, high = mBlocks.size();
  if (next < mBlocks.size() && mBlocks[next].open <= offset) {
    low = next;
    size_t step = 1;
    for (; low + step < mBlocks.size() && mBlocks[low + step].open < offset; step *= 2) low += step;
    high = std::min(mBlocks.size(), low + step + 1);
  }
  auto found = std::lower_bound(mBlocks.begin() + static_cast<std::ptrdiff_t>(low),
                                mBlocks.begin() + static_cast<std::ptrdiff_t>(high), offset,
                                [](const Block& block, uint32_t at) { return block.open < at; });
  if (found == mBlocks.end() || found->open != offset || found->close == kUnclosed) return nullptr;
  next = static_cast<size_t>(found - mBlocks.begin()) + 1;
  lineEnds = found->lineEnds;
  return mBegin + found->close;
}

namespace {

// The cut of one level; with oneLineBlocks a ";" of the level ends a
// statement of its own, with the body ";", as the "{}" SemicolonsToBlocks
// puts in its place would.
void CutLevel(Statements& out, const char* text, const char* end, bool copyBodies, const BlockEnds* blocks,
              bool oneLineBlocks) {
  out.clear();
  // A block holds a few statements as a rule: room for them at once spares
  // the copies of a growing array.
  out.reserve(kFewStatements);
  const char* start = text;
  const char* open = nullptr;
  long depth = 0;
  unsigned long lineEnds = 0, openLine = 0;
  size_t nextBlock = SIZE_MAX;  // the table's entry after the last block passed
  BlockMarks marks(end);
  for (const char* at = marks.From(text); at < end; at = marks.From(at + 1)) {
    if (const char* next = PassQuoteOrLineEnd(at, end, lineEnds)) {
      at = next - 1;
      continue;
    }
    if (*at == '{') {
      if (depth == 0) {
        open = at;
        openLine = lineEnds;
        // A block that closes within the text is passed over whole; the
        // search below would find the same close.
        unsigned long inside = 0;
        const char* close = blocks ? blocks->Close(at, inside, nextBlock) : nullptr;
        if (close && close < end) {
          lineEnds += inside;
          at = close;
          AddStatement(out, start, open, at, openLine, copyBodies);
          start = at + 1;
          open = nullptr;
          continue;
        }
      }
      ++depth;
    } else if (*at == '}') {
      if (--depth == 0 && open) {
        AddStatement(out, start, open, at, openLine, copyBodies);
        start = at + 1;
        open = nullptr;
      }
    } else if (*at == ';' && depth == 0) {
      if (oneLineBlocks) AddStatement(out, start, at, at, lineEnds, copyBodies);
      start = at + 1;
    }
  }
  // Text after the last block, such as a one-line statement without its
  // ";" or a marker comment, is one more statement without a body.
  // Cut as turned, its text is turned too (an unclosed block keeps ";" there).
  if (!AllWhitespace(start, end)) {
    Statement& rest = out.emplace_back();
    const std::string_view area(start, static_cast<size_t>(end - start));
    if (oneLineBlocks && area.find(';') != std::string_view::npos) {
      const std::string turned = SemicolonsToBlocks(area);
      ReadHeaderArea(rest, turned.data(), turned.data() + turned.size());
    } else {
      ReadHeaderArea(rest, start, end);
    }
    rest.comment.clear();
  }
}

}  // namespace

void SplitStatements(Statements& out, const char* begin, const char* end, bool copyBodies, const BlockEnds* blocks) {
  CutLevel(out, begin, end, copyBodies, blocks, false);
}

// The body ";" stands for none: no text was turned there.
void SplitLevelStatements(Statements& out, const char* begin, const char* end, const BlockEnds* blocks) {
  if (end - begin == 1 && *begin == ';') end = begin;
  CutLevel(out, begin, end, false, blocks, true);
}

namespace {

// The words of one statement's value: brackets dropped, a quoted word
// (which may hold blanks) without its quotes.
void AddValueWords(std::vector<std::string>& out, std::string_view value) {
  for (size_t at = 0; at < value.size();) {
    char c = value[at];
    if (cpIsWhitespace(c) || c == '[' || c == ']') {
      ++at;
    } else if (c == '"') {
      size_t end = QuotedEnd(value, at);
      size_t inner = end > at + 1 && value[end - 1] == '"' ? end - 1 : end;
      out.emplace_back(value.substr(at + 1, inner - at - 1));
      at = end;
    } else {
      size_t end = at;
      while (end < value.size() && !cpIsWhitespace(value[end]) && value[end] != ']') ++end;
      out.emplace_back(value.substr(at, end - at));
      at = end;
    }
  }
}

// A one-line statement's text without the blanks and protected comments
// in front of it.
std::string_view StatementText(const char* start, const char* end) {
  std::string_view text(start, static_cast<size_t>(end - start));
  for (;;) {
    size_t lead = text.find_first_not_of(" \t\r\n");
    if (lead == std::string_view::npos) return std::string_view();
    text.remove_prefix(lead);
    if (text.compare(0, 2, kOpen) != 0) return text;
    size_t close = text.find(kClose, 2);
    if (close == std::string_view::npos) return std::string_view();
    text.remove_prefix(close + 2);
  }
}

}  // namespace

void LevelValues(std::vector<std::string>& out, const char* begin, const char* end, const std::string& keyword) {
  // A statement found lies in the text, so a text without the keyword, as
  // nearly every term's body is for "filter", is passed over in one search
  // instead of being read a character at a time.
  if (std::string_view(begin, static_cast<size_t>(end - begin)).find(keyword) == std::string_view::npos) return;
  int depth = 0;
  const char* start = begin;  // where the statement being read began
  for (const char* at = begin; at < end; ++at) {
    char c = *at;
    if (c == '"') {
      at = QuotedEnd(at, end) - 1;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      --depth;
      start = at + 1;
    } else if (c == ';' && depth == 0) {
      std::string_view statement = StatementText(start, at);
      if (statement.size() > keyword.size() && statement.compare(0, keyword.size(), keyword) == 0 &&
          cpIsWhitespace(statement[keyword.size()])) {
        AddValueWords(out, statement.substr(keyword.size()));
      }
      start = at + 1;
    }
  }
}

std::string BodyText(const Statement& statement) { return std::string(BodyView(statement)); }

std::string_view BodyOf(const Statement& statement) {
  if (!statement.body.empty() || !statement.bodyBegin) return statement.body;
  return BodyView(statement);
}

std::string_view BodyView(const Statement& statement) {
  if (statement.bodyBegin == statement.bodyEnd) return ";";
  return std::string_view(statement.bodyBegin, static_cast<size_t>(statement.bodyEnd - statement.bodyBegin));
}

std::string_view NextWord(std::string_view& rest) {
  size_t at = 0;
  while (at < rest.size() && cpIsWhitespace(rest[at])) ++at;
  size_t end = at;
  while (end < rest.size() && !cpIsWhitespace(rest[end])) ++end;
  const std::string_view word = rest.substr(at, end - at);
  rest.remove_prefix(end);
  return word;
}

std::string SemicolonsToBlocks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // Each mark is found by the library's search; quotes are rare, so the
  // next one is searched for again only once it lies behind.
  NextMark nextQuote(text, "\"");
  for (size_t at = 0; at < text.size();) {
    size_t mark = std::min({text.find(';', at), nextQuote.From(at), text.size()});
    out.append(text.substr(at, mark - at));
    at = mark;
    if (at == text.size()) break;
    if (text[at] == '"') {
      size_t close = QuotedEnd(text, at);
      out.append(text.substr(at, close - at));
      at = close;
    } else {
      out += "{}";
      ++at;
    }
  }
  return out;
}

namespace {

// Whether the words of a text without blanks at either end are already
// joined by single blanks, as nearly every statement writes them.
bool SingleBlanks(std::string_view words) {
  for (size_t at = 0; at < words.size(); ++at) {
    if (cpIsWhitespace(words[at]) && (words[at] != ' ' || cpIsWhitespace(words[at + 1]))) return false;
  }
  return true;
}

}  // namespace

// The words are cut where they lie: a term of many one-line statements
// makes no array of copied words for each.
void SplitKeywordStatements(Statements& statements) {
  for (Statement& statement : statements) {
    const std::string_view body = BodyOf(statement);
    if (body != ";" && !std::all_of(body.begin(), body.end(), cpIsWhitespace)) continue;
    std::string_view rest(statement.header.c_str());
    const std::string_view keyword = NextWord(rest);
    while (!rest.empty() && cpIsWhitespace(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && cpIsWhitespace(rest.back())) rest.remove_suffix(1);
    if (rest.empty()) continue;
    if (SingleBlanks(rest)) {
      statement.body.assign(rest);
    } else {
      statement.body.clear();
      for (std::string_view word = NextWord(rest); !word.empty(); word = NextWord(rest)) {
        if (!statement.body.empty()) statement.body += ' ';
        statement.body.append(word);
      }
    }
    // The keyword lies in the header it replaces.
    statement.header.erase(static_cast<size_t>(keyword.end() - statement.header.data()));
    statement.header.erase(0, static_cast<size_t>(keyword.data() - statement.header.data()));
  }
}

bool SelectBlock(std::string& text, const std::string& header) {
  Statements statements;
  SplitStatements(statements, text);
  for (Statement& statement : statements) {
    if (statement.header != header) continue;
    text = std::move(statement.body);
    return true;
  }
  return false;
}

std::string FirstComment(std::string_view text) {
  size_t open = text.find(kOpen);
  if (open == std::string_view::npos) return std::string();
  size_t close = text.find(kClose, open + 2);
  if (close == std::string_view::npos || close == open + 2) return std::string();
  return Decoded(std::string(text.substr(open + 2, close - open - 2)));
}

}  // namespace junos
