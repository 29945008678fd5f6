#include "acl/ACLEntry.h"

#include <endian.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <vector>

#include "base/FaultIn.h"
#include "base/HugePages.h"

uint32_t ACLTimeNow() { return static_cast<uint32_t>(time(nullptr)); }

bool PortRangesIntersect(unsigned int low1, unsigned int high1, unsigned int low2, unsigned int high2) {
  return std::max(low1, low2) <= std::min(high1, high2);
}

bool PortRangeIntersection(unsigned int low1, unsigned int high1, unsigned int low2, unsigned int high2,
                           unsigned int& outLow, unsigned int& outHigh) {
  outLow = std::max(low1, low2);
  outHigh = std::min(high1, high2);
  return outLow <= outHigh;
}

bool ICMPTypeCodeIntersect(unsigned short type1, unsigned short code1, unsigned short type2,
                           unsigned short code2) {
  if (type1 == kICMPSplat || type2 == kICMPSplat) return true;
  if (type1 != type2) return false;
  if (code1 == kICMPSplat || code2 == kICMPSplat) return true;
  return code1 == code2;
}

ACLEntry::ACLEntry() { SetDefaults(); }

ACLEntry::ACLEntry(ACLAccessType access, unsigned char protocol, cpAddr_t source, unsigned int srcMask,
                   unsigned int srcPort1, unsigned int srcPort2, cpAddr_t target, unsigned int dstMask,
                   unsigned int dstPort1, unsigned int dstPort2, unsigned short icmpType,
                   unsigned short icmpCode, bool established, unsigned int expiration, unsigned int reserved,
                   unsigned int created, const char* notes) {
  SetDefaults();
  mAccess = access;
  mProtocol = protocol;
  // A prefix above 128 is a caller's fault; it is held to 128 so that the
  // rule stays a valid network.
  mSourceCIDR = std::min(srcMask, CP_MAX_CIDR);
  mTargetCIDR = std::min(dstMask, CP_MAX_CIDR);
  mSource = source;
  mTarget = target;
  MaskAddress(&mSource, static_cast<int>(mSourceCIDR));
  MaskAddress(&mTarget, static_cast<int>(mTargetCIDR));
  mSourcePort1 = srcPort1;
  mSourcePort2 = srcPort2;
  mTargetPort1 = dstPort1;
  mTargetPort2 = dstPort2;
  mICMPType = icmpType;
  mICMPCode = icmpCode;
  mTCPEstablished = established;
  SetExpiration(expiration);
  SetReservedTime(reserved);
  mCreated = created;
  SetNotes(notes ? notes : "");
}

ACLEntry::ACLEntry(const ACLEntry* other) : ACLEntry(*other) {
  mNext = nullptr;
  mPrev = nullptr;
}

void ACLEntry::ResetRuleFields() {
  mAccess = ACLPermit;
  mProtocol = kProtoAny;
  mSource = cpAddr_t{};
  mSourceCIDR = 0;
  mSourcePort1 = CP_MIN_PORT;
  mSourcePort2 = CP_MAX_PORT;
  mTarget = cpAddr_t{};
  mTargetCIDR = 0;
  mTargetPort1 = CP_MIN_PORT;
  mTargetPort2 = CP_MAX_PORT;
  mICMPType = kICMPSplat;
  mICMPCode = kICMPSplat;
  mTCPEstablished = false;
  SetExpiration(0);
  SetReservedTime(0);
  mHasSublist = false;
  mSourceIsNetwork = false;
  mTargetIsNetwork = false;
  mSourceIsService = false;
  mTargetIsService = false;
  mLog = false;
  mCount = false;
}

void ACLEntry::SetDefaults() {
  ResetRuleFields();
  mRare = RareRuleFields();
  mNext = nullptr;
  mPrev = nullptr;
  mCreated = ACLTimeNow();
  mCommentOnly = false;
}

size_t TextFieldLength(const char* text, size_t size) {
  size_t length = strnlen(text, size);
  if (length == size) {
    // text[length] is the first byte left out: while it continues a character,
    // that character is left out whole.
    length = size - 1;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  return length;
}

void CopyTextField(char* field, const char* text, size_t size) {
  size_t length = TextFieldLength(text, size);
  memcpy(field, text, length);
  memset(field + length, 0, size - length);
}

NoteText& NoteText::operator=(const NoteText& other) {
  if (this != &other) Set(other.c_str());
  return *this;
}

NoteText& NoteText::operator=(NoteText&& other) noexcept {
  if (this != &other) {
    delete[] mText;
    mText = other.mText;
    other.mText = nullptr;
  }
  return *this;
}

// The new text is copied before the old is freed: it may be the old one.
void NoteText::Set(const char* text) {
  size_t length = TextFieldLength(text, kNotesSize);
  char* copy = nullptr;
  if (length > 0) {
    copy = new char[length + 1];
    memcpy(copy, text, length);
    copy[length] = '\0';
  }
  delete[] mText;
  mText = copy;
}

RareRuleFields& RareRuleFields::operator=(const RareRuleFields& other) {
  if (this != &other) *this = RareRuleFields(other);
  return *this;
}

RareRuleFields& RareRuleFields::operator=(RareRuleFields&& other) noexcept {
  if (this != &other) {
    delete mBlock;
    mBlock = other.mBlock;
    other.mBlock = nullptr;
  }
  return *this;
}

RareRuleFields::Block& RareRuleFields::Writable() {
  if (!mBlock) mBlock = new Block;
  return *mBlock;
}

// A rule whose rare fields all return to empty gives its block back.
void RareRuleFields::FreeIfEmpty() {
  if (mBlock && mBlock->packetCount == 0 && mBlock->auxCount == 0 && mBlock->reservedTime == 0 &&
      mBlock->expiration == 0 && mBlock->notes.empty()) {
    delete mBlock;
    mBlock = nullptr;
  }
}

void RareRuleFields::SetNotes(const char* notes) {
  if (!mBlock && TextFieldLength(notes, kNotesSize) == 0) return;
  Writable().notes.Set(notes);
  FreeIfEmpty();
}

template <typename T>
void RareRuleFields::Store(T Block::*field, T value) {
  if (!mBlock && value == 0) return;
  Writable().*field = value;
  FreeIfEmpty();
}

void RareRuleFields::SetPacketCount(uint64_t count) { Store(&Block::packetCount, count); }
void RareRuleFields::SetAuxCount(uint64_t count) { Store(&Block::auxCount, count); }
void RareRuleFields::SetReservedTime(uint32_t when) { Store(&Block::reservedTime, when); }
void RareRuleFields::SetExpiration(uint32_t when) { Store(&Block::expiration, when); }

// A list of millions of rules costs its rules' size: keep a rule within
// 104 bytes, so that with the allocator's word it takes 112.
static_assert(sizeof(void*) != 8 || sizeof(ACLEntry) <= 104, "ACLEntry grew past 104 bytes");

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolEntries = false;  // the sanitizer watches each rule's memory
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPoolEntries = false;
#else
constexpr bool kPoolEntries = true;
#endif
#else
constexpr bool kPoolEntries = true;
#endif

// Freed rules, chained through their first bytes, go out first; then the
// unused part of the newest block. Blocks grow from 64 rules to 4,096 (each
// a huge page past that under HugeRuleBlocks) and are never returned: a
// process that held a large list soon holds one again. A large block is
// faulted in at once, as the rules that fill it would (a store of 20,000
// rules otherwise takes 500 page faults one by one). Each thread keeps its
// own chain, without a lock.
union FreeEntry {
  FreeEntry* next;
  alignas(ACLEntry) unsigned char bytes[sizeof(ACLEntry)];
};
constexpr size_t kFirstBlockEntries = 64;
constexpr size_t kLargestBlockEntries = 4096;
thread_local bool tHugeBlocks = false;  // HugeRuleBlocks
thread_local FreeEntry* tFreeEntries = nullptr;
thread_local FreeEntry* tBlockRest = nullptr;
thread_local size_t tBlockRestCount = 0;
thread_local size_t tNextBlockEntries = kFirstBlockEntries;

// A rule may be freed on another thread than the one that made it (lists
// imported on helper threads are freed by their caller), so a thread's
// chain does not just grow: each run of a block's worth of rules freed on
// top of it goes to a shared store, and a thread takes a run from there
// before it makes a new block. A thread that ends leaves its chain there.
// The lock is taken once per thousands of rules.
thread_local size_t tRunCount = 0;         // rules freed on top of the chain since its last run went
thread_local FreeEntry* tRunLast = nullptr;  // the first of them, the run's last link

struct SpareRuns {
  std::mutex lock;
  std::vector<FreeEntry*> runs;

  // Outlives every thread's end, the main thread's at exit too.
  static SpareRuns& Get() {
    static SpareRuns* spare = new SpareRuns;
    return *spare;
  }
  void Give(FreeEntry* run) {
    std::lock_guard<std::mutex> hold(lock);
    runs.push_back(run);
  }
  FreeEntry* Take() {
    std::lock_guard<std::mutex> hold(lock);
    if (runs.empty()) return nullptr;
    FreeEntry* run = runs.back();
    runs.pop_back();
    return run;
  }
};

// Held by a thread from its first new block or its first freed rule; at its
// end, its free rules and the rest of its block go to the shared store.
struct ThreadRules {
  ~ThreadRules() {
    for (; tBlockRestCount > 0; --tBlockRestCount, ++tBlockRest) {
      tBlockRest->next = tFreeEntries;
      tFreeEntries = tBlockRest;
    }
    if (tFreeEntries) SpareRuns::Get().Give(tFreeEntries);
    tFreeEntries = nullptr;
    tRunCount = 0;
  }
};

void HoldThreadRules() { static thread_local ThreadRules rules; }

void* NewBlockEntry() {
  HoldThreadRules();
  if (FreeEntry* run = SpareRuns::Get().Take()) {
    tFreeEntries = run->next;
    return run;
  }
  size_t entries = tNextBlockEntries;
  void* block = nullptr;
  if (tHugeBlocks && entries == kLargestBlockEntries) {
    // Faulted in whole at its first touch, in the thread's own turn.
    block = AllocateHuge(kHugePageBytes);
    if (!block) throw std::bad_alloc();
    entries = kHugePageBytes / sizeof(FreeEntry);
  } else {
    block = ::operator new(sizeof(FreeEntry) * entries);
    FaultIn(block, sizeof(FreeEntry) * entries);
  }
  tBlockRest = static_cast<FreeEntry*>(block);
  tBlockRestCount = entries - 1;
  tNextBlockEntries = std::min(tNextBlockEntries * 2, kLargestBlockEntries);
  return tBlockRest++;
}

}  // namespace

void* ACLEntry::operator new(size_t size) {
  if (!kPoolEntries || size != sizeof(ACLEntry)) return ::operator new(size);
  if (FreeEntry* entry = tFreeEntries) {
    tFreeEntries = entry->next;
    tRunCount -= tRunCount > 0;
    return entry;
  }
  if (tBlockRestCount == 0) return NewBlockEntry();
  --tBlockRestCount;
  return tBlockRest++;
}

void ACLEntry::operator delete(void* entry, size_t size) {
  if (entry == nullptr) return;
  if (!kPoolEntries || size != sizeof(ACLEntry)) {
    ::operator delete(entry);
    return;
  }
  auto* freed = static_cast<FreeEntry*>(entry);
  freed->next = tFreeEntries;
  tFreeEntries = freed;
  if (tRunCount++ == 0) {
    tRunLast = freed;
    HoldThreadRules();  // a thread that only frees gives its rules back too
  }
  if (tRunCount < kLargestBlockEntries) return;
  tFreeEntries = tRunLast->next;
  tRunLast->next = nullptr;
  tRunCount = 0;
  SpareRuns::Get().Give(freed);
}

HugeRuleBlocks::HugeRuleBlocks() : mBefore(tHugeBlocks) { tHugeBlocks = true; }

HugeRuleBlocks::~HugeRuleBlocks() { tHugeBlocks = mBefore; }

void ACLEntry::SetNotes(const char* notes) { mRare.SetNotes(notes); }

void ACLEntry::SetCommentOnly(bool commentOnly) {
  if (commentOnly) ResetRuleFields();
  mCommentOnly = commentOnly;
}

// Every rule read has both its addresses masked: the address is taken as
// two 64-bit halves in the order of its bytes, each cut by one shift,
// rather than byte by byte with a fill of varying length.
void ACLEntry::MaskAddress(cpAddr_t* address, int len) {
  static_assert(sizeof address->bytes == 16, "an address is 128 bits");
  len = std::max(0, std::min(len, static_cast<int>(CP_MAX_CIDR)));
  const auto keep = [](int bits) -> uint64_t {
    return bits <= 0 ? 0 : bits >= 64 ? ~uint64_t{0} : ~uint64_t{0} << (64 - bits);
  };
  uint64_t halves[2];
  memcpy(halves, address->bytes, sizeof halves);
  halves[0] &= htobe64(keep(len));
  halves[1] &= htobe64(keep(len - 64));
  memcpy(address->bytes, halves, sizeof halves);
}

bool ACLEntry::IPandMaskIntersect(cpAddr_t a, int lenA, cpAddr_t b, int lenB) {
  MaskAddress(&a, lenB);
  MaskAddress(&b, lenA);
  return EqualAddr(a, b);
}

bool ACLEntry::AddressMatches(cpAddr_t address, cpAddr_t network, int len) {
  MaskAddress(&address, len);
  return EqualAddr(address, network);
}

bool ACLEntry::IsIPv4() const {
  if (mCommentOnly) return false;
  return IsIP4Address(&mSource, mSourceCIDR) && IsIP4Address(&mTarget, mTargetCIDR);
}

bool ACLEntry::UsesDependent() const {
  if (mCommentOnly) return false;
  return mHasSublist || mSourceIsNetwork || mTargetIsNetwork || mSourceIsService || mTargetIsService;
}

bool ACLEntry::IsBlanketRule() const {
  return !mCommentOnly && mProtocol == kProtoAny && mSourceCIDR == 0 && mTargetCIDR == 0 &&
         mSourcePort1 == CP_MIN_PORT && mSourcePort2 == CP_MAX_PORT && mTargetPort1 == CP_MIN_PORT &&
         mTargetPort2 == CP_MAX_PORT && mICMPType == kICMPSplat && mICMPCode == kICMPSplat &&
         !mTCPEstablished;
}
