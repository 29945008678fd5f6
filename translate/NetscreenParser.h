#ifndef VANTREL_TRANSLATE_NETSCREENPARSER_H
#define VANTREL_TRANSLATE_NETSCREENPARSER_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "acl/ImportRefusal.h"
#include "base/cpStringArray.h"

class cpBuffer;

// Reads Netscreen configurations (their "set" command lines): which zone pairs
// carry policies, and the policies of one pair as plain rules, with the
// address and service objects they name resolved. Names keep their double
// quotes; a quoted name may hold blanks. One object serves one import.
class ConvertNetscreen {
 public:
  virtual ~ConvertNetscreen() {}

  // Appends "FROM to TO" for every zone pair with policies (the whole array
  // is then sorted, each pair once); true when the lines look like a
  // Netscreen configuration.
  bool ScanAccessLists(cpStringArray& zonePairs, const cpStringArray& lines);
  // Empties the list's entries and fills it with the policies of the zone
  // pair ("FROM to TO", as the scan gave it). error receives one message per
  // object or policy that could not be read or is left out (each ending with
  // CR LF); true when the list received at least one rule. A denying policy
  // that cannot be read refuses the list: false, the list empty, and the
  // policy named.
  bool ToACL(ACLList& list, std::string& error, const cpBuffer& config, const std::string& zonePair);
  // The same for a configuration already cut into lines.
  bool ToACL(ACLList& list, std::string& error, const cpStringArray& lines, const std::string& zonePair);

 private:
  struct Policy;
  struct Name;
  // Objects by name; the first object of a name is the one policies get.
  typedef std::map<std::string, const ACLEntry*> NameIndex;
  // A service's members in the order defined ("protocol ..." then "+ ...").
  typedef std::map<std::string, std::vector<const ACLEntry*>> ServiceIndex;

  void ParseAddressAndService(const cpStringArray& lines);
  void ParseAddress(ACLList& objects, NameIndex& index, cpStringArray& words);
  void ParseService(cpStringArray& words);
  bool ReadServiceMember(const cpStringArray& words, ACLEntry& entry);
  bool ReadServicePorts(const cpStringArray& words, ACLEntry& entry);
  bool ReadServiceICMP(const cpStringArray& words, ACLEntry& entry);
  const std::vector<const ACLEntry*>* ServiceMembers(const std::string& name) const;
  // The members a policy's service stands for; one null for any service.
  std::vector<const ACLEntry*> ServiceChoices(const std::string& name) const;
  void ParsePolicy(ACLList& list, const cpStringArray& lines);
  bool ParsePolicyLine(cpStringArray& words, Policy& policy);
  void ExpandPolicy(ACLList& list, const Policy& policy);
  bool ParseSourceAddress(const char* name, ACLEntry& entry);
  bool ParseDestAddress(const char* name, ACLEntry& entry);
  bool ParseServiceString(const char* name, ACLEntry& entry);
  static bool ReadAddress(const char* name, cpAddr_t& address, uint8_t& prefix, const ACLEntry* object);
  static const ACLEntry* Find(const NameIndex& index, const char* name);
  static void AddObject(ACLList& objects, NameIndex& index, const ACLEntry& entry);
  void SetCurrentLine(const cpStringArray& lines, uint32_t index);
  void PrintToError(const char* format, ...) __attribute__((format(printf, 2, 3)));

  cpStringArray mErrors;
  ImportRefusal mRefusal;
  std::string mLineText;
  uint32_t mLineIndex = 0;
  ACLList mSourceObjects;
  ACLList mDestObjects;
  ACLList mServices;
  NameIndex mSourceIndex;
  NameIndex mDestIndex;
  ServiceIndex mServiceIndex;
  // Services with a member that could not be read: a policy naming one is
  // not read, as one naming no known service.
  std::set<std::string> mIncompleteServices;
  std::string mFromZone;
  std::string mToZone;
};

#endif
