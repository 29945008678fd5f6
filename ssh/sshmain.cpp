#include "ssh/sshmain.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "ssh/authfile.h"
#include "ssh/channels.h"
#include "ssh/clientloop.h"
#include "ssh/compat.h"
#include "ssh/entropy.h"
#include "ssh/key.h"
#include "ssh/log.h"
#include "ssh/misc.h"
#include "ssh/options.h"
#include "ssh/packet.h"
#include "ssh/runexit.h"
#include "ssh/sshconnect.h"
#include "ssh/ttymodes.h"
#include "ssh/uidswap.h"
#include "ssh/xmalloc.h"

extern char** environ;

namespace ssh {

char* host = nullptr;
struct sockaddr_storage hostaddr;
Buffer command;
int tty_flag = 0;

namespace {

const int subsystem_flag = 0;
const int stdin_null_flag = 0;
uint16_t gPortOverride = 0;
SessionSetupHook* gSessionHook = nullptr;
int gForwardReplies = 0;

void ssh_subsystem_reply(int type, uint32_t, void*) {
  int id = static_cast<int>(packet_get_int());
  if (packet_remaining() > 0) {
    logit("Packet integrity error (%d bytes remaining) at %s:%d", packet_remaining(), "sshmain", __LINE__);
    packet_disconnect("Packet integrity error.");
  }
  if (type == SSH2_MSG_CHANNEL_FAILURE) {
    int len = static_cast<int>(buffer_len(&command));
    if (len > 900) len = 900;
    fatal("Request for subsystem '%.*s' failed on channel %d", len, static_cast<char*>(buffer_ptr(&command)), id);
  }
}

void ssh_session2_setup(int id, void*) {
  client_session2_setup(id, tty_flag, subsystem_flag, getenv("TERM"), nullptr, fileno(stdin), &command, environ,
                        &ssh_subsystem_reply);
  packet_set_interactive(tty_flag);
}

int ssh_session2_open() {
  int in = stdin_null_flag ? open("/dev/null", O_RDONLY) : dup(STDIN_FILENO);
  int out = dup(STDOUT_FILENO);
  int err = dup(STDERR_FILENO);
  if (in < 0 || out < 0 || err < 0) fatal("dup() in/out/err failed");
  for (int fd : {in, out, err})
    if (!isatty(fd)) set_nonblock(fd);
  uint32_t window = CHAN_SES_WINDOW_DEFAULT;
  uint32_t packetmax = CHAN_SES_PACKET_DEFAULT;
  if (tty_flag) {
    window >>= 1;
    packetmax >>= 1;
  }
  Channel* c = channel_new("session", SSH_CHANNEL_OPENING, in, out, err, window, packetmax, CHAN_EXTENDED_WRITE,
                           "client-session", /*nonblock=*/0);
  debug3("ssh_session2_open: channel_new: %d", c->id);
  channel_send_open(c->id);
  channel_register_confirm(c->id, &ssh_session2_setup, nullptr);
  return c->id;
}

int ssh_session2() {
  int id = ssh_session2_open();
  if (options.local_command != nullptr && options.permit_local_command) ssh_local_cmd(options.local_command);
  return client_loop(tty_flag, -2, id);
}

// Sends one protocol-1 request and reads its answer: 1 success, 0 failure;
// anything else ends the connection with disconnect_text.
int request_answered(const char* disconnect_text) {
  packet_send();
  packet_write_wait();
  int type = packet_read();
  if (type == SSH_SMSG_SUCCESS) return 1;
  if (type != SSH_SMSG_FAILURE) packet_disconnect("%s", disconnect_text);
  return 0;
}

void request_compression1() {
  debug("Requesting compression at level %d.", options.compression_level);
  if (options.compression_level < 1 || options.compression_level > 9)
    fatal("Compression level must be from 1 (fast) to 9 (slow, best).");
  packet_start(SSH_CMSG_REQUEST_COMPRESSION);
  packet_put_int(options.compression_level);
  if (request_answered("Protocol error waiting for compression response."))
    packet_start_compression(options.compression_level);
  else
    logit("Warning: Remote host refused compression.");
}

// The pseudo-terminal of a protocol-1 session; 1 when the server gave one.
int request_pty1() {
  debug("Requesting pty.");
  const char* term = getenv("TERM");
  struct winsize ws;
  if (ioctl(fileno(stdin), TIOCGWINSZ, &ws) < 0) memset(&ws, 0, sizeof(ws));
  packet_start(SSH_CMSG_REQUEST_PTY);
  packet_put_cstring(term != nullptr ? term : "");
  packet_put_int(ws.ws_row);
  packet_put_int(ws.ws_col);
  packet_put_int(ws.ws_xpixel);
  packet_put_int(ws.ws_ypixel);
  tty_make_modes(fileno(stdin), nullptr);
  if (request_answered("Protocol error waiting for pty request response.")) return 1;
  logit("Warning: Remote host failed or refused to allocate a pseudo tty.");
  return 0;
}

uint16_t service_port() {
  if (gPortOverride != 0) return gPortOverride;
  struct servent* sp = getservbyname("ssh", "tcp");
  return sp != nullptr ? ntohs(static_cast<uint16_t>(sp->s_port)) : 22;
}

}  // namespace

int ssh_session() {
  int have_tty = 0;
  int interactive = 0;
  if (options.compression) request_compression1();
  if (tty_flag) have_tty = interactive = request_pty1();
  packet_set_interactive(interactive);
  uint32_t len = buffer_len(&command);
  if (len > 0) {
    debug("Sending command: %.*s", len > 900 ? 900 : static_cast<int>(len), static_cast<char*>(buffer_ptr(&command)));
    packet_start(SSH_CMSG_EXEC_CMD);
    packet_put_string(buffer_ptr(&command), len);
  } else {
    debug("Requesting shell.");
    packet_start(SSH_CMSG_EXEC_SHELL);
  }
  packet_send();
  packet_write_wait();
  return client_loop(have_tty, -2, 0);
}

namespace {

void load_identities(struct passwd* pw) {
  for (int i = 0; i < options.identity_count; i++) {
    char* filename = tilde_expand_filename(options.identity_files[i], original_real_uid);
    KeyRecord* public_key = key_load_public(filename, nullptr);
    debug("identity file %s type %d", filename, public_key ? public_key->type : -1);
    xfree(options.identity_files[i]);
    options.identity_files[i] = filename;
    options.identity_keys[i] = public_key;
  }
  char** paths[] = {&options.system_known_hosts, &options.system_known_hosts2, &options.user_known_hosts,
                    &options.user_known_hosts2};
  for (char** path : paths) {
    char* expanded = tilde_expand_filename(*path, original_real_uid);
    xfree(*path);
    *path = expanded;
  }
  (void)pw;
}

// The run after the jump point; its result is the session's exit status
// when the session ran, else it ends through fatal or returns -1 early.
int run(const char* user, const char* cmd, int* outConnected, int* outLoggedIn) {
  init_rng();
  original_real_uid = getuid();
  original_effective_uid = geteuid();
  struct passwd* pw = getpwuid(original_real_uid);
  if (pw == nullptr) {
    logit("uid not found");
    return -1;
  }
  pw = pwcopy(pw);
  umask(022);
  set_fixed_options(&options, user);
  OpenSSL_add_all_algorithms();
  ERR_load_crypto_strings();
  buffer_init(&command);
  if (cmd != nullptr) buffer_append(&command, cmd, static_cast<uint32_t>(strlen(cmd)));
  tty_flag = buffer_len(&command) == 0;
  fill_default_options(&options);
  channel_set_af(options.address_family);
  seed_rng();
  uint16_t port = service_port();
  debug("port = %u", port);
  if (ssh_connect(host, &hostaddr, port, options.address_family, options.connect_attempts,
                  options.privileged_source_port, options.proxy_command) != 0) {
    debug("ssh_connect failed");
    return -1;
  }
  *outConnected = 1;
  load_identities(pw);
  Sensitive sensitive = {nullptr, 0, 0};
  ssh_login(&sensitive, host, reinterpret_cast<struct sockaddr*>(&hostaddr), pw);
  *outLoggedIn = 1;
  if (gSessionHook != nullptr) gSessionHook();
  int exit_status = compat20 ? ssh_session2() : ssh_session();
  packet_close();
  return exit_status;
}

}  // namespace

void sshmain_set_port(uint16_t port) { gPortOverride = port; }
void sshmain_set_session_hook(SessionSetupHook* hook) { gSessionHook = hook; }

int sshmain(const char* hostname, const char* user, const char* password, const char* cmd, int* outConnected,
            int* outLoggedIn) {
  initialize_options(&options);
  options.log_level = SYSLOG_LEVEL_QUIET;
  log_init("ssh", SYSLOG_LEVEL_QUIET);
  if (hostname == nullptr || user == nullptr || password == nullptr || outConnected == nullptr ||
      outLoggedIn == nullptr) {
    debug("Null pointer passwed to sshmain");
    return 0;
  }
  signal(SIGPIPE, SIG_IGN);
  gPassPhrase = const_cast<char*>(password);
  *outConnected = 0;
  *outLoggedIn = 0;
  host = xstrdup(hostname);
  int exit_status = -1;
  RunOutcome outcome = RunClient([&] { exit_status = run(user, cmd, outConnected, outLoggedIn); });
  if (!outcome.finished) {
    debug("longjmp");
    if (*outConnected) packet_close();
    return 0;
  }
  return exit_status == 0 ? 1 : 0;
}

void client_global_request_reply(int type, uint32_t, void*) {
  int i = gForwardReplies++;
  if (i >= options.remote_forward_count) return;
  const Forward& fwd = options.remote_forwards[i];
  debug("remote forward %s for: listen %d, connect %s:%d", type == SSH2_MSG_REQUEST_SUCCESS ? "success" : "failure",
        fwd.listen_port, fwd.connect_host, fwd.connect_port);
  if (type != SSH2_MSG_REQUEST_FAILURE) return;
  if (options.forward_failure_fatal) fatal("Error: remote port forwarding failed for listen port %d", fwd.listen_port);
  logit("Warning: remote port forwarding failed for listen port %d", fwd.listen_port);
}

void parse_forward(const char*) { fatal("attempt to forward"); }

int ssh_local_cmd(const char* args) {
  if (!options.permit_local_command || args == nullptr || *args == '\0') return 1;
  const char* shell = getenv("SHELL");
  if (shell == nullptr || *shell == '\0') shell = "/bin/sh";
  pid_t pid = fork();
  if (pid == -1) fatal("fork failed: %.100s", strerror(errno));
  if (pid == 0) {
    debug3("Executing %s -c \"%s\"", shell, args);
    execl(shell, shell, "-c", args, static_cast<char*>(nullptr));
    error("Couldn't execute %s -c \"%s\": %s", shell, args, strerror(errno));
    _exit(1);
  }
  int status;
  while (waitpid(pid, &status, 0) == -1)
    if (errno != EINTR) fatal("Couldn't wait for child: %s", strerror(errno));
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace ssh
