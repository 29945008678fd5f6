#ifndef VANTREL_AUTH_AUTHPEER_H
#define VANTREL_AUTH_AUTHPEER_H

#include <netinet/in.h>

#include <cstddef>
#include <string>

// Small pieces the RADIUS and TACACS+ clients share.

// A dotted IPv4 address or a host name the system resolver turns into one.
bool ResolveIPv4(const char* host, in_addr& address);

// Waits up to milliseconds for the descriptor to become readable (or writable);
// 1 when it is, 0 at the deadline, -1 on error (errno set).
int WaitDescriptor(int fd, bool forWriting, long milliseconds);

// Overwrites the text's characters with zero bytes and empties it: secrets and
// passwords do not stay behind in freed memory.
void WipeText(std::string& text);

// A printf-style text cut to the size of a client handle's error buffer.
void SetClientError(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

#endif
