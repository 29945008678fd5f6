/*
 * Keeps signed 32-bit numbers in the slots of a pointer array, with the number itself stored as
 * the pointer value, so no element needs its own allocation. Text input runs from AddSplit through
 * Add to Push, and Pack and Unpack are built on Join and AddSplit. Sorting and binary search share
 * one comparison, while the linear searches work in any order.
 */
#include "base/cpNumberArray.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "base/cpBuffer.h"
#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "base/cpsNumbers.h"

namespace {

// Takes the address of a slot, not its content, hence the extra dereference.
int SlotNumber(const void* slot) {
  return static_cast<int>(reinterpret_cast<intptr_t>(*static_cast<void* const*>(slot)));
}

// Compares instead of subtracting, since a difference such as INT_MIN - 1 would overflow.
int CompareSlots(const void* a, const void* b) {
  int x = SlotNumber(a);
  int y = SlotNumber(b);
  return x < y ? -1 : x > y;
}

// strtoul's reading of a number as a 32-bit pattern: sign taken modulo 2^32,
// overflow saturated to all ones.
uint32_t ReadUnsigned32(const char* text) {
  while (isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (!isdigit(static_cast<unsigned char>(*text))) return 0;
  errno = 0;
  unsigned long long value = strtoull(text, nullptr, 10);
  // Tested before the sign is applied, so "-4294967296" also gives all ones, while "-5" becomes
  // 0xfffffffb.
  if (errno == ERANGE || value > UINT32_MAX) return UINT32_MAX;
  uint32_t pattern = static_cast<uint32_t>(value);
  return negative ? 0u - pattern : pattern;
}

}  // namespace

cpNumberArray::cpNumberArray(const cpNumberArray& other) : cpPtrArray(), cpSerialize() { Push(other); }

cpNumberArray& cpNumberArray::operator=(const cpNumberArray& other) {
  // Without this test, self-assignment would clear the numbers before copying them.
  if (&other != this) {
    clear();
    Push(other);
  }
  return *this;
}

bool cpNumberArray::Push(const char* text) { return Push(static_cast<int>(ReadUnsigned32(text))); }

bool cpNumberArray::Push(const cpNumberArray& other) {
  // The size is read once, so pushing an array onto itself doubles it instead of looping without
  // end.
  for (uint32_t i = 0, n = other.size(); i < n; ++i)
    if (!Push(other.Get(i))) return false;
  return true;
}

// Skipped pieces don't count as failure; false means a Push failed, and numbers added before it
// stay.
bool cpNumberArray::Add(const cpStringArray& texts) {
  for (uint32_t i = 0; i < texts.size(); ++i)
    if (cpsWholeStringIsSignedNumber(texts.Get(i)) && !Push(texts.Get(i))) return false;
  return true;
}

bool cpNumberArray::AddSplit(const char* text, const char* sep) {
  cpStringArray pieces;
  if (sep) {
    pieces.AddSplit(text, sep);
    pieces.StripLeadingSpace();
    pieces.StripTrailingSpace();
  } else {
    pieces.AddSplitWords(text);
  }
  return Add(pieces);
}

void cpNumberArray::Sort() { qsort(CompareSlots); }

// Compacts in place: kept never passes i, so no unread slot is overwritten. 3,1,3 sorts to 1,3,3
// and is trimmed to 1,3.
void cpNumberArray::SortRemoveDuplicates() {
  Sort();
  uint32_t kept = 0;
  for (uint32_t i = 0; i < size(); ++i)
    if (kept == 0 || Get(i) != Get(kept - 1)) Set(kept++, ToSlot(Get(i)));
  Trim(kept);
}

bool cpNumberArray::Ascending() const {
  for (uint32_t i = 1; i < size(); ++i)
    if (Get(i) < Get(i - 1)) return false;
  return true;
}

// Binary search, valid only while the array is ascending, as Sort leaves it.
bool cpNumberArray::HasNumberSorted(int n) const {
  uint32_t first, last;
  return find(ToSlot(n), first, last, CompareSlots);
}

// Finds the first match; index is left untouched when there is none.
bool cpNumberArray::FindNumber(uint32_t& index, int n) const {
  for (uint32_t i = 0; i < size(); ++i) {
    if (Get(i) != n) continue;
    index = i;
    return true;
  }
  return false;
}

bool cpNumberArray::HasNumber(int n) const {
  uint32_t index;
  return FindNumber(index, n);
}

// Drops every occurrence and keeps the order of the rest.
void cpNumberArray::RemoveNumber(int n) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < size(); ++i)
    if (Get(i) != n) Set(kept++, ToSlot(Get(i)));
  Trim(kept);
}

void cpNumberArray::Iterate(void (*func)(int)) const {
  for (uint32_t i = 0; i < size(); ++i) func(Get(i));
}

// Works on copies, so a or b may be this very array. With repeats removed from each side, a number
// appears twice in the merged list exactly when both have it: 1,2,2 and 2,3 merge to 1,2,2,3 and
// leave 1,3.
void cpNumberArray::Diff(const cpNumberArray& a, const cpNumberArray& b) {
  cpNumberArray onlyA(a);
  cpNumberArray onlyB(b);
  onlyA.SortRemoveDuplicates();
  onlyB.SortRemoveDuplicates();
  onlyA.Push(onlyB);
  onlyA.Sort();
  clear();
  for (uint32_t i = 0; i < onlyA.size(); ++i) {
    // Skips both halves of a pair, here and through the loop's own increment.
    if (i + 1 < onlyA.size() && onlyA.Get(i) == onlyA.Get(i + 1))
      ++i;
    else
      Push(onlyA.Get(i));
  }
}

void cpNumberArray::Join(std::string& out, const char* sep) const {
  out.clear();
  for (uint32_t i = 0; i < size(); ++i) {
    if (i) out += sep;
    out += std::to_string(Get(i));
  }
}

bool cpNumberArray::Pack(cpBuffer& out) const {
  std::string text;
  Join(text, ",");
  return out.assign(text.data(), static_cast<uint32_t>(text.size()));
}

bool cpNumberArray::Unpack(const cpBuffer& in) { return AddSplit(in.c_str(), ","); }
