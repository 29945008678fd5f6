#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "acl/ACLList.h"
#include "base/cpBuffer.h"

namespace {

// Whatever a store reader accepts must write back as a store that reads to
// the same list, and writing that again must give the same bytes.
void CheckRewrite(ACLList& list) {
  cpBuffer first;
  if (!list.WriteToBufferV7(first, true)) __builtin_trap();
  ACLList again;
  if (again.ReadFromBuffer(first) != first.length()) __builtin_trap();
  if (!again.EqualLists(&list) || again.Networks().size() != list.Networks().size() ||
      again.Services().size() != list.Services().size() || again.Sublists().size() != list.Sublists().size()) {
    __builtin_trap();
  }
  cpBuffer second;
  if (!again.WriteToBufferV7(second, true) || second != first) __builtin_trap();
}

void Read(const unsigned char* bytes, unsigned int length) {
  ACLList list;
  unsigned int used = list.ReadFromBuffer(bytes, length);
  if (used > length) __builtin_trap();
  if (used != 0) CheckRewrite(list);
  ACLList head;
  head.ReadHeader(cpBuffer(bytes, length));
}

}  // namespace

// Stores arrive as uploads and import files. The raw bytes are read as they
// are; then, so that the checksum does not stop the search at the door, the
// bytes follow a 7.10 magic and are sealed with their own Adler-32 trailer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Read(data, static_cast<unsigned int>(size));
  cpBuffer sealed("QVRL7.10", 8);
  sealed.append(data, static_cast<uint32_t>(size));
  unsigned char trailer[4];
  cpBuffer::Write32(trailer, static_cast<uint32_t>(adler32(1, sealed.data(), sealed.length())));
  sealed.append(trailer, 4);
  Read(sealed.data(), sealed.length());
  return 0;
}
