#include "deploy/ManagementSession.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "base/cpsAddresses.h"
#include "translate/GeneratorPrepare.h"

namespace {

// The ports a client's connection may come from.
constexpr unsigned int kClientPortLow = 1024;

cpAddr_t FromSockaddr(const sockaddr_storage& address) {
  cpAddr_t out = {};
  if (address.ss_family == AF_INET)
    return cpAddrFromIPv4(ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr));
  memcpy(out.bytes, reinterpret_cast<const sockaddr_in6&>(address).sin6_addr.s6_addr, sizeof out.bytes);
  return out;
}

// One direction of the session as a rule that holds exactly its packets.
ACLEntry Packets(const cpAddr_t& from, unsigned int fromLow, unsigned int fromHigh, const cpAddr_t& to,
                 unsigned int toLow, unsigned int toHigh, bool established) {
  return ACLEntry(ACLPermit, kProtoTCP, from, CP_MAX_CIDR, fromLow, fromHigh, to, CP_MAX_CIDR, toLow, toHigh, 0, 0,
                  established, 0, 0, 0, "");
}

// The first rule that decides for all of the packets; none decides for only
// some of them.
bool AllPermitted(const ACLList& plain, ACLEntry packets) {
  for (const ACLEntry* rule = plain.GetList(); rule != nullptr; rule = rule->Next()) {
    if (rule->CommentOnly() || (rule->Access() != ACLPermit && rule->Access() != ACLDeny)) continue;
    // The host matches "established" on connection state: never the first packet.
    if (rule->mProtocol == kProtoTCP && rule->mTCPEstablished && !packets.mTCPEstablished) continue;
    if (rule->IsSubsetOld(packets)) return rule->Access() == ACLPermit;
    if (packets.IntersectsOld(*rule)) return false;
  }
  return false;
}

}  // namespace

bool FindManagementSession(const std::string& host, ManagementSession& session) {
  addrinfo hints = {};
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const std::string address = cpsHostToConnect(host);
  if (getaddrinfo(address.c_str(), std::to_string(session.sshPort).c_str(), &hints, &found) != 0) return false;
  bool routed = false;
  int sock = socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_storage local = {};
  socklen_t length = sizeof local;
  // A datagram socket's connect only asks the routing table: nothing is sent.
  if (sock >= 0 && connect(sock, found->ai_addr, found->ai_addrlen) == 0 &&
      getsockname(sock, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
    sockaddr_storage remote = {};
    memcpy(&remote, found->ai_addr, found->ai_addrlen);
    session.ipv6 = found->ai_family == AF_INET6;
    session.system = FromSockaddr(local);
    session.host = FromSockaddr(remote);
    routed = true;
  }
  if (sock >= 0) close(sock);
  freeaddrinfo(found);
  return routed;
}

bool ListKeepsManagementSession(const ACLList& list, const ManagementSession& session, bool inbound, bool outbound) {
  ACLList plain;
  GeneratorUnroll how{session.ipv6, /*objectGroups=*/false, /*destinationServiceGroups=*/false};
  std::string message;
  if (!plain.CopyList(list) || !PrepareForGenerator(plain, how, &message)) return false;
  const cpAddr_t& system = session.system;
  const cpAddr_t& host = session.host;
  unsigned int port = session.sshPort;
  // Towards the host the first packet is new, the rest established; the
  // host's answers are all established.
  for (bool established : {false, true})
    if (inbound && !AllPermitted(plain, Packets(system, kClientPortLow, CP_MAX_PORT, host, port, port, established)))
      return false;
  return !outbound || AllPermitted(plain, Packets(host, port, port, system, kClientPortLow, CP_MAX_PORT, true));
}
