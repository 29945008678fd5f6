#ifndef VANTREL_BASE_CPPTRARRAY_H
#define VANTREL_BASE_CPPTRARRAY_H

#include <cstdint>

// A growable array of untyped pointers. It owns its elements exactly when it has
// a free function: every releasing removal hands the element to it (nulls never).
// A full block grows to (count + 1) * 2 slots.
class cpPtrArray {
 public:
  typedef void (*FreeFunc)(void*);
  typedef void* (*CopyFunc)(void*);
  typedef int (*CompareFunc)(const void* a, const void* b);

  explicit cpPtrArray(FreeFunc freeFunc = nullptr) : mFree(freeFunc) {}
  virtual ~cpPtrArray();
  cpPtrArray(const cpPtrArray&) = delete;
  cpPtrArray& operator=(const cpPtrArray&) = delete;

  void Init(FreeFunc freeFunc) { mFree = freeFunc; }
  uint32_t size() const { return mCount; }
  bool empty() const { return mCount == 0; }
  uint32_t capacity() const { return mCapacity; }
  void* Get(uint32_t i) { return i < mCount ? mSlots[i] : nullptr; }
  const void* Get(uint32_t i) const { return i < mCount ? mSlots[i] : nullptr; }
  void* front() { return Get(0); }
  void* back() { return mCount ? mSlots[mCount - 1] : nullptr; }
  void** Slots() { return mSlots; }
  void Set(uint32_t i, void* p) { mSlots[i] = p; }

  // Room for count elements in one block, so that filling an array of known
  // size moves no slots; false when the room cannot be had.
  bool Reserve(uint32_t count);
  // The first count slots of the room reserved, filled through Slots(),
  // become the elements; false when fewer are reserved.
  bool TakeFilled(uint32_t count);
  bool Push(void* p) { return insert(mCount, p); }
  bool insert(uint32_t i, void* p);
  bool insert(void* p, CompareFunc cmp);
  bool find(const void* p, uint32_t& first, uint32_t& last, CompareFunc cmp) const;
  void qsort(CompareFunc cmp);

  void* PopIndex(uint32_t i);
  void DeleteIndex(uint32_t i) { Release(PopIndex(i)); }
  void pop_back() {
    if (mCount) DeleteIndex(mCount - 1);
  }
  void pop_front() { DeleteIndex(0); }
  void* Pop() { return mCount ? mSlots[--mCount] : nullptr; }
  void Trim(uint32_t n);
  // Trim that keeps the slot block for reuse.
  void TrimKeep(uint32_t n);
  void clear() { Trim(0); }
  void Nullify(uint32_t i);
  uint32_t DropNulls();
  void Delete(const void* p);
  void Reverse();
  bool PushCopy(const cpPtrArray& src, CopyFunc copy);
  bool copy(const cpPtrArray& src, CopyFunc copyFunc) {
    clear();
    return PushCopy(src, copyFunc);
  }

 private:
  bool Grow();
  bool Resize(uint64_t slots);
  void Release(void* p) {
    if (p && mFree) mFree(p);
  }

  uint32_t mCount = 0;
  void** mSlots = nullptr;
  uint32_t mCapacity = 0;
  FreeFunc mFree;
};

#endif
