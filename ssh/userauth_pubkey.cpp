#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <deque>

#include "ssh/authfd.h"
#include "ssh/authfile.h"
#include "ssh/buffer.h"
#include "ssh/compat.h"
#include "ssh/kex.h"
#include "ssh/log.h"
#include "ssh/options.h"
#include "ssh/packet.h"
#include "ssh/runexit.h"
#include "ssh/sshconnect.h"
#include "ssh/userauth_pubkey.h"
#include "ssh/xmalloc.h"

// Public-key authentication: keys from the identity files and the agent are
// offered first, and signed for once the server accepts one.
namespace ssh {

namespace {

struct Identity {
  KeyRecord* key;
  char* filename;
  AgentConnection* ac;
  int tried;
  int isprivate;
};

std::deque<Identity> gIdentities;
AgentConnection* gAgent = nullptr;

KeyRecord* load_identity_file(const char* filename) {
  struct stat st;
  if (stat(filename, &st) < 0) {
    debug3("no such identity: %s", filename);
    return nullptr;
  }
  return load_identity_asking(KEY_UNSPEC, filename, "Enter passphrase for key '%.100s': ");
}

// The signature of data by the identity, or 0 when it cannot be had.
int identity_sign(Identity* id, unsigned char** sigp, uint32_t* lenp, const unsigned char* data, uint32_t datalen) {
  if (id->ac != nullptr) return ssh_agent_sign(id->ac, id->key, sigp, lenp, data, datalen) == 0;
  if (id->isprivate) return key_sign(id->key, sigp, lenp, data, datalen) == 0;
  KeyRecord* prv = load_identity_file(id->filename);
  if (prv == nullptr) return 0;
  int ok = key_sign(prv, sigp, lenp, data, datalen) == 0;
  key_free(prv);
  return ok;
}

void PutSignedData(Buffer* b, const PubkeyRequest& request, const char* service, bool rawSessionId,
                   const unsigned char* blob, uint32_t blen) {
  if (rawSessionId)
    buffer_append(b, session_id2, session_id2_len);
  else
    buffer_put_string(b, session_id2, session_id2_len);
  buffer_put_char(b, SSH2_MSG_USERAUTH_REQUEST);
  buffer_put_cstring(b, request.server_user);
  buffer_put_cstring(b, service);
  if (datafellows & COMPAT_PUBKEY_REQUEST) {
    buffer_put_char(b, 1);
  } else {
    buffer_put_cstring(b, request.method);
    buffer_put_char(b, 1);
    buffer_put_cstring(b, key_ssh_name(request.key));
  }
  buffer_put_string(b, blob, blen);
}

int sign_and_send_pubkey(const PubkeyRequest& forRequest, Identity* id) {
  debug3("sign_and_send_pubkey");
  PubkeyRequest request = forRequest;
  request.key = id->key;
  unsigned char* blob = nullptr;
  uint32_t blen = 0;
  if (key_to_blob(id->key, &blob, &blen) == 0) {
    debug3("sign_and_send_pubkey: cannot handle key");
    return 0;
  }
  bool oldService = datafellows & COMPAT_PUBKEY_SERVICE;
  uint32_t skip = (datafellows & COMPAT_SESSION_ID) ? session_id2_len : 4 + session_id2_len;
  Buffer b;
  buffer_init(&b);
  PutSignedData(&b, request, oldService ? "ssh-userauth" : request.service, datafellows & COMPAT_SESSION_ID, blob,
                blen);
  unsigned char* signature = nullptr;
  uint32_t slen = 0;
  int ok = identity_sign(id, &signature, &slen, static_cast<unsigned char*>(buffer_ptr(&b)), buffer_len(&b));
  if (ok) {
    if (oldService) {
      buffer_clear(&b);
      PutSignedData(&b, request, request.service, true, blob, blen);
      skip = session_id2_len;
    }
    buffer_put_string(&b, signature, slen);
    xfree(signature);
    if (buffer_len(&b) < skip + 1) fatal("userauth_pubkey: internal error");
    buffer_consume(&b, skip + 1);
    packet_start(SSH2_MSG_USERAUTH_REQUEST);
    packet_put_raw(buffer_ptr(&b), buffer_len(&b));
    packet_send();
  }
  buffer_free(&b);
  xfree(blob);
  return ok;
}

int send_pubkey_test(const PubkeyRequest& request, Identity* id) {
  debug3("send_pubkey_test");
  unsigned char* blob = nullptr;
  uint32_t blen = 0;
  if (key_to_blob(id->key, &blob, &blen) == 0) {
    debug3("send_pubkey_test: cannot handle key");
    return 0;
  }
  packet_start(SSH2_MSG_USERAUTH_REQUEST);
  packet_put_cstring(request.server_user);
  packet_put_cstring(request.service);
  packet_put_cstring(request.method);
  packet_put_char(0);
  if (!(datafellows & COMPAT_PUBKEY_REQUEST)) packet_put_cstring(key_ssh_name(id->key));
  packet_put_string(blob, blen);
  packet_send();
  xfree(blob);
  return 1;
}

void AddAgentIdentities(std::deque<Identity>* files, std::deque<Identity>* front, std::deque<Identity>* agentOnly) {
  gAgent = ssh_get_authentication_connection();
  if (gAgent == nullptr) return;
  char* comment = nullptr;
  for (KeyRecord* key = ssh_get_first_identity(gAgent, &comment, 2); key != nullptr;
       key = ssh_get_next_identity(gAgent, &comment, 2)) {
    bool matched = false;
    for (auto it = files->begin(); it != files->end(); ++it) {
      if (it->key == nullptr || !key_equal(key, it->key)) continue;
      it->ac = gAgent;
      front->push_back(*it);
      files->erase(it);
      matched = true;
      break;
    }
    if (matched || options.identities_only > 0) {
      key_free(key);
      xfree(comment);
    } else {
      agentOnly->push_back(Identity{key, comment, gAgent, 0, 0});
    }
  }
}

}  // namespace

KeyRecord* load_identity_asking(int type, const char* filename, const char* promptFormat) {
  int perm_ok = 0;
  KeyRecord* key = key_load_private_type(type, filename, "", nullptr, &perm_ok);
  if (key != nullptr || !perm_ok || options.batch_mode > 0) return key;
  char prompt[300];
  format_prompt(prompt, sizeof(prompt), promptFormat, filename);
  for (int i = 0; i < options.password_prompts && key == nullptr; i++) {
    char* passphrase = read_passphrase(prompt, 0);
    if (*passphrase == '\0') {
      debug2("no passphrase given, try next key");
      xfree(passphrase);
      break;
    }
    key = key_load_private_type(type, filename, passphrase, nullptr, nullptr);
    explicit_bzero(passphrase, strlen(passphrase));
    xfree(passphrase);
    if (key == nullptr) debug2("bad passphrase given, try again...");
  }
  return key;
}

void pubkey_prepare() {
  std::deque<Identity> files, front, agentOnly;
  for (int i = 0; i < options.identity_count; i++) {
    KeyRecord* key = options.identity_keys[i];
    if (key != nullptr && key->type == KEY_RSA1) continue;
    files.push_back(Identity{key, xstrdup(options.identity_files[i]), nullptr, 0, 0});
    options.identity_keys[i] = nullptr;
  }
  if (options.pubkey_auth > 0) AddAgentIdentities(&files, &front, &agentOnly);
  gIdentities.clear();
  for (std::deque<Identity>* part : {&front, &agentOnly, &files})
    for (Identity& id : *part) {
      debug2("key: %s (%p)", id.filename, static_cast<void*>(id.key));
      gIdentities.push_back(id);
    }
}

void pubkey_cleanup() {
  for (Identity& id : gIdentities) {
    if (id.key) key_free(id.key);
    xfree(id.filename);
  }
  gIdentities.clear();
  if (gAgent != nullptr) ssh_close_authentication_connection(gAgent);
  gAgent = nullptr;
}

int userauth_pubkey_next(const PubkeyRequest& request) {
  while (!gIdentities.empty()) {
    Identity id = gIdentities.front();
    if (id.tried) return 0;
    gIdentities.pop_front();
    id.tried = 1;
    gIdentities.push_back(id);
    Identity* current = &gIdentities.back();
    if (current->key != nullptr && current->key->type != KEY_RSA1) {
      debug("Offering public key: %s", current->filename);
      if (send_pubkey_test(request, current)) return 1;
    } else if (current->key == nullptr) {
      debug("Trying private key: %s", current->filename);
      current->key = load_identity_file(current->filename);
      if (current->key == nullptr) continue;
      current->isprivate = 1;
      int sent = sign_and_send_pubkey(request, current);
      key_free(current->key);
      current->key = nullptr;
      if (sent) return 1;
    }
  }
  return 0;
}

int pubkey_accepted(const PubkeyRequest& request, const KeyRecord* key) {
  for (auto it = gIdentities.rbegin(); it != gIdentities.rend(); ++it) {
    if (it->key == nullptr || !key_equal(key, it->key)) continue;
    PubkeyRequest signing = request;
    signing.key = it->key;
    return sign_and_send_pubkey(signing, &*it);
  }
  return 0;
}

}  // namespace ssh
