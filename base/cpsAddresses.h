#ifndef VANTREL_BASE_CPSADDRESSES_H
#define VANTREL_BASE_CPSADDRESSES_H

#include <cstdint>
#include <string>

// Address and name checks for what operators type: device addresses, mail
// recipients, networks.

// Reads a dotted quad whose four parts are decimal numbers from 0 to 255
// (leading zeros are decimal, never octal); the first part is the most
// significant byte. False, with address unchanged, for anything else.
bool cpsReadIPAddress(const char* text, uint32_t& address);
bool cpsIsValidIPAddress(const char* text);
// Colon form with at most one "::"; without it exactly eight groups.
bool cpsIsValidInet6Address(const char* text);
// An IPv4 or IPv6 literal, or a host name of labels of letters, digits and '-'.
bool cpsIsValidHostAddress(const std::string& text);
bool cpsIsValidEmailAddress(const std::string& text);
// An IPv4 address, '/' and a prefix length from 0 to 32.
bool cpsIsValidIPAddressAndCIDR(const char* text);
// The host a connection to a typed address goes to, without blanks at its
// ends: an IPv4 address in its plain dotted form, as cpsReadIPAddress reads
// it, for the resolver would read "010" as octal and reach another host;
// any other text as it is.
std::string cpsHostToConnect(std::string text);

#endif
