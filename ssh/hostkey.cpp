#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "ssh/dns.h"
#include "ssh/hostfile.h"
#include "ssh/log.h"
#include "ssh/misc.h"
#include "ssh/options.h"
#include "ssh/runexit.h"
#include "ssh/sshconnect.h"
#include "ssh/xmalloc.h"

// The decision on the server's host key: known-hosts files and the
// strictness setting. A changed key, with strictness off, lets the run go on
// with the methods that would hand a secret to an impostor switched off.
namespace ssh {

namespace {

enum ReadMode { ROQUIET_NEVER = -1, READWRITE = 0, READONLY = 1, ROQUIET = 2 };

const char kBanner[] = "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@";

struct HostFiles {
  const char* user;
  const char* system;
};

bool IsLocalAddress(const struct sockaddr* hostaddr) {
  if (hostaddr->sa_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in*>(hostaddr)->sin_addr.s_addr) >> 24) == IN_LOOPBACKNET;
  if (hostaddr->sa_family == AF_INET6)
    return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(hostaddr)->sin6_addr);
  return false;
}

uint16_t PortOf(const struct sockaddr* hostaddr) {
  if (hostaddr->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(hostaddr)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(hostaddr)->sin_port);
}

void warn_changed_key(const KeyRecord* host_key) {
  char* fp = key_fingerprint(host_key, SSH_FP_MD5, SSH_FP_HEX);
  error("%s", kBanner);
  error("@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @");
  error("%s", kBanner);
  error("IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!");
  error("Someone could be eavesdropping on you right now (man-in-the-middle attack)!");
  error("It is also possible that the %s host key has just been changed.", key_type(host_key));
  error("The fingerprint for the %s key sent by the remote host is\n%s.", key_type(host_key), fp);
  error("Please contact your system administrator.");
  xfree(fp);
}

// Switches off what an impostor could abuse, each with its message when it was on.
void DisableAfterChangedKey() {
  if (options.password_auth) {
    error("Password authentication is disabled to avoid man-in-the-middle attacks.");
    options.password_auth = 0;
  }
  if (options.kbdint_auth) {
    error("Keyboard-interactive authentication is disabled to avoid man-in-the-middle attacks.");
    options.kbdint_auth = 0;
    options.challenge_auth = 0;
  }
  if (options.challenge_auth) {
    error("Challenge/response authentication is disabled to avoid man-in-the-middle attacks.");
    options.challenge_auth = 0;
  }
  if (options.agent_forwarding) {
    error("Agent forwarding is disabled to avoid man-in-the-middle attacks.");
    options.agent_forwarding = 0;
  }
  if (options.x11_forwarding) {
    error("X11 forwarding is disabled to avoid man-in-the-middle attacks.");
    options.x11_forwarding = 0;
  }
  if (options.local_forward_count > 0 || options.remote_forward_count > 0) {
    error("Port forwarding is disabled to avoid man-in-the-middle attacks.");
    options.local_forward_count = 0;
    options.remote_forward_count = 0;
  }
  if (options.tunnel_mode > 0) {
    error("Tunnel forwarding is disabled to avoid man-in-the-middle attacks.");
    options.tunnel_mode = 0;
  }
}

// Looks host up in the user file, then in the system file when it is new there.
HostStatus LookUp(const HostFiles& files, const char* host, const KeyRecord* key, KeyRecord* found,
                  const char** file, int* line) {
  HostStatus status = check_host_in_hostfile(files.user, host, key, found, line);
  *file = files.user;
  if (status == HOST_NEW) {
    status = check_host_in_hostfile(files.system, host, key, found, line);
    *file = files.system;
  }
  return status;
}

bool OtherTypesKnown(const char* host, int type) {
  static const int kTypes[] = {KEY_RSA1, KEY_RSA, KEY_DSA};
  bool known = false;
  for (int other : kTypes) {
    if (other == type) continue;
    KeyRecord* found = key_new(other == KEY_RSA1 ? KEY_RSA1 : KEY_UNSPEC);
    const char* files[] = {options.user_known_hosts2, options.system_known_hosts2, options.user_known_hosts,
                           options.system_known_hosts};
    bool hit = false;
    for (const char* file : files) {
      int line = 0;
      if (file == nullptr || !lookup_key_in_hostfile_by_type(file, host, other, found, &line)) continue;
      char* fp = key_fingerprint(found, SSH_FP_MD5, SSH_FP_HEX);
      logit("WARNING: %s key found for host %s\nin %s:%d\n%s key fingerprint %s.", key_type(found), host, file, line,
            key_type(found), fp);
      xfree(fp);
      hit = known = true;
      break;
    }
    if (!hit) debug2("no key of type %d for host %s", other, host);
    key_free(found);
  }
  return known;
}

bool AskNewHost(const char* host, const char* ip, const KeyRecord* key) {
  char* fp = key_fingerprint(key, SSH_FP_MD5, SSH_FP_HEX);
  bool others = OtherTypesKnown(host, key->type);
  char prompt[1024];
  snprintf(prompt, sizeof(prompt),
           "The authenticity of host '%.200s (%s)' can't be established%s\n%s key fingerprint is %s.\n"
           "%sAre you sure you want to continue connecting (yes/no)? ",
           host, ip, others ? "\nbut keys of different type are already known for this host." : ".", key_type(key),
           fp,
           !options.dns_host_key_check ? ""
           : matching_host_key_dns   ? "Matching host key fingerprint found in DNS.\n"
                                     : "No matching host key fingerprint found in DNS.\n");
  xfree(fp);
  return confirm(prompt) == 1;
}

int check_host_key(char* host, struct sockaddr* hostaddr, uint16_t port, KeyRecord* host_key, int readonly,
                   const HostFiles& files);

// What one check learned: the forms of host and address, and what the files say of each.
struct HostCheck {
  char* host;
  struct sockaddr* hostaddr;
  uint16_t port;
  KeyRecord* key;
  int readonly;
  char* ip;
  char* hostPort;
  bool ipCheck;
  HostStatus hostStatus;
  HostStatus ipStatus;
  const char* hostFile;
  int hostLine;
  const char* ipFile;
  int ipLine;
};

// Records the address form in the user file when the address is still unknown.
void LearnAddress(const HostCheck& c) {
  if (!c.ipCheck || c.ipStatus != HOST_NEW) return;
  if (c.readonly != READWRITE) {
    logit("%s host key for IP address '%.128s' not in list of known hosts.", key_type(c.key), c.ip);
  } else if (add_host_to_hostfile(options.user_known_hosts, c.ip, c.key, options.hash_known_hosts)) {
    logit("Warning: Permanently added the %s host key for IP address '%.128s' to the list of known hosts.",
          key_type(c.key), c.ip);
  } else {
    logit("Failed to add the %s host key for IP address '%.128s' to the list of known hosts (%.30s).",
          key_type(c.key), c.ip, options.user_known_hosts);
  }
}

// The new key goes to the user file as "host,address", or as two lines when hashed.
bool AddNewHost(const HostCheck& c) {
  if (!c.ipCheck || c.ipStatus != HOST_NEW)
    return add_host_to_hostfile(options.user_known_hosts, c.hostPort, c.key, options.hash_known_hosts);
  if (options.hash_known_hosts)
    return add_host_to_hostfile(options.user_known_hosts, c.hostPort, c.key, 1) &&
           add_host_to_hostfile(options.user_known_hosts, c.ip, c.key, 1);
  size_t len = strlen(c.hostPort) + strlen(c.ip) + 2;
  char* both = static_cast<char*>(xmalloc(len));
  snprintf(both, len, "%s,%s", c.hostPort, c.ip);
  bool added = add_host_to_hostfile(options.user_known_hosts, both, c.key, 0);
  xfree(both);
  return added;
}

int NewHost(const HostCheck& c) {
  if (c.port != 0 && c.port != 22 && options.host_key_alias == nullptr) {
    debug("checking without port identifier");
    HostFiles files = {options.user_known_hosts, options.system_known_hosts};
    if (check_host_key(c.host, c.hostaddr, 0, c.key, ROQUIET, files) == 0) {
      debug("found matching key w/out port");
      return 0;
    }
  }
  if (c.readonly != READWRITE) return -1;
  if (options.host_key_strictness == 1) {
    error("No %s host key is known for %.200s and you have requested strict checking.", key_type(c.key), c.host);
    return -1;
  }
  if (options.host_key_strictness == 2 && !AskNewHost(c.hostPort, c.ip, c.key)) return -1;
  if (AddNewHost(c))
    logit("Warning: Permanently added '%.200s' (%s) to the list of known hosts.", c.hostPort, key_type(c.key));
  else
    logit("Failed to add the host to the list of known hosts (%.500s).", options.user_known_hosts);
  return 0;
}

void WarnDnsSpoofing(const HostCheck& c) {
  const char* ipState = c.ipStatus == HOST_NEW ? "is unknown"
                        : c.ipStatus == HOST_OK ? "is unchanged"
                                                : "has a different value";
  error("%s", kBanner);
  error("@       WARNING: POSSIBLE DNS SPOOFING DETECTED!          @");
  error("%s", kBanner);
  error("The %s host key for %s has changed,", key_type(c.key), c.host);
  error("and the key for the according IP address %s", c.ip);
  error("%s. This could either mean that", ipState);
  error("DNS SPOOFING is happening or the IP address for the host");
  error("and its host key have changed at the same time.");
  if (c.ipStatus != HOST_NEW) error("Offending key for IP in %s:%d", c.ipFile, c.ipLine);
}

int ChangedHost(const HostCheck& c, bool hostIpDiffer) {
  if (c.readonly == ROQUIET) return -1;
  if (hostIpDiffer) WarnDnsSpoofing(c);
  warn_changed_key(c.key);
  error("Add correct host key in %.100s to get rid of this message.", options.user_known_hosts);
  error("Offending key in %s:%d", c.hostFile, c.hostLine);
  if (options.host_key_strictness) {
    error("%s host key for %.200s has changed and you have requested strict checking.", key_type(c.key), c.host);
    return -1;
  }
  DisableAfterChangedKey();
  return 0;
}

// The host key is unchanged but the address's key differs: say so, and ask or refuse as strictness says.
int AddressKeyDiffers(const HostCheck& c) {
  char msg[1024];
  int len = snprintf(msg, sizeof(msg),
                     "Warning: the %s host key for '%.200s' differs from the key for the IP address '%.128s'\n"
                     "Offending key for IP in %s:%d",
                     key_type(c.key), c.host, c.ip, c.ipFile, c.ipLine);
  if (c.hostStatus == HOST_OK && len > 0 && static_cast<size_t>(len) < sizeof(msg))
    snprintf(msg + len, sizeof(msg) - len, "\nMatching host key in %s:%d", c.hostFile, c.hostLine);
  if (options.host_key_strictness == 1) {
    logit("%s", msg);
    error("Exiting, you have requested strict checking.");
    return -1;
  }
  if (options.host_key_strictness == 2) {
    size_t used = strlen(msg);
    snprintf(msg + used, sizeof(msg) - used, "\nAre you sure you want to continue connecting (yes/no)? ");
    return confirm(msg) ? 0 : -1;
  }
  logit("%s", msg);
  return 0;
}

// The numeric address with the port, or the stand-in text of a proxied connection.
char* AddressForm(struct sockaddr* hostaddr, uint16_t port) {
  if (options.proxy_command != nullptr) return xstrdup("<no hostip for proxy command>");
  char ntop[NI_MAXHOST];
  socklen_t salen = hostaddr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (getnameinfo(hostaddr, salen, ntop, sizeof(ntop), nullptr, 0, NI_NUMERICHOST) != 0)
    fatal("check_host_key: getnameinfo failed");
  return put_host_port(ntop, port);
}

int DecideHostKey(HostCheck& c, const HostFiles& files) {
  KeyRecord* hostFound = key_new(c.key->type == KEY_RSA1 ? KEY_RSA1 : KEY_UNSPEC);
  KeyRecord* ipFound = key_new(c.key->type == KEY_RSA1 ? KEY_RSA1 : KEY_UNSPEC);
  c.hostStatus = LookUp(files, c.hostPort, c.key, hostFound, &c.hostFile, &c.hostLine);
  c.ipStatus = HOST_NEW;
  if (c.ipCheck) c.ipStatus = LookUp(files, c.ip, c.key, ipFound, &c.ipFile, &c.ipLine);
  bool hostIpDiffer = c.ipCheck && c.hostStatus == HOST_CHANGED &&
                      (c.ipStatus != HOST_CHANGED || !key_equal(ipFound, hostFound));
  int result = 0;
  switch (c.hostStatus) {
    case HOST_OK:
      debug("Host '%.200s' is known and matches the %s host key.", c.host, key_type(c.key));
      debug("Found key in %s:%d", c.hostFile, c.hostLine);
      LearnAddress(c);
      break;
    case HOST_NEW: result = NewHost(c); break;
    case HOST_CHANGED: result = ChangedHost(c, hostIpDiffer); break;
    case HOST_FOUND: fatal("internal error");
  }
  if (result == 0 && c.ipCheck && c.hostStatus != HOST_CHANGED && c.ipStatus == HOST_CHANGED)
    result = AddressKeyDiffers(c);
  key_free(hostFound);
  key_free(ipFound);
  return result;
}

int check_host_key(char* host, struct sockaddr* hostaddr, uint16_t port, KeyRecord* host_key, int readonly,
                   const HostFiles& files) {
  bool local = IsLocalAddress(hostaddr);
  if (local && options.trust_localhost > 0 && options.host_key_alias == nullptr) {
    debug("Forcing accepting of host key for loopback/localhost.");
    return 0;
  }
  HostCheck c = {};
  c.host = host;
  c.hostaddr = hostaddr;
  c.port = port;
  c.key = host_key;
  c.readonly = readonly;
  c.ip = AddressForm(hostaddr, port);
  c.ipCheck = options.check_host_ip > 0 && !local && strcmp(host, c.ip) != 0 && options.proxy_command == nullptr;
  if (options.host_key_alias) debug("using hostkeyalias: %s", options.host_key_alias);
  c.hostPort = options.host_key_alias ? xstrdup(options.host_key_alias) : put_host_port(host, port);
  int result = DecideHostKey(c, files);
  xfree(c.ip);
  xfree(c.hostPort);
  return result;
}

bool FileExists(const char* name) {
  struct stat st;
  return name != nullptr && stat(name, &st) == 0;
}

// 0 when a validated DNS record vouches for the key (and the check is strict about DNS), else -1.
int CheckDns(const char* host, const struct sockaddr* hostaddr, const KeyRecord* host_key) {
  int flags = 0;
  if (verify_host_key_dns(host, hostaddr, host_key, &flags) != 0 || !(flags & DNS_VERIFY_FOUND)) return -1;
  if (flags & DNS_VERIFY_MATCH) {
    if (options.dns_host_key_check == 1 && (flags & DNS_VERIFY_SECURE)) return 0;
    matching_host_key_dns = 1;
    return -1;
  }
  warn_changed_key(host_key);
  error("Update the SSHFP RR in DNS with the new host key to get rid of this message.");
  return -1;
}

}  // namespace

int confirm(const char* prompt) {
  if (options.batch_mode > 0) return 0;
  char* answer = read_passphrase(prompt, 0);
  int result = 0;
  if (answer != nullptr && strncasecmp(answer, "yes", 3) == 0) result = 1;
  // Every answer is the run's password, so asking again would bring the same
  // answer for ever: anything but yes counts as no.
  if (answer != nullptr) {
    explicit_bzero(answer, strlen(answer));
    xfree(answer);
  }
  return result;
}

int verify_host_key(char* host, struct sockaddr* hostaddr, KeyRecord* host_key) {
  if (options.dns_host_key_check > 0 && CheckDns(host, hostaddr, host_key) == 0) return 0;
  // A proxied connection has no peer address; its port is the configured one.
  uint16_t port = options.proxy_command && options.port > 0 ? static_cast<uint16_t>(options.port) : PortOf(hostaddr);
  HostFiles primary = {options.user_known_hosts, options.system_known_hosts};
  if (!FileExists(options.system_known_hosts2) && !FileExists(options.user_known_hosts2))
    return check_host_key(host, hostaddr, port, host_key, READWRITE, primary);
  HostFiles second = {options.user_known_hosts2, options.system_known_hosts2};
  if (check_host_key(host, hostaddr, port, host_key, READONLY, second) == 0) return 0;
  return check_host_key(host, hostaddr, port, host_key, READWRITE, primary);
}

}  // namespace ssh
