#include "ssh/authfd.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "ssh/atomicio.h"
#include "ssh/compat.h"
#include "ssh/getput.h"
#include "ssh/log.h"
#include "ssh/runexit.h"
#include "ssh/xmalloc.h"

namespace ssh {

namespace {

const uint32_t kMaxAgentReply = 256 * 1024;
const int kMaxAgentIdentities = 1024;
const int SSH_AGENT_OLD_SIGNATURE = 0x01;

int gAgentPresent = 0;

bool IsFailure(int type) {
  return type == SSH_AGENT_FAILURE || type == SSH2_AGENT_FAILURE || type == SSH_COM_AGENT2_FAILURE;
}

// Runs one request built in a fresh buffer; the reply's message number, or -1 when the socket failed.
int SimpleRequest(AgentConnection* auth, Buffer* request, Buffer* reply) {
  int ok = agent_round_trip(auth, request, reply);
  buffer_free(request);
  if (!ok) return -1;
  return buffer_get_char(reply);
}

// An add, remove, lock or smartcard request: 1 for success, 0 for a failure answer or a broken socket.
int DecodedRequest(AgentConnection* auth, Buffer* request) {
  Buffer reply;
  buffer_init(&reply);
  int type = SimpleRequest(auth, request, &reply);
  buffer_free(&reply);
  return type < 0 ? 0 : decode_reply(type);
}

void PutConstraints(Buffer* request, unsigned int life, unsigned int confirm) {
  if (life != 0) {
    buffer_put_char(request, SSH_AGENT_CONSTRAIN_LIFETIME);
    buffer_put_int(request, life);
  }
  if (confirm != 0) buffer_put_char(request, SSH_AGENT_CONSTRAIN_CONFIRM);
}

void PutRsa1Private(Buffer* b, const KeyRecord* key, const char* comment) {
  const BIGNUM *n, *e, *d, *p, *q, *iqmp;
  RSA_get0_key(key->rsa, &n, &e, &d);
  RSA_get0_factors(key->rsa, &p, &q);
  RSA_get0_crt_params(key->rsa, nullptr, nullptr, &iqmp);
  buffer_put_int(b, BN_num_bits(n));
  for (const BIGNUM* value : {n, e, d, iqmp, q, p}) buffer_put_bignum(b, value);
  buffer_put_cstring(b, comment);
}

void PutPrivate2(Buffer* b, const KeyRecord* key, const char* comment) {
  buffer_put_cstring(b, key_ssh_name(key));
  if (key->type == KEY_RSA) {
    const BIGNUM *n, *e, *d, *p, *q, *iqmp;
    RSA_get0_key(key->rsa, &n, &e, &d);
    RSA_get0_factors(key->rsa, &p, &q);
    RSA_get0_crt_params(key->rsa, nullptr, nullptr, &iqmp);
    for (const BIGNUM* value : {n, e, d, iqmp, p, q}) buffer_put_bignum2(b, value);
  } else {
    const BIGNUM *p, *q, *g, *pub, *priv;
    DSA_get0_pqg(key->dsa, &p, &q, &g);
    DSA_get0_key(key->dsa, &pub, &priv);
    for (const BIGNUM* value : {p, q, g, pub, priv}) buffer_put_bignum2(b, value);
  }
  buffer_put_cstring(b, comment);
}

bool PutRemoveByBlob(Buffer* b, const KeyRecord* key) {
  unsigned char* blob = nullptr;
  uint32_t blen = 0;
  if (key_to_blob(key, &blob, &blen) == 0) return false;
  buffer_put_char(b, SSH2_AGENTC_REMOVE_IDENTITY);
  buffer_put_string(b, blob, blen);
  xfree(blob);
  return true;
}

}  // namespace

int ssh_get_authentication_socket() {
  const char* authsocket = getenv("SSH_AUTH_SOCK");
  if (authsocket == nullptr) return -1;
  struct sockaddr_un sunaddr;
  memset(&sunaddr, 0, sizeof(sunaddr));
  sunaddr.sun_family = AF_UNIX;
  strncpy(sunaddr.sun_path, authsocket, sizeof(sunaddr.sun_path) - 1);
  int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  if (connect(sock, reinterpret_cast<sockaddr*>(&sunaddr), sizeof(sunaddr)) < 0) {
    close(sock);
    return -1;
  }
  gAgentPresent = 1;
  return sock;
}

void ssh_close_authentication_socket(int sock) {
  if (getenv("SSH_AUTH_SOCK")) close(sock);
}

int ssh_agent_present() {
  if (gAgentPresent) return 1;
  int sock = ssh_get_authentication_socket();
  if (sock < 0) return 0;
  ssh_close_authentication_socket(sock);
  return 1;
}

AgentConnection* ssh_get_authentication_connection() {
  int sock = ssh_get_authentication_socket();
  if (sock < 0) return nullptr;
  AgentConnection* auth = static_cast<AgentConnection*>(xcalloc(1, sizeof(*auth)));
  auth->fd = sock;
  buffer_init(&auth->identities);
  auth->howmany = 0;
  return auth;
}

void ssh_close_authentication_connection(AgentConnection* auth) {
  buffer_free(&auth->identities);
  close(auth->fd);
  xfree(auth);
}

int agent_round_trip(AgentConnection* auth, Buffer* request, Buffer* reply) {
  unsigned char buf[1024];
  uint32_t len = buffer_len(request);
  put_u32(buf, len);
  if (atomicio(vwrite, auth->fd, buf, 4) != 4 || atomicio(vwrite, auth->fd, buffer_ptr(request), len) != len) {
    error("Error writing to authentication socket.");
    return 0;
  }
  if (atomicio(read, auth->fd, buf, 4) != 4) {
    error("Error reading response length from authentication socket.");
    return 0;
  }
  len = get_u32(buf);
  if (len > kMaxAgentReply) fatal("Authentication response too long: %u", len);
  buffer_clear(reply);
  while (len > 0) {
    uint32_t piece = len > sizeof(buf) ? sizeof(buf) : len;
    if (atomicio(read, auth->fd, buf, piece) != piece) {
      error("Error reading response from authentication socket.");
      return 0;
    }
    buffer_append(reply, buf, piece);
    len -= piece;
  }
  return 1;
}

int ssh_get_num_identities(AgentConnection* auth, int version) {
  int code1, code2;
  if (version == 1) {
    code1 = SSH_AGENTC_REQUEST_RSA_IDENTITIES;
    code2 = SSH_AGENT_RSA_IDENTITIES_ANSWER;
  } else if (version == 2) {
    code1 = SSH2_AGENTC_REQUEST_IDENTITIES;
    code2 = SSH2_AGENT_IDENTITIES_ANSWER;
  } else {
    return 0;
  }
  Buffer request;
  buffer_init(&request);
  buffer_put_char(&request, code1);
  int type = SimpleRequest(auth, &request, &auth->identities);
  if (type < 0 || IsFailure(type)) return 0;
  if (type != code2) fatal("Bad authentication reply message type: %d", type);
  auth->howmany = static_cast<int>(buffer_get_int(&auth->identities));
  if (auth->howmany > kMaxAgentIdentities) fatal("Too many identities in authentication reply: %d", auth->howmany);
  return auth->howmany;
}

KeyRecord* ssh_get_first_identity(AgentConnection* auth, char** comment, int version) {
  if (ssh_get_num_identities(auth, version) > 0) return ssh_get_next_identity(auth, comment, version);
  return nullptr;
}

KeyRecord* ssh_get_next_identity(AgentConnection* auth, char** comment, int version) {
  if (auth->howmany <= 0) return nullptr;
  KeyRecord* key = nullptr;
  if (version == 1) {
    key = key_new(KEY_RSA1);
    uint32_t bits = buffer_get_int(&auth->identities);
    BIGNUM* e = BN_new();
    BIGNUM* n = BN_new();
    buffer_get_bignum(&auth->identities, e);
    buffer_get_bignum(&auth->identities, n);
    RSA_set0_key(key->rsa, n, e, nullptr);
    *comment = static_cast<char*>(buffer_get_string(&auth->identities, nullptr));
    if (bits != key_size(key)) logit("Warning: identity keysize mismatch: actual %d, announced %u", key_size(key), bits);
  } else if (version == 2) {
    uint32_t blen = 0;
    unsigned char* blob = static_cast<unsigned char*>(buffer_get_string(&auth->identities, &blen));
    *comment = static_cast<char*>(buffer_get_string(&auth->identities, nullptr));
    key = key_from_blob(blob, blen);
    xfree(blob);
  } else {
    return nullptr;
  }
  auth->howmany--;
  return key;
}

int ssh_agent_sign(AgentConnection* auth, const KeyRecord* key, unsigned char** sigp, uint32_t* lenp,
                   const unsigned char* data, uint32_t datalen) {
  unsigned char* blob = nullptr;
  uint32_t blen = 0;
  if (key_to_blob(key, &blob, &blen) == 0) return -1;
  Buffer msg;
  buffer_init(&msg);
  buffer_put_char(&msg, SSH2_AGENTC_SIGN_REQUEST);
  buffer_put_string(&msg, blob, blen);
  buffer_put_string(&msg, data, datalen);
  buffer_put_int(&msg, (datafellows & COMPAT_DSS_SIGNATURE) ? SSH_AGENT_OLD_SIGNATURE : 0);
  xfree(blob);
  Buffer reply;
  buffer_init(&reply);
  int type = SimpleRequest(auth, &msg, &reply);
  int result = -1;
  if (type >= 0 && IsFailure(type)) {
    logit("Agent admitted failure to sign using the key.");
  } else if (type >= 0) {
    if (type != SSH2_AGENT_SIGN_RESPONSE) fatal("Bad authentication response: %d", type);
    *sigp = static_cast<unsigned char*>(buffer_get_string(&reply, lenp));
    result = 0;
  }
  buffer_free(&reply);
  return result;
}

int decode_reply(int type) {
  if (IsFailure(type)) {
    logit("SSH_AGENT_FAILURE");
    return 0;
  }
  if (type == SSH_AGENT_SUCCESS) return 1;
  fatal("Bad response from authentication agent: %d", type);
}

int ssh_remove_all_identities(AgentConnection* auth, int version) {
  Buffer request;
  buffer_init(&request);
  buffer_put_char(&request, version == 1 ? SSH_AGENTC_REMOVE_ALL_RSA_IDENTITIES : SSH2_AGENTC_REMOVE_ALL_IDENTITIES);
  return DecodedRequest(auth, &request);
}

int ssh_lock_agent(AgentConnection* auth, int lock, const char* password) {
  Buffer request;
  buffer_init(&request);
  buffer_put_char(&request, lock ? SSH_AGENTC_LOCK : SSH_AGENTC_UNLOCK);
  buffer_put_cstring(&request, password);
  return DecodedRequest(auth, &request);
}

int ssh_decrypt_challenge(AgentConnection* auth, const KeyRecord* key, const BIGNUM* challenge,
                          const unsigned char session_id[16], unsigned int response_type,
                          unsigned char response[16]) {
  if (key->type != KEY_RSA1) return 0;
  if (response_type == 0) {
    logit("Compatibility with ssh protocol version 1.0 no longer supported.");
    return 0;
  }
  const BIGNUM *n, *e;
  RSA_get0_key(key->rsa, &n, &e, nullptr);
  Buffer request, reply;
  buffer_init(&request);
  buffer_init(&reply);
  buffer_put_char(&request, SSH_AGENTC_RSA_CHALLENGE);
  buffer_put_int(&request, BN_num_bits(n));
  buffer_put_bignum(&request, e);
  buffer_put_bignum(&request, n);
  buffer_put_bignum(&request, challenge);
  buffer_append(&request, session_id, 16);
  buffer_put_int(&request, response_type);
  int type = SimpleRequest(auth, &request, &reply);
  int result = 0;
  if (type >= 0 && IsFailure(type)) {
    logit("Agent admitted failure to authenticate using the key.");
  } else if (type >= 0) {
    if (type != SSH_AGENT_RSA_RESPONSE) fatal("Bad authentication response: %d", type);
    buffer_get(&reply, response, 16);
    result = 1;
  }
  buffer_free(&reply);
  return result;
}

int ssh_add_identity_constrained(AgentConnection* auth, const KeyRecord* key, const char* comment, unsigned int life,
                                 unsigned int confirm) {
  bool constrained = life != 0 || confirm != 0;
  Buffer request;
  buffer_init(&request);
  if (key->type == KEY_RSA1) {
    buffer_put_char(&request, constrained ? SSH_AGENTC_ADD_RSA_ID_CONSTRAINED : SSH_AGENTC_ADD_RSA_IDENTITY);
    PutRsa1Private(&request, key, comment);
  } else if (key->type == KEY_RSA || key->type == KEY_DSA) {
    buffer_put_char(&request, constrained ? SSH2_AGENTC_ADD_ID_CONSTRAINED : SSH2_AGENTC_ADD_IDENTITY);
    PutPrivate2(&request, key, comment);
  } else {
    buffer_free(&request);
    return 0;
  }
  PutConstraints(&request, life, confirm);
  return DecodedRequest(auth, &request);
}

int ssh_add_identity(AgentConnection* auth, const KeyRecord* key, const char* comment) {
  return ssh_add_identity_constrained(auth, key, comment, 0, 0);
}

int ssh_remove_identity(AgentConnection* auth, const KeyRecord* key) {
  Buffer request;
  buffer_init(&request);
  if (key->type == KEY_RSA1) {
    const BIGNUM *n, *e;
    RSA_get0_key(key->rsa, &n, &e, nullptr);
    buffer_put_char(&request, SSH_AGENTC_REMOVE_RSA_IDENTITY);
    buffer_put_int(&request, BN_num_bits(n));
    buffer_put_bignum(&request, e);
    buffer_put_bignum(&request, n);
  } else if (!(key->type == KEY_RSA || key->type == KEY_DSA) || !PutRemoveByBlob(&request, key)) {
    buffer_free(&request);
    return 0;
  }
  return DecodedRequest(auth, &request);
}

int ssh_update_card(AgentConnection* auth, int add, const char* reader_id, const char* pin, unsigned int life,
                    unsigned int confirm) {
  bool constrained = life != 0 || confirm != 0;
  Buffer request;
  buffer_init(&request);
  if (add)
    buffer_put_char(&request, constrained ? SSH_AGENTC_ADD_SMARTCARD_KEY_CONSTRAINED : SSH_AGENTC_ADD_SMARTCARD_KEY);
  else
    buffer_put_char(&request, SSH_AGENTC_REMOVE_SMARTCARD_KEY);
  buffer_put_cstring(&request, reader_id);
  buffer_put_cstring(&request, pin);
  PutConstraints(&request, life, confirm);
  return DecodedRequest(auth, &request);
}

}  // namespace ssh
