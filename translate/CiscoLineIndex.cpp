#include "translate/CiscoLineIndex.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "base/cpsStrings.h"
#include "translate/CiscoBanner.h"
#include "translate/CiscoObjectGroups.h"
#include "translate/CiscoParser.h"
#include "translate/WorkOnThreads.h"

namespace {

const char kListWord[] = "access-list ";
const size_t kListWordLength = sizeof kListWord - 1;

const char* SkipSpace(const char* text) {
  while (cpIsWhitespace(*text)) ++text;
  return text;
}

// The next "access-list " at or after text, in any case. Every line is
// searched: the library's vectorised search finds the word's dash, which few
// other words hold, and the letters around it are compared only there.
const char* FindListWord(const char* text) {
  constexpr size_t kDashAt = 6;  // "access" before it
  for (const char* dash = text; (dash = strchr(dash, '-')) != nullptr; ++dash) {
    if (static_cast<size_t>(dash - text) < kDashAt) continue;
    const char* word = dash - kDashAt;
    if (strncasecmp(word, kListWord, kListWordLength) == 0) return word;
  }
  return nullptr;
}

size_t WordLength(const char* text) {
  size_t n = 0;
  while (text[n] && !cpIsWhitespace(text[n])) ++n;
  return n;
}

// A line's text as the list reader sees it: a leading "!" and a "%%%%" behind
// it are passed over; true for a "! %%%% Module" marker.
bool ReaderText(const char*& text) {
  if (*text != '!') return false;
  text = SkipSpace(text + 1);
  if (strncmp(text, "%%%%", 4) != 0) return false;
  text = SkipSpace(text + 4);
  return strncasecmp(text, "Module", 6) == 0;
}

// A line that begins "PIX Version " or "ASA Version ", in any case. Every
// line is asked, in a slice that has not met one yet every ASA entry too:
// the first letter picks the one name to compare, and the comparison stops
// at the first letter that differs, mostly the second.
bool IsFamilyLine(const char* line) {
  const char first = cpFoldedCase(*line);
  const char* name = first == 'p' ? "pix version " : first == 'a' ? "asa version " : nullptr;
  if (!name) return false;
  for (; *name; ++name, ++line) {
    if (cpFoldedCase(*line) != *name) return false;
  }
  return true;
}

// More than eight threads seldom pay for the memory traffic they add.
constexpr unsigned kMostThreads = 8;

// A thread is worth starting for some sixteen thousand lines, about a
// millisecond of indexing, against the tenth of one it takes to start and
// end.
constexpr uint32_t kLinesPerThread = 16384;

// Each thread takes the next slice left as it finishes one: several slices
// a thread let those that run take over the slices of one that the system
// leaves waiting, a busy machine's usual case.
constexpr unsigned kSlicesPerThread = 4;

}  // namespace

// The index of the lines from begin up to end: their banner lines, module
// markers and named lines, their object groups, and for each of them how
// many lines of the slice before it end a block.
class CiscoLineIndex::Slice {
 public:
  Slice(const cpStringArray& lines, uint32_t begin, uint32_t end) : mLines(lines), mBegin(begin), mEnd(end) {}

  // Indexes the lines as read behind the banner state given; counts go to
  // blockEnds[begin + 1] up to blockEnds[end].
  void Index(CiscoBanner banner, uint32_t* blockEnds);
  void IndexGroups() { mGroups.reset(new ObjectGroupIndex(mLines, mBegin, mEnd)); }
  // Both, as if no banner were open before the slice, on a thread of its
  // own; false when memory ran short.
  bool Build(uint32_t* blockEnds) noexcept;
  // From the lines' count before the slice to the count before each line.
  void AddBlockEndsBefore(uint32_t before, uint32_t* blockEnds) const;

  bool NamesPixOrAsa() const { return mPixOrAsa; }
  const CiscoBanner& BannerAtEnd() const { return mBannerAtEnd; }
  uint32_t BlockEnds() const { return mBlockEnds; }
  const std::vector<uint32_t>& Banners() const { return mBanners; }
  const std::vector<uint32_t>& Markers() const { return mMarkers; }
  // The lines that name the list; null for none.
  const std::vector<uint32_t>* Named(const std::string& name) const;
  std::unique_ptr<ObjectGroupIndex> TakeGroups() { return std::move(mGroups); }

 private:
  bool IndexLine(uint32_t line, const char* text);
  void AddKeys(uint32_t line, const char* text);
  void AddKey(uint32_t line, const char* word);
  std::vector<uint32_t>& LinesNamed(const char* name, size_t length);

  const cpStringArray& mLines;
  uint32_t mBegin, mEnd;
  bool mPixOrAsa = false;
  CiscoBanner mBannerAtEnd;
  uint32_t mBlockEnds = 0;
  std::vector<uint32_t> mBanners;
  std::vector<uint32_t> mMarkers;
  std::unordered_map<std::string, std::vector<uint32_t>> mByName;
  // The name whose lines were added last (the map's entries never move).
  std::string mLastKey;
  std::vector<uint32_t>* mLastLines = nullptr;
  std::unique_ptr<ObjectGroupIndex> mGroups;
};

void CiscoLineIndex::Slice::Index(CiscoBanner banner, uint32_t* blockEnds) {
  mPixOrAsa = false;
  mBanners.clear();
  mMarkers.clear();
  mByName.clear();
  mLastLines = nullptr;
  uint32_t ends = 0;
  TrimmedLine line;
  for (uint32_t i = mBegin; i < mEnd; ++i) {
    mPixOrAsa = mPixOrAsa || IsFamilyLine(mLines[i]);
    if (banner.Inside(mLines[i])) {
      mBanners.push_back(i);
    } else if (IndexLine(i, line.Set(mLines[i]))) {
      ++ends;
    }
    blockEnds[i + 1] = ends;
  }
  mBlockEnds = ends;
  mBannerAtEnd = banner;
}

bool CiscoLineIndex::Slice::Build(uint32_t* blockEnds) noexcept {
  try {
    Index(CiscoBanner(), blockEnds);
    IndexGroups();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void CiscoLineIndex::Slice::AddBlockEndsBefore(uint32_t before, uint32_t* blockEnds) const {
  for (uint32_t i = mBegin + 1; i <= mEnd; ++i) blockEnds[i] += before;
}

// True when the line ends an open block.
bool CiscoLineIndex::Slice::IndexLine(uint32_t line, const char* text) {
  AddKeys(line, text);
  const char* readerText = text;
  if (ReaderText(readerText)) {
    mMarkers.push_back(line);
    return false;
  }
  return !ContinuesBlock(text);
}

// The word after every "access-list ", and the word after "extended " or
// "standard " behind it: every form a list's line can take names the list
// in one of these places.
void CiscoLineIndex::Slice::AddKeys(uint32_t line, const char* text) {
  for (const char* at = text; (at = FindListWord(at)) != nullptr;) {
    at += kListWordLength;
    AddKey(line, at);
    // The first letter turns away the list's own name, as a rule, before a comparison.
    const char first = cpFoldedCase(*at);
    if ((first == 'e' && strncasecmp(at, "extended ", 9) == 0) || (first == 's' && strncasecmp(at, "standard ", 9) == 0))
      AddKey(line, at + 9);
  }
}

// Aruba switches write the list's name in quotes: the line is the list's
// under the name within them too.
void CiscoLineIndex::Slice::AddKey(uint32_t line, const char* word) {
  size_t length = WordLength(word);
  LinesNamed(word, length).push_back(line);
  if (length > 2 && word[0] == '"' && word[length - 1] == '"') mByName[std::string(word + 1, length - 2)].push_back(line);
}

// PIX and ASA name the list on each of its lines, one line after another:
// the lines of the name last seen are kept at hand rather than looked up.
std::vector<uint32_t>& CiscoLineIndex::Slice::LinesNamed(const char* name, size_t length) {
  if (!mLastLines || std::string_view(name, length) != mLastKey) {
    mLastKey.assign(name, length);
    mLastLines = &mByName[mLastKey];
  }
  return *mLastLines;
}

const std::vector<uint32_t>* CiscoLineIndex::Slice::Named(const std::string& name) const {
  auto found = mByName.find(name);
  return found == mByName.end() ? nullptr : &found->second;
}

CiscoLineIndex::CiscoLineIndex(const cpStringArray& lines, const Options& options)
    : mLines(lines),
      mEveryLine(options.everyLine),
      mBanner(lines.size(), false),
      mBlockEnds(new uint32_t[lines.size() + 1]) {
  mBlockEnds[0] = 0;
  unsigned slices = options.slices, threads = ThreadsWorth(slices, 1, kMostThreads);
  if (slices == 0) {
    threads = ThreadsWorth(lines.size(), kLinesPerThread, kMostThreads);
    slices = threads == 1 ? 1 : threads * kSlicesPerThread;
  }
  slices = std::min(slices, lines.size());
  // Slices that could not all be indexed leave the work to one pass here.
  if (slices <= 1 || !IndexSlices(slices, std::min(threads, slices))) {
    mSlices.clear();
    mSlices.emplace_back(lines, 0, lines.size());
    mSlices[0].Index(CiscoBanner(), mBlockEnds.get());
    mSlices[0].IndexGroups();
  }
  Merge();
}

CiscoLineIndex::~CiscoLineIndex() {}

// Each slice is indexed as if no banner were open before it, by this thread
// and helpers. A
// slice that a banner of the slice before runs into is indexed again, from
// the banner as it stood, once the slice before is settled.
bool CiscoLineIndex::IndexSlices(unsigned count, unsigned threads) {
  auto bound = [this, count](unsigned k) { return static_cast<uint32_t>(uint64_t{mLines.size()} * k / count); };
  mSlices.reserve(count);
  for (unsigned k = 0; k < count; ++k) mSlices.emplace_back(mLines, bound(k), bound(k + 1));
  std::vector<char> built(count, false);
  WorkOnThreads(count, threads, [this, &built](size_t k) { built[k] = mSlices[k].Build(mBlockEnds.get()); });
  if (std::find(built.begin(), built.end(), false) != built.end()) return false;
  for (unsigned k = 1; k < count; ++k) {
    if (mSlices[k - 1].BannerAtEnd().Open()) mSlices[k].Index(mSlices[k - 1].BannerAtEnd(), mBlockEnds.get());
  }
  return true;
}

// The slices' findings as one pass would have made them.
void CiscoLineIndex::Merge() {
  uint32_t ends = 0;
  for (Slice& slice : mSlices) {
    mPixOrAsa = mPixOrAsa || slice.NamesPixOrAsa();
    for (uint32_t line : slice.Banners()) mBanner[line] = true;
    if (ends > 0) slice.AddBlockEndsBefore(ends, mBlockEnds.get());
    ends += slice.BlockEnds();
    if (!mGroups) {
      mGroups = slice.TakeGroups();
    } else {
      mGroups->Append(std::move(*slice.TakeGroups()));
    }
  }
}

bool CiscoLineIndex::LinesOf(const std::string& name, std::vector<uint32_t>& out) const {
  if (mEveryLine || name.empty() || WordLength(name.c_str()) != name.size()) return false;
  out.clear();
  for (const Slice& slice : mSlices) out.insert(out.end(), slice.Markers().begin(), slice.Markers().end());
  for (const Slice& slice : mSlices) {
    if (const std::vector<uint32_t>* named = slice.Named(name)) AppendLinesOf(*named, out);
  }
  // Without module markers the lines come in order already, as a large
  // list's do: only the blocks that overlap leave a line twice.
  if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return true;
}

// Each line with the block that may follow it: up to the next line that
// would end it.
void CiscoLineIndex::AppendLinesOf(const std::vector<uint32_t>& named, std::vector<uint32_t>& out) const {
  for (uint32_t line : named) {
    out.push_back(line);
    for (uint32_t next = line + 1; next < mLines.size() && mBlockEnds[next + 1] == mBlockEnds[next]; ++next) {
      if (!mBanner[next]) out.push_back(next);
    }
  }
}

bool CiscoLineIndex::EndsBlockBetween(uint32_t from, uint32_t to) const {
  return to > from + 1 && mBlockEnds[to] != mBlockEnds[from + 1];
}
