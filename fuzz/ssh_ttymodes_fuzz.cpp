#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ssh/channels.h"
#include "ssh/compat.h"
#include "ssh/log.h"
#include "ssh/packet.h"
#include "ssh/runexit.h"
#include "ssh/ttymodes.h"

// Terminal modes as a pty request carries them. The first input byte picks
// the protocol (bit 0 set: protocol 1). The rest is, first, a received
// encoding, applied to a pseudo-terminal: any bytes must be parsed, or end
// the run through fatal when they run out. Then the same bytes, read as a
// terminal-settings record, are encoded, sent through the packet layer and
// applied: the parse must take exactly the encoded bytes, and the terminal
// must then encode to the same bytes again (modes survive the round trip).
namespace {

const size_t kLongest = 16384;  // the packet fits a socket's buffer at once

// The slave side of a pseudo-terminal that this process owns.
int Terminal() {
  static int slave = -1;
  if (slave >= 0) return slave;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) abort();
  slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) abort();
  return slave;
}

int RequestType() { return ssh::compat20 ? ssh::SSH2_MSG_CHANNEL_REQUEST : 10; }

// Sends the packet being built and takes it back as the next incoming one.
void Loopback(int peer) {
  ssh::packet_send();
  ssh::packet_write_wait();
  char bytes[8192];
  ssize_t got;
  while ((got = recv(peer, bytes, sizeof bytes, MSG_DONTWAIT)) > 0)
    ssh::packet_process_incoming(bytes, static_cast<uint32_t>(got));
  if (ssh::packet_read_poll() != RequestType()) abort();
}

// The encoding of tio as the packet layer delivers it.
std::string Encoded(const struct termios& tio, int peer) {
  ssh::packet_start(static_cast<unsigned char>(RequestType()));
  ssh::tty_make_modes(-1, &tio);
  Loopback(peer);
  uint32_t length = 0;
  const char* bytes = static_cast<const char*>(ssh::packet_get_raw(&length));
  return std::string(bytes, length);
}

// Applies the incoming encoding; false when the parse took other than all of it.
bool ParsedWhole() {
  int announced = ssh::packet_remaining() - (ssh::compat20 ? 4 : 0);
  int length = ssh::compat20 ? 0 : announced;
  ssh::tty_parse_modes(Terminal(), &length);
  return length == announced && ssh::packet_remaining() == 0;
}

void RoundTrip(const uint8_t* data, size_t size, int peer) {
  struct termios tio = {};
  memcpy(&tio, data, std::min(size, sizeof tio));
  // A pseudo-terminal keeps 8-bit characters without parity whatever it is
  // told, and an input speed of 0 means "the output speed" to a terminal.
  tio.c_cflag = (tio.c_cflag & ~(CSIZE | PARENB)) | CS8;
  if (cfgetispeed(&tio) == B0) cfsetispeed(&tio, cfgetospeed(&tio));
  std::string first = Encoded(tio, peer);
  if (!ParsedWhole()) abort();
  struct termios applied;
  if (tcgetattr(Terminal(), &applied) != 0) abort();
  if (Encoded(applied, peer) != first) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kLongest) return 0;
  ssh::log_init("fuzz", ssh::SYSLOG_LEVEL_QUIET);
  ssh::compat20 = (data[0] & 1) ? 0 : 1;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) abort();
  ssh::packet_set_connection(fds[0], fds[0]);
  ssh::RunOutcome received = ssh::RunClient([&] {
    ssh::packet_start(static_cast<unsigned char>(RequestType()));
    ssh::packet_put_raw(data + 1, static_cast<uint32_t>(size - 1));
    Loopback(fds[1]);
    int length = ssh::packet_remaining();
    ssh::tty_parse_modes(Terminal(), &length);
  });
  (void)received;  // short encodings end the run; both endings are sound
  ssh::RunOutcome encoded = ssh::RunClient([&] { RoundTrip(data + 1, size - 1, fds[1]); });
  if (!encoded.finished) abort();
  ssh::packet_close();
  close(fds[1]);
  return 0;
}
