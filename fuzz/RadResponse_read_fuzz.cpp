#include <netinet/in.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "auth/RadAuth.h"
#include "base/cpStringArray.h"

// A datagram from outside is judged as the reply to an Access-Request without
// reading outside it. The first byte chooses whether the fuzzer signs the rest
// with the secret and the request's identifier, so that accepted replies also
// reach the attribute walk and the right checks over what it keeps.
namespace {

const char kSecret[] = "fuzz secret";

void SignResponse(std::vector<unsigned char>& packet, const unsigned char requestAuthenticator[16],
                  int identifier) {
  packet[1] = static_cast<unsigned char>(identifier);
  size_t declared = static_cast<size_t>(packet[2] << 8 | packet[3]);
  if (declared < 20 || declared > packet.size()) return;
  unsigned char digest[16];
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_md5(), nullptr);
  EVP_DigestUpdate(context, packet.data(), 4);
  EVP_DigestUpdate(context, requestAuthenticator, 16);
  EVP_DigestUpdate(context, packet.data() + 20, declared - 20);
  EVP_DigestUpdate(context, kSecret, strlen(kSecret));
  EVP_DigestFinal_ex(context, digest, nullptr);
  EVP_MD_CTX_free(context);
  memcpy(packet.data() + 4, digest, 16);
}

void CheckRights(const cpStringArray& kept) {
  for (const char* first : {"priv-lvl", "read"}) {
    cpStringArray attributes(kept), command;
    command.PushCopy(first);
    command.PushCopy("15");
    RadCheckAuthorization(attributes, "alice", command);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4097) return 0;
  RadHandle* h = rad_auth_open();
  if (h == nullptr || rad_add_server(h, "127.0.0.1", 1812, kSecret, 5, 3) != 0 ||
      build_access_request(h, "alice", "password", "nas", nullptr, 0) != 0)
    __builtin_trap();
  std::vector<unsigned char> packet(data + 1, data + size);
  unsigned char requestAuthenticator[16];
  rad_request_authenticator(h, requestAuthenticator, sizeof requestAuthenticator);
  if ((data[0] & 1) != 0 && packet.size() >= 20) SignResponse(packet, requestAuthenticator, RadRequestIdentifier(h));
  sockaddr_in from = {};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  from.sin_port = htons(1812);
  if (RadTakeResponse(h, packet.data(), packet.size(), from)) {
    cpStringArray kept;
    RadCacheAuthorization(kept, h, "alice");
    CheckRights(kept);
  }
  rad_close(h);
  return 0;
}
