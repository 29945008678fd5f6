#include <openssl/evp.h>

#include <cstring>

#include "ssh/authfd.h"
#include "ssh/cipher.h"
#include "ssh/compat.h"
#include "ssh/log.h"
#include "ssh/options.h"
#include "ssh/packet.h"
#include "ssh/runexit.h"
#include "ssh/sshconnect.h"
#include "ssh/userauth_pubkey.h"
#include "ssh/xmalloc.h"

// Protocol-1 user authentication: rhosts with an RSA host key, RSA keys of
// the agent and the identity files, challenge-response and password, in
// that order. Every secret is the run's password, wiped after use.
namespace ssh {

namespace {

const int SSH_CMSG_USER = 4;
const int SSH_CMSG_AUTH_RSA = 6;
const int SSH_SMSG_AUTH_RSA_CHALLENGE = 7;
const int SSH_CMSG_AUTH_RSA_RESPONSE = 8;
const int SSH_CMSG_AUTH_PASSWORD = 9;
const int SSH_CMSG_AUTH_RHOSTS_RSA = 35;
const int SSH_CMSG_AUTH_TIS = 39;
const int SSH_SMSG_AUTH_TIS_CHALLENGE = 40;
const int SSH_CMSG_AUTH_TIS_RESPONSE = 41;

enum AuthMethod1 { SSH_AUTH_RSA = 2, SSH_AUTH_PASSWORD = 3, SSH_AUTH_RHOSTS_RSA = 4, SSH_AUTH_TIS = 5 };

bool Supports(int method) { return (supported_authentications & (1 << method)) != 0; }

int SendAndRead() {
  packet_send();
  packet_write_wait();
  return packet_read();
}

// The server's challenge into challenge; false when it refused the key instead.
bool ReadRsaChallenge(BIGNUM* challenge, const char* refused) {
  int type = packet_read();
  if (type == SSH_SMSG_FAILURE) {
    debug("%s", refused);
    return false;
  }
  if (type != SSH_SMSG_AUTH_RSA_CHALLENGE) packet_disconnect("Protocol error during RSA authentication: %d", type);
  packet_get_bignum(challenge);
  packet_check_eom();
  return true;
}

// true when the server accepted the response just sent.
bool RsaVerdict() {
  int type = SendAndRead();
  if (type == SSH_SMSG_SUCCESS) return true;
  if (type != SSH_SMSG_FAILURE) packet_disconnect("Protocol error waiting RSA auth response: %d", type);
  return false;
}

void PutRsaResponse(const unsigned char response[16]) {
  packet_start(SSH_CMSG_AUTH_RSA_RESPONSE);
  for (int i = 0; i < 16; i++) packet_put_char(response[i]);
}

// The answer is MD5 of the decrypted challenge (right-aligned in 32 bytes) and the session id.
void respond_to_rsa_challenge(BIGNUM* challenge, RSA* prv) {
  if (rsa_private_decrypt(challenge, challenge, prv) <= 0)
    packet_disconnect("respond_to_rsa_challenge: rsa_private_decrypt failed");
  int len = BN_num_bytes(challenge);
  if (len <= 0 || len > 32) packet_disconnect("respond_to_rsa_challenge: bad challenge length %d", len);
  unsigned char buf[48] = {}, response[16];
  BN_bn2bin(challenge, buf + 32 - len);
  memcpy(buf + 32, ssh1_session_id, 16);
  EVP_Digest(buf, sizeof(buf), response, nullptr, EVP_md5(), nullptr);
  debug("Sending response to host key RSA challenge.");
  PutRsaResponse(response);
  explicit_bzero(buf, sizeof(buf));
  explicit_bzero(response, sizeof(response));
}

void PutModulusRequest(const KeyRecord* key) {
  packet_start(SSH_CMSG_AUTH_RSA);
  packet_put_bignum(RSA_get0_n(key->rsa));
}

bool TryAgentKey(AgentConnection* auth, const KeyRecord* key, const char* comment) {
  debug("Trying RSA authentication via agent with '%.100s'", comment);
  PutModulusRequest(key);
  packet_send();
  packet_write_wait();
  BIGNUM* challenge = BN_new();
  bool accepted = false;
  if (ReadRsaChallenge(challenge, "Server refused our key.")) {
    unsigned char response[16];
    if (!ssh_decrypt_challenge(auth, key, challenge, ssh1_session_id, 1, response)) {
      logit("Authentication agent failed to decrypt challenge.");
      memset(response, 0, sizeof(response));
    }
    debug("Sending response to RSA challenge.");
    PutRsaResponse(response);
    accepted = RsaVerdict();
    if (accepted) debug("RSA authentication accepted by server.");
  }
  BN_clear_free(challenge);
  return accepted;
}

bool try_agent_authentication() {
  AgentConnection* auth = ssh_get_authentication_connection();
  if (auth == nullptr) return false;
  bool accepted = false;
  char* comment = nullptr;
  KeyRecord* key = ssh_get_first_identity(auth, &comment, 1);
  while (key != nullptr && !accepted) {
    accepted = TryAgentKey(auth, key, comment);
    key_free(key);
    xfree(comment);
    key = accepted ? nullptr : ssh_get_next_identity(auth, &comment, 1);
  }
  ssh_close_authentication_connection(auth);
  return accepted;
}

bool try_rsa_authentication(int idx) {
  const char* authfile = options.identity_files[idx];
  debug("Trying RSA authentication with key '%.100s'", authfile);
  PutModulusRequest(options.identity_keys[idx]);
  packet_send();
  packet_write_wait();
  BIGNUM* challenge = BN_new();
  if (!ReadRsaChallenge(challenge, "Server refused our key.")) {
    BN_free(challenge);
    return false;
  }
  debug("Received RSA challenge from server.");
  KeyRecord* prv = load_identity_asking(KEY_RSA1, authfile, "Enter passphrase for RSA key '%.100s': ");
  if (prv == nullptr) {
    if (options.batch_mode <= 0) error("Bad passphrase.");
    static const unsigned char kZero[16] = {};
    PutRsaResponse(kZero);
    packet_send();
    packet_write_wait();
    packet_read_expect(SSH_SMSG_FAILURE);
    BN_clear_free(challenge);
    return false;
  }
  respond_to_rsa_challenge(challenge, prv->rsa);
  key_free(prv);
  BN_clear_free(challenge);
  bool accepted = RsaVerdict();
  debug("%s", accepted ? "RSA authentication accepted by server." : "RSA authentication refused.");
  return accepted;
}

bool try_rhosts_rsa_authentication(const char* local_user, const KeyRecord* host_key) {
  debug("Trying rhosts or /etc/hosts.equiv with RSA host authentication.");
  const BIGNUM *n, *e;
  RSA_get0_key(host_key->rsa, &n, &e, nullptr);
  packet_start(SSH_CMSG_AUTH_RHOSTS_RSA);
  packet_put_cstring(local_user);
  packet_put_int(BN_num_bits(n));
  packet_put_bignum(e);
  packet_put_bignum(n);
  packet_send();
  packet_write_wait();
  BIGNUM* challenge = BN_new();
  if (!ReadRsaChallenge(challenge, "Server refused our rhosts authentication or host key.")) {
    BN_free(challenge);
    return false;
  }
  debug("Received RSA challenge for host key from server.");
  respond_to_rsa_challenge(challenge, host_key->rsa);
  BN_clear_free(challenge);
  bool accepted = RsaVerdict();
  debug("%s", accepted ? "Rhosts or /etc/hosts.equiv with RSA host authentication accepted by server."
                 : "Rhosts or /etc/hosts.equiv with RSA host authentication refused.");
  return accepted;
}

// One challenge round; 1 accepted, 0 refused, -1 no more rounds.
int ChallengeRound(int round) {
  packet_start(SSH_CMSG_AUTH_TIS);
  int type = SendAndRead();
  if (type != SSH_SMSG_FAILURE && type != SSH_SMSG_AUTH_TIS_CHALLENGE)
    packet_disconnect("Protocol error: got %d in response to SSH_CMSG_AUTH_TIS", type);
  if (type != SSH_SMSG_AUTH_TIS_CHALLENGE) {
    debug("No challenge.");
    return -1;
  }
  char* challenge = static_cast<char*>(packet_get_string(nullptr));
  packet_check_eom();
  char prompt[1024];
  format_prompt(prompt, sizeof(prompt), "%s%s", challenge, strchr(challenge, '\n') ? "" : "\nResponse: ");
  xfree(challenge);
  if (round != 0) error("Permission denied, please try again.");
  if (packet_get_ssh1_cipher() == SSH_CIPHER_NONE)
    logit("WARNING: Encryption is disabled! Response will be transmitted in clear text.");
  char* response = read_passphrase(prompt, 0);
  bool empty = *response == '\0';
  if (!empty) {
    packet_start(SSH_CMSG_AUTH_TIS_RESPONSE);
    ssh_put_password(response);
  }
  explicit_bzero(response, strlen(response));
  xfree(response);
  if (empty) return -1;
  type = SendAndRead();
  if (type == SSH_SMSG_SUCCESS) return 1;
  if (type != SSH_SMSG_FAILURE)
    packet_disconnect("Protocol error: got %d in response to SSH_CMSG_AUTH_TIS_RESPONSE", type);
  return 0;
}

bool try_challenge_response_authentication() {
  debug("Doing challenge response authentication.");
  for (int i = 0; i < options.password_prompts; i++) {
    int result = ChallengeRound(i);
    if (result != 0) return result == 1;
  }
  return false;
}

bool try_password_authentication(const char* prompt) {
  debug("Doing password authentication.");
  if (packet_get_ssh1_cipher() == SSH_CIPHER_NONE)
    logit("WARNING: Encryption is disabled! Password will be transmitted in clear text.");
  for (int i = 0; i < options.password_prompts; i++) {
    if (i != 0) error("Permission denied, please try again.");
    char* password = read_passphrase(prompt, 0);
    packet_start(SSH_CMSG_AUTH_PASSWORD);
    ssh_put_password(password);
    explicit_bzero(password, strlen(password));
    xfree(password);
    int type = SendAndRead();
    if (type == SSH_SMSG_SUCCESS) return true;
    if (type != SSH_SMSG_FAILURE) packet_disconnect("Protocol error: got %d in response to passwd auth", type);
  }
  return false;
}

bool TryRhostsRsa(const char* local_user, const Sensitive* sensitive) {
  if (!Supports(SSH_AUTH_RHOSTS_RSA) || options.rhosts_rsa_auth <= 0 || sensitive == nullptr) return false;
  for (int i = 0; i < sensitive->nkeys; i++) {
    const KeyRecord* key = sensitive->keys[i];
    if (key != nullptr && key->type == KEY_RSA1 && try_rhosts_rsa_authentication(local_user, key)) return true;
  }
  return false;
}

bool TryRsa() {
  if (!Supports(SSH_AUTH_RSA) || options.rsa_auth <= 0) return false;
  if (try_agent_authentication()) return true;
  debug("RSA authentication using agent refused.");
  for (int i = 0; i < options.identity_count; i++) {
    const KeyRecord* key = options.identity_keys[i];
    if (key != nullptr && key->type == KEY_RSA1 && try_rsa_authentication(i)) return true;
  }
  return false;
}

}  // namespace

void ssh_put_password(const char* password) {
  if (datafellows & COMPAT_PASSWORD_PADDING) {
    packet_put_cstring(password);
    return;
  }
  uint32_t size = (strlen(password) + 32) & ~31u;
  char* padded = static_cast<char*>(xcalloc(1, size));
  strncpy(padded, password, size);
  packet_put_string(padded, size);
  explicit_bzero(padded, size);
  xfree(padded);
}

void ssh_userauth1(const char* local_user, const char* server_user, char* host, Sensitive* sensitive) {
  if (supported_authentications == 0) fatal("ssh_userauth1: server supports no auth methods");
  packet_start(SSH_CMSG_USER);
  packet_put_cstring(server_user);
  int type = SendAndRead();
  if (type == SSH_SMSG_SUCCESS) return;
  if (type != SSH_SMSG_FAILURE) packet_disconnect("Protocol error: got %d in response to SSH_CMSG_USER", type);
  if (TryRhostsRsa(local_user, sensitive) || TryRsa()) return;
  if (Supports(SSH_AUTH_TIS) && options.challenge_auth > 0 && options.batch_mode <= 0 &&
      try_challenge_response_authentication())
    return;
  if (Supports(SSH_AUTH_PASSWORD) && options.password_auth > 0 && options.batch_mode <= 0) {
    char prompt[80];
    format_prompt(prompt, sizeof(prompt), "%.30s@%.128s's password: ", server_user, host);
    if (try_password_authentication(prompt)) return;
  }
  fatal("Permission denied.");
}

}  // namespace ssh
