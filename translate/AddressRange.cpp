#include "translate/AddressRange.h"

namespace {

typedef unsigned __int128 Address128;

Address128 ToNumber(const cpAddr_t& address) {
  Address128 value = 0;
  for (uint8_t byte : address.bytes) value = (value << 8) | byte;
  return value;
}

cpAddr_t ToAddress(Address128 value) {
  cpAddr_t address{};
  for (int i = 15; i >= 0; --i) {
    address.bytes[i] = static_cast<uint8_t>(value & 0xff);
    value >>= 8;
  }
  return address;
}

}  // namespace

// Each step takes the largest block that starts at the lowest address not
// yet covered, is aligned there, and ends at or below high.
bool RangeToPrefixes(const cpAddr_t& low, const cpAddr_t& high, std::vector<AddressPrefix>& out) {
  Address128 next = ToNumber(low), last = ToNumber(high);
  if (last < next) return false;
  while (true) {
    unsigned int hostBits = 0;
    while (hostBits < 127) {
      Address128 doubled = static_cast<Address128>(1) << (hostBits + 1);
      if ((next & (doubled - 1)) != 0 || last - next < doubled - 1) break;
      ++hostBits;
    }
    out.emplace_back(ToAddress(next), 128 - hostBits);
    Address128 end = next + ((static_cast<Address128>(1) << hostBits) - 1);
    if (end >= last) return true;
    next = end + 1;
  }
}
