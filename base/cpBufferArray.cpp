#include "base/cpBufferArray.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/cpPackedItems.h"

namespace {

void DeleteBuffer(void* buffer) { delete static_cast<cpBuffer*>(buffer); }

}  // namespace

cpBufferArray::cpBufferArray() : cpPtrArray(DeleteBuffer) {}

bool cpBufferArray::PushCopy(const void* data, uint32_t n) {
  cpBuffer* copy = new (std::nothrow) cpBuffer(data, n);
  if (copy && copy->length() == n && Push(copy)) return true;
  delete copy;
  return false;
}

unsigned char* cpBufferArray::Get(uint32_t i, uint32_t& length) {
  cpBuffer* buffer = GetBuffer(i);
  length = buffer->length();
  return buffer->data();
}

uint64_t cpBufferArray::DataSize() const {
  uint64_t total = 0;
  for (uint32_t i = 0; i < size(); ++i) total += GetBuffer(i)->length();
  return total;
}

unsigned char* cpBufferArray::Join(unsigned& length) const {
  cpBuffer joined;
  if (!Join(joined)) return nullptr;
  unsigned char* block = static_cast<unsigned char*>(malloc(joined.length() + 1));
  if (!block) return nullptr;
  memcpy(block, joined.data(), joined.length());
  length = joined.length();
  return block;
}

bool cpBufferArray::Join(cpBuffer& out, const cpBuffer& sep) const {
  uint64_t total = DataSize() + (empty() ? 0 : static_cast<uint64_t>(sep.length()) * (size() - 1));
  if (total >= UINT32_MAX || !out.SetSize(static_cast<uint32_t>(total))) return false;
  out.SetSize(0);
  for (uint32_t i = 0; i < size(); ++i) {
    if (i) out.append(sep);
    out.append(*GetBuffer(i));
  }
  return true;
}

bool cpBufferArray::Merge(const cpBuffer& sep) {
  if (size() == 1) return true;
  cpBuffer* merged = new (std::nothrow) cpBuffer;
  if (!merged || !Join(*merged, sep)) {
    delete merged;
    return false;
  }
  if (empty()) {
    if (Push(merged)) return true;
    delete merged;
    return false;
  }
  delete GetBuffer(0);
  Set(0, merged);
  TrimKeep(1);
  return true;
}

bool cpBufferArray::AddSplit(const void* data, uint32_t n, const void* sep, uint32_t sepLength) {
  if (!data) return true;
  if (!sep || sepLength == 0) return false;
  if (sepLength > n) return true;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  uint32_t before = size();
  uint32_t start = 0;
  for (uint32_t at = 0; at + sepLength <= n;) {
    if (memcmp(bytes + at, sep, sepLength) != 0) {
      ++at;
      continue;
    }
    if (!PushCopy(bytes + start, at - start)) {
      TrimKeep(before);
      return false;
    }
    at += sepLength;
    start = at;
  }
  if (PushCopy(bytes + start, n - start)) return true;
  TrimKeep(before);
  return false;
}

bool cpBufferArray::Pack(cpBuffer& out) const {
  uint64_t total = PackSize();
  if (total >= UINT32_MAX || !out.SetSize(static_cast<uint32_t>(total))) return false;
  unsigned char* p = out.data();
  cpBuffer::Write32(p, static_cast<uint32_t>(total));
  cpBuffer::Write32(p + 4, size());
  p += 8;
  for (uint32_t i = 0; i < size(); ++i) {
    const cpBuffer* buffer = GetBuffer(i);
    cpBuffer::Write32(p, buffer->length());
    if (buffer->length()) memcpy(p + 4, buffer->data(), buffer->length());
    p += 4 + buffer->length();
  }
  return true;
}

bool cpBufferArray::Unpack(const unsigned char* data, uint32_t length) {
  return cpReadPackedItems(data, length, [this](const unsigned char* item, uint32_t n) { return PushCopy(item, n); });
}
