#ifndef VANTREL_DEPLOY_MANAGEMENTSESSION_H
#define VANTREL_DEPLOY_MANAGEMENTSESSION_H

#include <string>

#include "acl/cpAddr.h"

class ACLList;

// The ssh session this system deploys a Linux host's rules over: from this
// system's address (any client port) to the host's ssh port.
struct ManagementSession {
  cpAddr_t system;
  cpAddr_t host;
  bool ipv6 = false;
  unsigned int sshPort = 22;
};

// The addresses the system would use to reach host (a name or an address)
// on its ssh port, as routing chooses them; false when the host cannot be
// resolved or reached.
bool FindManagementSession(const std::string& host, ManagementSession& session);

// Whether the list, deployed to the host's iptables and read as the host
// reads it (first match, a chain policy of DROP), lets every packet of the
// session through: the client's packets on the INPUT chain where inbound is
// set, the host's answers on the OUTPUT chain where outbound is. A rule that
// drops some of the session's packets, or permits only some, keeps it
// from being sure. False too when the list cannot be read as the host gets
// it. The list is of the session's address family.
bool ListKeepsManagementSession(const ACLList& list, const ManagementSession& session, bool inbound, bool outbound);

#endif
