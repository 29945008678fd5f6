/*
 * Keeps an array of malloc'd, NUL-terminated strings in mItems and splits, joins, searches,
 * filters and packs them. Appended copies go through Adopt to Push, which refuses null, so most
 * loops here read slots without testing them. Bulk removal takes two steps, Nullify to mark and
 * DropNulls to close the gaps, and the array holds nulls in between. The binary searches and
 * AutoComplete need an array already sorted in the matching order.
 */
#include "base/cpStringArray.h"

#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/cpBuffer.h"
#include "base/cpCompareWithFilter.h"
#include "base/cpPackedItems.h"
#include "base/cpPairData.h"
#include "base/cpString.h"
#include "base/cpsStrings.h"

namespace {

const char kEmpty[] = "";

void FreeText(void* text) { free(text); }

const char* SlotText(const void* slot) { return *static_cast<const char* const*>(slot); }

// Sorting and searching hand over the addresses of slots, not the texts, hence the extra step
// through SlotText.
int CompareSlots(const void* a, const void* b) { return strcmp(SlotText(a), SlotText(b)); }

int CompareSlotsCase(const void* a, const void* b) { return strcasecmp(SlotText(a), SlotText(b)); }

// Testing only a[m] for the end is enough, since a b that ends sooner fails the comparison. With
// from, a caller skips characters known to match.
size_t CommonPrefix(const char* a, const char* b, size_t from, size_t limit) {
  size_t m = from;
  while (m < limit && a[m] && a[m] == b[m]) ++m;
  return m;
}

// context is the address of a function pointer, because a function pointer itself need not fit in
// a void*.
bool MatchesPredicate(const char* text, const void* context) {
  return (*static_cast<bool (*const*)(const char*)>(context))(text);
}

bool MatchesStringPredicate(const char* text, const void* context) {
  return (*static_cast<bool (*const*)(const std::string&)>(context))(text);
}

// Length of the token of AddSplitTypes that starts at text.
size_t TokenLength(const unsigned char* text) {
  size_t n = 0;
  // Digits and dots run together, so 1.2.3 is one token; a dot starts a number only when a digit
  // follows.
  if (isdigit(text[0]) || (text[0] == '.' && isdigit(text[1]))) {
    while (isdigit(text[n]) || text[n] == '.') ++n;
  } else if (isalpha(text[0])) {
    while (isalpha(text[n])) ++n;
  } else {
    n = 1;
  }
  return n;
}

}  // namespace

cpStringArray::cpStringArray() : mItems(FreeText) {}

cpStringArray::cpStringArray(const cpStringArray& other) : cpSerialize(), mItems(FreeText) { PushCopy(other); }

cpStringArray::~cpStringArray() { mItems.Trim(0); }

cpStringArray& cpStringArray::operator=(const cpStringArray& other) {
  Copy(other);
  return *this;
}

// Copying onto itself must stop here, or clear would destroy the source. After a failure the array
// holds the copies made so far.
bool cpStringArray::Copy(const cpStringArray& other) {
  if (&other == this) return true;
  clear();
  return PushCopy(other);
}

const char* cpStringArray::SafeGet(uint32_t i) const {
  const char* text = Get(i);
  return text ? text : kEmpty;
}

double cpStringArray::tof(uint32_t i) const { return atof(SafeGet(i)); }

int cpStringArray::toi(uint32_t i) const { return atoi(SafeGet(i)); }

unsigned long cpStringArray::toul(uint32_t i) const { return strtoul(SafeGet(i), nullptr, 10); }

uint64_t cpStringArray::StrLen() const {
  uint64_t total = 0;
  for (uint32_t i = 0; i < size(); ++i) total += strlen(Get(i));
  return total;
}

// Takes ownership of text only on success; after a null result the caller still holds it, which is
// why Adopt frees it.
char* cpStringArray::Push(char* text) { return text && mItems.Push(text) ? text : nullptr; }

// Appends a fresh malloc'd string, freeing it when it cannot be stored.
static char* Adopt(cpStringArray& array, char* fresh) {
  if (!fresh) return nullptr;
  if (array.Push(fresh)) return fresh;
  free(fresh);
  return nullptr;
}

char* cpStringArray::PushCopy(const char* text) { return text ? Adopt(*this, strdup(text)) : nullptr; }

// Takes over the buffer's memory instead of copying it. A buffer without memory counts as the
// empty string.
char* cpStringArray::PushTaken(cpBuffer& text) {
  if (text.data() == nullptr) return PushCopy("");
  return Adopt(*this, text.orphan());
}

cpStringArray& cpStringArray::operator<<(const cpString& text) {
  PushCopy(text.c_str());
  return *this;
}

char* cpStringArray::PushCopyN(const char* data, uint32_t n) {
  return Adopt(*this, cpsBufferToString(reinterpret_cast<const unsigned char*>(data), n));
}

bool cpStringArray::PushCopy(const char** texts) {
  for (; *texts; ++texts)
    if (!PushCopy(*texts)) return false;
  return true;
}

// The count is read once at the start, so appending an array to itself doubles it instead of
// chasing its own growing end.
bool cpStringArray::PushCopy(const cpStringArray& other) {
  for (uint32_t i = 0, n = other.size(); i < n; ++i)
    if (!PushCopy(other.Get(i))) return false;
  return true;
}

bool cpStringArray::PushCopy(const cpPairData_t* table) {
  for (; table->name; ++table)
    if (!PushCopy(table->name)) return false;
  return true;
}

char* cpStringArray::insert(uint32_t i, const char* text) {
  if (!text || i > size()) return nullptr;
  char* copy = strdup(text);
  if (!copy) return nullptr;
  if (mItems.insert(i, copy)) return copy;
  free(copy);
  return nullptr;
}

// An array inserted into itself is copied first, because each insertion would shift and lengthen
// the source while it is read. On failure the strings already inserted stay.
bool cpStringArray::insert(const cpStringArray& other, uint32_t i) {
  cpStringArray copies;
  if (&other == this && !copies.Copy(other)) return false;
  const cpStringArray& source = &other == this ? copies : other;
  for (uint32_t k = 0; k < source.size(); ++k)
    if (!insert(i + k, source.Get(k))) return false;
  return true;
}

char* cpStringArray::Construct(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = VConstruct(format, args);
  va_end(args);
  return text;
}

char* cpStringArray::VConstruct(const char* format, va_list args) {
  return Adopt(*this, cpsVConstruct(format, args));
}

bool cpStringArray::Fill(uint32_t n) {
  while (size() < n)
    if (!PushCopy(kEmpty)) return false;
  return true;
}

uint32_t cpStringArray::RemoveIfEmpty() {
  for (uint32_t i = 0; i < size(); ++i)
    if (!*Get(i)) Nullify(i);
  return DropNulls();
}

// The search may hit any one of several equal strings, so it is repeated until none is left. The
// array must be in Sort's order, which deleting does not disturb.
uint32_t cpStringArray::RemoveStringSorted(const char* text) {
  uint32_t removed = 0;
  for (uint32_t index; FindStringSorted(index, text); ++removed) DeleteIndex(index);
  return removed;
}

// Ownership changes both ways: the array takes text, and the caller gets the old string and must
// free it.
char* cpStringArray::Swap(uint32_t i, char* text) {
  if (!text || i >= size()) return nullptr;
  char* old = Get(i);
  mItems.Set(i, text);
  return old;
}

// The copy is made before the old string is freed, so text may point into that string, as it does
// when Drain calls.
bool cpStringArray::assign(uint32_t i, const char* text) {
  if (i >= size() || !text) return false;
  char* copy = strdup(text);
  if (!copy) return false;
  free(Swap(i, copy));
  return true;
}

// Cuts n characters from the front: 2 turns abcdef into cdef, and an n beyond the length leaves an
// empty string.
void cpStringArray::Drain(uint32_t i, uint32_t n) {
  const char* text = Get(i);
  if (!text) return;
  size_t length = strlen(text);
  assign(i, text + (n < length ? n : length));
}

void cpStringArray::Replace(const char* from, const char* to) {
  for (uint32_t i = 0; i < size(); ++i) cpsReplace(reinterpret_cast<char**>(&Slots()[i]), from, to);
}

void cpStringArray::Iterate(void (*func)(char*)) {
  for (uint32_t i = 0; i < size(); ++i) func(Get(i));
}

void cpStringArray::Iterate(void (*func)(char**)) {
  for (uint32_t i = 0; i < size(); ++i) func(reinterpret_cast<char**>(&Slots()[i]));
}

void cpStringArray::StripLeadingSpace() { Iterate(static_cast<void (*)(char*)>(cpsStripLeadingSpace)); }

void cpStringArray::StripTrailingSpace() { Iterate(static_cast<void (*)(char*)>(cpsStripTrailingSpace)); }

// Empty pieces are kept: a,,b cut at the comma gives a, an empty string and b. An empty separator
// is refused, since strstr would match it at once without moving on. On failure Trim takes back
// the pieces already added.
bool cpStringArray::AddSplit(const char* text, const char* sep) {
  if (!text) return true;
  if (!sep || !*sep) return false;
  uint32_t before = size();
  size_t sepLength = strlen(sep);
  for (const char* at; (at = strstr(text, sep)) != nullptr; text = at + sepLength) {
    if (!PushCopyN(text, static_cast<uint32_t>(at - text))) {
      Trim(before);
      return false;
    }
  }
  if (PushCopy(text)) return true;
  Trim(before);
  return false;
}

// "\r\n", a lone "\r" and "\n" each end a line. One pass over the caller's
// text: a configuration of many megabytes is not copied before it is cut.
bool cpStringArray::AddSplitLines(const char* text) {
  if (!text) return false;
  uint32_t before = size();
  for (const char* start = text;; ++text) {
    if (*text && *text != '\r' && *text != '\n') continue;
    // This also runs at the closing NUL, so text that ends in a line break adds an empty last
    // string.
    if (!PushCopyN(start, static_cast<uint32_t>(text - start))) {
      Trim(before);
      return false;
    }
    if (!*text) return true;
    if (text[0] == '\r' && text[1] == '\n') ++text;
    start = text + 1;
  }
}

bool cpStringArray::AddSplitWords(const char* text) {
  if (!text) return false;
  uint32_t before = size();
  while (*text) {
    while (cpIsWhitespace(*text)) ++text;
    const char* start = text;
    while (*text && !cpIsWhitespace(*text)) ++text;
    if (text != start && !PushCopyN(start, static_cast<uint32_t>(text - start))) {
      Trim(before);
      return false;
    }
  }
  return true;
}

// Cuts where the kind of character changes as well as at whitespace: ab12.5-x gives ab, 12.5, -
// and x.
bool cpStringArray::AddSplitTypes(const char* text) {
  if (!text) return false;
  uint32_t before = size();
  for (;;) {
    while (cpIsWhitespace(*text)) ++text;
    if (!*text) return true;
    size_t n = TokenLength(reinterpret_cast<const unsigned char*>(text));
    if (!PushCopyN(text, static_cast<uint32_t>(n))) {
      Trim(before);
      return false;
    }
    text += n;
  }
}

bool cpStringArray::AddSplitFileLines(const char* path) {
  cpBuffer contents;
  if (!contents.ReadFile(path, UINT32_MAX - 1)) return false;
  return AddSplitLines(contents.c_str());
}

// Replaces the contents, but only after text has been read to its end, so text may come from this
// array. With comma and semicolon as separators, "a, b;;c" first becomes "a, b,,c"; the cut leaves
// an empty piece and a leading space, which the last steps remove, giving a, b and c.
bool cpStringArray::SplitHumanList(const char* text, const char* separators) {
  assert(separators && *separators);
  cpStringArray lines;
  if (!lines.AddSplitLines(text)) return false;
  const char first[2] = {separators[0], 0};
  for (const char* other = separators + 1; *other; ++other) {
    const char from[2] = {*other, 0};
    lines.Replace(from, first);
  }
  clear();
  for (uint32_t i = 0; i < lines.size(); ++i)
    if (!AddSplit(lines.Get(i), first)) return false;
  StripLeadingSpace();
  StripTrailingSpace();
  RemoveIfEmpty();
  return true;
}

bool cpStringArray::WriteFileLines(const std::string& path, bool viaTemp) const {
  cpBuffer text;
  return Join(text, "\n") && text.WriteFile(path, viaTemp);
}

bool cpStringArray::Join(cpBuffer& out, const std::string& sep) const {
  const char* separator = sep.c_str();
  uint64_t sepLength = strlen(separator);
  // An empty array is handled apart because size() - 1 would wrap round. The strings ab and c with
  // a 2-character separator make 3 + 2 = 5.
  uint64_t total = StrLen() + (empty() ? 0 : sepLength * (size() - 1));
  if (total >= UINT32_MAX || !out.SetSize(static_cast<uint32_t>(total))) return false;
  // The full size was set to obtain the room in one step; the appends then refill from 0, and
  // their results are not tested.
  out.SetSize(0);
  for (uint32_t i = 0; i < size(); ++i) {
    if (i) out.append(separator, static_cast<uint32_t>(sepLength));
    out.append(Get(i), static_cast<uint32_t>(strlen(Get(i))));
  }
  return true;
}

char* cpStringArray::Join(const char* sep) const {
  cpBuffer joined;
  return Join(joined, sep ? sep : kEmpty) ? cpsBufferToString(joined.data(), joined.length()) : nullptr;
}

bool cpStringArray::Join(std::string& out, const std::string& sep) const {
  cpBuffer joined;
  if (!Join(joined, sep)) return false;
  out.assign(joined.c_str(), joined.length());
  return true;
}

// Joins before clearing, so a failed join leaves the array as it was.
char* cpStringArray::Merge(const char* sep) {
  char* joined = Join(sep);
  if (!joined) return nullptr;
  clear();
  return Adopt(*this, joined);
}

void cpStringArray::Sort() { qsort(CompareSlots); }

void cpStringArray::SortCase() { qsort(CompareSlotsCase); }

bool cpStringArray::FindString(uint32_t& index, const char* text) const {
  for (uint32_t i = 0; i < size(); ++i) {
    if (strcmp(Get(i), text) != 0) continue;
    index = i;
    return true;
  }
  return false;
}

// bsearch compares the key in the same form as a slot, hence &text. The array must be sorted by
// this same cmp. Any one of several equal strings may be found, and index is untouched on a miss.
bool cpStringArray::Find(uint32_t& index, const char* text, CompareFunc cmp) const {
  if (empty()) return false;
  void* const* slots = const_cast<cpPtrArray&>(mItems).Slots();
  void* const* hit = static_cast<void* const*>(bsearch(&text, slots, size(), sizeof(void*), cmp));
  if (!hit) return false;
  index = static_cast<uint32_t>(hit - slots);
  return true;
}

bool cpStringArray::FindStringSorted(uint32_t& index, const char* text) const {
  return Find(index, text, CompareSlots);
}

bool cpStringArray::FindStringSortedCase(uint32_t& index, const char* text) const {
  return Find(index, text, CompareSlotsCase);
}

bool cpStringArray::HasStringSorted(const char* text) const {
  uint32_t index;
  return FindStringSorted(index, text);
}

// equal returns 0 for a match, as strcmp does. Only neighbours are compared, so equal strings must
// be adjacent. The earlier of a pair is nulled because the later one is still needed for the next
// comparison; the last of a run survives.
uint32_t cpStringArray::RemoveDuplicates(int (*equal)(const char*, const char*)) {
  for (uint32_t i = 0; i + 1 < size(); ++i)
    if (equal(Get(i), Get(i + 1)) == 0) Nullify(i);
  return DropNulls();
}

uint32_t cpStringArray::SortRemoveDuplicates() {
  Sort();
  return RemoveDuplicates(strcmp);
}

uint32_t cpStringArray::SortRemoveDuplicatesCase() {
  SortCase();
  return RemoveDuplicates(strcasecmp);
}

uint32_t cpStringArray::Count(const char* text, int (*equal)(const char*, const char*)) const {
  uint32_t matches = 0;
  for (uint32_t i = 0; i < size(); ++i)
    if (equal(Get(i), text) == 0) ++matches;
  return matches;
}

uint32_t cpStringArray::CountMatches(const char* text) const { return Count(text, strcmp); }

uint32_t cpStringArray::CaseCountMatches(const char* text) const { return Count(text, strcasecmp); }

uint32_t cpStringArray::CountMatchesFilter(const char* filter, bool ignoreCase) const {
  uint32_t matches = 0;
  for (uint32_t i = 0; i < size(); ++i)
    if (cpCompareWithFilter(ignoreCase, Get(i), filter)) ++matches;
  return matches;
}

uint32_t cpStringArray::Filter(const char* filter, bool keep) { return FilterTable(filter, 1, -1, keep, false); }

uint32_t cpStringArray::FilterCase(const char* filter, bool keep) { return FilterTable(filter, 1, -1, keep, true); }

uint32_t cpStringArray::FilterTableCase(const char* filter, uint32_t width, int column, bool keep) {
  return FilterTable(filter, width, column, keep, true);
}

// Treats the array as rows of width cells and keeps or drops whole rows. Column -1 tests the row's
// cells until one matches. With width 2, cells a, 1, b, 2, column 0 and a filter matching only a,
// keep leaves a, 1 and returns 1; without keep, b, 2 remain. Cells after the last full row are not
// tested.
uint32_t cpStringArray::FilterTable(const char* filter, uint32_t width, int column, bool keep, bool ignoreCase) {
  if (width == 0) width = 1;
  // A column outside the row would test cells of other rows: filter nothing.
  if (column < -1 || (column >= 0 && static_cast<uint32_t>(column) >= width)) return size() / width;
  uint32_t rows = size() / width;
  for (uint32_t row = 0; row < rows; ++row) {
    uint32_t first = column < 0 ? 0 : static_cast<uint32_t>(column);
    uint32_t last = column < 0 ? width : first + 1;
    bool matches = false;
    for (uint32_t c = first; c < last && !matches; ++c)
      matches = cpCompareWithFilter(ignoreCase, Get(row * width + c), filter);
    if (matches == keep) continue;
    for (uint32_t c = 0; c < width; ++c) Nullify(row * width + c);
  }
  DropNulls();
  return size() / width;
}

uint32_t cpStringArray::FilterBy(bool (*predicate)(const char*, const void*), const void* context, bool keep) {
  for (uint32_t i = 0; i < size(); ++i)
    if (predicate(Get(i), context) != keep) Nullify(i);
  DropNulls();
  return size();
}

// The address of the parameter is enough, because FilterBy is done with it before this method
// returns.
uint32_t cpStringArray::Filter(bool (*predicate)(const char*), bool keep) {
  return FilterBy(MatchesPredicate, &predicate, keep);
}

uint32_t cpStringArray::FilterFunc(bool (*predicate)(const std::string&), bool keep) {
  return FilterBy(MatchesStringPredicate, &predicate, keep);
}

// Extends text to the longest beginning shared by the strings that start with it; those must sit
// side by side, as in a sorted array. With get, gets and put, typing ge matches the first two and
// text becomes get. When nothing starts with it, the result is false and text is unchanged.
bool cpStringArray::AutoComplete(std::string& text) const {
  const char* typed = text.c_str();
  size_t n = strlen(typed);
  size_t best = 0;
  uint32_t first = 0;
  uint32_t run = 0;
  for (uint32_t i = 0; i < size(); ++i) {
    size_t m = CommonPrefix(Get(i), typed, 0, n);
    if (run == 0 || m > best) {
      best = m;
      first = i;
      run = 1;
    } else if (m == best) {
      ++run;
    } else {
      // The shared length has fallen, and in sorted order it does not rise again.
      break;
    }
  }
  if (run == 0 || best < n) return false;
  const char* s = Get(first);
  size_t length = strlen(s);
  for (uint32_t i = first + 1; i < first + run; ++i) length = CommonPrefix(s, Get(i), n, length);
  text.assign(s, length);
  return true;
}

// The smallest value from cpsSimilarity wins, the first among equals, and 0 ends the search early.
// An empty array also gives index 0, so the caller must rule that out.
uint32_t cpStringArray::MostSimilar(const std::string& text) const {
  uint32_t best = 0;
  double bestValue = 0.0;
  for (uint32_t i = 0; i < size(); ++i) {
    double value = cpsSimilarity(Get(i), text);
    if (i == 0 || value < bestValue) {
      best = i;
      bestValue = value;
    }
    if (bestValue == 0.0) break;
  }
  return best;
}

// Writes the total size, the count, then for each string its length with the NUL and its bytes: ab
// and an empty string take 8 + 7 + 5 = 20 bytes. out must have room for all of it.
void cpStringArray::Pack(unsigned char* out) const {
  cpBuffer::Write32(out, static_cast<uint32_t>(PackSize()));
  cpBuffer::Write32(out + 4, size());
  unsigned char* p = out + 8;
  for (uint32_t i = 0; i < size(); ++i) {
    uint32_t length = static_cast<uint32_t>(strlen(Get(i))) + 1;
    cpBuffer::Write32(p, length);
    memcpy(p + 4, Get(i), length);
    p += 4 + length;
  }
}

bool cpStringArray::Pack(cpBuffer& out) const {
  uint64_t total = PackSize();
  if (total >= UINT32_MAX || !out.SetSize(static_cast<uint32_t>(total))) return false;
  Pack(out.data());
  return true;
}

bool cpStringArray::Unpack(const cpBuffer& in) { return Unpack(in.data(), in.length()); }

bool cpStringArray::Unpack(const unsigned char* data, uint32_t length) {
  // The old contents go even when the bytes are then refused, and strings accepted before a bad
  // item stay.
  clear();
  // Each string carries its NUL, so the copy can never run past its item.
  return cpReadPackedItems(data, length, [this](const unsigned char* item, uint32_t n) {
    // n is tested first, because with 0 the index n - 1 would fall outside the item.
    return n != 0 && item[n - 1] == 0 && PushCopy(reinterpret_cast<const char*>(item)) != nullptr;
  });
}
