#ifndef VANTREL_BASE_CPBUFFERARRAY_H
#define VANTREL_BASE_CPBUFFERARRAY_H

#include <cstdint>

#include "base/cpBuffer.h"
#include "base/cpPtrArray.h"
#include "base/cpSerialize.h"

// An array of owned heap buffers. Packed form (32-bit big-endian): total
// (8 + 4 * count + bytes), count, then each buffer's length and bytes.
class cpBufferArray : private cpPtrArray, public cpSerialize {
 public:
  cpBufferArray();

  using cpPtrArray::clear;
  using cpPtrArray::empty;
  using cpPtrArray::pop_back;
  using cpPtrArray::pop_front;
  using cpPtrArray::size;

  // Takes ownership of a heap buffer.
  bool Push(cpBuffer* buffer) { return cpPtrArray::Push(buffer); }
  bool PushCopy(const void* data, uint32_t n);
  bool PushCopy(const cpBuffer& buffer) { return PushCopy(buffer.data(), buffer.length()); }
  cpBuffer* GetBuffer(uint32_t i) { return static_cast<cpBuffer*>(cpPtrArray::Get(i)); }
  const cpBuffer* GetBuffer(uint32_t i) const { return static_cast<const cpBuffer*>(cpPtrArray::Get(i)); }
  cpBuffer* front() { return GetBuffer(0); }
  cpBuffer* back() { return static_cast<cpBuffer*>(cpPtrArray::back()); }
  // i < size() is the caller's duty.
  unsigned char* Get(uint32_t i, uint32_t& length);

  uint64_t DataSize() const;
  // All buffers back to back in a malloc'd block the caller frees.
  unsigned char* Join(unsigned& length) const;
  bool Join(cpBuffer& out, const cpBuffer& sep) const;
  bool Join(cpBuffer& out) const { return Join(out, cpBuffer()); }
  // Replaces the contents by the one joined buffer (an empty array gets one
  // empty buffer).
  bool Merge(const cpBuffer& sep);
  bool Merge() { return Merge(cpBuffer()); }
  // Appends the pieces of data cut at every occurrence of sep; empty pieces are
  // kept and the rest after the last separator is the last piece.
  bool AddSplit(const void* data, uint32_t n, const void* sep, uint32_t sepLength);

  uint64_t PackSize() const { return 8 + 4 * static_cast<uint64_t>(size()) + DataSize(); }
  bool Pack(cpBuffer& out) const override;
  // Appends the buffers of a packed form; those read before a fault stay.
  bool Unpack(const unsigned char* data, uint32_t length);
  bool Unpack(const cpBuffer& in) override { return Unpack(in.data(), in.length()); }
};

#endif
