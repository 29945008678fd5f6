#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/cpConfig.h"
#include "devices/TFTPControl.h"
#include "devices/TFTPPacket.h"
#include "devices/TFTPServer.h"
#include "fuzz/TFTPFolders.h"

// A device's packets after its request (acknowledgements, data blocks,
// errors, strays and duplicates) are outside input too. The first four bytes
// shape the request: read or write, netascii or octet, and the options
// (block size, time-out, transfer size). The rest is the device's datagrams,
// each after a two-byte length, queued before the transfer starts. Whatever
// they hold, the transfer ends without waiting, every DATA it sends fits the
// agreed block size, and a failed upload leaves no file behind.
namespace {

const char kServed[] = "served";
const char kUploaded[] = "uploaded";

std::string StageFolder() {
  static std::string stage;
  if (!stage.empty()) return stage;
  UseTemporaryTFTPFolders();
  gConfig.SetConfigValue("tftpAccess", "open");
  stage = TFTPStageDir();
  // Three default blocks and a part, with line ends for netascii to convert.
  std::string contents;
  for (int line = 0; contents.size() < 1600; ++line) contents += "line " + std::to_string(line) + "\r\n\n\r";
  std::ofstream(stage + kServed, std::ios::binary) << contents;
  chmod((stage + kServed).c_str(), 0644);
  return stage;
}

// The device's side: it reads what the server sent, checking each DATA's
// size, whenever the server waits, and the wait never blocks.
class DeviceSide : public TFTPWaiter {
 public:
  DeviceSide(int device, size_t blockSize) : mDevice(device), mBlockSize(blockSize) {}
  int WaitReadable(int fd, unsigned) override {
    Drain();
    pollfd one = {fd, POLLIN, 0};
    return poll(&one, 1, 0);
  }
  void Drain() {
    std::vector<unsigned char> packet(kTFTPMaxPacket + 1);
    for (;;) {
      ssize_t got = recv(mDevice, packet.data(), packet.size(), MSG_DONTWAIT);
      if (got < 0) return;
      if (got >= 4 && TFTPGet16(packet.data()) == kTFTPData && static_cast<size_t>(got) > mBlockSize + 4)
        __builtin_trap();
    }
  }

 private:
  int mDevice;
  size_t mBlockSize;
};

std::string Request(const uint8_t* shape, bool& put, size_t& blockSize) {
  put = shape[0] & 1;
  std::string packet(2, '\0');
  packet[1] = static_cast<char>(put ? kTFTPWrite : kTFTPRead);
  packet += std::string(put ? kUploaded : kServed) + '\0';
  packet += std::string(shape[0] & 2 ? "netascii" : "octet") + '\0';
  blockSize = kTFTPDefaultBlock;
  if (shape[0] & 4) {
    blockSize = 8 + (shape[1] << 8 | shape[2]) % 2048;
    packet += "blksize" + std::string(1, '\0') + std::to_string(blockSize) + '\0';
  }
  if (shape[0] & 8) packet += "timeout" + std::string(1, '\0') + std::to_string(1 + shape[3] % 255) + '\0';
  if (shape[0] & 16) packet += "tsize" + std::string(1, '\0') + (put ? std::to_string(1 + shape[3] * 64) : "0") + '\0';
  return packet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  const std::string stage = StageFolder();
  bool put = false;
  size_t blockSize = 0;
  const std::string request = Request(data, put, blockSize);
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  for (size_t at = 4; at + 2 <= size;) {
    size_t length = std::min<size_t>(data[at] << 8 | data[at + 1], size - at - 2);
    if (send(ends[1], data + at + 2, length, MSG_DONTWAIT) < 0) break;
    at += 2 + length;
  }
  sockaddr_storage peer = {};
  sockaddr_in* device = reinterpret_cast<sockaddr_in*>(&peer);
  device->sin_family = AF_INET;
  device->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  DeviceSide side(ends[1], blockSize);
  int status = TFTPServeRequest(ends[0], peer, reinterpret_cast<const unsigned char*>(request.data()),
                                request.size(), side);
  side.Drain();
  close(ends[0]);
  close(ends[1]);
  const std::string uploaded = stage + kUploaded;
  if (put && status != 0 && access(uploaded.c_str(), F_OK) == 0) __builtin_trap();
  unlink(uploaded.c_str());
  return 0;
}
