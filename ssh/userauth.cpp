#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ssh/compat.h"
#include "ssh/hostbased.h"
#include "ssh/kex.h"
#include "ssh/log.h"
#include "ssh/match.h"
#include "ssh/options.h"
#include "ssh/packet.h"
#include "ssh/runexit.h"
#include "ssh/sshconnect.h"
#include "ssh/userauth_pubkey.h"
#include "ssh/xmalloc.h"

// Protocol-2 user authentication (RFC 4252, keyboard-interactive after
// RFC 4256). Every secret comes from read_passphrase, which answers with the
// run's password; the answers are wiped after use and never logged.
namespace ssh {

namespace {

struct Authctxt;

struct Authmethod {
  const char* name;
  int (*userauth)(Authctxt* authctxt);
  int* enabled;
  int* batch_flag;
};

struct Authctxt {
  const char* server_user;
  const char* local_user;
  const char* host;
  const char* service;
  Authmethod* method;
  volatile int success;
  char* authlist;
  int info_req_seen;
  Sensitive* sensitive;
};

int userauth_none(Authctxt* authctxt);
int userauth_passwd(Authctxt* authctxt);
int userauth_kbdint(Authctxt* authctxt);
int userauth_hostbased(Authctxt* authctxt);
int userauth_pubkey(Authctxt* authctxt);

Authmethod gAuthmethods[] = {
    {"hostbased", userauth_hostbased, &options.hostbased_auth, nullptr},
    {"publickey", userauth_pubkey, &options.pubkey_auth, nullptr},
    {"keyboard-interactive", userauth_kbdint, &options.kbdint_auth, &options.batch_mode},
    {"password", userauth_passwd, &options.password_auth, &options.batch_mode},
    {"none", userauth_none, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// Selection state, kept for the run.
char* gSupported = nullptr;
char* gPreferred = nullptr;
Authmethod* gCurrent = nullptr;
int gPasswdAttempt = 0;
int gKbdintAttempt = 0;

void userauth(Authctxt* authctxt, char* authlist);


bool authmethod_is_enabled(const Authmethod* method) {
  if (method == nullptr) return false;
  if (method->enabled == nullptr || *method->enabled <= 0) return false;
  if (method->batch_flag != nullptr && *method->batch_flag > 0) return false;
  return true;
}

Authmethod* authmethod_lookup(const char* name) {
  if (name == nullptr) return nullptr;
  for (Authmethod* method = gAuthmethods; method->name; method++)
    if (strcmp(name, method->name) == 0) return method;
  debug2("Unrecognized authentication method name: %s", name);
  return nullptr;
}

// The next enabled method of the preferred list that the server names, or null.
Authmethod* authmethod_get(char* authlist) {
  if (authlist == nullptr || *authlist == '\0') authlist = options.preferred_auth;
  if (gSupported == nullptr || strcmp(authlist, gSupported) != 0) {
    debug3("start over, passed a different list %s", authlist);
    if (gSupported) xfree(gSupported);
    gSupported = xstrdup(authlist);
    gPreferred = options.preferred_auth;
    debug3("preferred %s", gPreferred);
    gCurrent = nullptr;
  } else if (authmethod_is_enabled(gCurrent)) {
    return gCurrent;
  }
  for (;;) {
    uint32_t next = 0;
    char* name = match_list(gPreferred, gSupported, &next);
    if (name == nullptr) {
      debug("No more authentication methods to try.");
      gCurrent = nullptr;
      return nullptr;
    }
    gPreferred += next;
    debug3("authmethod_lookup %s", name);
    debug3("remaining preferred: %s", gPreferred);
    Authmethod* method = authmethod_lookup(name);
    xfree(name);
    if (method != nullptr && authmethod_is_enabled(method)) {
      debug3("authmethod_is_enabled %s", method->name);
      debug("Next authentication method: %s", method->name);
      gCurrent = method;
      return method;
    }
  }
}

void input_userauth_error(int type, uint32_t, void*) {
  fatal("input_userauth_error: bad message during authentication: type %d", type);
}

void input_userauth_banner(int, uint32_t, void*) {
  debug3("input_userauth_banner");
  char* msg = static_cast<char*>(packet_get_string(nullptr));
  char* lang = static_cast<char*>(packet_get_string(nullptr));
  if (options.log_level >= SYSLOG_LEVEL_INFO) fprintf(stderr, "%s", msg);
  xfree(msg);
  xfree(lang);
}

void input_userauth_success(int, uint32_t, void* context) {
  Authctxt* authctxt = static_cast<Authctxt*>(context);
  if (authctxt == nullptr) fatal("input_userauth_success: no authentication context");
  if (authctxt->authlist) xfree(authctxt->authlist);
  authctxt->authlist = nullptr;
  authctxt->success = 1;
}

void input_userauth_failure(int, uint32_t, void* context) {
  Authctxt* authctxt = static_cast<Authctxt*>(context);
  if (authctxt == nullptr) fatal("input_userauth_failure: no authentication context");
  char* authlist = static_cast<char*>(packet_get_string(nullptr));
  int partial = packet_get_char();
  packet_check_eom();
  if (partial != 0) logit("Authenticated with partial success.");
  debug("Authentications that can continue: %s", authlist);
  userauth(authctxt, authlist);
}

void userauth(Authctxt* authctxt, char* authlist) {
  if (authlist != nullptr) {
    if (authctxt->authlist) xfree(authctxt->authlist);
    authctxt->authlist = authlist;
  } else {
    authlist = authctxt->authlist;
  }
  for (;;) {
    Authmethod* method = authmethod_get(authlist);
    if (method == nullptr) fatal("Permission denied (%s).", authlist);
    authctxt->method = method;
    dispatch_range(SSH2_MSG_USERAUTH_INFO_REQUEST, 79, nullptr);
    if (method->userauth(authctxt) != 0) {
      debug2("we sent a %s packet, wait for reply", method->name);
      return;
    }
    debug2("we did not send a packet, disable method");
    method->enabled = nullptr;
  }
}

void PutRequestHeader(Authctxt* authctxt) {
  packet_start(SSH2_MSG_USERAUTH_REQUEST);
  packet_put_cstring(authctxt->server_user);
  packet_put_cstring(authctxt->service);
  packet_put_cstring(authctxt->method->name);
}

int userauth_none(Authctxt* authctxt) {
  PutRequestHeader(authctxt);
  packet_send();
  return 1;
}

PubkeyRequest RequestOf(const Authctxt* authctxt) {
  return PubkeyRequest{authctxt->server_user, authctxt->service, authctxt->method->name, nullptr};
}

void input_userauth_pk_ok(int, uint32_t, void* context) {
  Authctxt* authctxt = static_cast<Authctxt*>(context);
  if (authctxt == nullptr) fatal("input_userauth_pk_ok: no authentication context");
  char* pkalg = nullptr;
  uint32_t blen = 0;
  unsigned char* blob;
  if (datafellows & COMPAT_PK_OK) {
    debug2("input_userauth_pk_ok: SSH_BUG_PKOK");
    blob = static_cast<unsigned char*>(packet_get_string(&blen));
    Buffer b;
    buffer_init(&b);
    buffer_append(&b, blob, blen);
    pkalg = static_cast<char*>(buffer_get_string(&b, nullptr));
    buffer_free(&b);
  } else {
    pkalg = static_cast<char*>(packet_get_string(nullptr));
    blob = static_cast<unsigned char*>(packet_get_string(&blen));
  }
  packet_check_eom();
  debug("Server accepts key: pkalg %s blen %u", pkalg, blen);
  int sent = 0;
  int pktype = key_type_from_name(pkalg);
  KeyRecord* key = pktype == KEY_UNSPEC ? nullptr : key_from_blob(blob, blen);
  if (pktype == KEY_UNSPEC) {
    debug("unknown pkalg %s", pkalg);
  } else if (key == nullptr) {
    debug("no key from blob. pkalg %s", pkalg);
  } else if (key->type != pktype) {
    error("input_userauth_pk_ok: type mismatch for decoded key (received %d, expected %d)", key->type, pktype);
  } else {
    char* fp = key_fingerprint(key, SSH_FP_MD5, SSH_FP_HEX);
    debug2("input_userauth_pk_ok: fp %s", fp);
    xfree(fp);
    sent = pubkey_accepted(RequestOf(authctxt), key);
  }
  if (key) key_free(key);
  xfree(pkalg);
  xfree(blob);
  if (!sent) userauth(authctxt, nullptr);
}

int userauth_pubkey(Authctxt* authctxt) {
  int sent = userauth_pubkey_next(RequestOf(authctxt));
  if (sent) dispatch_set(SSH2_MSG_USERAUTH_INFO_REQUEST, &input_userauth_pk_ok);
  return sent;
}

int userauth_hostbased(Authctxt* authctxt) {
  HostbasedRequest request = {authctxt->server_user, authctxt->local_user, authctxt->service, authctxt->method->name};
  return hostbased_send(request, authctxt->sensitive);
}

// Puts one answer from the run's password, then wipes it.
void PutSecret(const char* prompt) {
  char* secret = read_passphrase(prompt, 0);
  packet_put_cstring(secret);
  explicit_bzero(secret, strlen(secret));
  xfree(secret);
}

void input_userauth_passwd_changereq(int, uint32_t, void* context) {
  Authctxt* authctxt = static_cast<Authctxt*>(context);
  if (authctxt == nullptr) fatal("input_userauth_passwd_changereq: no authentication context");
  char* info = static_cast<char*>(packet_get_string(nullptr));
  char* lang = static_cast<char*>(packet_get_string(nullptr));
  if (*info != '\0') logit("%s", info);
  xfree(info);
  xfree(lang);
  PutRequestHeader(authctxt);
  packet_put_char(1);
  char prompt[150];
  format_prompt(prompt, sizeof(prompt), "Enter %.30s@%.128s's old password: ", authctxt->server_user, authctxt->host);
  PutSecret(prompt);
  // Both new-password prompts get the run's password, so they always agree.
  format_prompt(prompt, sizeof(prompt), "Enter %.30s@%.128s's new password: ", authctxt->server_user, authctxt->host);
  PutSecret(prompt);
  packet_add_padding(64);
  packet_send();
  dispatch_set(SSH2_MSG_USERAUTH_INFO_REQUEST, &input_userauth_passwd_changereq);
}

int userauth_passwd(Authctxt* authctxt) {
  if (gPasswdAttempt++ >= options.password_prompts) return 0;
  if (gPasswdAttempt != 1) error("Permission denied, please try again.");
  char prompt[150];
  format_prompt(prompt, sizeof(prompt), "%.30s@%.128s's password: ", authctxt->server_user, authctxt->host);
  PutRequestHeader(authctxt);
  packet_put_char(0);
  PutSecret(prompt);
  packet_add_padding(64);
  packet_send();
  dispatch_set(SSH2_MSG_USERAUTH_INFO_REQUEST, &input_userauth_passwd_changereq);
  return 1;
}

void input_userauth_info_req(int, uint32_t, void* context) {
  Authctxt* authctxt = static_cast<Authctxt*>(context);
  debug2("input_userauth_info_req");
  if (authctxt == nullptr) fatal("input_userauth_info_req: no authentication context");
  authctxt->info_req_seen = 1;
  char* name = static_cast<char*>(packet_get_string(nullptr));
  char* inst = static_cast<char*>(packet_get_string(nullptr));
  char* lang = static_cast<char*>(packet_get_string(nullptr));
  if (*name != '\0') logit("%s", name);
  if (*inst != '\0') logit("%s", inst);
  xfree(name);
  xfree(inst);
  xfree(lang);
  uint32_t num_prompts = packet_get_int();
  debug2("input_userauth_info_req: num_prompts %d", num_prompts);
  packet_start(SSH2_MSG_USERAUTH_INFO_RESPONSE);
  packet_put_int(num_prompts);
  for (uint32_t i = 0; i < num_prompts; i++) {
    char* prompt = static_cast<char*>(packet_get_string(nullptr));
    packet_get_char();
    PutSecret(prompt);
    xfree(prompt);
  }
  packet_check_eom();
  packet_add_padding(64);
  packet_send();
}

int userauth_kbdint(Authctxt* authctxt) {
  if (gKbdintAttempt++ >= options.password_prompts) return 0;
  if (gKbdintAttempt > 1 && !authctxt->info_req_seen) {
    debug3("userauth_kbdint: disable: no info_req_seen");
    dispatch_set(SSH2_MSG_USERAUTH_INFO_REQUEST, nullptr);
    return 0;
  }
  debug2("userauth_kbdint");
  PutRequestHeader(authctxt);
  packet_put_cstring("");
  packet_put_cstring(options.kbdint_devices ? options.kbdint_devices : "");
  packet_send();
  dispatch_set(SSH2_MSG_USERAUTH_INFO_REQUEST, &input_userauth_info_req);
  return 1;
}

// The enabled methods in table order, joined by ",".
char* EnabledMethodNames() {
  char* list = static_cast<char*>(xcalloc(1, 256));
  for (Authmethod* method = gAuthmethods; method->name; method++) {
    if (!authmethod_is_enabled(method)) continue;
    if (*list != '\0') strcat(list, ",");
    strcat(list, method->name);
  }
  return list;
}

void RequestUserauthService() {
  packet_start(SSH2_MSG_SERVICE_REQUEST);
  packet_put_cstring("ssh-userauth");
  packet_send();
  debug("SSH2_MSG_SERVICE_REQUEST sent");
  packet_write_wait();
  int type = packet_read();
  if (type != SSH2_MSG_SERVICE_ACCEPT) fatal("Server denied authentication request: %d", type);
  if (packet_remaining() > 0) {
    char* reply = static_cast<char*>(packet_get_string(nullptr));
    debug2("service_accept: %s", reply);
    xfree(reply);
  } else {
    debug2("buggy server: service_accept w/o service");
  }
  packet_check_eom();
  debug("SSH2_MSG_SERVICE_ACCEPT received");
}

}  // namespace

void format_prompt(char* buffer, size_t size, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vsnprintf(buffer, size, fmt, args);
  va_end(args);
}

void ssh_userauth2(const char* local_user, const char* server_user, char* host, Sensitive* sensitive) {
  if (options.challenge_auth > 0) options.kbdint_auth = 1;
  RequestUserauthService();
  if (options.preferred_auth == nullptr) options.preferred_auth = EnabledMethodNames();
  pubkey_prepare();
  // A run that ends through fatal unwinds past here: the identities and the
  // agent connection go with it, not with the next run.
  struct IdentitiesGuard {
    ~IdentitiesGuard() { pubkey_cleanup(); }
  } identities;
  Authctxt authctxt = {};
  authctxt.server_user = server_user;
  authctxt.local_user = local_user;
  authctxt.host = host;
  authctxt.sensitive = sensitive;
  authctxt.service = "ssh-connection";
  authctxt.method = authmethod_lookup("none");
  if (authctxt.method == nullptr) fatal("ssh_userauth2: internal error: cannot send userauth none request");
  userauth_none(&authctxt);
  dispatch_init(&input_userauth_error);
  dispatch_set(SSH2_MSG_USERAUTH_SUCCESS, &input_userauth_success);
  dispatch_set(SSH2_MSG_USERAUTH_FAILURE, &input_userauth_failure);
  dispatch_set(SSH2_MSG_USERAUTH_BANNER, &input_userauth_banner);
  dispatch_run(DISPATCH_BLOCK, &authctxt.success, &authctxt);
  dispatch_range(SSH2_MSG_USERAUTH_REQUEST, 79, nullptr);
  debug("Authentication succeeded (%s).", authctxt.method->name);
}

// Resets the per-run selection state; a new run starts with the table as built.
void userauth_reset_for_run() {
  pubkey_cleanup();
  if (gSupported) xfree(gSupported);
  gSupported = nullptr;
  gPreferred = nullptr;
  gCurrent = nullptr;
  gPasswdAttempt = gKbdintAttempt = 0;
  gAuthmethods[0].enabled = &options.hostbased_auth;
  gAuthmethods[1].enabled = &options.pubkey_auth;
  gAuthmethods[2].enabled = &options.kbdint_auth;
  gAuthmethods[3].enabled = &options.password_auth;
}

}  // namespace ssh
