#ifndef VANTREL_TRANSLATE_CISCODIALECTGENERATOR_H
#define VANTREL_TRANSLATE_CISCODIALECTGENERATOR_H

#include <string>

class ACLList;
class cpStringArray;

// Dialects of the Cisco IOS access-list language: each sets its capabilities
// and fixes the options the device does not offer, then writes the list with
// ConvertACLToCiscoIOS, whose result and message it returns.
bool ConvertACLToAruba(cpStringArray& out, const ACLList& list, const char* name, bool standard,
                       std::string* message = nullptr);
bool ConvertACLToForce10(cpStringArray& out, const ACLList& list, const char* name, bool remarks,
                         std::string* message = nullptr);
bool ConvertACLToForce10ESeries(cpStringArray& out, const ACLList& list, const char* name, bool ipv6, bool remarks,
                                std::string* message = nullptr);
// SFTOS takes numbered lists 1-199 only: 1-99 standard, 100-199 extended.
bool ConvertACLToSFTOS(cpStringArray& out, const ACLList& list, const char* name, std::string* message = nullptr);

#endif
