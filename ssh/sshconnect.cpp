#include "ssh/sshconnect.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "ssh/atomicio.h"
#include "ssh/compat.h"
#include "ssh/log.h"
#include "ssh/misc.h"
#include "ssh/options.h"
#include "ssh/packet.h"
#include "ssh/runexit.h"
#include "ssh/uidswap.h"
#include "ssh/xmalloc.h"

namespace ssh {

char* server_version_string = nullptr;
char* client_version_string = nullptr;
int proxy_command_pid = 0;

const char* const SSH_CLIENT_VERSION = "vantrel_1.0";

namespace {

const uint32_t kMaxBannerBytes = 65536;

// A socket on a reserved local port, taken with the effective id the process started with.
int ReservedPortSocket(const struct addrinfo* ai) {
  if (seteuid(original_effective_uid) < 0) fatal("PRIV_START: seteuid: %s", strerror(errno));
  int p = IPPORT_RESERVED - 1;
  int sock = rresvport_af(&p, static_cast<sa_family_t>(ai->ai_family));
  int saved = errno;
  if (seteuid(original_real_uid) < 0) fatal("PRIV_END: seteuid: %s", strerror(errno));
  if (sock < 0)
    error("rresvport: af=%d %.100s", ai->ai_family, strerror(saved));
  else
    debug("Allocated local port %d.", p);
  return sock;
}

// A socket for one address, bound to the configured address when there is one; -1 on failure.
int ssh_create_socket(int needpriv, const struct addrinfo* ai) {
  if (needpriv) return ReservedPortSocket(ai);
  int sock = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
  if (sock < 0) {
    error("socket: %.100s", strerror(errno));
    return -1;
  }
  if (options.bind_address == nullptr) return sock;
  struct addrinfo hints, *res = nullptr;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = ai->ai_family;
  hints.ai_socktype = ai->ai_socktype;
  hints.ai_protocol = ai->ai_protocol;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
  int gaierr = getaddrinfo(options.bind_address, "0", &hints, &res);
  if (gaierr) {
    error("getaddrinfo: %s: %s", options.bind_address, gai_strerror(gaierr));
    close(sock);
    return -1;
  }
  if (bind(sock, res->ai_addr, res->ai_addrlen) < 0) {
    error("bind: %s: %s", options.bind_address, strerror(errno));
    close(sock);
    freeaddrinfo(res);
    return -1;
  }
  freeaddrinfo(res);
  return sock;
}

// Waits for a connect in progress; 0 when it completed, else -1 with errno set.
int WaitForConnect(int sockfd, int timeout) {
  for (;;) {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(sockfd, &writable);
    struct timeval tv = {timeout, 0};
    int rc = select(sockfd + 1, nullptr, &writable, nullptr, &tv);
    if (rc == 1) break;
    if (rc == 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    if (errno == EINTR) continue;
    debug("select: %s", strerror(errno));
    if (rc != -1) fatal("Bogus return (%d) from select()", rc);
    return -1;
  }
  int optval = 0;
  socklen_t optlen = sizeof(optval);
  if (getsockopt(sockfd, SOL_SOCKET, SO_ERROR, &optval, &optlen) == -1) {
    debug("getsockopt: %s", strerror(errno));
    return -1;
  }
  if (optval != 0) {
    errno = optval;
    return -1;
  }
  return 0;
}

// connect, given up after timeout seconds when timeout is positive.
int timeout_connect(int sockfd, const struct sockaddr* serv_addr, socklen_t addrlen, int timeout) {
  if (timeout <= 0) return connect(sockfd, serv_addr, addrlen);
  set_nonblock(sockfd);
  int rc = connect(sockfd, serv_addr, addrlen);
  if (rc != 0 && errno == EINPROGRESS) rc = WaitForConnect(sockfd, timeout);
  int saved = errno;
  unset_nonblock(sockfd);
  errno = saved;
  return rc;
}

// Tries each address of the list once; the connected socket or -1 with the last reason.
int ConnectPass(struct addrinfo* aitop, struct sockaddr_storage* hostaddr, int needpriv, int* lastErrno) {
  for (struct addrinfo* ai = aitop; ai; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    char ntop[NI_MAXHOST], strport[NI_MAXSERV];
    if (getnameinfo(ai->ai_addr, ai->ai_addrlen, ntop, sizeof(ntop), strport, sizeof(strport),
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
      error("ssh_connect: getnameinfo failed");
      continue;
    }
    debug("Connecting to %.200s [%.100s] port %s.", ntop, ntop, strport);
    int sock = ssh_create_socket(needpriv, ai);
    if (sock < 0) continue;
    if (timeout_connect(sock, ai->ai_addr, ai->ai_addrlen, options.connect_timeout) >= 0) {
      memcpy(hostaddr, ai->ai_addr, ai->ai_addrlen);
      return sock;
    }
    *lastErrno = errno;
    debug("connect to address %s port %s: %s", ntop, strport, strerror(errno));
    close(sock);
  }
  return -1;
}

// Reads the server's identification line into buf, skipping other lines.
void ReadServerIdentification(char* buf, size_t size) {
  int fd = packet_get_connection_in();
  uint32_t seen = 0;
  for (;;) {
    size_t i = 0;
    for (;;) {
      char c;
      ssize_t n = atomicio(read, fd, &c, 1);
      if (n != 1) {
        if (errno == EPIPE || n == 0) fatal("ssh_exchange_identification: Connection closed by remote host");
        fatal("ssh_exchange_identification: read: %.100s", strerror(errno));
      }
      // A carriage return reads as a line end, but only a line feed ends the line.
      bool carriageReturn = c == '\r';
      if (carriageReturn) c = '\n';
      if (c != '\n' && ++seen > kMaxBannerBytes) fatal("ssh_exchange_identification: No banner received");
      if (i < size - 1) buf[i++] = c;
      if (c == '\n' && !carriageReturn) break;
    }
    buf[i] = '\0';
    if (strncmp(buf, "SSH-", 4) == 0) return;
    debug("ssh_exchange_identification: %s", buf);
  }
}

// The protocol-1 minor version to speak, or 0 for protocol 2.
int ChooseProtocol(int remote_major, int remote_minor) {
  bool mismatch = false;
  int minor1 = 5;
  if (remote_major == 1) {
    if (remote_minor == 99 && (options.protocols & SSH_PROTO_2) && !(options.protocols & SSH_PROTO_1_PREFERRED)) {
      enable_compat20();
      return 0;
    }
    if (!(options.protocols & SSH_PROTO_1)) {
      mismatch = true;
    } else if (remote_minor < 3) {
      fatal("Remote machine has too old SSH software version.");
    } else if (remote_minor == 3 || remote_minor == 4) {
      enable_compat13();
      minor1 = 3;
      if (options.agent_forwarding) {
        logit("Agent forwarding disabled for protocol 1.3");
        options.agent_forwarding = 0;
      }
    }
  } else if (remote_major == 2 && (options.protocols & SSH_PROTO_2)) {
    enable_compat20();
    return 0;
  } else {
    mismatch = true;
  }
  if (mismatch)
    fatal("Protocol major versions differ: %d vs. %d", (options.protocols & SSH_PROTO_2) ? 2 : 1, remote_major);
  return minor1;
}

// The proxy command as an argument vector: its words split at blanks, each
// with %h and %p replaced. No shell reads the host name.
ArgList ProxyArguments(const char* host, uint16_t port, const char* proxy_command) {
  char strport[NI_MAXSERV];
  snprintf(strport, sizeof(strport), "%hu", port);
  ArgList args = {};
  char* words = xstrdup(proxy_command);
  for (char* cursor = words; cursor != nullptr;) {
    char* word = strsep(&cursor, " \t");
    if (*word == '\0') continue;
    char* expanded = percent_expand(word, "h", host, "p", strport, static_cast<char*>(nullptr));
    addargs(&args, "%s", expanded);
    xfree(expanded);
  }
  xfree(words);
  if (args.num == 0) fatal("Empty proxy command");
  return args;
}

void RunProxyChild(ArgList* args, int pin[2], int pout[2]) {
  permanently_drop_suid(original_real_uid);
  close(pin[1]);
  if (pin[0] != 0 && dup2(pin[0], 0) < 0) fatal("dup2 stdin");
  close(pout[0]);
  if (dup2(pout[1], 1) < 0) fatal("dup2 stdout");
  execvp(args->list[0], args->list);
  perror(args->list[0]);
}

// Runs the proxy command with its standard input and output as the connection.
int ssh_proxy_connect(const char* host, uint16_t port, const char* proxy_command) {
  ArgList args = ProxyArguments(host, port, proxy_command);
  int pin[2], pout[2];
  if (pipe(pin) < 0 || pipe(pout) < 0)
    fatal("Could not create pipes to communicate with the proxy: %.100s", strerror(errno));
  debug("Executing proxy command: %.500s", proxy_command);
  pid_t pid = fork();
  if (pid == 0) run_in_child([&] { RunProxyChild(&args, pin, pout); });
  if (pid < 0) fatal("fork failed: %.100s", strerror(errno));
  proxy_command_pid = pid;
  close(pin[0]);
  close(pout[1]);
  freeargs(&args);
  packet_set_connection(pout[0], pin[1]);
  return 0;
}

void ssh_exchange_identification() {
  char buf[256];
  ReadServerIdentification(buf, sizeof(buf));
  server_version_string = xstrdup(buf);
  int remote_major, remote_minor;
  char remote_version[256];
  if (sscanf(server_version_string, "SSH-%d.%d-%[^\n]\n", &remote_major, &remote_minor, remote_version) != 3)
    fatal("Bad remote protocol version identification: '%.100s'", buf);
  debug("Remote protocol version %d.%d, remote software version %.100s", remote_major, remote_minor, remote_version);
  compat_datafellows(remote_version);
  int minor1 = ChooseProtocol(remote_major, remote_minor);
  snprintf(buf, sizeof(buf), "SSH-%d.%d-%.100s\n", compat20 ? 2 : 1, compat20 ? 0 : minor1, SSH_CLIENT_VERSION);
  if (atomicio(vwrite, packet_get_connection_out(), buf, strlen(buf)) != strlen(buf))
    fatal("write: %.100s", strerror(errno));
  client_version_string = xstrdup(buf);
  chop(client_version_string);
  chop(server_version_string);
  debug("Local version string %.100s", client_version_string);
}

}  // namespace

int ssh_connect(const char* host, struct sockaddr_storage* hostaddr, uint16_t port, int family, int attempts,
                int needpriv, const char* proxy_command) {
  if (proxy_command != nullptr) return ssh_proxy_connect(host, port, proxy_command);
  debug2("ssh_connect: needpriv %d", needpriv);
  char strport[NI_MAXSERV];
  snprintf(strport, sizeof(strport), "%u", port);
  struct addrinfo hints, *aitop = nullptr;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  int gaierr = getaddrinfo(host, strport, &hints, &aitop);
  if (gaierr) fatal("%s: %.100s: %s", "ssh", host, gai_strerror(gaierr));
  int sock = -1;
  int lastErrno = 0;
  for (int attempt = 0; attempt < attempts && sock < 0; attempt++) {
    if (attempt > 0) {
      sleep(1);
      debug("Trying again...");
    }
    sock = ConnectPass(aitop, hostaddr, needpriv, &lastErrno);
  }
  freeaddrinfo(aitop);
  if (sock < 0) {
    error("ssh: connect to host %s port %s: %s", host, strport, strerror(lastErrno));
    return -1;
  }
  debug("Connection established.");
  int on = 1;
  if (options.tcp_keepalive > 0 && setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) < 0)
    error("setsockopt SO_KEEPALIVE: %.100s", strerror(errno));
  packet_set_connection(sock, sock);
  return 0;
}

void ssh_login(Sensitive* sensitive, const char* orighost, struct sockaddr* hostaddr, struct passwd* pw) {
  char* host = xstrdup(orighost);
  for (char* cp = host; *cp; cp++)
    if (isupper(static_cast<unsigned char>(*cp))) *cp = static_cast<char>(tolower(static_cast<unsigned char>(*cp)));
  const char* local_user = pw->pw_name;
  const char* server_user = options.user ? options.user : local_user;
  ssh_exchange_identification();
  packet_set_nonblocking();
  if (compat20) {
    ssh_kex2(host, hostaddr);
    ssh_userauth2(local_user, server_user, host, sensitive);
  } else {
    ssh_kex(host, hostaddr);
    ssh_userauth1(local_user, server_user, host, sensitive);
  }
  xfree(host);
}

}  // namespace ssh
