#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "auth/TacClient.h"

// A packet from outside is judged as the reply to the first packet of an
// authentication or authorisation session without reading outside it. The
// first byte chooses the session's type and whether the fuzzer mends the
// header (session id, type, sequence number, length) so that the body's
// fields are reached; a reply that is taken must be readable in full.
namespace {

constexpr unsigned kSessionId = 0x5A17C0DE;

void MendHeader(std::vector<unsigned char>& packet, bool authorization) {
  packet[1] = authorization ? 2 : 1;
  packet[2] = 2;
  for (int i = 0; i < 4; ++i) packet[4 + i] = static_cast<unsigned char>(kSessionId >> (24 - 8 * i));
  size_t body = packet.size() - 12;
  for (int i = 0; i < 4; ++i) packet[8 + i] = static_cast<unsigned char>(body >> (24 - 8 * i));
}

void ReadEverything(tac_handle* h) {
  size_t length = 0;
  free(tac_get_msg(h));
  free(tac_get_data(h, &length));
  free(tac_get_av_value(h, "priv-lvl"));
  for (int i = 0; i < 256; ++i) free(tac_get_av(h, i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8200) return 0;
  bool authorization = (data[0] & 1) != 0;
  std::vector<unsigned char> packet(data + 1, data + size);
  if ((data[0] & 2) != 0 && packet.size() >= 12) MendHeader(packet, authorization);
  tac_handle* h = tac_open();
  if (h == nullptr || tac_config(h, (data[0] & 4) != 0 ? "127.0.0.1 \"fuzz key\"" : "127.0.0.1 k") != 0)
    __builtin_trap();
  TacPrepareForReply(h, authorization, kSessionId);
  if (TacTakeReply(h, packet.data(), packet.size()) == 0) ReadEverything(h);
  tac_close(h);
  return 0;
}
