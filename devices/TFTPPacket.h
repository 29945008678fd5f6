#ifndef VANTREL_DEVICES_TFTPPACKET_H
#define VANTREL_DEVICES_TFTPPACKET_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Result.h"

// TFTP packets (RFC 1350) with the option extension (RFC 2347-2349).
enum TFTPOpcode { kTFTPRead = 1, kTFTPWrite = 2, kTFTPData = 3, kTFTPAck = 4, kTFTPError = 5, kTFTPOack = 6 };
enum TFTPErrorCode { kTFTPNotDefined = 0, kTFTPAccess = 2, kTFTPDiskFull = 3, kTFTPIllegal = 4, kTFTPBadOption = 8 };

// The options in the order of every OACK.
enum TFTPOptionIndex { kOptTsize, kOptTimeout, kOptBlksize, kTFTPOptionCount };
const char* TFTPOptionName(int index);

const size_t kTFTPDefaultBlock = 512;
const size_t kTFTPMaxPacket = 65468;

struct TFTPRequest {
  int opcode = 0;
  std::string filename;
  bool netascii = false;
  bool hasOptions = false;
  bool given[kTFTPOptionCount] = {};
  std::string value[kTFTPOptionCount];
  // Settled by the options.
  unsigned blockSize = kTFTPDefaultBlock;
  unsigned interval = 5;
};

// Reads an RRQ or WRQ; refused, with the reason for the log, for a packet
// that is answered with kTFTPIllegal.
Result ParseTFTPRequest(const unsigned char* data, size_t size, TFTPRequest& request);

uint16_t TFTPGet16(const unsigned char* p);
void TFTPPut16(unsigned char* p, uint16_t value);
// The text of an error code; "" for codes outside the table.
const char* TFTPErrorText(int code);

#endif
