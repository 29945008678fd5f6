#ifndef VANTREL_TRANSLATE_JUNOSSTATEMENTS_H
#define VANTREL_TRANSLATE_JUNOSSTATEMENTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/HugePages.h"
#include "translate/GeneratorText.h"  // QuotedText, ConfigName

// JUNOS configuration text is read without a grammar: a text is cut into its
// brace blocks, the interesting ones are cut again, level by level. Comments
// travel Base64-protected ("/*" Base64 "*/") so braces and ";" inside them
// never end or open a block.
namespace junos {

struct Statement {
  std::string header;   // text before the opening brace, comments removed, trimmed
  std::string comment;  // the first comment of the header area, decoded; "" when none
  std::string body;     // text between the braces; ";" for a block of at most one character
  unsigned long line = 0;  // line ends before the opening brace in the text it was cut from
  // Where a body of more than one character lies in the text it was cut
  // from, while that text lives; equal when the body is ";".
  const char* bodyBegin = nullptr;
  const char* bodyEnd = nullptr;
};
typedef std::vector<Statement> Statements;

// The text with every closed comment, and every "#" comment that begins a
// line, protected; an unclosed "/*" swallows the text up to the next "/*".
// One pass over the text, however many comment marks it holds. The text
// keeps its lines: the line ends of a comment follow it, so that a statement
// is found on the line it stands on.
std::string ProtectComments(std::string_view text);
// Whether ProtectComments would give the text back unchanged: it holds no
// "#" and no "/*" (a quick look that may answer false for a text it keeps).
bool ProtectsNothing(std::string_view text);

// How a large text's blocks are found: in slices of sliceBytes on up to
// threads threads, or whole (sliceBytes 0) on the caller's thread.
struct BlockEndsPlan {
  size_t sliceBytes = 0;
  unsigned threads = 1;

  // The plan for a text of length bytes here: a thread for each 2 MB up to
  // four and the processors this process may use, four slices a thread so
  // that a slow thread holds up little; a text under 4 MB whole.
  static BlockEndsPlan For(size_t length);
};

// Where every block of a protected text closes, found in one reading of it:
// a level cut with it passes over its blocks' insides rather than reading
// them again, so walking a configuration's levels reads it about once, not
// once per level. Quotes and braces are read as SplitStatements reads them,
// so a block closes where a cut of its own level would find it closed.
class BlockEnds {
 public:
  BlockEnds(const char* begin, const char* end) : BlockEnds(begin, end, BlockEndsPlan::For(end - begin)) {}
  // Slices are read side by side as if each began outside any quote; one
  // that a quote of the slice before runs into is read again from where
  // that quote ends, so the table is the one a reading of the whole gives.
  BlockEnds(const char* begin, const char* end, const BlockEndsPlan& plan);
  // The brace that closes the block opened at open (a "{" of the text),
  // with the line ends between them; null when the text never closes it.
  // next is where the table is searched from when it lies at or before the
  // block (SIZE_MAX: anywhere); it becomes the entry after the block found,
  // so that the blocks of one level are found in a few steps each.
  const char* Close(const char* open, unsigned long& lineEnds, size_t& next) const;

 private:
  // Offsets in 32 bits: a large configuration holds a block every few
  // dozen characters, and the table is written once and read seldom, so its
  // size in memory (each new page a fault) costs more than its reading.
  struct Block {
    Block() {}  // left unset: a table sized for the slices' blocks is written whole
    Block(uint32_t openAt, uint32_t closeAt, uint32_t lines) : open(openAt), close(closeAt), lineEnds(lines) {}
    uint32_t open;
    uint32_t close;  // kUnclosed while none closes it
    uint32_t lineEnds;
  };
  using Table = std::vector<Block, FillAllocator<Block>>;
  struct Slice;
  static constexpr uint32_t kUnclosed = ~uint32_t(0);

  void Join(std::vector<Slice>& slices, const char* end, unsigned threads);

  const char* mBegin;
  Table mBlocks;  // in the order they open; none for a text too long for the offsets
};

// The brace blocks of one level, in order. One-line statements ending in ";"
// are skipped; text after the last block becomes a header-only statement.
void SplitStatements(Statements& out, const char* text);
// The same for the text from begin to end. Without copyBodies every body is
// left empty and only its place is kept, for a walk that enters blocks in
// place rather than copying each level of a large configuration.
// With blocks (built over a text holding begin to end) a block is passed
// over in one step.
void SplitStatements(Statements& out, const char* begin, const char* end, bool copyBodies,
                     const BlockEnds* blocks = nullptr);
inline void SplitStatements(Statements& out, const std::string& text) { SplitStatements(out, text.c_str()); }
// One level cut as SplitStatements cuts SemicolonsToBlocks of the text, in
// place, without that copy: every one-line statement "x;" is a statement
// of its own with the body ";". A body of more than one character is the
// text as it lies, its ";" not turned into "{}"; cut again with this, it
// gives what cutting the turned body would. The body ";" of a statement
// without a block holds no statement.
void SplitLevelStatements(Statements& out, const char* begin, const char* end, const BlockEnds* blocks = nullptr);

// The values of every one-line statement "keyword value;" or
// "keyword [ a b ];" that stands at the top level of the text from begin to
// end (not inside one of its blocks), in order, quotes removed.
void LevelValues(std::vector<std::string>& out, const char* begin, const char* end, const std::string& keyword);

// The body of a statement cut without copying, as a copying cut gives it.
std::string BodyText(const Statement& statement);
// The same without a copy, while the text it was cut from lives.
std::string_view BodyView(const Statement& statement);
// The body whichever way the statement was cut: its own copy when it has
// one (a copying cut, or a value SplitKeywordStatements set), else where it
// lies; "" for a statement without a block.
std::string_view BodyOf(const Statement& statement);

// The next word of rest (between blanks), taken off it; "" when none is left.
std::string_view NextWord(std::string_view& rest);

// Every ";" turned into "{}", so that one-line statements become blocks.
std::string SemicolonsToBlocks(std::string_view text);

// One-line statements "keyword value..." (body empty or ";") become header
// "keyword" and body "value...", the words joined by single blanks. The
// statements may be cut with or without copies of their bodies.
void SplitKeywordStatements(Statements& statements);

// Replaces text by the body of its first statement whose header is exactly
// header; false, text unchanged, when there is none.
bool SelectBlock(std::string& text, const std::string& header);

// The decoded text of the first protected comment inside text, "" when none.
std::string FirstComment(std::string_view text);

}  // namespace junos

#endif
