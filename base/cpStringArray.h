#ifndef VANTREL_BASE_CPSTRINGARRAY_H
#define VANTREL_BASE_CPSTRINGARRAY_H

#include <cstdarg>
#include <cstdint>
#include <string>

#include "base/cpPtrArray.h"
#include "base/cpSerialize.h"

class cpBuffer;
class cpString;
struct cpPairData_t;

// The program's list of texts: an owning array of malloc'd C strings. Its packed
// form is the body of every daemon socket message:
//   total (8 + 5 * count + text bytes), count, then per string its length + 1,
//   its bytes and a NUL; every integer 32-bit big-endian.
// Trim and clear keep the slot block for reuse; only the destructor frees it.
class cpStringArray : public cpSerialize {
 public:
  typedef int (*CompareFunc)(const void* a, const void* b);

  cpStringArray();
  cpStringArray(const cpStringArray& other);
  ~cpStringArray() override;
  cpStringArray& operator=(const cpStringArray& other);
  bool Copy(const cpStringArray& other);

  uint32_t size() const { return mItems.size(); }
  bool empty() const { return mItems.empty(); }
  char* Get(uint32_t i) { return static_cast<char*>(mItems.Get(i)); }
  const char* Get(uint32_t i) const { return static_cast<const char*>(mItems.Get(i)); }
  char* operator[](int i) { return Get(static_cast<uint32_t>(i)); }
  const char* operator[](int i) const { return Get(static_cast<uint32_t>(i)); }
  char* front() { return Get(0); }
  char* back() { return empty() ? nullptr : Get(size() - 1); }
  const char* SafeGet(uint32_t i) const;
  double tof(uint32_t i) const;
  int toi(uint32_t i) const;
  unsigned long toul(uint32_t i) const;
  uint64_t StrLen() const;

  // Adding. Every text is copied except by Push, which takes the caller's string.
  char* Push(char* text);
  char* PushCopy(const char* text);
  char* PushCopy(const std::string& text) { return PushCopy(text.c_str()); }
  void push_back(const char* text) { PushCopy(text); }
  void push_back(const std::string& text) { PushCopy(text.c_str()); }
  cpStringArray& operator<<(const cpString& text);
  char* PushCopyN(const char* data, uint32_t n);
  // The buffer's text (up to its first NUL), taking the buffer's storage
  // instead of copying it: the buffer is left empty. A large encoded value
  // is thus never held twice.
  char* PushTaken(cpBuffer& text);
  bool PushCopy(const char** texts);
  bool PushCopy(const cpStringArray& other);
  bool PushCopy(const cpPairData_t* table);
  char* insert(uint32_t i, const char* text);
  char* insert(uint32_t i, const std::string& text) { return insert(i, text.c_str()); }
  bool insert(const cpStringArray& other, uint32_t i);
  bool PrependCopy(const char* text) { return insert(0, text) != nullptr; }
  char* Construct(const char* format, ...) __attribute__((format(printf, 2, 3)));
  char* VConstruct(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  bool Fill(uint32_t n);
  bool Reserve(uint32_t count) { return mItems.Reserve(count); }

  // Removing. Pop and Remove hand the string to the caller, who frees it.
  char* Pop() { return static_cast<char*>(mItems.Pop()); }
  char* Remove(uint32_t i) { return static_cast<char*>(mItems.PopIndex(i)); }
  void DeleteIndex(uint32_t i) { mItems.DeleteIndex(i); }
  void pop_back() { mItems.pop_back(); }
  void pop_front() { mItems.pop_front(); }
  void Trim(uint32_t n) { mItems.TrimKeep(n); }
  void clear() { mItems.TrimKeep(0); }
  void Nullify(uint32_t i) { mItems.Nullify(i); }
  uint32_t DropNulls() { return mItems.DropNulls(); }
  uint32_t RemoveIfEmpty();
  uint32_t RemoveStringSorted(const char* text);

  // Changing in place.
  char* Swap(uint32_t i, char* text);
  bool assign(uint32_t i, const char* text);
  bool assign(uint32_t i, const std::string& text) { return assign(i, text.c_str()); }
  void Drain(uint32_t i, uint32_t n);
  void Replace(const char* from, const char* to);
  void Reverse() { mItems.Reverse(); }
  void Iterate(void (*func)(char*));
  void Iterate(void (*func)(char**));
  void StripLeadingSpace();
  void StripTrailingSpace();

  // Splitting; every form appends to what the array holds.
  bool AddSplit(const char* text, const char* sep);
  bool AddSplit(const std::string& text, const std::string& sep) { return AddSplit(text.c_str(), sep.c_str()); }
  bool AddSplitLines(const char* text);
  bool AddSplitLines(const std::string& text) { return AddSplitLines(text.c_str()); }
  bool AddSplitWords(const char* text);
  bool AddSplitWords(const std::string& text) { return AddSplitWords(text.c_str()); }
  bool AddSplitTypes(const char* text);
  bool AddSplitFileLines(const char* path);
  bool SplitHumanList(const char* text, const char* separators);

  // Joining: the separator goes only between neighbours.
  bool Join(cpBuffer& out, const std::string& sep) const;
  char* Join(const char* sep) const;
  bool Join(std::string& out, const std::string& sep) const;
  char* Merge(const char* sep);
  // The elements joined by "\n" (none after the last) as a whole file.
  bool WriteFileLines(const std::string& path, bool viaTemp) const;

  // Sorting, searching, counting.
  void qsort(CompareFunc cmp) { mItems.qsort(cmp); }
  void Sort();
  void SortCase();
  bool FindString(uint32_t& index, const char* text) const;
  bool FindStringSorted(uint32_t& index, const char* text) const;
  bool FindStringSortedCase(uint32_t& index, const char* text) const;
  bool HasStringSorted(const char* text) const;
  uint32_t SortRemoveDuplicates();
  uint32_t SortRemoveDuplicatesCase();
  uint32_t CountMatches(const char* text) const;
  uint32_t CaseCountMatches(const char* text) const;
  uint32_t CountMatchesFilter(const char* filter, bool ignoreCase) const;

  // Filtering frees what it removes and answers the elements (rows) left.
  uint32_t Filter(const char* filter, bool keep);
  uint32_t FilterCase(const char* filter, bool keep);
  uint32_t FilterTableCase(const char* filter, uint32_t width, int column, bool keep);
  uint32_t FilterTable(const char* filter, uint32_t width, int column, bool keep, bool ignoreCase);
  uint32_t Filter(bool (*predicate)(const char*), bool keep);
  uint32_t FilterFunc(bool (*predicate)(const std::string&), bool keep);

  // Completion against an array sorted by Sort.
  bool AutoComplete(std::string& text) const;
  uint32_t MostSimilar(const std::string& text) const;

  uint64_t PackSize() const { return 8 + 5 * static_cast<uint64_t>(size()) + StrLen(); }
  void Pack(unsigned char* out) const;
  bool Pack(cpBuffer& out) const override;
  bool Unpack(const cpBuffer& in) override;
  virtual bool Unpack(const unsigned char* data, uint32_t length);

 protected:
  void** Slots() { return mItems.Slots(); }
  bool TakeFilled(uint32_t count) { return mItems.TakeFilled(count); }

 private:
  bool Find(uint32_t& index, const char* text, CompareFunc cmp) const;
  uint32_t Count(const char* text, int (*equal)(const char*, const char*)) const;
  uint32_t RemoveDuplicates(int (*equal)(const char*, const char*));
  uint32_t FilterBy(bool (*predicate)(const char*, const void*), const void* context, bool keep);

  cpPtrArray mItems;
};

#endif
