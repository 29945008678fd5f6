#ifndef VANTREL_ACL_ACLLIST_H
#define VANTREL_ACL_ACLLIST_H

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>

#include "acl/ACLEntry.h"
#include "base/cpPtrArray.h"

class cpStringArray;

// What a list is. Network objects hold one network per entry in its source
// address; service objects one port range per entry in its source ports.
enum ACLListType : int32_t {
  ACLListAny = -1,
  ACLListACL = 0,
  ACLListNetwork = 1,
  ACLListService = 2,
  ACLListInterface = 3,
  ACLListDevice = 4,
  ACLListGroup = 5,
  ACLListTest = 6,
  ACLListNetworkOverride = 7,
};

constexpr unsigned int kListCommentSize = 128;  // 127 characters and the NUL
constexpr int kListVersion = 710;

// An access list in memory: an ordered chain of entries it owns, with the
// sub-lists, network objects and service objects its entries refer to.
class ACLList {
 public:
  ACLList();
  ACLList(const ACLList&) = delete;
  ACLList& operator=(const ACLList&) = delete;
  virtual ~ACLList();

  // The first list of the array with this id; with create, a new empty one
  // is appended when there is none.
  virtual ACLList* GetListByID(cpPtrArray& array, unsigned int id, bool create);

  ACLEntry* GetList() { return mHead; }
  const ACLEntry* GetList() const { return mHead; }
  ACLEntry* GetListTail() { return mTail; }
  unsigned int GetID() const { return mID; }
  void SetID(unsigned int id) { mID = id; }
  int GetListType() const { return mListType; }
  void SetListType(int type) { mListType = static_cast<ACLListType>(type); }
  const char* GetComment() const { return mComment; }
  void SetComment(const char* comment);
  void SetComment(const std::string& comment) { SetComment(comment.c_str()); }
  cpPtrArray& Sublists() { return mSublists; }
  cpPtrArray& Networks() { return mNetworks; }
  cpPtrArray& Services() { return mServices; }
  int Version() const { return mVersion; }
  static const char* ListTypeName(int type);

  void clear();
  bool Push(ACLEntry* entry);
  ACLEntry* Remove(ACLEntry* entry, bool destroy);
  unsigned int CountList() const;

  ACLList* GetSublistByID(unsigned int id, bool create);
  ACLList* GetNetworkByID(unsigned int id, bool create);
  ACLList* GetServiceByID(unsigned int id, bool create);

  // Same length and every pair of entries equal, access included, so that a
  // permit turned into a deny counts as a change.
  bool EqualLists(const ACLList* other) const;

  // The one-line text of an entry of this list, as every page and report shows it.
  bool PrintEntry(std::string& out, const ACLEntry& entry) const;
  bool PrintNetworkEntry(std::string& out, const ACLEntry& entry) const;
  bool PrintServiceEntry(std::string& out, const ACLEntry& entry) const;
  // Numbered lines "1: ..." appended to the array.
  bool PrintList(cpStringArray& lines) const;
  bool PrintNetworkList(cpStringArray& lines) const;
  bool PrintServiceList(cpStringArray& lines) const;
  bool PrintList(FILE* out) const;
  bool PrintList(std::ostream& out) const;

  bool RemoveByExpiration(bool withExpiry, bool withoutExpiry, bool expired, std::string* report);
  bool RemoveExpired(std::string* report) { return RemoveByExpiration(false, false, true, report); }
  bool RemovePermanent() { return RemoveByExpiration(false, true, false, nullptr); }
  uint32_t GetNextTimeout() const;

 protected:
  ACLEntry* mHead = nullptr;
  ACLEntry* mTail = nullptr;
  char mComment[kListCommentSize] = {};
  unsigned int mID = 0;
  cpPtrArray mSublists;
  cpPtrArray mNetworks;
  cpPtrArray mServices;
  ACLListType mListType = ACLListACL;
  int mVersion = kListVersion;

 private:
  typedef bool (ACLList::*EntryPrinter)(std::string& out, const ACLEntry& entry) const;
  bool PrintLines(cpStringArray& lines, EntryPrinter printer) const;
  bool IsNetworkType() const { return mListType == ACLListNetwork || mListType == ACLListNetworkOverride; }
  typedef ACLList* (ACLList::*ObjectLookup)(unsigned int id, bool create);
  // The name of a referred object, or "ID=<id>" when the list does not have it.
  std::string ObjectName(ObjectLookup lookup, unsigned int id) const;
  void PrintSide(std::string& out, const ACLEntry& entry, bool target) const;
  void PrintTail(std::string& out, const ACLEntry& entry) const;
};

#endif
