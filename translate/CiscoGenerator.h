#ifndef VANTREL_TRANSLATE_CISCOGENERATOR_H
#define VANTREL_TRANSLATE_CISCOGENERATOR_H

#include <string>

#include "translate/CiscoConvCap.h"

class ACLList;
class cpStringArray;

// Writes the list as configuration lines of a Cisco IOS-family dialect, one
// line per element appended to out: object groups, the list header (or a
// per-line "access-list NAME" prefix), remarks and rule lines. The caller's
// list is not changed. A null name means list 100 (IPv4 only); a numbered
// standard name (1-99, 1300-1999) gives a standard list.
//
// False, with out as it was and the reason in *message, for a name the
// device cannot take, an IPv6 list without a name or with a standard number,
// and an entry whose loss or rewriting would let more traffic through than
// the list allows (a deny the dialect cannot express, a permit a standard
// line would widen; see PrepareForGenerator for what the unrolling refuses).
// Permits the dialect cannot express are left out.
bool ConvertACLToCiscoIOS(cpStringArray& out, const CiscoConvCap& capabilities, const ACLList& list, const char* name,
                          bool ipv6, bool standard, bool remarks, bool objectGroups, std::string* message = nullptr);
// Cisco IOS itself, or with catalyst6500 the Catalyst 6500 object-group words.
bool ConvertACLToCiscoIOS(cpStringArray& out, const ACLList& list, const char* name, bool ipv6, bool standard,
                          bool remarks, bool objectGroups, bool catalyst6500, std::string* message = nullptr);
// The same for a caller that no longer needs its list: the rules are
// unrolled in place instead of on a copy, and list is left empty.
bool ConvertACLToCiscoIOS(cpStringArray& out, const CiscoConvCap& capabilities, ACLList&& list, const char* name,
                          bool ipv6, bool standard, bool remarks, bool objectGroups, std::string* message = nullptr);
bool ConvertACLToCiscoIOS(cpStringArray& out, ACLList&& list, const char* name, bool ipv6, bool standard,
                          bool remarks, bool objectGroups, bool catalyst6500, std::string* message = nullptr);

#endif
