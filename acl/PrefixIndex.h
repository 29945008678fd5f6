#ifndef VANTREL_ACL_PREFIXINDEX_H
#define VANTREL_ACL_PREFIXINDEX_H

#include <cstdint>
#include <map>

#include "acl/ACLEntry.h"
#include "acl/NetworkSet.h"

// Buckets by prefix of one side of a rule (its source or its target), so
// that the rules that can cover a rule (those whose prefix holds its prefix)
// or overlap it (those whose prefix holds or lies within it) are found
// without a walk over every rule.
template <typename Bucket>
class PrefixIndex {
 public:
  Bucket& At(const cpAddr_t& address, unsigned int len) {
    mLengths.Add(len);
    return mBuckets[KeyOf(address, len)];
  }
  Bucket* Find(const cpAddr_t& address, unsigned int len) {
    auto bucket = mBuckets.find(KeyOf(address, len));
    return bucket == mBuckets.end() ? nullptr : &bucket->second;
  }
  // Forgets a bucket, so that the walks over the prefixes within a short one
  // no longer pass it.
  void Erase(const cpAddr_t& address, unsigned int len) { mBuckets.erase(KeyOf(address, len)); }
  bool empty() const { return mBuckets.empty(); }
  void clear() {
    mBuckets.clear();
    mLengths = LengthSet();
  }

  // The buckets of the prefixes that hold address/len, itself included.
  template <typename Visit>
  void ForContaining(const cpAddr_t& address, unsigned int len, Visit visit) {
    if (IsSmall()) {
      Key key = KeyOf(address, len);
      for (auto& bucket : mBuckets) {
        if (Holds(bucket.first, key)) visit(bucket.second);
      }
      return;
    }
    mLengths.ForUpTo(len, [&](unsigned int l) {
      if (Bucket* bucket = Find(address, l)) visit(*bucket);
    });
  }

  // The buckets of every prefix that overlaps address/len.
  template <typename Visit>
  void ForOverlapping(const cpAddr_t& address, unsigned int len, Visit visit) {
    Key key = KeyOf(address, len);
    if (IsSmall()) {
      for (auto& bucket : mBuckets) {
        if (Holds(bucket.first, key) || Holds(key, bucket.first)) visit(bucket.second);
      }
      return;
    }
    ForContaining(address, len, visit);
    auto end = mBuckets.upper_bound(LastWithin(key));
    for (auto bucket = mBuckets.upper_bound(key); bucket != end; ++bucket) visit(bucket->second);
  }

 private:
  // The lengths of the prefixes filed, as bits: an index of one prefix
  // allocates nothing for them, and a walk passes only the lengths filed.
  class LengthSet {
   public:
    void Add(unsigned int len) { mWords[len / 64] |= uint64_t{1} << (len % 64); }
    unsigned int Count() const {
      unsigned int count = 0;
      for (uint64_t word : mWords) count += static_cast<unsigned int>(__builtin_popcountll(word));
      return count;
    }
    // Each length up to len, shortest first.
    template <typename Visit>
    void ForUpTo(unsigned int len, Visit visit) const {
      for (unsigned int w = 0; w < kWords && 64 * w <= len; ++w) {
        uint64_t bits = mWords[w];
        if (len - 64 * w < 63) bits &= (uint64_t{2} << (len - 64 * w)) - 1;
        for (; bits; bits &= bits - 1) visit(64 * w + static_cast<unsigned int>(__builtin_ctzll(bits)));
      }
    }

   private:
    static constexpr unsigned int kWords = CP_MAX_CIDR / 64 + 1;
    uint64_t mWords[kWords] = {};
  };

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

  // Fewer buckets than lengths: testing each bucket is cheaper than a
  // look-up at every length.
  bool IsSmall() const { return mBuckets.size() < mLengths.Count(); }

  // The outer prefix holds the inner one (or is it).
  static bool Holds(const Key& outer, const Key& inner) {
    if (outer.len > inner.len) return false;
    uint64_t highMask = outer.len >= 64 ? ~uint64_t{0} : outer.len == 0 ? 0 : ~uint64_t{0} << (64 - outer.len);
    uint64_t lowMask = outer.len <= 64 ? 0 : outer.len >= 128 ? ~uint64_t{0} : ~uint64_t{0} << (128 - outer.len);
    return (inner.high & highMask) == outer.high && (inner.low & lowMask) == outer.low;
  }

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
  LengthSet mLengths;
};

#endif
