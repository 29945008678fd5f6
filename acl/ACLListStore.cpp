// The binary ACL store: a 24-byte header, one piece per list (the main list,
// its sub-lists, network objects and service objects, each a 140-byte header
// and its records) and an Adler-32 trailer over everything before it. All
// integers are unsigned 32-bit big-endian. Stores arrive from the database,
// from exchange files and from uploads, so every length is checked in 64 bits
// against the bytes at hand before anything is read.
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "acl/ACLList.h"
#include "acl/AclXml.h"
#include "base/cpBase64.h"
#include "base/cpFile.h"

namespace {

const unsigned char kMagic[4] = {'Q', 'V', 'R', 'L'};
constexpr unsigned int kStoreHeaderSize = 24;
constexpr unsigned int kPieceFixedSize = 12;  // kind, id, count
constexpr unsigned int kNameSize = kStoredListNameSize;
constexpr unsigned int kPieceHeaderSize = kPieceFixedSize + kNameSize;
constexpr unsigned int kTrailerSize = 4;
// A 6.00 body after magic and version: name, checksum, count, size.
constexpr unsigned int kV6HeaderSize = kNameSize + 12;
constexpr unsigned int kHeaderReadLimit = 512;

struct StoreVersion {
  const char* text;
  int number;
};
const StoreVersion kV7Versions[] = {{"7.10", 710}, {"7.00", 700}};

uint32_t Adler32(const unsigned char* bytes, uint64_t count) {
  return libdeflate_adler32(1, bytes, static_cast<size_t>(count));
}

// The name field: NUL-terminated whatever the stored bytes say.
void ReadName(ACLList* list, const unsigned char* field) {
  char name[kNameSize];
  memcpy(name, field, kNameSize);
  name[kNameSize - 1] = '\0';
  list->SetComment(name);
}

}  // namespace

// The object arrays by id, the first list of an id as GetListByID finds it.
struct ACLList::PieceIndex {
  explicit PieceIndex(ACLList& owner) {
    cpPtrArray* arrays[] = {&owner.mSublists, &owner.mNetworks, &owner.mServices};
    for (int kind = 0; kind < 3; ++kind) {
      for (uint32_t i = 0; i < arrays[kind]->size(); ++i) {
        auto* list = static_cast<ACLList*>(arrays[kind]->Get(i));
        byID[kind].emplace(list->GetID(), list);
      }
    }
  }
  std::unordered_map<uint32_t, ACLList*> byID[3];  // sub-lists, networks, services
};

unsigned int ACLList::ReadFailed(const char* why) {
  mReadError = why;
  return 0;
}

// The pieces of a store in the order they are written: the main list, then
// its sub-lists, network objects and service objects.
void ACLList::StorePieces(std::vector<ACLList*>& lists, std::vector<int>& kinds) {
  lists = {this};
  kinds = {kPackedMainList};
  const cpPtrArray* objects[] = {&mSublists, &mNetworks, &mServices};
  const PackedListKind objectKinds[] = {kPackedSublist, kPackedNetwork, kPackedService};
  for (int i = 0; i < 3; ++i) {
    for (uint32_t j = 0; j < objects[i]->size(); ++j) {
      lists.push_back(static_cast<ACLList*>(const_cast<void*>(objects[i]->Get(j))));
      kinds.push_back(objectKinds[i]);
    }
  }
}

namespace {

void StoreHeader(unsigned char* header, size_t pieces, bool expanded) {
  memset(header, 0, kStoreHeaderSize);
  memcpy(header, kMagic, sizeof kMagic);
  memcpy(header + 4, expanded ? "7.10" : "7.00", 4);
  cpBuffer::Write32(header + 8, static_cast<uint32_t>(pieces));
  cpBuffer::Write32(header + 12, expanded ? kExpandedEntrySize : 0);
}

}  // namespace

unsigned int ACLList::PieceHeader(unsigned char* header, int kind) {
  unsigned int count = NumberList();
  memset(header, 0, kPieceHeaderSize);
  cpBuffer::Write32(header, static_cast<uint32_t>(kind));
  cpBuffer::Write32(header + 4, mID);
  cpBuffer::Write32(header + 8, count);
  memcpy(header + kPieceFixedSize, mComment, TextFieldLength(mComment, kNameSize));
  return count;
}

// The records of a store are gathered into pieces of a fixed size, which
// go to the output as they fill: a large list is written without a copy of
// its records per list. The checksum runs over every byte before it.
class ACLList::StoreWriter {
 public:
  StoreWriter(bool expanded, const StoreOutput& output)
      : mRecordSize(expanded ? kExpandedEntrySize : kPackedEntrySize), mExpanded(expanded), mOutput(output) {}

  static uint64_t Size(const std::vector<ACLList*>& lists, unsigned int recordSize) {
    uint64_t size = kStoreHeaderSize + kTrailerSize;
    for (const ACLList* list : lists) size += kPieceHeaderSize + uint64_t{list->CountList()} * recordSize;
    return size;
  }

  bool Write(const unsigned char* storeHeader, const std::vector<ACLList*>& lists, const int* kinds) {
    Put(storeHeader, kStoreHeaderSize);
    for (size_t i = 0; i < lists.size(); ++i) PutList(*lists[i], kinds[i]);
    unsigned char trailer[kTrailerSize];
    cpBuffer::Write32(trailer, mSum);
    Put(trailer, kTrailerSize);
    return Flush();
  }

 private:
  static constexpr size_t kPiece = 256 * 1024;

  void Put(const unsigned char* bytes, size_t count) {
    mSum = libdeflate_adler32(mSum, bytes, count);
    if (mPiece.size() + count > kPiece) Flush();
    mPiece.insert(mPiece.end(), bytes, bytes + count);
  }

  bool Flush() {
    mFailed = mFailed || (!mPiece.empty() && !mOutput(mPiece.data(), mPiece.size()));
    mPiece.clear();
    return !mFailed;
  }

  // The record of an entry, in the form the store is written in.
  const unsigned char* Record(const ACLEntry& e) {
    if (mExpanded) {
      e.CopyTo(&mExpandedRecord);
      return mExpandedRecord.bytes;
    }
    e.CopyTo(&mPackedRecord);
    return mPackedRecord.bytes;
  }

  void PutList(ACLList& list, int kind) {
    unsigned char header[kPieceHeaderSize];
    list.PieceHeader(header, kind);
    Put(header, kPieceHeaderSize);
    for (const ACLEntry* e = list.mHead; e; e = e->mNext) Put(Record(*e), mRecordSize);
  }

  const unsigned int mRecordSize;
  const bool mExpanded;
  const StoreOutput& mOutput;
  std::vector<unsigned char> mPiece;
  bool mFailed = false;
  uint32_t mSum = 1;  // Adler-32 of no bytes
  ExpandedPackedACLEntry mExpandedRecord;
  NewPackedACLEntry mPackedRecord;
};

bool ACLList::WriteStore(const StoreOutput& output, bool expanded) {
  mVersion = expanded ? 710 : 700;
  mRecordSize = expanded ? kExpandedEntrySize : kPackedEntrySize;
  std::vector<ACLList*> lists;
  std::vector<int> kinds;
  StorePieces(lists, kinds);
  // Readers take a store's length in 32 bits.
  if (StoreWriter::Size(lists, mRecordSize) >= UINT32_MAX) return false;
  unsigned char header[kStoreHeaderSize];
  StoreHeader(header, lists.size(), expanded);
  return StoreWriter(expanded, output).Write(header, lists, kinds.data());
}

uint64_t ACLList::StoreSize(bool expanded) {
  std::vector<ACLList*> lists;
  std::vector<int> kinds;
  StorePieces(lists, kinds);
  return StoreWriter::Size(lists, expanded ? kExpandedEntrySize : kPackedEntrySize);
}

bool ACLList::WriteToBufferV7(cpBuffer& buffer, bool expanded) {
  const uint64_t size = StoreSize(expanded);
  cpBuffer out;
  if (size >= UINT32_MAX || !out.SetSize(static_cast<uint32_t>(size))) return false;
  uint64_t used = 0;
  auto copy = [&out, &used, size](const unsigned char* bytes, size_t count) {
    if (count > size - used) return false;
    memcpy(out.data() + used, bytes, count);
    used += count;
    return true;
  };
  if (!WriteStore(copy, expanded) || used != size) return false;
  buffer.Swap(out);
  return true;
}

ACLList::DiffLines::DiffLines(ACLList& list, std::optional<uint32_t> storeSum) : mStoreSum(storeSum) {
  list.StorePieces(mPieces, mKinds);
  mLine.resize(std::max(kStoreHeaderSize, kPieceHeaderSize));
}

bool ACLList::DiffLines::Next(const unsigned char*& bytes, size_t& count) {
  if (mStage == kRecords && mEntry == nullptr) mStage = NextPiece();
  switch (mStage) {
    case kStoreHeader:
      StoreHeader(mLine.data(), mPieces.size(), /*expanded=*/true);
      Emit(mLine.data(), kStoreHeaderSize, kPieceHeader);
      break;
    case kPieceHeader: {
      ACLList& list = *mPieces[mPiece];
      list.PieceHeader(mLine.data(), mKinds[mPiece]);
      mEntry = list.mHead;
      // The main list (the first piece) has a line per record; every other
      // piece has its records on one line.
      Emit(mLine.data(), kPieceHeaderSize, mPiece == 0 ? kRecords : kBlock);
      break;
    }
    case kRecords:
      mEntry->CopyTo(&mRecord);
      mEntry = mEntry->mNext;
      Emit(mRecord.bytes, kExpandedEntrySize, kRecords);
      break;
    case kBlock:
      BlockLine();
      break;
    case kTrailer:
      if (!mStoreSum) mStoreSum = mSum;
      cpBuffer::Write32(mLine.data(), *mStoreSum);
      Emit(mLine.data(), kTrailerSize, kLastLine);
      break;
    case kLastLine:
      Emit(nullptr, 0, kDone);
      break;
    case kDone:
      return false;
  }
  bytes = mBytes;
  count = mCount;
  return true;
}

ACLList::DiffLines::Stage ACLList::DiffLines::NextPiece() {
  return ++mPiece < mPieces.size() ? kPieceHeader : kTrailer;
}

void ACLList::DiffLines::BlockLine() {
  mBlock.clear();
  for (; mEntry != nullptr; mEntry = mEntry->mNext) {
    mEntry->CopyTo(&mRecord);
    mBlock.insert(mBlock.end(), mRecord.bytes, mRecord.bytes + kExpandedEntrySize);
  }
  Emit(mBlock.data(), mBlock.size(), NextPiece());
}

void ACLList::DiffLines::Emit(const unsigned char* bytes, size_t count, Stage next) {
  if (!mStoreSum) mSum = libdeflate_adler32(mSum, bytes, count);
  mBytes = bytes;
  mCount = count;
  mStage = next;
}

bool ACLList::WriteForDiff(cpBuffer& buffer) {
  mVersion = 710;
  mRecordSize = kExpandedEntrySize;
  const unsigned char* bytes = nullptr;
  size_t count = 0;
  uint64_t size = 0;
  for (DiffLines lines(*this); lines.Next(bytes, count);) size += cpBase64Length(count) + 1;
  if (size >= UINT32_MAX || !buffer.SetSize(static_cast<uint32_t>(size))) return false;
  char* at = reinterpret_cast<char*>(buffer.data());
  for (DiffLines lines(*this); lines.Next(bytes, count);) {
    at = cpBase64EncodeTo(at, bytes, count);
    *at++ = '\n';
  }
  return at == reinterpret_cast<char*>(buffer.data()) + size;
}

bool ACLList::WriteToFile(FILE* file, int version) {
  cpBuffer store;
  if (version != kListVersion || !file || !WriteToBufferV7(store, true)) return false;
  return fwrite(store.data(), 1, store.length(), file) == store.length() && fflush(file) == 0;
}

bool ACLList::WriteToFile(const std::string& path, int version) {
  // The version is checked first so that a refused write leaves the file alone.
  if (version != kListVersion) return false;
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = WriteToFile(file, version);
  return fclose(file) == 0 && ok;
}

bool ACLList::CheckMagicNumber(const unsigned char* bytes, unsigned int length) {
  return bytes && length >= 8 && memcmp(bytes, kMagic, sizeof kMagic) == 0;
}

bool ACLList::CheckMagicNumber(const cpBuffer& buffer) { return CheckMagicNumber(buffer.data(), buffer.length()); }

unsigned int ACLList::ReadFromBuffer(const cpBuffer& buffer) { return ReadFromBuffer(buffer.data(), buffer.length()); }

unsigned int ACLList::ReadFromBuffer(const unsigned char* bytes, unsigned int length) {
  mReadError.clear();
  if (!CheckMagicNumber(bytes, length)) return ReadXmlForm(bytes, length);
  unsigned int used = ReadFromFileV7(bytes, length);
  if (used != 0 || memcmp(bytes + 4, "6.00", 4) != 0) return used;
  used = ReadFromFileV6(bytes + 8, length - 8);
  if (used == 0) return 0;
  mVersion = 600;
  mReadError.clear();
  return used + 8;
}

// Every other stored form is the XML document, up to the first NUL.
unsigned int ACLList::ReadXmlForm(const unsigned char* bytes, unsigned int length) {
  if (!bytes) return ReadFailed("no data");
  const char* text = reinterpret_cast<const char*>(bytes);
  AclXml xml;
  if (xml.Read(*this, std::string(text, strnlen(text, length)))) return length;
  std::string why = "neither a binary ACL store nor an XML list";
  std::string errors;
  if (xml.ReadErrors().Join(errors, ", ") && !errors.empty()) why += ": " + errors;
  return ReadFailed(why.c_str());
}

unsigned int ACLList::ReadFromFileV7(const unsigned char* bytes, unsigned int length) {
  if (length < kStoreHeaderSize || memcmp(bytes, kMagic, sizeof kMagic) != 0) {
    return ReadFailed("the store header is cut short");
  }
  auto version = std::find_if(std::begin(kV7Versions), std::end(kV7Versions),
                              [bytes](const StoreVersion& v) { return memcmp(bytes + 4, v.text, 4) == 0; });
  if (version == std::end(kV7Versions)) return ReadFailed("the store version is not 7.10 or 7.00");
  mVersion = version->number;
  uint32_t pieces = cpBuffer::Read32(bytes + 8);
  uint32_t recordSize = mVersion == 700 ? 0 : cpBuffer::Read32(bytes + 12);
  if (recordSize == 0) recordSize = kPackedEntrySize;
  if (recordSize < kPackedEntrySize) return ReadFailed("the store's record size is below 240 bytes");
  mRecordSize = recordSize;
  if (pieces == 0) return ReadFailed("the store holds no list");

  PieceIndex index(*this);
  mPieceIndex = &index;
  uint64_t offset = kStoreHeaderSize;
  unsigned long used = 0;
  for (uint32_t i = 0; i < pieces; ++i) {
    used = ReadSublist(bytes + offset, length - offset);
    if (used == 0 || mHeaderOnly) break;
    offset += used;
  }
  mPieceIndex = nullptr;
  if (used == 0) return 0;
  if (mHeaderOnly) return 1;
  if (length - offset < kTrailerSize) return ReadFailed("the store has no checksum");
  if (Adler32(bytes, offset) != cpBuffer::Read32(bytes + offset)) return ReadFailed("the store's checksum does not match");
  return static_cast<unsigned int>(offset + kTrailerSize);
}

// The list a piece fills: found or made through the index while a store is
// read, through the arrays' own search otherwise. Only this list's own arrays
// are filled, never a list that a derived lookup hands out from elsewhere (the
// status daemon's cache), which the stored pieces would otherwise overwrite.
ACLList* ACLList::PieceTarget(uint32_t kind, uint32_t id) {
  static const ACLListType kTypes[] = {ACLListACL, ACLListACL, ACLListNetwork, ACLListService};
  if (kind == kPackedMainList) {
    SetListType(ACLListACL);
    return this;
  }
  if (kind != kPackedSublist && kind != kPackedNetwork && kind != kPackedService) return nullptr;
  cpPtrArray* arrays[] = {nullptr, &mSublists, &mNetworks, &mServices};
  ACLList* target = nullptr;
  if (mPieceIndex) {
    ACLList*& known = mPieceIndex->byID[kind - 1][id];
    if (!known) known = AppendNewList(*arrays[kind], id);
    target = known;
  } else {
    target = ACLList::GetListByID(*arrays[kind], id, true);
  }
  if (target) target->SetListType(kTypes[kind]);
  return target;
}

unsigned long ACLList::ReadSublist(const unsigned char* bytes, unsigned long length) {
  if (length < kPieceFixedSize) return ReadFailed("a list header is cut short");
  uint32_t kind = cpBuffer::Read32(bytes);
  uint32_t id = cpBuffer::Read32(bytes + 4);
  ACLList* target = PieceTarget(kind, id);
  if (!target) return ReadFailed("a list in the store is of an unknown kind");
  target->SetID(id);
  uint32_t count = cpBuffer::Read32(bytes + 8);
  if (length - kPieceFixedSize < kNameSize) return ReadFailed("a list name is cut short");
  ReadName(target, bytes + kPieceFixedSize);
  if (mHeaderOnly) return kPieceHeaderSize;

  uint64_t total = static_cast<uint64_t>(mRecordSize) * count;
  if (total > length - kPieceHeaderSize) return ReadFailed("a list's records run past the end of the store");
  // Records are read through a zeroed expanded record, so shorter ones never
  // mark comment lines and longer ones lose only their unknown tail. The
  // 240-byte records are those of the older writers (see ACLEntry::BecomePackedACLEntry).
  bool strict = kind == kPackedMainList || kind == kPackedSublist;
  bool legacy = mRecordSize < kExpandedEntrySize;
  const unsigned char* record = bytes + kPieceHeaderSize;
  for (uint32_t i = 0; i < count; ++i, record += mRecordSize) {
    ExpandedPackedACLEntry work = {};
    memcpy(work.bytes, record, std::min(mRecordSize, kExpandedEntrySize));
    if (!ACLEntry::IsValidPackedACLEntry(&work, 1, strict)) return ReadFailed("the store holds an invalid rule record");
    if (legacy) {
      NewPackedACLEntry old;
      memcpy(old.bytes, work.bytes, kPackedEntrySize);
      target->PushCopy(&old, 1);
    } else {
      target->PushCopy(&work);
    }
  }
  return kPieceHeaderSize + total;
}

unsigned int ACLList::ReadFromFileV6(const unsigned char* bytes, unsigned int length) {
  if (length < kV6HeaderSize) return ReadFailed("the 6.00 store header is cut short");
  ReadName(this, bytes);
  uint32_t checksum = cpBuffer::Read32(bytes + kNameSize);
  uint32_t count = cpBuffer::Read32(bytes + kNameSize + 4);
  uint32_t size = cpBuffer::Read32(bytes + kNameSize + 8);
  if (mHeaderOnly) return 1;
  if (size != static_cast<uint64_t>(kPackedEntrySize) * count || size > length - kV6HeaderSize) {
    return ReadFailed("the 6.00 store's records do not fit its size");
  }
  const unsigned char* records = bytes + kV6HeaderSize;
  if (Adler32(records, size) != checksum) return ReadFailed("the store's checksum does not match");
  auto* packed = reinterpret_cast<const NewPackedACLEntry*>(records);
  if (!ACLEntry::IsValidPackedACLEntry(packed, count, true)) return ReadFailed("the store holds an invalid rule record");
  PushCopy(packed, count);
  return kV6HeaderSize + size;
}

bool ACLList::ReadFromFileV6(FILE* file) {
  cpBuffer body;
  if (!cpReadWholeStream(body, file)) return ReadFailed("the store cannot be read") != 0;
  if (ReadFromFileV6(body.data(), body.length()) == 0) return false;
  mVersion = 600;
  return true;
}

// A store file is read where the page cache holds it, mapped instead of
// copied: the store of 20,000 rules is 5 MB, and a copy would fault in as
// much fresh memory, page by page. What cannot be mapped (a pipe, an empty
// file) is read.
bool ACLList::ReadFromFile(const std::string& path) {
  cpFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat file;
  if (fd.get() >= 0 && fstat(fd.get(), &file) == 0 && S_ISREG(file.st_mode) && file.st_size > 0 &&
      static_cast<uint64_t>(file.st_size) < UINT32_MAX) {
    const auto size = static_cast<unsigned int>(file.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
    if (mapped != MAP_FAILED) {
      const unsigned int used = ReadFromBuffer(static_cast<const unsigned char*>(mapped), size);
      munmap(mapped, size);
      return used != 0;
    }
  }
  cpBuffer store;
  if (!store.ReadFile(path.c_str(), 0)) return ReadFailed("the store file cannot be read") != 0;
  return ReadFromBuffer(store) != 0;
}

bool ACLList::ReadFromFile(FILE* file) {
  cpBuffer store;
  if (!cpReadWholeStream(store, file)) return ReadFailed("the store cannot be read") != 0;
  return ReadFromBuffer(store) != 0;
}

bool ACLList::ReadHeader(const cpBuffer& buffer) {
  mHeaderOnly = true;
  bool ok = ReadFromBuffer(buffer) != 0;
  mHeaderOnly = false;
  return ok;
}

bool ACLList::ReadHeader(const std::string& path) {
  cpBuffer head;
  if (!head.ReadFile(path.c_str(), kHeaderReadLimit)) return ReadFailed("the store file cannot be read") != 0;
  return ReadHeader(head);
}
