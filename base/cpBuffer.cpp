#include "base/cpBuffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>

#include "base/FaultIn.h"
#include "base/cpFile.h"

namespace {

// Handed out by data() when a buffer has no storage; reset to 0 on every such
// call so a caller that wrote into it cannot leave text behind for others.
unsigned char gEmptyByte = 0;

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Advances to the next hex digit and returns its value, or -1 at the end.
int NextHexDigit(const unsigned char*& p) {
  for (; *p; ++p) {
    int value = HexValue(*p);
    if (value >= 0) {
      ++p;
      return value;
    }
  }
  return -1;
}

}  // namespace

cpBuffer::cpBuffer() { SetSize(0); }

cpBuffer::cpBuffer(const cpBuffer& other) : cpSerialize() { assign(other.data(), other.length()); }

cpBuffer::cpBuffer(const void* bytes, uint32_t count) { assign(bytes, count); }

cpBuffer::~cpBuffer() { free(mStorage); }

unsigned char* cpBuffer::data() {
  if (mStorage) return mStorage;
  gEmptyByte = 0;
  return &gEmptyByte;
}

const unsigned char* cpBuffer::data() const { return const_cast<cpBuffer*>(this)->data(); }

bool cpBuffer::GetBit(uint32_t index) const { return (mStorage[index / 8] >> (index % 8)) & 1; }

bool cpBuffer::SetSize(uint32_t n) {
  if (static_cast<uint64_t>(n) + 1 > mCapacity) {
    free(mStorage);
    mStorage = static_cast<unsigned char*>(malloc(static_cast<size_t>(n) + 1));
    if (!mStorage) {
      mCapacity = mLength = 0;
      return false;
    }
    mCapacity = n + 1;
  }
  mLength = n;
  mStorage[n] = 0;
  return true;
}

void cpBuffer::reset() {
  free(mStorage);
  mStorage = nullptr;
  mCapacity = mLength = 0;
}

bool cpBuffer::adopt(char* text) {
  if (!text) return false;
  free(mStorage);
  mStorage = reinterpret_cast<unsigned char*>(text);
  mLength = static_cast<uint32_t>(strlen(text));
  mCapacity = mLength + 1;
  return true;
}

bool cpBuffer::adopt(unsigned char* bytes, uint32_t length) {
  if (!bytes || length == UINT32_MAX) return false;
  free(mStorage);
  mStorage = bytes;
  mLength = length;
  mCapacity = length + 1;
  mStorage[length] = 0;
  return true;
}

char* cpBuffer::orphan() {
  char* storage = reinterpret_cast<char*>(mStorage);
  mStorage = nullptr;
  mCapacity = mLength = 0;
  return storage;
}

void cpBuffer::Swap(cpBuffer& other) {
  std::swap(mStorage, other.mStorage);
  std::swap(mCapacity, other.mCapacity);
  std::swap(mLength, other.mLength);
}

bool cpBuffer::CopyIfOwnBytes(const void*& bytes, uint32_t count, cpBuffer& keep) const {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  if (!mStorage || count == 0 || p < mStorage || p >= mStorage + mCapacity) return true;
  if (!keep.assign(p, count)) return false;
  bytes = keep.mStorage;
  return true;
}

bool cpBuffer::assign(const void* bytes, uint32_t count) {
  cpBuffer keep;
  if (bytes != mStorage && !CopyIfOwnBytes(bytes, count, keep)) return false;
  if (!SetSize(count)) return false;
  if (count != 0 && bytes != mStorage) memmove(mStorage, bytes, count);
  return true;
}

cpBuffer& cpBuffer::operator=(const cpBuffer& other) {
  if (this != &other) assign(other.data(), other.length());
  return *this;
}

cpBuffer& cpBuffer::operator=(const char* text) {
  assign(text, static_cast<uint32_t>(strlen(text)));
  return *this;
}

cpBuffer& cpBuffer::operator=(const std::string& text) {
  assign(text.data(), static_cast<uint32_t>(text.size()));
  return *this;
}

bool cpBuffer::GrowTo(uint32_t n) {
  if (static_cast<uint64_t>(n) + 1 <= mCapacity) return SetSize(n);
  // realloc moves a large buffer by remapping its pages, not by copying them.
  unsigned char* grown = static_cast<unsigned char*>(realloc(mStorage, static_cast<size_t>(n) + 1));
  if (!grown) return false;
  mStorage = grown;
  mCapacity = n + 1;
  mLength = n;
  mStorage[n] = 0;
  return true;
}

bool cpBuffer::append(const void* bytes, uint32_t count) {
  if (static_cast<uint64_t>(mLength) + count >= UINT32_MAX) return false;
  cpBuffer keep;
  if (!CopyIfOwnBytes(bytes, count, keep)) return false;
  uint32_t oldLength = mLength;
  if (!GrowTo(mLength + count)) return false;
  if (count) memcpy(mStorage + oldLength, bytes, count);
  return true;
}

cpBuffer& cpBuffer::operator+=(const cpBuffer& other) {
  append(other);
  return *this;
}

bool cpBuffer::prepend(const void* bytes, uint32_t count) {
  if (static_cast<uint64_t>(mLength) + count >= UINT32_MAX) return false;
  cpBuffer keep;
  if (!CopyIfOwnBytes(bytes, count, keep)) return false;
  uint32_t total = mLength + count;
  if (static_cast<uint64_t>(total) + 1 <= mCapacity) {
    memmove(mStorage + count, mStorage, mLength);
  } else {
    unsigned char* grown = static_cast<unsigned char*>(malloc(static_cast<size_t>(total) + 1));
    if (!grown) return false;
    if (mStorage) memcpy(grown + count, mStorage, mLength);
    free(mStorage);
    mStorage = grown;
    mCapacity = total + 1;
  }
  if (count) memcpy(mStorage, bytes, count);
  mLength = total;
  mStorage[total] = 0;
  return true;
}

void cpBuffer::Shift(uint32_t n) {
  uint32_t count = n < mLength ? n : mLength;
  if (count == 0) return;
  memmove(mStorage, mStorage + count, mLength - count + 1);
  mLength -= count;
}

bool cpBuffer::Take(cpBuffer& out, uint32_t n) {
  uint32_t count = n < mLength ? n : mLength;
  if (!out.assign(data(), count)) return false;
  Shift(count);
  return true;
}

void cpBuffer::Zero() {
  if (mStorage) memset(mStorage, 0, mLength);
}

bool cpBuffer::FromHex(const char* text) {
  if (!SetSize(static_cast<uint32_t>(strlen(text) / 2 + 1))) return false;
  Zero();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  uint32_t stored = 0;
  for (;;) {
    int high = NextHexDigit(p);
    if (high < 0) break;
    int low = NextHexDigit(p);
    mStorage[stored++] = static_cast<unsigned char>(high * 16 + (low < 0 ? 0 : low));
    if (low < 0) break;
  }
  mLength = stored;
  mStorage[stored] = 0;
  return true;
}

void cpBuffer::ToHex(std::string& out) const {
  static const char kDigits[] = "0123456789abcdef";
  out.clear();
  out.reserve(static_cast<size_t>(mLength) * 2);
  for (uint32_t i = 0; i < mLength; ++i) {
    out.push_back(kDigits[mStorage[i] >> 4]);
    out.push_back(kDigits[mStorage[i] & 0x0F]);
  }
}

void cpBuffer::ToStr(std::string& out) const { out.assign(c_str()); }

int cpBuffer::Compare(const cpBuffer& a, const cpBuffer& b) {
  if (&a == &b) return 0;
  if (a.length() < b.length()) return -1;
  if (a.length() > b.length()) return 1;
  return memcmp(a.data(), b.data(), a.length());
}

bool cpBuffer::ReadFile(const char* path, uint32_t max) {
  FILE* file = fopen(path, "rb");
  if (!file) return false;
  bool ok = false;
  long size = -1;
  if (fseek(file, 0, SEEK_END) == 0 && (size = ftell(file)) >= 0 && fseek(file, 0, SEEK_SET) == 0 &&
      static_cast<uint64_t>(size) < UINT32_MAX) {
    uint32_t count = static_cast<uint32_t>(size);
    if (max != 0 && count > max) count = max;
    // A large file is copied into fresh memory: its pages are faulted in
    // together. A buffer already large enough was faulted in by its maker.
    const bool fresh = static_cast<uint64_t>(count) + 1 > mCapacity;
    ok = SetSize(count);
    if (ok && fresh) FaultIn(mStorage, count);
    ok = ok && fread(mStorage, 1, count, file) == count;
  }
  fclose(file);
  return ok;
}

bool cpBuffer::WriteFile(const std::string& path, bool viaTemp) const {
  return cpWriteWholeFile(path.c_str(), data(), mLength, viaTemp);
}

bool cpBuffer::OverwriteFile(const std::string& path) const {
  return cpOverwriteFile(path.c_str(), data(), mLength);
}

bool cpBuffer::ReadStream(std::istream& in) {
  std::ios::iostate savedMask = in.exceptions();
  bool ok = true;
  try {
    in.exceptions(std::ios::badbit);
    char block[2048];
    while (in) {
      in.read(block, sizeof block);
      append(block, static_cast<uint32_t>(in.gcount()));
    }
  } catch (const std::ios::failure&) {
    ok = false;
  }
  in.exceptions(savedMask);
  return ok;
}

bool cpBuffer::WriteStream(std::ostream& out) const {
  try {
    out.write(c_str(), mLength);
  } catch (const std::ios::failure&) {
    return false;
  }
  return true;
}

uint32_t cpBuffer::Read32(const void* bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint16_t cpBuffer::Read16(const void* bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

void cpBuffer::Write32(void* bytes, uint32_t value) {
  unsigned char* p = static_cast<unsigned char*>(bytes);
  p[0] = static_cast<unsigned char>(value >> 24);
  p[1] = static_cast<unsigned char>(value >> 16);
  p[2] = static_cast<unsigned char>(value >> 8);
  p[3] = static_cast<unsigned char>(value);
}

void cpBuffer::Write16(void* bytes, uint16_t value) {
  unsigned char* p = static_cast<unsigned char*>(bytes);
  p[0] = static_cast<unsigned char>(value >> 8);
  p[1] = static_cast<unsigned char>(value);
}

bool cpBuffer::Pack(cpBuffer& out) const {
  if (&out == this) {
    cpBuffer copy(*this);
    return copy.Pack(out);
  }
  if (static_cast<uint64_t>(mLength) + 8 >= UINT32_MAX || !out.SetSize(mLength + 8)) {
    out.reset();
    return false;
  }
  Write32(out.mStorage, 0);
  Write32(out.mStorage + 4, mLength);
  if (mLength) memcpy(out.mStorage + 8, mStorage, mLength);
  return true;
}

bool cpBuffer::Unpack(const cpBuffer& in) {
  if (in.length() < 8) return false;
  if (Read32(in.data()) != 0 || Read32(in.data() + 4) != in.length() - 8) return false;
  cpBuffer body(in.data() + 8, in.length() - 8);
  if (body.length() != in.length() - 8) return false;
  Swap(body);
  return true;
}
