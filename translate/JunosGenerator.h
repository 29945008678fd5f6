#ifndef VANTREL_TRANSLATE_JUNOSGENERATOR_H
#define VANTREL_TRANSLATE_JUNOSGENERATOR_H

#include <map>
#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "base/cpBuffer.h"
#include "base/cpStringArray.h"
#include "translate/GeneratorText.h"
#include "translate/JunosStatements.h"

// Renders one list as a JUNOS firewall filter wrapped in a configuration
// group that replaces the whole filter when loaded. The list is not changed;
// the text, tabs and line feeds included, goes to out.
//
// False, with out unchanged and the reason in *message, when the text
// cannot be joined or the list cannot be written without letting more
// traffic through (see PrepareForGenerator). Permits the filter cannot
// express are left out; on success *message names them ("" for none).
bool ConvertACLToJuniper2(cpBuffer& out, const ACLList& list, const std::string& filterName, bool ipv6, bool combine,
                          bool flagSpecial, bool remarks, bool payloadProtocol, unsigned prefixListThreshold,
                          const std::string& groupName, std::string* message = nullptr);
// The same for a list the caller hands over: it is taken over instead of
// copied, and left empty.
bool ConvertACLToJuniper2(cpBuffer& out, ACLList&& list, const std::string& filterName, bool ipv6, bool combine,
                          bool flagSpecial, bool remarks, bool payloadProtocol, unsigned prefixListThreshold,
                          const std::string& groupName, std::string* message = nullptr);

namespace junos {

typedef std::vector<ACLEntry*> RuleGroup;

// What the rules of one term differ in: nothing, or one of these fields.
enum MergeKind { kKindNone = 0, kKindProtocol = 3, kKindICMPType = 4, kKindICMPCode = 5 };

// One conversion. Every setting lives in the object, so conversions never
// see each other's state.
class Convert {
 public:
  Convert(bool ipv6, bool combine, bool flagSpecial, bool remarks, bool payloadProtocol, unsigned prefixListThreshold);
  virtual ~Convert() = default;

  bool Run(cpBuffer& out, const ACLList& list, const std::string& filterName, const std::string& groupName,
           std::string* message);
  bool Run(cpBuffer& out, ACLList&& list, const std::string& filterName, const std::string& groupName,
           std::string* message);

  // Rule combining: merges rules that differ only in one address or one port
  // range into one rule with a network or service object, and finds runs of
  // rules that differ only in protocol, ICMP type or ICMP code.
  void DoAddressCombine(RuleGroup& rules, bool source);
  void DoServiceCombine(RuleGroup& rules, bool source);
  size_t CheckForCombination(const RuleGroup& rules, size_t start, int& kind) const;
  void SortNetworks(cpPtrArray& networks);
  void SortServices(cpPtrArray& services);
  int NextNetID() { return ++mNextNetID; }

  // The merge order: equal (0) for two rules that may merge on the field of
  // the current pass; with indexSort, ties fall to the rule number.
  int EntryCompare(const ACLEntry& a, const ACLEntry& b, bool indexSort) const;
  int CompareExcepts(const ACLEntry& a, const ACLEntry& b) const;

 private:
  bool RenderWorkList(cpBuffer& out, const std::string& filterName, const std::string& groupName,
                      std::string* message);
  bool Preflight(std::string* message);
  void ReserveForRules();
  void OutputList();
  void OutputEntryGroup(RuleGroup& group);
  void OutputEntries(const RuleGroup& rules, int kind);
  void OutputComments(std::string& term, const ACLEntry& rule) const;
  void OutputAddresses(std::string& matches, const ACLEntry& rule, const std::string& termName, bool source);
  void OutputInlineAddresses(std::string& matches, const ACLEntry& rule, bool source) const;
  void OutputNetwork(std::string& matches, ACLList& network, bool source) const;
  void OutputPorts(std::string& matches, const ACLEntry& rule, bool source);
  void OutputProtocolLines(std::string& matches, const RuleGroup& rules, int kind) const;
  void CreatePrefixList(const ACLList& network, const std::string& name);
  void CreatePrefixListFromEntry(const ACLEntry& rule, const std::string& name, bool source);
  std::string AddressText(const cpAddr_t& address, unsigned int prefix) const;
  std::string NextTermName();
  bool IsAny(unsigned int prefix) const { return prefix <= mAllCIDR; }
  bool IsDNSRule(const ACLEntry& rule) const;
  void CombineRuns(RuleGroup& rules, int field);
  void MakeObject(ACLEntry& rule, const RuleGroup& run, int field);
  bool JoinsRun(const ACLEntry& first, const ACLEntry& next, int field) const;
  bool SharesTerm(const ACLEntry& first, const ACLEntry& other, bool firstHasExcepts, int& kind) const;
  int CompareAddressKey(const ACLEntry& a, const ACLEntry& b, bool source) const;
  int ComparePortKey(const ACLEntry& a, const ACLEntry& b, bool source) const;

  int mNextNetID = 1;
  ACLList mWorkList;
  bool mIPv6;
  bool mRemarks;
  bool mCombine;
  bool mPayloadProtocol;
  unsigned mPrefixListThreshold;
  std::string mPolicy;  // the prefix lists, written after the filter
  std::string mDirectionWord;
  cpBuffer mText;
  bool mOutOfMemory = false;
  void Write(const std::string& text) { mOutOfMemory = mOutOfMemory || !AppendGrowing(mText, text); }
  int mTermCount = 1;
  // A term's rules and text as it is written, kept from term to term so
  // that the thousands of terms of a large list reuse one allocation each.
  RuleGroup mTermRules;
  std::string mTerm;
  std::string mMatches;
  std::string mTermName;
  std::map<std::string, int> mTermNameCounts;
  unsigned int mAllCIDR;  // prefix length at or below which an address is "any"
  bool mDisaHack;         // mark DNS and ICMP terms and keep them apart when combining
  int mCombineField = 0;  // the field the current merging pass ignores (1-4)
};

// The entries of a network object by access, prefix length and address; of
// a service object by access and port range.
void SortNetworkEntries(ACLList& network);
void SortServiceEntries(ACLList& service);
// Orders of whole network and service objects (qsort form over slots holding
// ACLList*): fewer entries first, then entry by entry.
int NetworkCompareFn(const void* a, const void* b);
int ServiceCompareFn(const void* a, const void* b);
}  // namespace junos

#endif
