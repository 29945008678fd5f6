#ifndef VANTREL_BASE_CPPLATFORM_H
#define VANTREL_BASE_CPPLATFORM_H

#include <sys/socket.h>
#include <sys/types.h>

#include <string>
#include <vector>

// The few host calls that differ between the system's original platform and
// Linux, each behind one function so callers never see the difference.

// Directory of the host's compiled time zone files.
extern const char* const kZoneInfoDir;

// Appends the addresses of every configured interface of one family (AF_INET or
// AF_INET6), in the order the system lists them. False when the list cannot be read.
bool cpInterfaceAddresses(int family, std::vector<sockaddr_storage>& out);

// The effective user id and the process id of the process at the other end
// of a connected Unix-domain socket, as they were at connect time. False when
// the system cannot say.
bool cpPeerCredentials(int socket, uid_t& uid, pid_t& pid);

// The processors this process may run on: a process held to some of them
// (taskset, a container's share) counts only those. At least 1.
unsigned cpUsableProcessors();

// The path of the program file a running process executes. False when the
// process does not exist or its program cannot be seen from here.
bool cpProcessProgram(pid_t pid, std::string& path);

// The effective user id a running process has; false when it cannot be read.
bool cpProcessUid(pid_t pid, uid_t& uid);
// The short name a running process goes by; empty when it cannot be read.
std::string cpProcessName(pid_t pid);

#endif
