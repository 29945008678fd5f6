#ifndef VANTREL_ACL_ACLLIST_H
#define VANTREL_ACL_ACLLIST_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acl/ACLEntry.h"
#include "acl/PackedACLEntry.h"
#include "base/cpPtrArray.h"

class cpBuffer;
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

// A list's name holds at most 127 characters, of up to four bytes each, and
// its NUL. The store keeps it in a field of kStoredListNameSize bytes, cut
// there between two characters; the database column keeps it whole.
constexpr unsigned int kListNameCharacters = 127;
constexpr unsigned int kListCommentSize = kListNameCharacters * 4 + 1;
constexpr unsigned int kStoredListNameSize = 128;
constexpr int kListVersion = 710;
// Which list a piece of a store holds.
enum PackedListKind : uint32_t {
  kPackedMainList = 0,
  kPackedSublist = 1,
  kPackedNetwork = 2,
  kPackedService = 3,
};

// An access list in memory: an ordered chain of entries it owns, with the
// sub-lists, network objects and service objects its entries refer to.
class ACLList {
 public:
  ACLList();
  // Deep copies: entries and every object list.
  ACLList(const ACLList& other);
  ACLList& operator=(const ACLList& other);
  virtual ~ACLList();
  bool CopyList(const ACLList& other);
  bool PushCopy(const ACLList& other);
  // As PushCopy, but other's entries are moved here, not copied, leaving
  // other without entries: a large import is never held twice.
  bool PushMoved(ACLList& other);
  bool PushCopy(const ExpandedPackedACLEntry* record);
  bool PushCopy(const NewPackedACLEntry* records, unsigned int count);

  // The first list of the array with this id; with create, a new empty one
  // is appended when there is none.
  virtual ACLList* GetListByID(cpPtrArray& array, unsigned int id, bool create);

  ACLEntry* GetList() { return mHead; }
  const ACLEntry* GetList() const { return mHead; }
  ACLEntry* GetListTail() { return mTail; }
  const ACLEntry* GetListTail() const { return mTail; }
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
  const cpPtrArray& Sublists() const { return mSublists; }
  const cpPtrArray& Networks() const { return mNetworks; }
  const cpPtrArray& Services() const { return mServices; }
  int Version() const { return mVersion; }
  unsigned int RecordSize() const { return mRecordSize; }
  static const char* ListTypeName(int type);
  // Egress (outbound) lists by their name.
  bool IsDISAEgress() const;

  // Positions are 0-based; position operations walk the chain. Removing or
  // replacing entries (clear included) drops the suffix index.
  void clear();
  bool Push(ACLEntry* entry);
  ACLEntry* GetEntry(int position);
  // In front of before; appended when before is null or the list is empty.
  bool InsertAbove(ACLEntry* entry, ACLEntry* before);
  bool Insert(ACLEntry* entry, unsigned int position);
  ACLEntry* Remove(ACLEntry* entry, bool destroy);
  ACLEntry* Remove(unsigned int position, bool destroy);
  // The entry takes the place of the one at position, which is returned unlinked.
  ACLEntry* Swap(ACLEntry* entry, unsigned int position);
  bool Replace(ACLEntry* entry, unsigned int position);
  unsigned int CountList() const;
  unsigned int NumberList();

  // Moves one entry to just below (above) position; moving the first entry
  // up wraps it to the end of the list.
  bool MoveSingleEntryDown(ACLEntry* entry, int from, int position);
  bool MoveSingleEntryUp(ACLEntry* entry, int from, int position);
  // Moves a rule with its Except entries past the neighbouring rule and its
  // Except entries. The first group moved up wraps to the end whole; the
  // last group moved down stays.
  bool MoveEntryDown(ACLEntry* entry, int position);
  bool MoveEntryUp(ACLEntry* entry, int position);

  ACLList* GetSublistByID(unsigned int id, bool create);
  ACLList* GetNetworkByID(unsigned int id, bool create);
  ACLList* GetServiceByID(unsigned int id, bool create);

  // Same length and every pair of entries equal, access included, so that a
  // permit turned into a deny counts as a change.
  bool EqualLists(const ACLList* other) const;
  // The suffix index of the list comparison: every entry's chain, sorted.
  // SubstringMatch finds where the longest run equal to the probe's chain
  // starts; both lists numbered, this one sorted.
  bool SubstringSort();
  ACLEntry* SubstringMatch(unsigned int* length, ACLEntry* probe);
  void RemoveMatchingEntries(const ACLEntry* probe);
  uint64_t TotalPackets() const;
  void ClearCounters();

  // The binary store, written as version 7.10 (expanded) or 7.00.
  bool WriteToBufferV7(cpBuffer& buffer, bool expanded);
  // The same given to output in pieces of a few hundred kilobytes as it is
  // made, so that a large list's store need not be held; false when output
  // refused a piece.
  using StoreOutput = std::function<bool(const unsigned char* bytes, size_t count)>;
  bool WriteStore(const StoreOutput& output, bool expanded);
  // The length in bytes of the store either writes.
  uint64_t StoreSize(bool expanded);
  // The store with each piece and each main-list record on a Base64 line.
  bool WriteForDiff(cpBuffer& buffer);
  // The lines of WriteForDiff's text one at a time, each as the bytes its
  // Base64 encodes, so that a large list's text need never be held whole.
  // The list must not change while its lines are read. Reading them again,
  // a caller may give the store's checksum the first reading found: the
  // trailer then takes it instead of a sum over every line.
  class DiffLines {
   public:
    explicit DiffLines(ACLList& list, std::optional<uint32_t> storeSum = std::nullopt);
    // The next line's bytes, valid until the following call (the last line
    // has none); false after the last.
    [[nodiscard]] bool Next(const unsigned char*& bytes, size_t& count);
    // The checksum the trailer holds, once the trailer has been read.
    std::optional<uint32_t> StoreSum() const { return mStoreSum; }

   private:
    enum Stage { kStoreHeader, kPieceHeader, kRecords, kBlock, kTrailer, kLastLine, kDone };
    Stage NextPiece();
    void BlockLine();
    void Emit(const unsigned char* bytes, size_t count, Stage next);

    std::vector<ACLList*> mPieces;
    std::vector<int> mKinds;
    size_t mPiece = 0;
    const ACLEntry* mEntry = nullptr;
    Stage mStage = kStoreHeader;
    uint32_t mSum = 1;  // Adler-32 of no bytes
    std::optional<uint32_t> mStoreSum;
    std::vector<unsigned char> mLine;
    std::vector<unsigned char> mBlock;
    ExpandedPackedACLEntry mRecord;
    const unsigned char* mBytes = nullptr;
    size_t mCount = 0;
  };
  bool WriteToFile(FILE* file, int version);
  bool WriteToFile(const std::string& path, int version);
  // Readers append to the list and answer the bytes used, 0 on failure (see
  // ReadError); entries read before a fault stay.
  unsigned int ReadFromBuffer(const unsigned char* bytes, unsigned int length);
  unsigned int ReadFromBuffer(const cpBuffer& buffer);
  unsigned int ReadFromFileV7(const unsigned char* bytes, unsigned int length);
  unsigned long ReadSublist(const unsigned char* bytes, unsigned long length);
  unsigned int ReadFromFileV6(const unsigned char* bytes, unsigned int length);
  bool ReadFromFileV6(FILE* file);
  bool ReadFromFile(const std::string& path);
  bool ReadFromFile(FILE* file);
  // Only the version, record size, id and name; no entries, no checksum test.
  bool ReadHeader(const cpBuffer& buffer);
  bool ReadHeader(const std::string& path);
  static bool CheckMagicNumber(const unsigned char* bytes, unsigned int length);
  static bool CheckMagicNumber(const cpBuffer& buffer);
  // Why the last read failed.
  const std::string& ReadError() const { return mReadError; }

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
  ACLEntry** mSortIndex = nullptr;
  uint32_t mSortCount = 0;
  char mComment[kListCommentSize] = {};
  unsigned int mID = 0;
  cpPtrArray mSublists;
  cpPtrArray mNetworks;
  cpPtrArray mServices;
  ACLListType mListType = ACLListACL;
  unsigned int mRecordSize = kExpandedEntrySize;
  int mVersion = kListVersion;
  bool mHeaderOnly = false;
  std::string mReadError;

 private:
  typedef bool (ACLList::*EntryPrinter)(std::string& out, const ACLEntry& entry) const;
  bool PrintLines(cpStringArray& lines, EntryPrinter printer) const;
  bool IsNetworkType() const { return mListType == ACLListNetwork || mListType == ACLListNetworkOverride; }
  typedef ACLList* (ACLList::*ObjectLookup)(unsigned int id, bool create);
  // The name of a referred object, or "ID=<id>" when the list does not have it.
  std::string ObjectName(ObjectLookup lookup, unsigned int id) const;
  void PrintSide(std::string& out, const ACLEntry& entry, bool target) const;
  void PrintTail(std::string& out, const ACLEntry& entry) const;
  ACLEntry* EntryAt(unsigned int position) { return position > INT32_MAX ? nullptr : GetEntry(static_cast<int>(position)); }
  void FreeSortIndex();
  bool PushObjectCopies(const ACLList& other);
  unsigned int CountExcepts(const ACLEntry* from, bool down) const;
  unsigned int ReadFailed(const char* why);
  unsigned int ReadXmlForm(const unsigned char* bytes, unsigned int length);
  ACLList* PieceTarget(uint32_t kind, uint32_t id);
  ACLList* AppendNewList(cpPtrArray& array, unsigned int id);
  // While a store is read: its pieces by kind and id, so that a store of many
  // pieces is read in time proportional to its size.
  struct PieceIndex;
  PieceIndex* mPieceIndex = nullptr;
  class StoreWriter;
  void StorePieces(std::vector<ACLList*>& lists, std::vector<int>& kinds);
  // Writes the piece's header and answers its count of records.
  unsigned int PieceHeader(unsigned char* header, int kind);
  // Where each id stood in the object arrays at the last full search, so that
  // unrolling and printing find objects in constant time. Every answer is
  // checked against the slot it names; a miss searches the array anew.
  struct IdSlots;
  ACLList* FindByIdSlot(const cpPtrArray& array, unsigned int id) const;
  void RememberIdSlots(const cpPtrArray& array) const;
  mutable std::unique_ptr<IdSlots> mIdSlots;
};

#endif
