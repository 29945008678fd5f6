#include "devices/TFTPStream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int TFTPBlockReader::NextByte() {
  if (mUsed == mHave) {
    ssize_t got;
    do {
      got = read(mFd, mBuffer, sizeof mBuffer);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return kReadError;
    if (got == 0) return kEndOfFile;
    mHave = static_cast<size_t>(got);
    mUsed = 0;
  }
  return mBuffer[mUsed++];
}

Result TFTPBlockReader::Next(unsigned char* out, size_t size, size_t& count) {
  count = 0;
  while (count < size) {
    int c = mPending;
    mPending = kNothingPending;
    if (c == kNothingPending) {
      c = NextByte();
      if (c == kReadError) return Result::Failed(strerror(errno));
      if (c == kEndOfFile) break;
      if (mNetascii && c == '\n') {
        mPending = '\n';
        c = '\r';
      } else if (mNetascii && c == '\r') {
        mPending = '\0';
      }
    }
    out[count++] = static_cast<unsigned char>(c);
  }
  return Result::Ok();
}

bool TFTPBlockWriter::WriteAll(const unsigned char* data, size_t size) {
  while (size) {
    ssize_t put = write(mFd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

bool TFTPBlockWriter::Write(const unsigned char* data, size_t size) {
  if (!mNetascii) return WriteAll(data, size);
  mConverted.clear();
  for (size_t i = 0; i < size; ++i) {
    unsigned char c = data[i];
    if (mCarriageReturn) {
      mCarriageReturn = false;
      if (c == '\n' || c == '\0') {
        mConverted += c == '\n' ? '\n' : '\r';
        continue;
      }
      mConverted += '\r';
    }
    if (c == '\r')
      mCarriageReturn = true;
    else
      mConverted += static_cast<char>(c);
  }
  return WriteAll(reinterpret_cast<const unsigned char*>(mConverted.data()), mConverted.size());
}

bool TFTPBlockWriter::Finish() {
  if (!mCarriageReturn) return true;
  mCarriageReturn = false;
  const unsigned char cr = '\r';
  return WriteAll(&cr, 1);
}

TFTPBuffers::TFTPBuffers(int fd, bool netascii, size_t blockSize)
    : mBlockSize(blockSize), mReader(fd, netascii), mWriter(fd, netascii) {
  for (Slot& slot : mSlots) slot.packet.assign(blockSize + 4, 0);
}

void TFTPBuffers::Reset() {
  for (Slot& slot : mSlots) slot.count = kFree;
}

void TFTPBuffers::Fill(Slot& slot) {
  size_t count = 0;
  slot.read = mReader.Next(&slot.packet[4], mBlockSize, count);
  slot.count = static_cast<long>(count);
}

unsigned char* TFTPBuffers::r_init() {
  Reset();
  // The first readit moves to slot 0 and fills it.
  mCurrent = 1;
  return mSlots[0].packet.data();
}

Result TFTPBuffers::readit(unsigned char** packet, size_t& count) {
  mSlots[mCurrent].count = kFree;
  mCurrent ^= 1;
  Slot& slot = mSlots[mCurrent];
  if (slot.count == kFree) Fill(slot);
  *packet = slot.packet.data();
  count = static_cast<size_t>(slot.count);
  return slot.read;
}

void TFTPBuffers::read_ahead() {
  Slot& next = mSlots[mCurrent ^ 1];
  if (next.count == kFree) Fill(next);
}

unsigned char* TFTPBuffers::w_init() {
  Reset();
  mCurrent = 0;
  mSlots[0].count = kTaken;
  return mSlots[0].packet.data();
}

Result TFTPBuffers::writeit(unsigned char** packet, size_t count) {
  mSlots[mCurrent].count = static_cast<long>(count);
  mCurrent ^= 1;
  if (mSlots[mCurrent].count >= 0) {
    // Still pending: the block before must reach the file first.
    mCurrent ^= 1;
    bool written = write_behind();
    mCurrent ^= 1;
    if (!written) return Result::Failed("the file did not take the block");
  }
  mSlots[mCurrent].count = kTaken;
  *packet = mSlots[mCurrent].packet.data();
  return Result::Ok();
}

bool TFTPBuffers::write_behind() {
  Slot& pending = mSlots[mCurrent ^ 1];
  if (pending.count < 0) return true;
  long count = pending.count;
  pending.count = kFree;
  return mWriter.Write(&pending.packet[4], static_cast<size_t>(count));
}

bool TFTPBuffers::Flush() { return write_behind() && mWriter.Finish(); }

int synchnet(int fd) {
  unsigned char scrap[8];
  int dropped = 0;
  while (recv(fd, scrap, sizeof scrap, MSG_DONTWAIT) >= 0) ++dropped;
  return dropped;
}
