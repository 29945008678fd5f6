#include "translate/CiscoLineIndex.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/cpCompareWithFilter.h"
#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "base/cpsStrings.h"
#include "translate/CiscoBanner.h"
#include "translate/CiscoObjectGroups.h"
#include "translate/CiscoParser.h"

namespace {

const char kListWord[] = "access-list ";
const size_t kListWordLength = sizeof kListWord - 1;

const char* SkipSpace(const char* text) {
  while (cpIsWhitespace(*text)) ++text;
  return text;
}

// Letters folded as tolower folds them in the C locale the program runs in.
char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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

// Every line is asked: one whose first letter begins neither name is
// turned away before the patterns are tried.
bool IsFamilyLine(const char* line) {
  const char first = static_cast<char>(*line | 0x20);
  if (first != 'p' && first != 'a') return false;
  return cpCompareWithFilter(true, line, "PIX Version *") || cpCompareWithFilter(true, line, "ASA Version *");
}

}  // namespace

CiscoLineIndex::CiscoLineIndex(const cpStringArray& lines, bool everyLine)
    : mLines(lines), mEveryLine(everyLine), mBanner(lines.size(), false), mBlockEnds(lines.size() + 1, 0) {
  CiscoBanner banner;
  TrimmedLine line;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    mBlockEnds[i + 1] = mBlockEnds[i];
    mPixOrAsa = mPixOrAsa || IsFamilyLine(lines[i]);
    if (banner.Inside(lines[i])) {
      mBanner[i] = true;
      continue;
    }
    IndexLine(i, line.Set(lines[i]));
  }
}

void CiscoLineIndex::IndexLine(uint32_t line, const char* text) {
  AddKeys(line, text);
  const char* readerText = text;
  if (ReaderText(readerText)) {
    mMarkers.push_back(line);
  } else if (!ContinuesBlock(text)) {
    ++mBlockEnds[line + 1];
  }
}

// The word after every "access-list ", and the word after "extended " or
// "standard " behind it: every form a list's line can take names the list
// in one of these places.
void CiscoLineIndex::AddKeys(uint32_t line, const char* text) {
  for (const char* at = text; (at = FindListWord(at)) != nullptr;) {
    at += kListWordLength;
    AddKey(line, at);
    // The first letter turns away the list's own name, as a rule, before a comparison.
    const char first = Folded(*at);
    if ((first == 'e' && strncasecmp(at, "extended ", 9) == 0) || (first == 's' && strncasecmp(at, "standard ", 9) == 0))
      AddKey(line, at + 9);
  }
}

// Aruba switches write the list's name in quotes: the line is the list's
// under the name within them too.
void CiscoLineIndex::AddKey(uint32_t line, const char* word) {
  size_t length = WordLength(word);
  LinesNamed(word, length).push_back(line);
  if (length > 2 && word[0] == '"' && word[length - 1] == '"') mByName[std::string(word + 1, length - 2)].push_back(line);
}

// PIX and ASA name the list on each of its lines, one line after another:
// the lines of the name last seen are kept at hand rather than looked up.
std::vector<uint32_t>& CiscoLineIndex::LinesNamed(const char* name, size_t length) {
  if (!mLastLines || std::string_view(name, length) != mLastKey) {
    mLastKey.assign(name, length);
    mLastLines = &mByName[mLastKey];
  }
  return *mLastLines;
}

bool CiscoLineIndex::LinesOf(const std::string& name, std::vector<uint32_t>& out) const {
  if (mEveryLine || name.empty() || WordLength(name.c_str()) != name.size()) return false;
  out = mMarkers;
  auto found = mByName.find(name);
  if (found != mByName.end()) {
    for (uint32_t line : found->second) {
      out.push_back(line);
      // The block that may follow: up to the next line that would end it.
      for (uint32_t next = line + 1; next < mLines.size() && mBlockEnds[next + 1] == mBlockEnds[next]; ++next) {
        if (!mBanner[next]) out.push_back(next);
      }
    }
  }
  // Without module markers the lines come in order already, as a large
  // list's do: only the blocks that overlap leave a line twice.
  if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return true;
}

bool CiscoLineIndex::EndsBlockBetween(uint32_t from, uint32_t to) const {
  return to > from + 1 && mBlockEnds[to] != mBlockEnds[from + 1];
}

CiscoLineIndex::~CiscoLineIndex() {}

const ObjectGroupIndex& CiscoLineIndex::Groups() const {
  if (!mGroups) mGroups = std::make_shared<ObjectGroupIndex>(mLines);
  return *mGroups;
}
