#ifndef VANTREL_BASE_CPBUFFER_H
#define VANTREL_BASE_CPBUFFER_H

#include <cstdint>
#include <iosfwd>
#include <string>

#include "base/cpSerialize.h"

// A growable byte buffer whose bytes are always followed by one NUL that the
// length does not count, so text content can go straight to C string functions.
// Every reallocation asks for exactly the new length plus one byte; callers that
// join many pieces reserve first (SetSize(total), then SetSize(0)).
class cpBuffer : public cpSerialize {
 public:
  cpBuffer();
  cpBuffer(const cpBuffer& other);
  cpBuffer(const void* bytes, uint32_t count);
  ~cpBuffer() override;

  uint32_t length() const { return mLength; }
  uint32_t capacity() const { return mCapacity; }
  unsigned char* data();
  const unsigned char* data() const;
  const char* c_str() const { return reinterpret_cast<const char*>(data()); }
  unsigned char& operator[](int index) { return mStorage[index]; }
  const unsigned char& operator[](int index) const { return mStorage[index]; }
  bool GetBit(uint32_t index) const;

  bool SetSize(uint32_t n);
  void clear() { SetSize(0); }
  void reset();
  bool adopt(char* text);
  // Takes malloc'd bytes that have room for one more, where the NUL goes.
  bool adopt(unsigned char* bytes, uint32_t length);
  char* orphan();
  void Swap(cpBuffer& other);
  bool assign(const void* bytes, uint32_t count);
  cpBuffer& operator=(const cpBuffer& other);
  cpBuffer& operator=(const char* text);
  cpBuffer& operator=(const std::string& text);
  bool GrowTo(uint32_t n);

  bool append(const void* bytes, uint32_t count);
  bool append(const cpBuffer& other) { return append(other.data(), other.length()); }
  cpBuffer& operator+=(const cpBuffer& other);
  bool prepend(const void* bytes, uint32_t count);
  bool prepend(const cpBuffer& other) { return prepend(other.data(), other.length()); }
  void Shift(uint32_t n);
  bool Take(cpBuffer& out, uint32_t n);
  void Zero();

  bool FromHex(const char* text);
  bool FromHex(const std::string& text) { return FromHex(text.c_str()); }
  void ToHex(std::string& out) const;
  void ToStr(std::string& out) const;

  static int Compare(const cpBuffer& a, const cpBuffer& b);
  bool operator==(const cpBuffer& other) const { return Compare(*this, other) == 0; }
  bool operator!=(const cpBuffer& other) const { return Compare(*this, other) != 0; }

  bool ReadFile(const char* path, uint32_t max);
  // Whole-file writes (cpWriteWholeFile, cpOverwriteFile); viaTemp writes a
  // fresh file beside it and renames it into place.
  bool WriteFile(const std::string& path, bool viaTemp) const;
  bool OverwriteFile(const std::string& path) const;
  bool ReadStream(std::istream& in);
  bool WriteStream(std::ostream& out) const;

  static uint32_t Read32(const void* bytes);
  static uint16_t Read16(const void* bytes);
  static void Write32(void* bytes, uint32_t value);
  static void Write16(void* bytes, uint16_t value);

  bool Pack(cpBuffer& out) const override;
  bool Unpack(const cpBuffer& in) override;

 private:
  // Copies a source that lies inside our own storage before a reallocation
  // could free it.
  bool CopyIfOwnBytes(const void*& bytes, uint32_t count, cpBuffer& keep) const;

  unsigned char* mStorage = nullptr;
  uint32_t mCapacity = 0;
  uint32_t mLength = 0;
};

#endif
