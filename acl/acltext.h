#ifndef VANTREL_ACL_ACLTEXT_H
#define VANTREL_ACL_ACLTEXT_H

#include <string>

#include "acl/ACLEntry.h"
#include "acl/cpAddr.h"

// The one text vocabulary of rule fields: every parser, generator, list form
// and page reads and writes access types, addresses, ports and ICMP messages
// through these. Readers answer only true or false; callers word the message.

// Sizes of the caller's buffers for the char* writers.
constexpr unsigned int kAddressTextSize = 64;  // an IPv6 text, "/" and a prefix
constexpr unsigned int kPortTextSize = 64;     // a port display text

const char* AccessTypeToText(ACLAccessType access);
bool ACLTextToAccessType(const char* text, ACLAccessType& access);

char* ACLAddressAndMaskToTextV4(char* out, cpAddr_t address, unsigned int prefix);
char* ACLAddressAndMaskToTextV6(char* out, cpAddr_t address, unsigned int prefix);
char* ACLAddressAndMaskToText(char* out, cpAddr_t address, unsigned int prefix);
void ACLAddressAndMaskToText(std::string& out, cpAddr_t address, unsigned int prefix);
void ACLAddressToText(char* out, cpAddr_t address, bool ipv6);
// The program's own address writer (classic rules, ::a.b.c.d for IPv4-compatible
// and mapped addresses); null, with out untouched, when the text does not fit.
char* inet_ntop_windows(int family, const void* address, char* out, unsigned int size);

void ACLPortToText(char* out, unsigned char protocol, unsigned int low, unsigned int high);
void ACLPortToText(std::string& out, unsigned char protocol, unsigned int low, unsigned int high);

bool ACLTextToAddress(const char* text, cpAddr_t& address, bool* ipv4, bool numericOnly);
bool ACLTextToMask(const char* text, int& prefix, bool ipv4);
bool ACLTextToAddressAndMask(const char* text, cpAddr_t& address, int& prefix, bool numericOnly);
bool ACLTextToPorts(const char* text, unsigned int& low, unsigned int& high);
// Why a port text is refused when it names numbers past the last port or a
// range from high to low, for the message of the form it came from; empty
// for any other text.
std::string PortTextRefusal(const char* text);
// The same as every reader appends it to the port text it names: " (why)",
// or empty when PortTextRefusal is.
std::string PortRefusalNote(const char* text);
// The same into a rule's 16-bit port pair: read ports never pass 65535.
bool ACLTextToPorts(const char* text, uint16_t& low, uint16_t& high);
// A human date and time in local time; a date without a time of day keeps the
// current time of day; an empty text is refused.
bool ACLTextToExpiration(long& expiration, const char* text);
bool ACLTextToICMPTypeCode(bool icmpv6, const char* text, unsigned short* type, unsigned short* code);

#endif
