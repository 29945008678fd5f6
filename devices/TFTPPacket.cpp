/*
 * Turns the bytes of a transfer request into a TFTPRequest and holds the small helpers for packet
 * numbers, option names and error texts. ParseTFTPRequest takes file name and mode as NUL-ended
 * strings, collects the known option pairs and then settles block size and interval from them.
 * Reading stays within the given size. The value of "tsize" is only collected here; checking it is
 * left to the caller.
 */
#include "devices/TFTPPacket.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The order must be that of TFTPOptionIndex, whose values index this table and the given and value
// arrays.
const char* const kOptionNames[kTFTPOptionCount] = {"tsize", "timeout", "blksize"};

const char* const kErrorTexts[] = {"Undefined error code", "File not found", "Access violation",
                                   "Disk full or allocation exceeded", "Illegal TFTP operation",
                                   "Unknown transfer ID", "File already exists", "No such user",
                                   "Option negotiation failed"};

// The text from p up to its NUL inside [p, end); false when there is no NUL.
bool TakeString(const unsigned char*& p, const unsigned char* end, std::string& out) {
  const void* nul = memchr(p, 0, static_cast<size_t>(end - p));
  if (!nul) return false;
  out.assign(reinterpret_cast<const char*>(p), static_cast<const unsigned char*>(nul) - p);
  p = static_cast<const unsigned char*>(nul) + 1;
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

bool DecimalInRange(const std::string& text, unsigned long long low, unsigned long long high) {
  // strtoull would take leading spaces and a sign, and turn "-1" into a huge number, so the first
  // character must be a digit.
  if (text.empty() || !isdigit(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long value = strtoull(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

void ReadOptions(const unsigned char* p, const unsigned char* end, TFTPRequest& request) {
  std::string name, value;
  while (p < end) {
    if (!TakeString(p, end, name) || !TakeString(p, end, value)) return;  // an unfinished pair ends the list
    name = Lower(name);
    for (int i = 0; i < kTFTPOptionCount; ++i) {
      // Unknown options are passed over and do not set hasOptions; when a name comes twice, the
      // last value stands.
      if (name != kOptionNames[i]) continue;
      request.given[i] = true;
      request.value[i] = value;
      request.hasOptions = true;
    }
  }
}

Result SettleOptions(TFTPRequest& request) {
  if (request.given[kOptTimeout]) {
    if (!DecimalInRange(request.value[kOptTimeout], 1, 255)) return Result::Refused("bad timeout value");
    request.interval = static_cast<unsigned>(atoi(request.value[kOptTimeout].c_str()));
  }
  if (request.given[kOptBlksize]) {
    // The largest block, 65464 bytes, and its 4-byte header fill kTFTPMaxPacket, 65468, exactly.
    if (!DecimalInRange(request.value[kOptBlksize], 8, 65464)) return Result::Refused("bad blksize value");
    request.blockSize = static_cast<unsigned>(atoi(request.value[kOptBlksize].c_str()));
  }
  return Result::Ok();
}

}  // namespace

const char* TFTPOptionName(int index) { return kOptionNames[index]; }

// High byte first: the bytes 0x01 0x02 read as 258.
uint16_t TFTPGet16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void TFTPPut16(unsigned char* p, uint16_t value) {
  p[0] = static_cast<unsigned char>(value >> 8);
  p[1] = static_cast<unsigned char>(value);
}

const char* TFTPErrorText(int code) {
  return code >= 0 && code < static_cast<int>(sizeof kErrorTexts / sizeof *kErrorTexts) ? kErrorTexts[code] : "";
}

Result ParseTFTPRequest(const unsigned char* data, size_t size, TFTPRequest& request) {
  // Reset first, so a refused packet leaves the default block size for the ERROR answer.
  request = TFTPRequest();
  if (size < 2) return Result::Refused("short packet");
  request.opcode = TFTPGet16(data);
  const unsigned char* p = data + 2;
  const unsigned char* end = data + size;
  std::string mode;
  if (!TakeString(p, end, request.filename) || !TakeString(p, end, mode)) return Result::Refused("_exit: *cp == 0");
  // The name, its NUL and the mode must stay under 1024 together: with "octet" a name of 1017
  // bytes passes and one of 1018 does not.
  if (request.filename.size() + 1 + mode.size() >= 1024) return Result::Refused("_exit: i >= sizeof(fnbuf)");
  mode = Lower(mode);
  if (mode != "netascii" && mode != "octet") return Result::Refused("_exit: pf->f_mode == 0");
  request.netascii = mode == "netascii";
  ReadOptions(p, end, request);
  return SettleOptions(request);
}
