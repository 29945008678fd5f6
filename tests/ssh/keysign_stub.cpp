// A stand-in for the system's host-key signer in the host-based login tests.
// It reads one request on standard input (version 2, the number of the
// client's connection descriptor, the data to sign), checks that the
// descriptor is the socket the client inherited to it, and answers on
// standard output with the signature of the key file VANTREL_KEYSIGN_KEY.
#include <sys/stat.h>

#include <cstdlib>

#include "ssh/atomicio.h"
#include "ssh/authfile.h"
#include "ssh/buffer.h"
#include "ssh/key.h"
#include "ssh/runexit.h"
#include "ssh/xmalloc.h"

namespace {

int SignOneRequest() {
  ssh::Buffer b;
  ssh::buffer_init(&b);
  if (ssh::ssh_msg_recv(0, &b) < 0 || ssh::buffer_get_char(&b) != 2) return 2;
  int fd = static_cast<int>(ssh::buffer_get_int(&b));
  struct stat st;
  if (fstat(fd, &st) < 0 || !S_ISSOCK(st.st_mode)) return 3;
  uint32_t datalen = 0;
  unsigned char* data = static_cast<unsigned char*>(ssh::buffer_get_string(&b, &datalen));
  const char* keyFile = getenv("VANTREL_KEYSIGN_KEY");
  ssh::KeyRecord* key = keyFile ? ssh::key_load_private(keyFile, "", nullptr) : nullptr;
  unsigned char* signature = nullptr;
  uint32_t slen = 0;
  if (key == nullptr || ssh::key_sign(key, &signature, &slen, data, datalen) != 0) return 4;
  ssh::buffer_clear(&b);
  ssh::buffer_put_string(&b, signature, slen);
  return ssh::ssh_msg_send(1, 2, &b) == 0 ? 0 : 5;
}

}  // namespace

int main() {
  int status = 1;
  ssh::RunOutcome outcome = ssh::RunClient([&] { status = SignOneRequest(); });
  return outcome.finished ? status : 6;
}
