#include "ssh/mux.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/cpBsdCompat.h"
#include "ssh/atomicio.h"
#include "ssh/channels.h"
#include "ssh/clientloop.h"
#include "ssh/log.h"
#include "ssh/misc.h"
#include "ssh/options.h"
#include "ssh/packet.h"
#include "ssh/runexit.h"
#include "ssh/sshmain.h"
#include "ssh/x11fwd.h"
#include "ssh/xmalloc.h"

namespace ssh {

int control_fd = -1;

namespace {

const char* const kWhere = "client_process_control";
const uint32_t kMaxEnv = 4096;

// Receives one message of version 1; false (logged) otherwise.
bool receive(int fd, Buffer* m) {
  buffer_clear(m);
  if (ssh_msg_recv(fd, m) == -1) {
    error("%s: client msg_recv failed", kWhere);
    return false;
  }
  int version = buffer_get_char(m);
  if (version != SSHMUX_VER) {
    error("%s: wrong client version %d", kWhere, version);
    return false;
  }
  return true;
}

bool answer(int fd, Buffer* m, int allowed) {
  buffer_clear(m);
  buffer_put_int(m, static_cast<uint32_t>(allowed));
  buffer_put_int(m, static_cast<uint32_t>(getpid()));
  if (ssh_msg_send(fd, SSHMUX_VER, m) == -1) {
    error("%s: client msg_send failed", kWhere);
    return false;
  }
  return true;
}

bool peer_allowed(int fd) {
  uid_t euid;
  gid_t egid;
  if (cp::getpeereid(fd, &euid, &egid) < 0) {
    error("%s getpeereid failed: %s", kWhere, strerror(errno));
    return false;
  }
  if (euid != 0 && getuid() != euid) {
    error("control mode uid mismatch: peer euid %u != uid %u", static_cast<unsigned>(euid),
          static_cast<unsigned>(getuid()));
    return false;
  }
  return true;
}

int asked(const char* question) {
  return options.control_master == 3 || options.control_master == 4 ? ask_permission(question, host) : 1;
}

ControlSession* read_description(Buffer* m, unsigned flags) {
  ControlSession* cctx = static_cast<ControlSession*>(xcalloc(1, sizeof(ControlSession)));
  cctx->want_tty = (flags & SSHMUX_FLAG_TTY) != 0;
  cctx->want_subsystem = (flags & SSHMUX_FLAG_SUBSYS) != 0;
  cctx->want_x11 = (flags & SSHMUX_FLAG_X11_FWD) != 0;
  cctx->want_agent = (flags & SSHMUX_FLAG_AGENT_FWD) != 0;
  cctx->term = static_cast<char*>(buffer_get_string(m, nullptr));
  char* cmd = static_cast<char*>(buffer_get_string(m, nullptr));
  buffer_init(&cctx->command);
  buffer_append(&cctx->command, cmd, static_cast<uint32_t>(strlen(cmd)));
  uint32_t count = buffer_get_int(m);
  if (count > kMaxEnv) count = kMaxEnv;
  debug3("%s: receiving %d env vars", kWhere, count);
  if (count > 0) {
    cctx->env = static_cast<char**>(xcalloc(count + 1, sizeof(char*)));
    for (uint32_t i = 0; i < count; i++) cctx->env[i] = static_cast<char*>(buffer_get_string(m, nullptr));
  }
  debug2("%s: accepted tty %d, subsys %d, cmd %s", kWhere, cctx->want_tty, cctx->want_subsystem, cmd);
  xfree(cmd);
  return cctx;
}

void free_session(ControlSession* cctx) {
  buffer_free(&cctx->command);
  xfree(cctx->term);
  if (cctx->env != nullptr) {
    for (int i = 0; cctx->env[i] != nullptr; i++) xfree(cctx->env[i]);
    xfree(cctx->env);
  }
  xfree(cctx);
}

void open_shared_session(int client_fd, ControlSession* cctx, int fds[3]) {
  for (int i = 0; i < 3; i++)
    if (!isatty(fds[i])) set_nonblock(fds[i]);
  set_nonblock(client_fd);
  uint32_t window = CHAN_SES_WINDOW_DEFAULT;
  uint32_t packetmax = CHAN_SES_PACKET_DEFAULT;
  if (cctx->want_tty) {
    window >>= 1;
    packetmax >>= 1;
  }
  Channel* c = channel_new("session", SSH_CHANNEL_OPENING, fds[0], fds[1], fds[2], window, packetmax,
                           CHAN_EXTENDED_WRITE, "client-session", /*nonblock=*/0);
  c->ctl_fd = client_fd;
  debug3("%s: channel_new: %d", kWhere, c->id);
  channel_send_open(c->id);
  channel_register_confirm(c->id, &client_extra_session2_setup, cctx);
}

// Serves an open request after its answer: false when the connection was closed.
bool serve_open(int client_fd, Buffer* m, unsigned flags) {
  if (!receive(client_fd, m)) return false;
  ControlSession* cctx = read_description(m, flags);
  int fds[3];
  for (int& fd : fds) fd = mm_receive_fd(client_fd);
  debug2("%s: got fds stdin %d, stdout %d, stderr %d", kWhere, fds[0], fds[1], fds[2]);
  if (fds[0] < 0 || fds[1] < 0 || fds[2] < 0) {
    error("%s: failed to receive fd", kWhere);
    for (int fd : fds)
      if (fd >= 0) close(fd);
    free_session(cctx);
    return false;
  }
  if (cctx->want_tty && tcgetattr(fds[0], &cctx->tio) == -1) error("%s: tcgetattr: %s", kWhere, strerror(errno));
  buffer_clear(m);
  if (ssh_msg_send(client_fd, SSHMUX_VER, m) == -1) {
    error("%s: client msg_send failed", kWhere);
    for (int fd : fds) close(fd);
    free_session(cctx);
    return false;
  }
  open_shared_session(client_fd, cctx, fds);
  return true;
}

// Serves one control connection; false when it is to be closed.
bool serve(int client_fd) {
  if (!peer_allowed(client_fd)) return false;
  unset_nonblock(client_fd);
  Buffer m;
  buffer_init(&m);
  bool keep = false;
  if (receive(client_fd, &m)) {
    uint32_t command = buffer_get_int(&m);
    uint32_t flags = buffer_get_int(&m);
    if (command == SSHMUX_COMMAND_ALIVE_CHECK) {
      answer(client_fd, &m, 1);
    } else if (command == SSHMUX_COMMAND_TERMINATE) {
      int allowed = asked("Terminate shared connection to %s? ");
      if (allowed) client_loop_request_quit();
      answer(client_fd, &m, allowed);
    } else if (command != SSHMUX_COMMAND_OPEN) {
      error("Unsupported command %d", command);
    } else {
      int allowed = asked("Allow shared connection to %s? ");
      if (!answer(client_fd, &m, allowed)) {
      } else if (!allowed) {
        error("Refused control connection");
      } else {
        keep = serve_open(client_fd, &m, flags);
      }
    }
  }
  buffer_free(&m);
  return keep;
}

}  // namespace

void client_process_control(fd_set* readset) {
  if (control_fd == -1 || !FD_ISSET(control_fd, readset)) return;
  struct sockaddr_storage addr;
  socklen_t addrlen = sizeof(addr);
  int client_fd = accept(control_fd, reinterpret_cast<struct sockaddr*>(&addr), &addrlen);
  if (client_fd == -1) {
    error("%s accept: %s", kWhere, strerror(errno));
    return;
  }
  if (!serve(client_fd)) close(client_fd);
}

void client_extra_session2_setup(int id, void* context) {
  ControlSession* cctx = static_cast<ControlSession*>(context);
  if (cctx == nullptr) fatal("%s: cctx == NULL", "client_extra_session2_setup");
  Channel* c = channel_lookup(id);
  if (c == nullptr) fatal("%s: no channel for id %d", "client_extra_session2_setup", id);
  const char* display = getenv("DISPLAY");
  if (cctx->want_x11 && options.x11_forwarding && display != nullptr) {
    char* proto;
    char* data;
    client_x11_get_proto(display, options.xauth_path, options.x11_trusted, &proto, &data);
    debug("Requesting X11 forwarding with authentication spoofing.");
    x11_request_forwarding_with_spoofing(id, display, proto, data);
  }
  if (cctx->want_agent && options.agent_forwarding) {
    debug("Requesting authentication agent forwarding.");
    channel_request_start(id, kAgentForwardRequest, 0);
    packet_send();
  }
  client_session2_setup(id, cctx->want_tty, cctx->want_subsystem, cctx->term, &cctx->tio, c->rfd, &cctx->command,
                        cctx->env, reinterpret_cast<DispatchFn*>(&client_subsystem_reply));
  c->on_open_ctx = nullptr;
  free_session(cctx);
}

void client_subsystem_reply(int type, unsigned, void*) {
  int id = static_cast<int>(packet_get_int());
  packet_check_eom();
  Channel* c = channel_lookup(id);
  if (c == nullptr) {
    error("%s: no channel for id %d", "client_subsystem_reply", id);
    return;
  }
  if (type == SSH2_MSG_CHANNEL_SUCCESS) {
    debug2("Request suceeded on channel %d", id);
  } else if (type == SSH2_MSG_CHANNEL_FAILURE) {
    error("Request failed on channel %d", id);
    channel_free(c);
  }
}

}  // namespace ssh
