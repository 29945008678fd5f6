#ifndef VANTREL_TRANSLATE_PIXASAGENERATOR_H
#define VANTREL_TRANSLATE_PIXASAGENERATOR_H

#include <string>

class ACLList;
class cpStringArray;

// Writes the list as Cisco PIX or ASA access-list commands, one line per
// element appended to out; the caller's list is not changed. PIX lists are
// IPv4 only, without remarks or object groups; ASA lists may carry remarks,
// object groups and IPv6 rules.
//
// False, with out as it was and the reason in *message, for a list name the
// device cannot take and for an entry whose loss or rewriting would let
// more traffic through than the list allows (a deny the device cannot
// express; see PrepareForGenerator for what the unrolling refuses). Permits
// the device cannot express are left out.
bool ConvertACLToPIX(cpStringArray& out, const ACLList& list, const char* name, std::string* message = nullptr);
bool ConvertACLToASA(cpStringArray& out, const ACLList& list, const std::string& name, bool remarks, bool ipv6,
                     bool objectGroups, std::string* message = nullptr);

#endif
