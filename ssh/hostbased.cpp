#include "ssh/hostbased.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ssh/atomicio.h"
#include "ssh/buffer.h"
#include "ssh/canohost.h"
#include "ssh/compat.h"
#include "ssh/kex.h"
#include "ssh/log.h"
#include "ssh/packet.h"
#include "ssh/runexit.h"
#include "ssh/sshconnect.h"
#include "ssh/uidswap.h"
#include "ssh/xmalloc.h"

namespace ssh {

namespace {

const char kKeysignProgram[] = "/usr/libexec/ssh-keysign";
const unsigned char kKeysignVersion = 2;

const char* gKeysignProgram = kKeysignProgram;

// The first host key that is not a protocol-1 key, taken out of the record.
KeyRecord* TakeHostKey(Sensitive* sensitive) {
  for (int i = 0; sensitive != nullptr && i < sensitive->nkeys; i++) {
    KeyRecord* key = sensitive->keys[i];
    if (key == nullptr || key->type == KEY_RSA1) continue;
    sensitive->keys[i] = nullptr;
    return key;
  }
  return nullptr;
}

// This host's name with a dot appended, or null.
char* ClientHostName() {
  char* name = get_local_name(packet_get_connection_in());
  if (name == nullptr) {
    char host[256];
    if (gethostname(host, sizeof(host)) == 0) {
      host[sizeof(host) - 1] = '\0';
      name = xstrdup(host);
    } else {
      verbose("userauth_hostbased: gethostname: %s", strerror(errno));
    }
  }
  if (name == nullptr) return nullptr;
  size_t len = strlen(name) + 2;
  char* chost = static_cast<char*>(xmalloc(len));
  snprintf(chost, len, "%s.", name);
  xfree(name);
  debug2("userauth_hostbased: chost %s", chost);
  return chost;
}

struct SignedFields {
  const char* pkalg;
  const unsigned char* blob;
  uint32_t blen;
  const char* chost;
};

void PutSignedData(Buffer* b, const HostbasedRequest& request, const SignedFields& fields) {
  buffer_put_string(b, session_id2, session_id2_len);
  buffer_put_char(b, SSH2_MSG_USERAUTH_REQUEST);
  buffer_put_cstring(b, request.server_user);
  buffer_put_cstring(b, (datafellows & COMPAT_HOSTBASED_SERVICE) ? "ssh-userauth" : request.service);
  buffer_put_cstring(b, request.method);
  buffer_put_cstring(b, fields.pkalg);
  buffer_put_string(b, fields.blob, fields.blen);
  buffer_put_cstring(b, fields.chost);
  buffer_put_cstring(b, request.local_user);
}

void SendRequest(const HostbasedRequest& request, const SignedFields& fields, const unsigned char* signature,
                 uint32_t slen) {
  packet_start(SSH2_MSG_USERAUTH_REQUEST);
  packet_put_cstring(request.server_user);
  packet_put_cstring(request.service);
  packet_put_cstring(request.method);
  packet_put_cstring(fields.pkalg);
  packet_put_string(fields.blob, fields.blen);
  packet_put_cstring(fields.chost);
  packet_put_cstring(request.local_user);
  packet_put_string(signature, slen);
  packet_send();
}

// Signs the request's data with key (or through the signer program) and sends it; 1 when sent.
int SignAndSend(const HostbasedRequest& request, const KeyRecord* key, bool external, const char* chost) {
  unsigned char* blob = nullptr;
  uint32_t blen = 0;
  if (key_to_blob(key, &blob, &blen) == 0) {
    error("key_to_blob failed");
    return 0;
  }
  SignedFields fields = {key_ssh_name(key), blob, blen, chost};
  Buffer b;
  buffer_init(&b);
  PutSignedData(&b, request, fields);
  unsigned char* signature = nullptr;
  uint32_t slen = 0;
  const unsigned char* data = static_cast<unsigned char*>(buffer_ptr(&b));
  int ok = external ? ssh_keysign(key, &signature, &slen, data, buffer_len(&b))
                    : key_sign(key, &signature, &slen, data, buffer_len(&b));
  buffer_free(&b);
  if (ok != 0) {
    error("key_sign failed");
    xfree(blob);
    return 0;
  }
  SendRequest(request, fields, signature, slen);
  explicit_bzero(signature, slen);
  xfree(signature);
  xfree(blob);
  return 1;
}

void RunKeysignChild(int to[2], int from[2]) {
  permanently_drop_suid(getuid());
  close(from[0]);
  if (dup2(from[1], STDOUT_FILENO) < 0) fatal("ssh_keysign: dup2: %s", strerror(errno));
  close(to[1]);
  if (dup2(to[0], STDIN_FILENO) < 0) fatal("ssh_keysign: dup2: %s", strerror(errno));
  close(from[1]);
  close(to[0]);
  execl(gKeysignProgram, gKeysignProgram, static_cast<char*>(nullptr));
  fatal("ssh_keysign: exec(%s): %s", gKeysignProgram, strerror(errno));
}

// Sends the connection's descriptor number and the data; the reply's signature.
int KeysignExchange(pid_t pid, int to, int from, unsigned char** sigp, uint32_t* lenp, const unsigned char* data,
                    uint32_t datalen) {
  Buffer b;
  buffer_init(&b);
  buffer_put_int(&b, packet_get_connection_in());
  buffer_put_string(&b, data, datalen);
  if (ssh_msg_send(to, kKeysignVersion, &b) == -1) fatal("ssh_keysign: couldn't send request");
  int received = ssh_msg_recv(from, &b);
  close(from);
  close(to);
  while (waitpid(pid, nullptr, 0) < 0)
    if (errno != EINTR) break;
  int result = -1;
  if (received < 0)
    error("ssh_keysign: no reply");
  else if (buffer_get_char(&b) != kKeysignVersion)
    error("ssh_keysign: bad version");
  else
    result = 0;
  if (result == 0) *sigp = static_cast<unsigned char*>(buffer_get_string(&b, lenp));
  buffer_free(&b);
  return result;
}

}  // namespace

void ssh_keysign_set_program(const char* path) { gKeysignProgram = path ? path : kKeysignProgram; }

int ssh_keysign(const KeyRecord*, unsigned char** sigp, uint32_t* lenp, const unsigned char* data, uint32_t datalen) {
  debug("ssh_keysign called");
  struct stat st;
  if (stat(gKeysignProgram, &st) < 0) {
    error("ssh_keysign: no installed: %s", strerror(errno));
    return -1;
  }
  if (fflush(stdout) != 0) error("ssh_keysign: fflush: %s", strerror(errno));
  int to[2], from[2];
  if (pipe(to) < 0) {
    error("ssh_keysign: pipe: %s", strerror(errno));
    return -1;
  }
  if (pipe(from) < 0) {
    error("ssh_keysign: pipe: %s", strerror(errno));
    close(to[0]);
    close(to[1]);
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    error("ssh_keysign: fork: %s", strerror(errno));
    for (int fd : {to[0], to[1], from[0], from[1]}) close(fd);
    return -1;
  }
  if (pid == 0) run_in_child([&] { RunKeysignChild(to, from); });
  close(from[1]);
  close(to[0]);
  return KeysignExchange(pid, to[1], from[0], sigp, lenp, data, datalen);
}

int hostbased_send(const HostbasedRequest& request, Sensitive* sensitive) {
  KeyRecord* key = TakeHostKey(sensitive);
  if (key == nullptr) {
    debug("No more client hostkeys for hostbased authentication.");
    return 0;
  }
  char* chost = ClientHostName();
  if (chost == nullptr) {
    error("userauth_hostbased: cannot get local ipaddr/name");
    key_free(key);
    return 0;
  }
  int sent = SignAndSend(request, key, sensitive->external_keysign != 0, chost);
  xfree(chost);
  key_free(key);
  return sent;
}

}  // namespace ssh
