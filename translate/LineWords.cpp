#include "translate/LineWords.h"

#include <cstring>

#include "base/cpString.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#ifdef __SSE2__
namespace {

constexpr size_t kBlock = 16;

// Makes every blank among the sixteen characters at p a NUL, which ends the
// word before it: a space, or a tab up to a carriage return (as
// cpIsWhitespace). Bit i of the result is set where byte i was one.
unsigned CutAtBlanks(char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i space = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
  const __m128i fromTab = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(fromTab, _mm_set1_epi8('\r' - '\t')), fromTab);
  const __m128i blank = _mm_or_si128(space, control);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_andnot_si128(blank, bytes));
  return static_cast<unsigned>(_mm_movemask_epi8(blank));
}

}  // namespace

// Sixteen characters at a time: where a word starts comes from the blanks'
// bits, and the blanks become the NULs that end the words, which costs a
// configuration line a few steps instead of several per character.
void LineWords::Assign(std::string_view text) {
  const size_t length = text.size();
  // NULs behind the line, so that its last block is read whole. The room
  // only grows: a reader's lines are all cut in that of its longest.
  if (mText.size() < length + kBlock) mText.resize(length + kBlock);
  char* const begin = &mText[0];
  if (length > 0) memcpy(begin, text.data(), length);
  memset(begin + length, 0, kBlock);
  uint32_t* const starts = RoomForStarts(length);
  uint32_t count = 0;
  mFirst = 0;
  unsigned blankBefore = 1;  // the line's start counts as a blank
  for (size_t at = 0; at < length; at += kBlock) {
    unsigned blank = CutAtBlanks(begin + at);
    if (length - at < kBlock) blank |= 0xFFFFu << (length - at);  // past the end
    blank &= 0xFFFFu;
    const unsigned before = (blank << 1 | blankBefore) & 0xFFFFu;
    for (unsigned first = ~blank & before & 0xFFFFu; first != 0; first &= first - 1)
      starts[count++] = static_cast<uint32_t>(at) + static_cast<uint32_t>(__builtin_ctz(first));
    blankBefore = blank >> 15;
  }
  mCount = count;
}
#else
void LineWords::Assign(std::string_view text) {
  mText.assign(text);
  uint32_t* const starts = RoomForStarts(text.size());
  mCount = mFirst = 0;
  for (size_t at = 0; at < mText.size();) {
    while (at < mText.size() && cpIsWhitespace(mText[at])) ++at;
    if (at == mText.size()) break;
    starts[mCount++] = static_cast<uint32_t>(at);
    while (at < mText.size() && !cpIsWhitespace(mText[at])) ++at;
    if (at < mText.size()) mText[at++] = '\0';
  }
}
#endif

uint32_t* LineWords::RoomForStarts(size_t length) {
  const size_t most = length / 2 + 1;
  if (mStarts.size() < most) mStarts.resize(most);
  return mStarts.data();
}

void LineWords::Join(std::string& out, const char* sep) const {
  out.clear();
  for (uint32_t i = 0; i < size(); ++i) {
    if (i) out += sep;
    out += (*this)[static_cast<int>(i)];
  }
}

namespace {

// Letters, digits and signs lie above the blank: one comparison passes them.
bool InWord(char c) { return static_cast<unsigned char>(c) > ' ' || (c != '\0' && !cpIsWhitespace(c)); }

}  // namespace

uint32_t LeadingWords(const char* line, std::string_view* words, uint32_t most) {
  uint32_t found = 0;
  for (const char* at = line; found < most; ++found) {
    while (cpIsWhitespace(*at)) ++at;
    if (!*at) break;
    const char* start = at;
    while (InWord(*at)) ++at;
    words[found] = std::string_view(start, static_cast<size_t>(at - start));
  }
  return found;
}
