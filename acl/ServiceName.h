#ifndef VANTREL_ACL_SERVICENAME_H
#define VANTREL_ACL_SERVICENAME_H

// The built-in table of TCP/UDP service names. The rule field text forms print
// and read ports through it, and so does every translator that uses them.

// "80(http)", "8", "0", "65535": the number and, when the port has a name,
// the name in parentheses. One module buffer, overwritten by the next call.
const char* GetPortServiceName(unsigned short port);
// The bare display name, or the empty text (never null).
const char* GetPortServiceTextName(unsigned short port);
// A decimal number from 0 to 65535 or a service name, without regard to
// case; leading blanks and "=" are skipped. On false the port is 0.
bool GetPortServiceNumber(const char* text, unsigned short* port);
// As GetPortServiceNumber, except that Cisco configurations mean 195 by "dnsix".
bool CiscoGetPortServiceNumber(const char* text, unsigned short* port);

#endif
