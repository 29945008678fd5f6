#include "ssh/forwarding.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ssh/canohost.h"
#include "ssh/compat.h"
#include "ssh/log.h"
#include "ssh/misc.h"
#include "ssh/packet.h"
#include "ssh/runexit.h"
#include "ssh/xmalloc.h"

namespace ssh {

namespace {

const int SSH_MAX_FORWARDS = 100;
const unsigned SSH_PROTOFLAG_HOST_IN_FWD_OPEN = 0x2;

struct PermittedOpen {
  char* host_to_connect;
  uint16_t port_to_connect;
  uint16_t listen_port;
};

PermittedOpen gPermitted[SSH_MAX_FORWARDS];
int gPermittedCount = 0;
int gAllOpensPermitted = 0;

typedef void (*PostOpenStream)(Channel*, fd_set*, fd_set*);
PostOpenStream gPostOpenStream = nullptr;

void port_open_announce(Channel* c, const char* rtype) {
  char* address = get_peer_ipaddr(c->sock);
  sockaddr_storage from;
  socklen_t fromlen = sizeof(from);
  int port = 0;
  if (getpeername(c->sock, reinterpret_cast<sockaddr*>(&from), &fromlen) == 0) {
    if (from.ss_family == AF_INET) port = ntohs(reinterpret_cast<sockaddr_in*>(&from)->sin_port);
    if (from.ss_family == AF_INET6) port = ntohs(reinterpret_cast<sockaddr_in6*>(&from)->sin6_port);
  }
  char name[512];
  snprintf(name, sizeof(name), "%s: listening port %d for %.100s port %d, connect from %.200s port %d", rtype,
           c->listen_port, c->target, c->target_port, address, port);
  xfree(c->peer_name);
  c->peer_name = xstrdup(name);
  bool direct = strcmp(rtype, "direct-tcpip") == 0;
  if (!compat20) {
    packet_start(SSH_MSG_PORT_OPEN);
    packet_put_int(c->id);
    packet_put_cstring(c->target);
    packet_put_int(c->target_port);
    if (packet_get_protocol_flags() & SSH_PROTOFLAG_HOST_IN_FWD_OPEN) packet_put_cstring(c->peer_name);
    packet_send();
    xfree(address);
    return;
  }
  packet_start(SSH2_MSG_CHANNEL_OPEN);
  packet_put_cstring(rtype);
  packet_put_int(c->id);
  packet_put_int(c->local_window_max);
  packet_put_int(c->max_packet);
  packet_put_cstring(c->target);
  packet_put_int(direct ? c->target_port : c->listen_port);
  packet_put_cstring(address);
  packet_put_int(port);
  packet_send();
  xfree(address);
}

void pre_listen_socket(Channel* c, fd_set* readset, fd_set*) { FD_SET(c->sock, readset); }

void post_forward_accept(Channel* c, fd_set* readset, fd_set*) {
  if (!FD_ISSET(c->sock, readset)) return;
  debug("Connection to port %d forwarding to %.100s port %d requested.", c->listen_port, c->target, c->target_port);
  int nextstate = SSH_CHANNEL_OPENING;
  const char* rtype = "direct-tcpip";
  if (c->type == SSH_CHANNEL_RPORT_LISTENER) {
    rtype = "forwarded-tcpip";
  } else if (c->target_port == 0) {
    nextstate = SSH_CHANNEL_DYNAMIC;
    rtype = "dynamic-tcpip";
  }
  int newsock = accept(c->sock, nullptr, nullptr);
  if (newsock < 0) {
    error("accept: %.100s", strerror(errno));
    return;
  }
  set_nodelay(newsock);
  Channel* nc = channel_new(rtype, nextstate, newsock, newsock, -1, c->local_window_max, c->max_packet, 0, rtype, 1);
  nc->listen_port = c->listen_port;
  nc->target_port = c->target_port;
  memcpy(nc->target, c->target, sizeof(nc->target));
  if (nextstate == SSH_CHANNEL_DYNAMIC)
    nc->delayed = 1;  // the SOCKS request is read before the open is announced
  else
    port_open_announce(nc, rtype);
}

void pre_connect_wait(Channel* c, fd_set*, fd_set* writeset) {
  debug3("channel %d: waiting for connection", c->id);
  FD_SET(c->sock, writeset);
}

void post_connect_done(Channel* c, fd_set*, fd_set* writeset) {
  if (!FD_ISSET(c->sock, writeset)) return;
  int err = 0;
  socklen_t sz = sizeof(err);
  if (getsockopt(c->sock, SOL_SOCKET, SO_ERROR, &err, &sz) < 0) {
    err = errno;
    error("getsockopt SO_ERROR failed");
  }
  if (err == 0) {
    debug("channel %d: connected", c->id);
    c->type = SSH_CHANNEL_OPEN;
    channel_send_open_confirmation(c);
    return;
  }
  debug("channel %d: not connected: %s", c->id, strerror(err));
  channel_send_open_failure(c->peer_id, SSH2_OPEN_CONNECT_FAILED, strerror(err));
  chan_mark_dead(c);
}

void pre_socks_request(Channel* c, fd_set* readset, fd_set* writeset) {
  c->delayed = 0;
  uint32_t have = buffer_len(&c->input);
  debug2("channel %d: pre_dynamic: have %d", c->id, have);
  if (have < 3) {
    FD_SET(c->sock, readset);
    return;
  }
  int ret = channel_decode_socks(c, readset, writeset);
  if (ret < 0) {
    chan_mark_dead(c);
  } else if (ret == 0) {
    debug2("channel %d: pre_dynamic: need more", c->id);
    FD_SET(c->sock, readset);
  } else {
    c->type = SSH_CHANNEL_OPENING;
    port_open_announce(c, "direct-tcpip");
  }
}

int connect_to(const char* host, uint16_t port) {
  addrinfo hints = {};
  addrinfo* aitop = nullptr;
  char strport[NI_MAXSERV];
  hints.ai_family = channel_address_family();
  hints.ai_socktype = SOCK_STREAM;
  snprintf(strport, sizeof(strport), "%d", port);
  int gaierr = getaddrinfo(host, strport, &hints, &aitop);
  if (gaierr != 0) {
    error("connect_to %.100s: unknown host (%s)", host, gai_strerror(gaierr));
    return -1;
  }
  int sock = -1;
  for (addrinfo* ai = aitop; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    char ntop[NI_MAXHOST];
    if (getnameinfo(ai->ai_addr, ai->ai_addrlen, ntop, sizeof(ntop), strport, sizeof(strport),
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
      error("connect_to: getnameinfo failed");
      continue;
    }
    sock = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (sock < 0) {
      if (ai->ai_next == nullptr)
        error("socket: %.100s", strerror(errno));
      else
        verbose("socket: %.100s", strerror(errno));
      continue;
    }
    if (set_nonblock(sock) == -1) fatal("%s: set_nonblock(%d)", "connect_to", sock);
    if (connect(sock, ai->ai_addr, ai->ai_addrlen) < 0 && errno != EINPROGRESS) {
      error("connect_to %.100s port %s: %.100s", ntop, strport, strerror(errno));
      close(sock);
      sock = -1;
      continue;
    }
    break;
  }
  freeaddrinfo(aitop);
  if (sock < 0) {
    error("connect_to %.100s port %d: failed.", host, port);
    return -1;
  }
  set_nodelay(sock);
  return sock;
}

int bind_wildcard(int type, const char* listen_addr, int gateway_ports, const char** addr) {
  bool wildcard = false;
  *addr = nullptr;
  if (listen_addr == nullptr) {
    wildcard = gateway_ports != 0;
  } else if (gateway_ports || type == SSH_CHANNEL_PORT_LISTENER) {
    if (((datafellows & COMPAT_FORWARD_ADDRESS) && strcmp(listen_addr, "0.0.0.0") == 0) || *listen_addr == '\0' ||
        strcmp(listen_addr, "*") == 0 || (type == SSH_CHANNEL_RPORT_LISTENER && gateway_ports == 1))
      wildcard = true;
    else if (strcmp(listen_addr, "localhost") != 0)
      *addr = listen_addr;
  }
  debug3("channel_setup_fwd_listener: type %d wildcard %d addr %s", type, wildcard, *addr ? *addr : "NULL");
  return wildcard;
}

int listen_on(const addrinfo* ai, int type, const char* host, uint16_t listen_port, uint16_t port_to_connect) {
  char ntop[NI_MAXHOST], strport[NI_MAXSERV];
  if (getnameinfo(ai->ai_addr, ai->ai_addrlen, ntop, sizeof(ntop), strport, sizeof(strport),
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    error("channel_setup_fwd_listener: getnameinfo failed");
    return 0;
  }
  int sock = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
  if (sock < 0) {
    verbose("socket: %.100s", strerror(errno));
    return 0;
  }
  int on = 1;
  if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) == -1)
    error("setsockopt SO_REUSEADDR fd %d: %s", sock, strerror(errno));
  debug("Local forwarding listening on %s port %s.", ntop, strport);
  if (bind(sock, ai->ai_addr, ai->ai_addrlen) < 0) {
    if (ai->ai_next == nullptr)
      error("bind: %.100s", strerror(errno));
    else
      verbose("bind: %.100s", strerror(errno));
    close(sock);
    return 0;
  }
  if (listen(sock, 128) < 0) {
    error("listen: %.100s", strerror(errno));
    close(sock);
    return 0;
  }
  Channel* c = channel_new("port listener", type, sock, sock, -1, CHAN_TCP_WINDOW_DEFAULT, CHAN_TCP_PACKET_DEFAULT, 0,
                           "port listener", 1);
  strncpy(c->target, host, sizeof(c->target) - 1);
  c->target_port = port_to_connect;
  c->listen_port = listen_port;
  return 1;
}

int channel_setup_fwd_listener(int type, const char* listen_addr, uint16_t listen_port, const char* host_to_connect,
                               uint16_t port_to_connect, int gateway_ports) {
  const char* host = type == SSH_CHANNEL_RPORT_LISTENER ? listen_addr : host_to_connect;
  if (host == nullptr) {
    error("No forward host name.");
    return 0;
  }
  if (strlen(host) >= 256) {
    error("Forward host name too long.");
    return 0;
  }
  const char* addr;
  bool wildcard = bind_wildcard(type, listen_addr, gateway_ports, &addr);
  addrinfo hints = {};
  addrinfo* aitop = nullptr;
  hints.ai_family = channel_address_family();
  hints.ai_flags = wildcard ? AI_PASSIVE : 0;
  hints.ai_socktype = SOCK_STREAM;
  char strport[NI_MAXSERV];
  snprintf(strport, sizeof(strport), "%d", listen_port);
  int r = getaddrinfo(addr, strport, &hints, &aitop);
  if (r != 0) {
    if (addr == nullptr) packet_disconnect("getaddrinfo: fatal error: %s", gai_strerror(r));
    error("channel_setup_fwd_listener: getaddrinfo(%.64s): %s", addr, gai_strerror(r));
    return 0;
  }
  int success = 0;
  for (addrinfo* ai = aitop; ai != nullptr; ai = ai->ai_next)
    if (ai->ai_family == AF_INET || ai->ai_family == AF_INET6)
      success |= listen_on(ai, type, host, listen_port, port_to_connect);
  freeaddrinfo(aitop);
  if (!success) error("channel_setup_fwd_listener: cannot listen to port: %d", listen_port);
  return success;
}

}  // namespace

void forwarding_handlers_init(void** pre, void** post, void (*post_open_stream)(Channel*, fd_set*, fd_set*)) {
  gPostOpenStream = post_open_stream;
  for (int type : {SSH_CHANNEL_PORT_LISTENER, SSH_CHANNEL_RPORT_LISTENER}) {
    pre[type] = reinterpret_cast<void*>(&pre_listen_socket);
    post[type] = reinterpret_cast<void*>(&post_forward_accept);
  }
  pre[SSH_CHANNEL_CONNECTING] = reinterpret_cast<void*>(&pre_connect_wait);
  post[SSH_CHANNEL_CONNECTING] = reinterpret_cast<void*>(&post_connect_done);
  pre[SSH_CHANNEL_DYNAMIC] = reinterpret_cast<void*>(&pre_socks_request);
  post[SSH_CHANNEL_DYNAMIC] = reinterpret_cast<void*>(post_open_stream);
}

int channel_setup_local_fwd_listener(const char* listen_host, uint16_t listen_port, const char* host_to_connect,
                                     uint16_t port_to_connect, int gateway_ports) {
  return channel_setup_fwd_listener(SSH_CHANNEL_PORT_LISTENER, listen_host, listen_port, host_to_connect,
                                    port_to_connect, gateway_ports);
}

namespace {

// The protocol-1 request, answered at once: true when the server listens.
bool request_remote_forwarding1(uint16_t listen_port, const char* host_to_connect, uint16_t port_to_connect) {
  packet_start(SSH_CMSG_PORT_FORWARD_REQUEST);
  packet_put_int(listen_port);
  packet_put_cstring(host_to_connect);
  packet_put_int(port_to_connect);
  packet_send();
  packet_write_wait();
  int type = packet_read();
  if (type == SSH_SMSG_FAILURE) return false;
  if (type != SSH_SMSG_SUCCESS) packet_disconnect("Protocol error for port forward request:received packet type %d.", type);
  return true;
}

}  // namespace

int channel_request_remote_forwarding(const char* listen_host, uint16_t listen_port, const char* host_to_connect,
                                      uint16_t port_to_connect) {
  if (gPermittedCount >= SSH_MAX_FORWARDS) fatal("channel_request_remote_forwarding: too many forwards");
  const char* address;
  if (listen_host == nullptr)
    address = (datafellows & COMPAT_FORWARD_LISTEN) ? "127.0.0.1" : "localhost";
  else if (*listen_host == '\0' || strcmp(listen_host, "*") == 0)
    address = (datafellows & COMPAT_FORWARD_LISTEN) ? "0.0.0.0" : "";
  else
    address = listen_host;
  if (compat20) {
    packet_start(SSH2_MSG_GLOBAL_REQUEST);
    packet_put_cstring("tcpip-forward");
    packet_put_char(1);
    packet_put_cstring(address);
    packet_put_int(listen_port);
    packet_send();
    packet_write_wait();
  } else if (!request_remote_forwarding1(listen_port, host_to_connect, port_to_connect)) {
    return -1;
  }
  gPermitted[gPermittedCount].host_to_connect = xstrdup(host_to_connect);
  gPermitted[gPermittedCount].port_to_connect = port_to_connect;
  gPermitted[gPermittedCount].listen_port = listen_port;
  gPermittedCount++;
  return 0;
}

void channel_request_rforward_cancel(const char* host, uint16_t port) {
  int i = 0;
  while (i < gPermittedCount && (gPermitted[i].host_to_connect == nullptr || gPermitted[i].listen_port != port)) i++;
  if (i >= gPermittedCount) {
    debug("%s: requested forward not found", "channel_request_rforward_cancel");
    return;
  }
  packet_start(SSH2_MSG_GLOBAL_REQUEST);
  packet_put_cstring("cancel-tcpip-forward");
  packet_put_char(0);
  packet_put_cstring(host == nullptr ? "" : host);
  packet_put_int(port);
  packet_send();
  gPermitted[i].listen_port = 0;
  gPermitted[i].port_to_connect = 0;
  xfree(gPermitted[i].host_to_connect);
  gPermitted[i].host_to_connect = nullptr;
}

void channel_permit_all_opens() {
  if (gPermittedCount == 0) gAllOpensPermitted = 1;
}

void channel_add_permitted_opens(const char* host, int port) {
  if (gPermittedCount >= SSH_MAX_FORWARDS) fatal("channel_add_permitted_opens: too many forwards");
  debug("allow port forwarding to host %s port %d", host, port);
  gPermitted[gPermittedCount].host_to_connect = xstrdup(host);
  gPermitted[gPermittedCount].port_to_connect = static_cast<uint16_t>(port);
  gPermitted[gPermittedCount].listen_port = 0;
  gPermittedCount++;
  gAllOpensPermitted = 0;
}

void channel_clear_permitted_opens() {
  for (int i = 0; i < gPermittedCount; i++)
    if (gPermitted[i].host_to_connect != nullptr) xfree(gPermitted[i].host_to_connect);
  gPermittedCount = 0;
}

void channel_input_port_open(int, uint32_t, void*) {
  int remote_id = static_cast<int>(packet_get_int());
  char* host = static_cast<char*>(packet_get_string(nullptr));
  uint16_t host_port = static_cast<uint16_t>(packet_get_int());
  char* originator = nullptr;
  if (packet_get_protocol_flags() & SSH_PROTOFLAG_HOST_IN_FWD_OPEN)
    originator = static_cast<char*>(packet_get_string(nullptr));
  packet_check_eom();
  int sock = channel_connect_to(host, host_port);
  if (sock != -1) {
    Channel* c = channel_new("connected socket", SSH_CHANNEL_CONNECTING, sock, sock, -1, 0, 0, 0,
                             originator ? originator : "unknown (remote did not supply name)", 1);
    c->peer_id = remote_id;
  } else {
    channel_send_open_failure(remote_id, SSH2_OPEN_CONNECT_FAILED, "");
  }
  if (originator != nullptr) xfree(originator);
  xfree(host);
}

int channel_input_port_forward_request(int is_root, int gateway_ports) {
  uint16_t port = static_cast<uint16_t>(packet_get_int());
  char* hostname = static_cast<char*>(packet_get_string(nullptr));
  uint16_t host_port = static_cast<uint16_t>(packet_get_int());
  if (port < IPPORT_RESERVED && !is_root) packet_disconnect("Requested forwarding of port %d but user is not root.", port);
  if (host_port == 0) packet_disconnect("Dynamic forwarding denied.");
  int success = channel_setup_local_fwd_listener(nullptr, port, hostname, host_port, gateway_ports);
  xfree(hostname);
  return success ? 0 : -1;
}

int channel_connect_by_listen_address(uint16_t listen_port) {
  for (int i = 0; i < gPermittedCount; i++)
    if (gPermitted[i].host_to_connect != nullptr && gPermitted[i].listen_port == listen_port)
      return connect_to(gPermitted[i].host_to_connect, gPermitted[i].port_to_connect);
  error("WARNING: Server requests forwarding for unknown listen_port %d", listen_port);
  return -1;
}

int channel_connect_to(const char* host, uint16_t port) {
  bool permit = gAllOpensPermitted != 0;
  for (int i = 0; !permit && i < gPermittedCount; i++)
    permit = gPermitted[i].host_to_connect != nullptr && gPermitted[i].port_to_connect == port &&
             strcmp(gPermitted[i].host_to_connect, host) == 0;
  if (!permit) {
    logit("Received request to connect to host %.100s port %d, but the request was denied.", host, port);
    return -1;
  }
  return connect_to(host, port);
}

int channel_decode_socks(Channel* c, fd_set* readset, fd_set* writeset) {
  if (buffer_len(&c->input) < 3) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(buffer_ptr(&c->input));
  if (p[0] == 0x04) return channel_decode_socks4(c, readset, writeset);
  if (p[0] == 0x05) return channel_decode_socks5(c, readset, writeset);
  return -1;
}

int channel_decode_socks4(Channel* c, fd_set*, fd_set*) {
  debug2("channel %d: decode socks4", c->id);
  uint32_t have = buffer_len(&c->input);
  if (have < 8) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(buffer_ptr(&c->input));
  bool found = false;
  for (uint32_t i = 8; i < have; i++) {
    if (p[i] == '\0') {
      found = true;
      break;
    }
    if (i > 1024) {
      debug("channel %d: decode socks4: too long", c->id);
      return -1;
    }
  }
  if (!found) return 0;
  unsigned char header[8];
  buffer_get(&c->input, header, sizeof(header));
  const char* user = static_cast<const char*>(buffer_ptr(&c->input));
  uint32_t len = static_cast<uint32_t>(strlen(user));
  debug2("channel %d: decode socks4: user %s/%d", c->id, user, len);
  len++;
  if (len > have) fatal("channel %d: decode socks4: len %d > have %d", c->id, len, have);
  buffer_consume(&c->input, len);
  in_addr dest;
  memcpy(&dest, header + 4, 4);
  inet_ntop(AF_INET, &dest, c->target, sizeof(c->target));
  c->target_port = (header[2] << 8) | header[3];
  debug2("channel %d: dynamic request: socks4 host %s port %u command %u", c->id, c->target, c->target_port,
         header[1]);
  if (header[1] != 1) {
    debug("channel %d: cannot handle: socks4 cn %d", c->id, header[1]);
    return -1;
  }
  const unsigned char reply[8] = {0x00, 0x5a, 0, 0, 0, 0, 0, 0};
  buffer_append(&c->output, reply, sizeof(reply));
  return 1;
}

namespace {

int socks5_greeting(Channel* c, fd_set* writeset) {
  const unsigned char* p = static_cast<const unsigned char*>(buffer_ptr(&c->input));
  uint32_t have = buffer_len(&c->input);
  if (have < 2) return 0;
  uint32_t nmethods = p[1];
  if (have < nmethods + 2) return 0;
  bool noauth = false;
  for (uint32_t i = 2; i < nmethods + 2; i++) noauth = noauth || p[i] == 0x00;
  if (!noauth) {
    debug("channel %d: method SSH_SOCKS5_NOAUTH not found", c->id);
    return -1;
  }
  buffer_consume(&c->input, nmethods + 2);
  buffer_put_char(&c->output, 0x05);
  buffer_put_char(&c->output, 0x00);
  FD_SET(c->sock, writeset);
  c->flags |= CHAN_SOCKS5_NEGOTIATED;
  debug2("channel %d: socks5 auth done", c->id);
  return 0;
}

}  // namespace

int channel_decode_socks5(Channel* c, fd_set*, fd_set* writeset) {
  debug2("channel %d: decode socks5", c->id);
  const unsigned char* p = static_cast<const unsigned char*>(buffer_ptr(&c->input));
  if (p[0] != 0x05) return -1;
  if (!(c->flags & CHAN_SOCKS5_NEGOTIATED)) return socks5_greeting(c, writeset);
  debug2("channel %d: socks5 post auth", c->id);
  uint32_t have = buffer_len(&c->input);
  if (have < 5) return 0;
  if (p[0] != 0x05 || p[1] != 0x01 || p[2] != 0x00) {
    debug2("channel %d: only socks5 connect supported", c->id);
    return -1;
  }
  int atyp = p[3];
  uint32_t addrlen;
  switch (atyp) {
    case 1: addrlen = 4; break;
    case 3: addrlen = p[4]; break;
    case 4: addrlen = 16; break;
    default:
      debug2("channel %d: bad socks5 atyp %d", c->id, atyp);
      return -1;
  }
  uint32_t need = 4 + addrlen + 2 + (atyp == 3 ? 1 : 0);
  if (have < need) return 0;
  buffer_consume(&c->input, atyp == 3 ? 5 : 4);
  unsigned char addr[256];
  buffer_get(&c->input, addr, addrlen);
  unsigned char port[2];
  buffer_get(&c->input, port, 2);
  if (atyp == 3) {
    memcpy(c->target, addr, addrlen);
    c->target[addrlen] = '\0';
  } else if (inet_ntop(atyp == 1 ? AF_INET : AF_INET6, addr, c->target, sizeof(c->target)) == nullptr) {
    return -1;
  }
  c->target_port = (port[0] << 8) | port[1];
  debug2("channel %d: dynamic request: socks5 host %s port %u command %u", c->id, c->target, c->target_port, 1);
  const unsigned char reply[10] = {0x05, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
  buffer_append(&c->output, reply, sizeof(reply));
  return 1;
}

}  // namespace ssh
