#ifndef VANTREL_BASE_CPBINDRESVPORT_H
#define VANTREL_BASE_CPBINDRESVPORT_H

#include <netinet/in.h>
#include <sys/socket.h>

// bindresvport_sa(3): binds a socket to a privileged port between 600 and
// 1023, for inetd services run as root whose port is chosen at bind time.
namespace cp {

// A null address binds the socket's own family's wildcard address. A port of 0
// starts at a random port, any other port at itself; the search moves up and
// wraps from 1023 to 600, at most 424 ports. 0, or -1 with errno.
int bindresvport_sa(int socket, struct sockaddr* address);
int bindresvport(int socket, struct sockaddr_in* address);

}  // namespace cp

#endif
