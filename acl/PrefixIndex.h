#ifndef VANTREL_ACL_PREFIXINDEX_H
#define VANTREL_ACL_PREFIXINDEX_H

#include <cstdint>
#include <map>
#include <set>

#include "acl/ACLEntry.h"
#include "acl/NetworkSet.h"

// Buckets of rules by source prefix, so that the rules that can cover a rule
// (those whose source holds its source) or overlap it (those whose source
// holds or lies within it) are found without a walk over every rule.
template <typename Bucket>
class PrefixIndex {
 public:
  Bucket& At(const cpAddr_t& address, unsigned int len) {
    mLengths.insert(len);
    return mBuckets[KeyOf(address, len)];
  }
  Bucket* Find(const cpAddr_t& address, unsigned int len) {
    auto bucket = mBuckets.find(KeyOf(address, len));
    return bucket == mBuckets.end() ? nullptr : &bucket->second;
  }
  // Forgets the bucket once its last rule left, so that the walks over the
  // prefixes within a short one do not pass it.
  void DropIfEmpty(const cpAddr_t& address, unsigned int len) {
    auto bucket = mBuckets.find(KeyOf(address, len));
    if (bucket != mBuckets.end() && bucket->second.empty()) mBuckets.erase(bucket);
  }
  void clear() {
    mBuckets.clear();
    mLengths.clear();
  }

  // The buckets of the prefixes that hold address/len, itself included.
  template <typename Visit>
  void ForContaining(const cpAddr_t& address, unsigned int len, Visit visit) {
    for (unsigned int l : mLengths) {
      if (l > len) break;
      if (Bucket* bucket = Find(address, l)) visit(*bucket);
    }
  }

  // The buckets of every prefix that overlaps address/len.
  template <typename Visit>
  void ForOverlapping(const cpAddr_t& address, unsigned int len, Visit visit) {
    ForContaining(address, len, visit);
    Key key = KeyOf(address, len);
    auto end = mBuckets.upper_bound(LastWithin(key));
    for (auto bucket = mBuckets.upper_bound(key); bucket != end; ++bucket) visit(bucket->second);
  }

 private:
  // Address words, then length: the prefixes within one prefix form one run.
  struct Key {
    uint64_t high;
    uint64_t low;
    unsigned int len;
    bool operator<(const Key& o) const {
      if (high != o.high) return high < o.high;
      if (low != o.low) return low < o.low;
      return len < o.len;
    }
  };

  static Key KeyOf(cpAddr_t address, unsigned int len) {
    ACLEntry::MaskAddress(&address, static_cast<int>(len));
    return {AddressWord(address, 0), AddressWord(address, 1), len};
  }

  // The last key of the run of prefixes within this one.
  static Key LastWithin(const Key& key) {
    Key last = key;
    unsigned int hostBits = CP_MAX_CIDR - key.len;
    if (hostBits >= 64) {
      last.low = ~uint64_t{0};
      last.high |= hostBits >= 128 ? ~uint64_t{0} : (~uint64_t{0} >> (128 - hostBits));
    } else if (hostBits > 0) {
      last.low |= ~uint64_t{0} >> (64 - hostBits);
    }
    last.len = CP_MAX_CIDR;
    return last;
  }

  std::map<Key, Bucket> mBuckets;
  std::set<unsigned int> mLengths;
};

#endif
