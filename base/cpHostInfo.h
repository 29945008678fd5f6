#ifndef VANTREL_BASE_CPHOSTINFO_H
#define VANTREL_BASE_CPHOSTINFO_H

#include <sys/socket.h>

class cpStringArray;

// Facts about the host the program runs on.

// Appends the time zones the host knows, as region/city names with the paths of
// their files beside them (parallel arrays, sorted by path). Zone files directly
// in the zone directory (UTC and the like) are left out.
void GetTimezoneOptions(cpStringArray& names, cpStringArray& paths);

// Fills out with up to max interface addresses, IPv4 first and then IPv6, each
// in the order the system lists them; loopback addresses (127.x and ::1) only
// when includeLoopback is nonzero. Returns the count, or -1 when the interface
// list cannot be read.
int LocalIPAddresses(int includeLoopback, sockaddr_storage* out, int max);

// Prints up to 10 local addresses, loopback included, one a line on standard
// output. False when the list fails, is empty or an address cannot be printed.
bool LocalIPTest();

#endif
