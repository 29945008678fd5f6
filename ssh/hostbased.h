#ifndef VANTREL_SSH_HOSTBASED_H
#define VANTREL_SSH_HOSTBASED_H

#include <cstdint>

#include "ssh/key.h"

// Host-based authentication: the client host's key signs for the local user,
// in process or through the system's host-key signer program.
namespace ssh {

struct Sensitive;

struct HostbasedRequest {
  const char* server_user;
  const char* local_user;
  const char* service;
  const char* method;
};

// 1 when a request was sent with the next host key of the record, 0 when none is left or signing failed.
int hostbased_send(const HostbasedRequest& request, Sensitive* sensitive);

// The signer program's signature of data: 0, or -1 with the reason logged.
int ssh_keysign(const KeyRecord* key, unsigned char** sigp, uint32_t* lenp, const unsigned char* data,
                uint32_t datalen);
// The signer program to run; the system's own unless a test names another (null restores it).
void ssh_keysign_set_program(const char* path);

}  // namespace ssh

#endif
