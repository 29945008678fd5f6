#include <arpa/inet.h>
#include <sys/select.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ssh/channels.h"
#include "ssh/forwarding.h"
#include "ssh/log.h"
#include "ssh/runexit.h"

// A client of a dynamic forward sends its SOCKS4 or SOCKS5 request in pieces.
// The first input byte gives the piece size (0: all at once); the rest is the
// client's bytes. After each piece the decoder runs as the session loop runs
// it, once per round, as long as a round changes something. A decoded
// request must leave a terminated target and exactly the replies due.
namespace {

// Each round the first byte of the input picks the decoder; a SOCKS5 method
// reply stays ahead of whatever reply the request then gets.
bool SocksReplyRight(const ssh::Channel& channel, unsigned char version) {
  std::string expected;
  if (channel.flags & ssh::CHAN_SOCKS5_NEGOTIATED) expected.assign("\x05\x00", 2);
  if (version == 4) expected.append("\x00\x5a\0\0\0\0\0\0", 8);
  else expected.append("\x05\x00\x00\x01\0\0\0\0\0\0", 10);
  return ssh::buffer_len(&channel.output) == expected.size() &&
         memcmp(ssh::buffer_ptr(&channel.output), expected.data(), expected.size()) == 0;
}

void CheckDecoded(const ssh::Channel& channel, unsigned char version) {
  if (memchr(channel.target, '\0', sizeof(channel.target)) == nullptr) abort();
  if (channel.target_port < 0 || channel.target_port > 65535) abort();
  if (!SocksReplyRight(channel, version)) abort();
  unsigned char address[16];
  if (version == 4 && inet_pton(AF_INET, channel.target, address) != 1) abort();
}

// The decoder's answer once it stops making progress on what it holds;
// version is the first byte of the input at the last round.
int DecodeRounds(ssh::Channel* channel, unsigned char* version) {
  for (;;) {
    uint32_t before = ssh::buffer_len(&channel->input);
    int flags = channel->flags;
    if (before > 0) *version = *static_cast<const unsigned char*>(ssh::buffer_ptr(&channel->input));
    fd_set readset, writeset;
    FD_ZERO(&readset);
    FD_ZERO(&writeset);
    int answer = ssh::channel_decode_socks(channel, &readset, &writeset);
    if (answer != 0 || (ssh::buffer_len(&channel->input) == before && channel->flags == flags)) return answer;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ssh::log_init("fuzz", ssh::SYSLOG_LEVEL_QUIET);
  size_t piece = data[0] == 0 ? size : data[0];
  ssh::Channel channel = {};
  channel.sock = 3;  // only marked in the sets the decoder is given
  ssh::buffer_init(&channel.input);
  ssh::buffer_init(&channel.output);
  ssh::RunOutcome outcome = ssh::RunClient([&] {
    int answer = 0;
    unsigned char version = 0;
    for (size_t at = 1; at < size && answer == 0; at += piece) {
      size_t length = size - at < piece ? size - at : piece;
      ssh::buffer_append(&channel.input, data + at, static_cast<uint32_t>(length));
      answer = DecodeRounds(&channel, &version);
    }
    if (answer == 1) CheckDecoded(channel, version);
  });
  // The decoders refuse by their answer; nothing a client sends ends the run.
  if (!outcome.finished) abort();
  ssh::buffer_free(&channel.input);
  ssh::buffer_free(&channel.output);
  return 0;
}
