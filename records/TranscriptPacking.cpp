#include "records/TranscriptPacking.h"

#include <zlib.h>

#include <cstring>

#include "base/cpBuffer.h"

namespace {

// Starts with a NUL byte, which no device's text begins with; a stored text
// also counts as packed only when the stream after the mark inflates whole.
const char kMark[] = {'\0', 'v', 'z', '1'};
const uint32_t kMarkLength = sizeof kMark;
const uint32_t kInflateStep = 64 * 1024;

bool HasMark(const cpBuffer& stored) {
  return stored.length() > kMarkLength && memcmp(stored.data(), kMark, kMarkLength) == 0;
}

// Inflates the stream after the mark; false when it is not one whole stream.
bool Inflate(cpBuffer& out, const cpBuffer& stored) {
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(stored.data() + kMarkLength);
  stream.avail_in = stored.length() - kMarkLength;
  out.clear();
  int status = Z_OK;
  while (status == Z_OK) {
    const uint32_t used = out.length();
    if (!out.GrowTo(used + kInflateStep)) break;
    stream.next_out = out.data() + used;
    stream.avail_out = kInflateStep;
    status = inflate(&stream, Z_NO_FLUSH);
    out.SetSize(used + kInflateStep - stream.avail_out);
    if (status == Z_BUF_ERROR && stream.avail_out == 0) status = Z_OK;
  }
  const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  return whole;
}

}  // namespace

Result PackTranscript(cpBuffer& out, const cpBuffer& plain) {
  out.clear();
  uLongf size = compressBound(plain.length());
  cpBuffer packed;
  if (!packed.SetSize(kMarkLength + static_cast<uint32_t>(size)))
    return Result::Failed("Out of memory compressing the transcript");
  memcpy(packed.data(), kMark, kMarkLength);
  if (compress2(packed.data() + kMarkLength, &size, plain.data(), plain.length(), Z_BEST_COMPRESSION) != Z_OK)
    return Result::Failed("The transcript could not be compressed");
  packed.SetSize(kMarkLength + static_cast<uint32_t>(size));
  out.Swap(packed);
  return Result::Ok();
}

Result UnpackTranscript(cpBuffer& out, const cpBuffer& stored) {
  if (HasMark(stored) && Inflate(out, stored)) return Result::Ok();
  if (out.assign(stored.data(), stored.length())) return Result::Ok();
  return Result::Failed("Out of memory reading the transcript");
}
