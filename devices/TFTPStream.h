#ifndef VANTREL_DEVICES_TFTPSTREAM_H
#define VANTREL_DEVICES_TFTPSTREAM_H

#include <cstddef>
#include <string>
#include <vector>

#include "base/Result.h"

// Blocks of a file as TFTP carries them. In netascii a line feed travels as
// CR LF and a carriage return as CR NUL; the state runs across blocks.
class TFTPBlockReader {
 public:
  TFTPBlockReader(int fd, bool netascii) : mFd(fd), mNetascii(netascii) {}
  // Fills up to size bytes and puts their count into count; a count below
  // size is the last block. Failed, with errno's text, on a read error.
  Result Next(unsigned char* out, size_t size, size_t& count);

 private:
  // What NextByte answers besides a byte: the file's end is data, as getc's
  // EOF is; a read error leaves errno for Next to report.
  static constexpr int kEndOfFile = -1;
  static constexpr int kReadError = -2;
  static constexpr int kNothingPending = -1;

  int NextByte();

  int mFd;
  bool mNetascii;
  int mPending = kNothingPending;  // the second byte of a CR LF or CR NUL pair
  unsigned char mBuffer[4096];
  size_t mHave = 0, mUsed = 0;
};

class TFTPBlockWriter {
 public:
  TFTPBlockWriter(int fd, bool netascii) : mFd(fd), mNetascii(netascii) {}
  // False when the file did not take every byte (a full disk, a short write).
  bool Write(const unsigned char* data, size_t size);
  // Writes a carriage return still waiting for its partner.
  bool Finish();

 private:
  bool WriteAll(const unsigned char* data, size_t size);

  int mFd;
  bool mNetascii;
  bool mCarriageReturn = false;
  std::string mConverted;
};

// The two block slots of a transfer. Each holds a whole DATA packet (4 header
// bytes, then the block). While one block is in flight the other slot is
// filled ahead from the file (sending) or the block before is written behind
// to it (receiving), so file I/O overlaps the wait for the peer.
class TFTPBuffers {
 public:
  // Counts a slot holds besides a byte count.
  static const long kFree = -2;
  static const long kTaken = -3;

  TFTPBuffers(int fd, bool netascii, size_t blockSize);

  // Sending: both slots free; the first packet buffer.
  unsigned char* r_init();
  // Frees the slot in flight, moves to the other and fills it now unless it
  // was filled ahead. Its byte count into count; the read's failure, with
  // errno's text, when the file could not be read.
  Result readit(unsigned char** packet, size_t& count);
  // Fills the free slot with the next block.
  void read_ahead();

  // Receiving: both slots free, the first taken for the next DATA packet.
  unsigned char* w_init();
  // Records count bytes in the taken slot, moves to the other slot (writing
  // it behind first when it is still pending) and takes it for the next
  // packet. Failed when a pending block could not be written.
  Result writeit(unsigned char** packet, size_t count);
  // Writes the pending slot, if any; false when the file did not take it.
  bool write_behind();
  // Writes what is left: the pending slot and a carriage return still
  // waiting for its partner.
  bool Flush();

  size_t PacketSize() const { return mBlockSize + 4; }

 private:
  struct Slot {
    long count = kFree;
    Result read;  // a filled slot's read
    std::vector<unsigned char> packet;
  };

  void Reset();
  void Fill(Slot& slot);

  Slot mSlots[2];
  int mCurrent = 0;
  size_t mBlockSize;
  TFTPBlockReader mReader;
  TFTPBlockWriter mWriter;
};

// Reads and drops every datagram already waiting on fd; how many it dropped.
int synchnet(int fd);

#endif
