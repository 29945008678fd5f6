#include "ssh/x11fwd.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/cpArc4Random.h"
#include "ssh/canohost.h"
#include "ssh/compat.h"
#include "ssh/log.h"
#include "ssh/misc.h"
#include "ssh/packet.h"
#include "ssh/runexit.h"
#include "ssh/xmalloc.h"

namespace ssh {

const char* const kAgentChannelType = "auth-agent@openssh.com";
const char* const kAgentForwardRequest = "auth-agent-req@openssh.com";

namespace {

const unsigned SSH_PROTOFLAG_HOST_IN_FWD_OPEN = 0x2;
const int X11_BASE_PORT = 6000;
const int MAX_DISPLAYS = 1000;
const int NUM_SOCKS = 10;

// Kept for the life of the process: the first request sets them.
char* x11_saved_display = nullptr;
char* x11_saved_proto = nullptr;
unsigned char* x11_saved_data = nullptr;
uint32_t x11_saved_data_len = 0;
unsigned char* x11_fake_data = nullptr;
uint32_t x11_fake_data_len = 0;

ChannelHandlerFn* gPreOpenStream = nullptr;

void pre_listen_socket(Channel* c, fd_set* readset, fd_set*) { FD_SET(c->sock, readset); }

void x11_reject(Channel* c) {
  logit("X11 connection rejected because of wrong authentication.");
  if (compat13) {
    buffer_clear(&c->input);
    buffer_clear(&c->output);
    channel_close_fd(&c->sock);
    c->type = SSH_CHANNEL_CLOSED;
    packet_start(SSH_MSG_CHANNEL_INPUT_EOF);
    packet_put_int(c->peer_id);
    packet_send();
    return;
  }
  debug2("X11 rejected %d i%d/o%d", c->id, c->istate, c->ostate);
  chan_read_failed(c);
  buffer_clear(&c->input);
  chan_ibuf_empty(c);
  buffer_clear(&c->output);
  if (compat20)
    chan_write_failed(c);
  else
    c->type = SSH_CHANNEL_OPEN;
  debug2("X11 closed %d i%d/o%d", c->id, c->istate, c->ostate);
}

void pre_x11_first_packet(Channel* c, fd_set* readset, fd_set* writeset) {
  int ret = x11_check_cookie(&c->output);
  if (ret == 1) {
    c->type = SSH_CHANNEL_OPEN;
    gPreOpenStream(c, readset, writeset);
  } else if (ret == -1) {
    x11_reject(c);
  }
}

// The peer's address and port of a socket.
char* peer_address(int sock, int* port) {
  sockaddr_storage from;
  socklen_t fromlen = sizeof(from);
  *port = 0;
  if (getpeername(sock, reinterpret_cast<sockaddr*>(&from), &fromlen) == 0) {
    if (from.ss_family == AF_INET) *port = ntohs(reinterpret_cast<sockaddr_in*>(&from)->sin_port);
    if (from.ss_family == AF_INET6) *port = ntohs(reinterpret_cast<sockaddr_in6*>(&from)->sin6_port);
  }
  return get_peer_ipaddr(sock);
}

void announce_x11_open(Channel* nc, const char* buf, const char* remote_ipaddr, int remote_port) {
  if (compat20) {
    packet_start(SSH2_MSG_CHANNEL_OPEN);
    packet_put_cstring("x11");
    packet_put_int(nc->id);
    packet_put_int(nc->local_window_max);
    packet_put_int(nc->max_packet);
    packet_put_cstring(remote_ipaddr);
    if (datafellows & COMPAT_X11_ORIGINATOR)
      debug2("ssh2 x11 bug compat mode");
    else
      packet_put_int(remote_port);
  } else {
    packet_start(SSH_SMSG_X11_OPEN);
    packet_put_int(nc->id);
    if (packet_get_protocol_flags() & SSH_PROTOFLAG_HOST_IN_FWD_OPEN) packet_put_cstring(buf);
  }
  packet_send();
}

void post_x11_accept(Channel* c, fd_set* readset, fd_set*) {
  if (!FD_ISSET(c->sock, readset)) return;
  debug("X11 connection requested.");
  int newsock = accept(c->sock, nullptr, nullptr);
  if (c->single_connection) {
    debug2("single_connection: closing X11 listener.");
    channel_close_fd(&c->sock);
    chan_mark_dead(c);
  }
  if (newsock < 0) {
    error("accept: %.100s", strerror(errno));
    return;
  }
  set_nodelay(newsock);
  int remote_port;
  char* remote_ipaddr = peer_address(newsock, &remote_port);
  char buf[1024];
  snprintf(buf, sizeof(buf), "X11 connection from %.200s port %d", remote_ipaddr, remote_port);
  Channel* nc = channel_new("accepted x11 socket", SSH_CHANNEL_OPENING, newsock, newsock, -1, c->local_window_max,
                            c->max_packet, 0, buf, 1);
  announce_x11_open(nc, buf, remote_ipaddr, remote_port);
  xfree(remote_ipaddr);
}

void post_agent_accept(Channel* c, fd_set* readset, fd_set*) {
  if (!FD_ISSET(c->sock, readset)) return;
  int newsock = accept(c->sock, nullptr, nullptr);
  if (newsock < 0) {
    error("accept from auth socket: %.100s", strerror(errno));
    return;
  }
  Channel* nc = channel_new("accepted auth socket", SSH_CHANNEL_OPENING, newsock, newsock, -1, c->local_window_max,
                            c->max_packet, 0, "accepted auth socket", 1);
  if (compat20) {
    packet_start(SSH2_MSG_CHANNEL_OPEN);
    packet_put_cstring(kAgentChannelType);
    packet_put_int(nc->id);
    packet_put_int(c->local_window_max);
    packet_put_int(c->max_packet);
  } else {
    packet_start(SSH_SMSG_AGENT_OPEN);
    packet_put_int(nc->id);
  }
  packet_send();
}

uint16_t get16(const unsigned char* p, bool big_endian) {
  return big_endian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

// A fresh random cookie of len bytes, one 32-bit value per four bytes, low byte first.
void random_bytes(unsigned char* out, uint32_t len) {
  uint32_t rnd = 0;
  for (uint32_t i = 0; i < len; i++) {
    if (i % 4 == 0) rnd = cp::arc4random();
    out[i] = rnd & 0xff;
    rnd >>= 8;
  }
}

// The screen number after the first '.' behind the ':' of display (0 to 400, else 0).
int screen_number(const char* display) {
  const char* cp = strchr(display, ':');
  if (cp != nullptr) cp = strchr(cp, '.');
  if (cp == nullptr) return 0;
  char* end;
  long screen = strtol(cp + 1, &end, 10);
  return end != cp + 1 && screen >= 0 && screen <= 400 ? static_cast<int>(screen) : 0;
}

void save_spoofing_data(const char* display, const char* proto, const char* data) {
  x11_saved_display = xstrdup(display);
  x11_saved_proto = xstrdup(proto);
  uint32_t data_len = static_cast<uint32_t>(strlen(data) / 2);
  x11_saved_data = static_cast<unsigned char*>(xmalloc(data_len + 1));
  for (uint32_t i = 0; i < data_len; i++) {
    unsigned value;
    if (sscanf(data + 2 * i, "%2x", &value) != 1 || !isxdigit(static_cast<unsigned char>(data[2 * i])) ||
        !isxdigit(static_cast<unsigned char>(data[2 * i + 1])))
      fatal("x11_request_forwarding: bad authentication data: %.100s", data);
    x11_saved_data[i] = static_cast<unsigned char>(value);
  }
  x11_saved_data_len = data_len;
  x11_fake_data = static_cast<unsigned char*>(xmalloc(data_len + 1));
  random_bytes(x11_fake_data, data_len);
  x11_fake_data_len = data_len;
}

int connect_unix_display(unsigned display_number) {
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof(addr.sun_path), "/tmp/.X11-unix/X%u", display_number);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  if (sock < 0) {
    error("socket: %.100s", strerror(errno));
    return -1;
  }
  if (connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0) {
    error("connect %.100s: %.100s", addr.sun_path, strerror(errno));
    close(sock);
    return -1;
  }
  return sock;
}

int connect_inet_display(const char* display) {
  char host[512];
  strncpy(host, display, sizeof(host) - 1);
  host[sizeof(host) - 1] = '\0';
  char* colon = strchr(host, ':');
  unsigned display_number;
  if (colon == nullptr) {
    error("Could not find ':' in DISPLAY: %.100s", display);
    return -1;
  }
  *colon = '\0';
  if (sscanf(colon + 1, "%u", &display_number) != 1) {
    error("Could not parse display number from DISPLAY: %.100s", display);
    return -1;
  }
  addrinfo hints = {};
  addrinfo* aitop = nullptr;
  hints.ai_family = channel_address_family();
  hints.ai_socktype = SOCK_STREAM;
  char strport[NI_MAXSERV];
  snprintf(strport, sizeof(strport), "%u", X11_BASE_PORT + display_number);
  int gaierr = getaddrinfo(host, strport, &hints, &aitop);
  if (gaierr != 0) {
    error("%.100s: unknown host. (%s)", host, gai_strerror(gaierr));
    return -1;
  }
  int sock = -1;
  for (addrinfo* ai = aitop; ai != nullptr && sock < 0; ai = ai->ai_next) {
    sock = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (sock < 0) {
      debug2("socket: %.100s", strerror(errno));
      continue;
    }
    if (connect(sock, ai->ai_addr, ai->ai_addrlen) < 0) {
      debug2("connect %.100s port %u: %.100s", host, X11_BASE_PORT + display_number, strerror(errno));
      close(sock);
      sock = -1;
    }
  }
  freeaddrinfo(aitop);
  if (sock < 0) {
    error("connect %.100s port %u: %.100s", host, X11_BASE_PORT + display_number, strerror(errno));
    return -1;
  }
  set_nodelay(sock);
  return sock;
}

// Binds the listening sockets of one display number; their count, or -1
// when a socket could not be made at all.
int bind_display(unsigned display_number, int use_localhost, int* socks) {
  addrinfo hints = {};
  addrinfo* aitop = nullptr;
  hints.ai_family = channel_address_family();
  hints.ai_flags = use_localhost ? 0 : AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  char strport[NI_MAXSERV];
  int port = X11_BASE_PORT + static_cast<int>(display_number);
  snprintf(strport, sizeof(strport), "%d", port);
  int gaierr = getaddrinfo(nullptr, strport, &hints, &aitop);
  if (gaierr != 0) {
    error("getaddrinfo: %.100s", gai_strerror(gaierr));
    return -1;
  }
  int num_socks = 0;
  for (addrinfo* ai = aitop; ai != nullptr && num_socks < NUM_SOCKS; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    int sock = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (sock < 0) {
      if (errno != EINVAL && errno != EAFNOSUPPORT) {
        error("socket: %.100s", strerror(errno));
        freeaddrinfo(aitop);
        for (int n = 0; n < num_socks; n++) close(socks[n]);
        return -1;
      }
      debug("x11_create_display_inet: Socket family %d not supported", ai->ai_family);
      continue;
    }
    int on = 1;
    if (ai->ai_family == AF_INET6 && setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on)) == -1)
      error("setsockopt IPV6_V6ONLY: %.100s", strerror(errno));
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (bind(sock, ai->ai_addr, ai->ai_addrlen) < 0) {
      debug2("bind port %d: %.100s", port, strerror(errno));
      close(sock);
      if (ai->ai_next == nullptr) {
        for (int n = 0; n < num_socks; n++) close(socks[n]);
        num_socks = 0;
        break;
      }
      continue;
    }
    socks[num_socks++] = sock;
  }
  freeaddrinfo(aitop);
  return num_socks;
}

}  // namespace

void x11_handlers_init(ChannelHandlerFn** pre, ChannelHandlerFn** post, ChannelHandlerFn* pre_open_stream) {
  gPreOpenStream = pre_open_stream;
  pre[SSH_CHANNEL_X11_LISTENER] = &pre_listen_socket;
  post[SSH_CHANNEL_X11_LISTENER] = &post_x11_accept;
  pre[SSH_CHANNEL_AUTH_SOCKET] = &pre_listen_socket;
  post[SSH_CHANNEL_AUTH_SOCKET] = &post_agent_accept;
  pre[SSH_CHANNEL_X11_OPEN] = &pre_x11_first_packet;
}

int x11_check_cookie(Buffer* buffer) {
  if (buffer_len(buffer) < 12) return 0;
  unsigned char* ucp = static_cast<unsigned char*>(buffer_ptr(buffer));
  bool big_endian;
  if (ucp[0] == 0x42) {
    big_endian = true;
  } else if (ucp[0] == 0x6c) {
    big_endian = false;
  } else {
    debug2("Initial X11 packet contains bad byte order byte: 0x%x", ucp[0]);
    return -1;
  }
  uint32_t proto_len = get16(ucp + 6, big_endian);
  uint32_t data_len = get16(ucp + 8, big_endian);
  uint32_t padded_proto = (proto_len + 3) & ~3u;
  if (buffer_len(buffer) < 12 + padded_proto + ((data_len + 3) & ~3u)) return 0;
  if (x11_saved_proto == nullptr || proto_len != strlen(x11_saved_proto) ||
      memcmp(ucp + 12, x11_saved_proto, proto_len) != 0) {
    debug2("X11 connection uses different authentication protocol.");
    return -1;
  }
  if (data_len != x11_fake_data_len || memcmp(ucp + 12 + padded_proto, x11_fake_data, x11_fake_data_len) != 0) {
    debug2("X11 auth data does not match fake data.");
    return -1;
  }
  if (x11_fake_data_len != x11_saved_data_len) {
    error("X11 fake_data_len %d != saved_data_len %d", x11_fake_data_len, x11_saved_data_len);
    return -1;
  }
  memcpy(ucp + 12 + padded_proto, x11_saved_data, x11_saved_data_len);
  return 1;
}

void x11_request_forwarding_with_spoofing(int id, const char* display, const char* proto, const char* data) {
  if (x11_saved_display == nullptr) {
    save_spoofing_data(display, proto, data);
  } else if (strcmp(display, x11_saved_display) != 0) {
    error("x11_request_forwarding_with_spoofing: different $DISPLAY already forwarded");
    return;
  }
  char* new_data = tohex(x11_fake_data, x11_fake_data_len);
  if (compat20) {
    channel_request_start(id, "x11-req", 0);
    packet_put_char(0);  // not single connection
  } else {
    packet_start(SSH_CMSG_X11_REQUEST_FORWARDING);
  }
  packet_put_cstring(x11_saved_proto);
  packet_put_cstring(new_data);
  packet_put_int(static_cast<uint32_t>(screen_number(display)));
  packet_send();
  packet_write_wait();
  xfree(new_data);
}

int x11_connect_display() {
  const char* display = getenv("DISPLAY");
  if (display == nullptr) {
    error("DISPLAY not set.");
    return -1;
  }
  if (strncmp(display, "unix:", 5) == 0 || display[0] == ':') {
    unsigned display_number;
    const char* number = strrchr(display, ':') + 1;
    if (sscanf(number, "%u", &display_number) != 1) {
      error("Could not parse display number from DISPLAY: %.100s", display);
      return -1;
    }
    return connect_unix_display(display_number);
  }
  return connect_inet_display(display);
}

int x11_create_display_inet(int offset, int use_localhost, int single_connection, unsigned* display_numberp,
                            int** chanids) {
  int socks[NUM_SOCKS];
  int num_socks = 0;
  int display_number = offset;
  for (; display_number < MAX_DISPLAYS && num_socks == 0; display_number++) {
    num_socks = bind_display(static_cast<unsigned>(display_number), use_localhost, socks);
    if (num_socks < 0) return -1;
  }
  display_number--;
  if (num_socks == 0) {
    error("Failed to allocate internet-domain X11 display socket.");
    return -1;
  }
  for (int n = 0; n < num_socks; n++) {
    if (listen(socks[n], 128) < 0) {
      error("listen: %.100s", strerror(errno));
      for (int i = 0; i < num_socks; i++) close(socks[i]);
      return -1;
    }
  }
  *chanids = static_cast<int*>(xcalloc(num_socks + 1, sizeof(**chanids)));
  for (int n = 0; n < num_socks; n++) {
    Channel* nc = channel_new("x11 listener", SSH_CHANNEL_X11_LISTENER, socks[n], socks[n], -1,
                              CHAN_X11_WINDOW_DEFAULT, CHAN_X11_PACKET_DEFAULT, 0, "X11 inet listener", 1);
    nc->single_connection = single_connection;
    (*chanids)[n] = nc->id;
  }
  (*chanids)[num_socks] = -1;
  *display_numberp = static_cast<unsigned>(display_number);
  return 0;
}

namespace {

char proto_buf[512];
char data_buf[512];

// Runs xauth with argv and reads the first line it writes (up to size
// bytes) into line; false when it could not run or did not end well.
bool run_xauth(char* const argv[], char* line, size_t size) {
  int out[2];
  if (pipe(out) < 0) return false;
  pid_t pid = fork();
  if (pid == -1) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    execv(argv[0], argv);
    _exit(127);
  }
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  bool got = f != nullptr && line != nullptr && fgets(line, static_cast<int>(size), f) != nullptr;
  if (f != nullptr) {
    // Drain the rest so the program is never stopped on a full pipe.
    char rest[512];
    while (fgets(rest, sizeof(rest), f) != nullptr) {
    }
    fclose(f);
  } else {
    close(out[0]);
  }
  int status;
  while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  return (line == nullptr || got) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads the cookie of display from xauth (from xauthfile when not null).
bool xauth_list(const char* xauth_path, const char* xauthfile, const char* display) {
  char line[512];
  const char* argv[] = {xauth_path, "list", display, nullptr, nullptr, nullptr};
  if (xauthfile != nullptr) {
    const char* with_file[] = {xauth_path, "-f", xauthfile, "list", display, nullptr};
    memcpy(argv, with_file, sizeof(argv));
  }
  debug2("x11_get_proto: %s %s%s list %s", xauth_path, xauthfile ? "-f " : "", xauthfile ? xauthfile : "", display);
  if (!run_xauth(const_cast<char* const*>(argv), line, sizeof(line))) return false;
  return sscanf(line, "%*s %511s %511s", proto_buf, data_buf) == 2;
}

// A private cookie file with an untrusted cookie for display, made by xauth
// in a new directory (left empty when none could be made).
bool generate_untrusted(const char* xauth_path, const char* display, char (&xauthdir)[1024],
                        char (&xauthfile)[1024]) {
  strncpy(xauthdir, "/tmp/ssh-XXXXXXXXXX", sizeof(xauthdir) - 1);
  bool generated = mkdtemp(xauthdir) != nullptr;
  if (!generated) xauthdir[0] = '\0';
  snprintf(xauthfile, sizeof(xauthfile), "%s/xauthfile", xauthdir);
  const char* argv[] = {xauth_path, "-f", xauthfile, "generate", display, "MIT-MAGIC-COOKIE-1",
                        "untrusted", "timeout", "1200", nullptr};
  debug2("x11_get_proto: %s -f %s generate %s MIT-MAGIC-COOKIE-1 untrusted timeout 1200", xauth_path, xauthfile,
         display);
  generated = generated && run_xauth(const_cast<char* const*>(argv), nullptr, 0);
  if (!generated) error("Warning: untrusted X11 forwarding setup failed: xauth key data not generated");
  return generated;
}

void fake_x11_data() {
  logit("Warning: No xauth data; using fake authentication data for X11 forwarding.");
  strncpy(proto_buf, "MIT-MAGIC-COOKIE-1", sizeof(proto_buf) - 1);
  unsigned char cookie[16];
  random_bytes(cookie, sizeof(cookie));
  for (size_t i = 0; i < sizeof(cookie); i++) snprintf(data_buf + 2 * i, 3, "%02x", cookie[i]);
}

}  // namespace

void client_x11_get_proto(const char* display, const char* xauth_path, int trusted, char** proto, char** data) {
  proto_buf[0] = data_buf[0] = '\0';
  *proto = proto_buf;
  *data = data_buf;
  struct stat st;
  bool got_data = false;
  if (xauth_path == nullptr || stat(xauth_path, &st) == -1) {
    debug("No xauth program.");
  } else {
    if (display == nullptr) {
      debug("x11_get_proto: DISPLAY not set");
      return;
    }
    char local_display[512];
    if (strncmp(display, "localhost:", 10) == 0) {
      snprintf(local_display, sizeof(local_display), "unix:%s", display + 10);
      display = local_display;
    }
    char xauthdir[1024] = "";
    char xauthfile[1024] = "";
    bool generated = trusted || generate_untrusted(xauth_path, display, xauthdir, xauthfile);
    if (generated) got_data = xauth_list(xauth_path, trusted ? nullptr : xauthfile, display);
    if (xauthdir[0] != '\0') {
      unlink(xauthfile);
      rmdir(xauthdir);
    }
  }
  if (!got_data) fake_x11_data();
}

void x11_input_open(int, uint32_t, void*) {
  debug("Received X11 open request.");
  int remote_id = static_cast<int>(packet_get_int());
  char* remote_host = nullptr;
  if (packet_get_protocol_flags() & SSH_PROTOFLAG_HOST_IN_FWD_OPEN)
    remote_host = static_cast<char*>(packet_get_string(nullptr));
  packet_check_eom();
  int sock = x11_connect_display();
  if (sock != -1) {
    Channel* c = channel_new("connected x11 socket", SSH_CHANNEL_X11_OPEN, sock, sock, -1, 0, 0, 0,
                             remote_host ? remote_host : "unknown (remote did not supply name)", 1);
    c->peer_id = remote_id;
    c->drain_on_eof = 1;
    channel_send_open_confirmation(c);
  } else {
    channel_send_open_failure(remote_id, SSH2_OPEN_CONNECT_FAILED, "");
  }
  if (remote_host != nullptr) xfree(remote_host);
}

void deny_input_open(int type, uint32_t, void*) {
  int rchan = static_cast<int>(packet_get_int());
  if (type == SSH_SMSG_AGENT_OPEN)
    error("Warning: ssh server tried agent forwarding.");
  else if (type == SSH_SMSG_X11_OPEN)
    error("Warning: ssh server tried X11 forwarding.");
  else
    error("deny_input_open: type %d", type);
  error("Warning: this is probably a break-in attempt by a malicious server.");
  channel_send_open_failure(rchan, SSH2_OPEN_ADMINISTRATIVELY_PROHIBITED, "");
}

void auth_request_forwarding() {
  packet_start(SSH_CMSG_AGENT_REQUEST_FORWARDING);
  packet_send();
  packet_write_wait();
}

}  // namespace ssh
