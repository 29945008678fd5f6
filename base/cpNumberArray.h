#ifndef VANTREL_BASE_CPNUMBERARRAY_H
#define VANTREL_BASE_CPNUMBERARRAY_H

#include <cstdint>
#include <string>

#include "base/cpPtrArray.h"
#include "base/cpSerialize.h"

class cpStringArray;

// Signed 32-bit ids (lists, devices, interfaces, rows). The packed form is the
// numbers in decimal joined by "," ("12,-3,7"); reading it skips any piece that
// is not a whole signed number and appends to what the array holds.
class cpNumberArray : private cpPtrArray, public cpSerialize {
 public:
  cpNumberArray() {}
  cpNumberArray(const cpNumberArray& other);
  cpNumberArray& operator=(const cpNumberArray& other);

  using cpPtrArray::clear;
  using cpPtrArray::empty;
  using cpPtrArray::pop_front;
  using cpPtrArray::Reverse;
  using cpPtrArray::size;

  bool Push(int n) { return cpPtrArray::Push(ToSlot(n)); }
  // Reads the text as strtoul does, into the same 32-bit pattern: "-5" is -5, a
  // value beyond 32 bits is all ones (-1), a text without digits is 0.
  bool Push(const char* text);
  bool Push(const cpNumberArray& other);
  int Get(uint32_t i) const { return FromSlot(cpPtrArray::Get(i)); }
  int front() const { return Get(0); }
  int PopIndex(uint32_t i) { return FromSlot(cpPtrArray::PopIndex(i)); }

  bool Add(const cpStringArray& texts);
  // Pieces at sep (each trimmed), or whitespace-separated words when sep is null.
  bool AddSplit(const char* text, const char* sep);

  void Sort();
  void SortRemoveDuplicates();
  bool Ascending() const;
  bool HasNumberSorted(int n) const;
  bool FindNumber(uint32_t& index, int n) const;
  bool HasNumber(int n) const;
  void RemoveNumber(int n);
  void Iterate(void (*func)(int)) const;
  // The numbers present in exactly one of a and b, ascending, without repeats.
  void Diff(const cpNumberArray& a, const cpNumberArray& b);
  void Join(std::string& out, const char* sep) const;

  bool Pack(cpBuffer& out) const override;
  bool Unpack(const cpBuffer& in) override;

 private:
  static void* ToSlot(int n) { return reinterpret_cast<void*>(static_cast<intptr_t>(n)); }
  static int FromSlot(const void* p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }
};

#endif
