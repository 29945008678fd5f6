#include <netinet/in.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "auth/RadClient.h"

// A datagram from outside is judged as a request by the server side, without
// reading outside it. The first byte chooses whether the fuzzer signs an
// Accounting-Request with the client's secret, so that accepted requests also
// reach the attribute walk, the revealing of hidden values and a response.
namespace {

const char kSecret[] = "fuzz secret";

void SignAccounting(std::vector<unsigned char>& packet) {
  size_t declared = static_cast<size_t>(packet[2] << 8 | packet[3]);
  if (declared < 20 || declared > packet.size()) return;
  packet[0] = kRadAccountingRequest;
  memset(packet.data() + 4, 0, 16);
  unsigned char digest[16];
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_md5(), nullptr);
  EVP_DigestUpdate(context, packet.data(), declared);
  EVP_DigestUpdate(context, kSecret, strlen(kSecret));
  EVP_DigestFinal_ex(context, digest, nullptr);
  EVP_MD_CTX_free(context);
  memcpy(packet.data() + 4, digest, 16);
}

void Walk(RadHandle* h) {
  const void* value;
  size_t length;
  for (int type; (type = rad_get_attr(h, &value, &length)) > 0;) {
    if (type == kRadVendorSpecific) {
      uint32_t vendor;
      size_t key = 0;
      if (rad_get_vendor_attr(&vendor, &value, &length) < 0) continue;
      free(rad_demangle_mppe_key(h, value, length, &key));
    }
    free(rad_demangle(h, value, length));
    free(rad_cvt_string(value, length));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4097) return 0;
  RadHandle* h = rad_server_open(-1);
  if (h == nullptr || rad_add_server(h, "127.0.0.1", 0, kSecret, 0, 0) != 0) __builtin_trap();
  std::vector<unsigned char> packet(data + 1, data + size);
  if ((data[0] & 1) != 0 && packet.size() >= 20) SignAccounting(packet);
  sockaddr_in from = {};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl((data[0] & 2) != 0 ? INADDR_LOOPBACK + 1 : INADDR_LOOPBACK);
  from.sin_port = htons(40000);
  if (RadTakeRequest(h, packet.data(), packet.size(), from) > 0) {
    Walk(h);
    if (rad_create_response(h, kRadAccountingResponse) != 0) __builtin_trap();
    rad_put_string(h, 18, "ok");
  }
  rad_close(h);
  return 0;
}
