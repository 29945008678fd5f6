#ifndef VANTREL_ACL_RULEBOXTREE_H
#define VANTREL_ACL_RULEBOXTREE_H

// Rules as boxes (what each matches, field by field) with their places in a
// list, in a tree that finds the nearest rule in list order whose box meets
// or holds a given box, and proves quickly that there is none: every node
// keeps the bounds of the boxes and of the places below it, so a search
// passes a subtree that misses the box or cannot beat the nearest rule
// found so far.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "acl/ACLEntry.h"
#include "acl/NetworkSet.h"

typedef uint64_t BoxBound;

// What a rule matches as closed ranges: protocol (any is 0-255), source and
// target address, source and target ports. Two rules overlap only when their
// boxes meet, and one covers the other only when its box holds the other's.
// Addresses are kept in 64 bits by an order-keeping map that keeps every
// bit of the addresses below 2^63 (IPv4, mapped or not) and the leading
// bits of the others: a box then meets or holds at least whenever the
// rules do, and the rule tests that decide look at the rules themselves.
struct MatchBox {
  enum Field { kProtocol, kSource, kTarget, kSourcePorts, kTargetPorts, kFields };

  static MatchBox Of(const ACLEntry& e) {
    MatchBox box;
    box.Set(kProtocol, e.mProtocol, e.mProtocol ? e.mProtocol : 255);
    box.SetPrefix(kSource, e.mSource, e.mSourceCIDR);
    box.SetPrefix(kTarget, e.mTarget, e.mTargetCIDR);
    box.Set(kSourcePorts, e.mSourcePort1, e.mSourcePort2);
    box.Set(kTargetPorts, e.mTargetPort1, e.mTargetPort2);
    return box;
  }
  // Holds nothing and meets nothing: the start of a union.
  static MatchBox Empty() {
    MatchBox box;
    for (auto& a : box.mAddresses) a[0] = ~uint64_t{0}, a[1] = 0;
    for (auto& n : box.mNumbers) n[0] = UINT16_MAX, n[1] = 0;
    return box;
  }
  // Every value of every field: the start of an overlap.
  static MatchBox Whole() {
    MatchBox box;
    for (auto& a : box.mAddresses) a[0] = 0, a[1] = ~uint64_t{0};
    for (auto& n : box.mNumbers) n[0] = 0, n[1] = UINT16_MAX;
    return box;
  }

  // One end of a field's range: 0 the low end, 1 the high end.
  BoxBound End(int field, int end) const {
    return IsAddress(field) ? mAddresses[field - kSource][end] : mNumbers[NumberOf(field)][end];
  }
  void Set(int field, BoxBound from, BoxBound to) {
    if (IsAddress(field)) {
      mAddresses[field - kSource][0] = from;
      mAddresses[field - kSource][1] = to;
    } else {
      mNumbers[NumberOf(field)][0] = static_cast<uint16_t>(from);
      mNumbers[NumberOf(field)][1] = static_cast<uint16_t>(to);
    }
  }
  void SetPrefix(int field, cpAddr_t address, unsigned int len) {
    ACLEntry::MaskAddress(&address, static_cast<int>(len));
    unsigned __int128 first = static_cast<unsigned __int128>(AddressWord(address, 0)) << 64 | AddressWord(address, 1);
    unsigned __int128 hostBits = len == 0 ? ~static_cast<unsigned __int128>(0)
                                 : len >= CP_MAX_CIDR ? 0
                                                      : (static_cast<unsigned __int128>(1) << (CP_MAX_CIDR - len)) - 1;
    Set(field, Squeeze(first), Squeeze(first | hostBits));
  }
  // One more port on either side, for the rules whose ports only touch.
  void WidenPorts() {
    for (int f : {kSourcePorts, kTargetPorts}) {
      uint16_t* ports = mNumbers[NumberOf(f)];
      if (ports[0] > 0) --ports[0];
      if (ports[1] < UINT16_MAX) ++ports[1];
    }
  }

  bool Meets(const MatchBox& o) const {
    return EveryField(*this, o,
                      [](auto& low, auto& high, auto oLow, auto oHigh) { return (low <= oHigh) & (oLow <= high); });
  }
  bool operator==(const MatchBox& o) const { return Holds(o) && o.Holds(*this); }
  bool Holds(const MatchBox& o) const {
    return EveryField(*this, o,
                      [](auto& low, auto& high, auto oLow, auto oHigh) { return (low <= oLow) & (oHigh <= high); });
  }
  void Widen(const MatchBox& o) {
    EveryField(*this, o, [](auto& low, auto& high, auto oLow, auto oHigh) {
      low = std::min(low, oLow);
      high = std::max(high, oHigh);
      return true;
    });
  }
  // The most low and the least high end of each field: the ends may cross.
  void Narrow(const MatchBox& o) {
    EveryField(*this, o, [](auto& low, auto& high, auto oLow, auto oHigh) {
      low = std::max(low, oLow);
      high = std::min(high, oHigh);
      return true;
    });
  }

 private:
  // Protocol and ports fit in 16 bits: a box and its place fill one cache line.
  static constexpr int kNumbers = 3;
  static bool IsAddress(int field) { return field == kSource || field == kTarget; }
  static int NumberOf(int field) { return field == kProtocol ? 0 : field - kSourcePorts + 1; }
  // Whether test holds for every field, given self's range (which a
  // test may change when self may be changed) and o's.
  template <typename Self, typename Test>
  static bool EveryField(Self& self, const MatchBox& o, Test test) {
    // Every field is tested, unrolled, with no branch between the tests:
    // a search tests boxes at every node it passes, and which field
    // fails first is too irregular for the processor to predict.
    bool all = true;
#pragma GCC unroll 3
    for (int f = 0; f < kNumbers; ++f) {
      all &= test(self.mNumbers[f][0], self.mNumbers[f][1], o.mNumbers[f][0], o.mNumbers[f][1]);
    }
#pragma GCC unroll 2
    for (int f = 0; f < 2; ++f) {
      all &= test(self.mAddresses[f][0], self.mAddresses[f][1], o.mAddresses[f][0], o.mAddresses[f][1]);
    }
    return all;
  }
  static BoxBound Squeeze(unsigned __int128 address) {
    constexpr BoxBound kTop = BoxBound{1} << 63;
    if (address < kTop) return static_cast<BoxBound>(address);
    return kTop | static_cast<BoxBound>(address >> 65);
  }

  // Aligned to 4 bytes, as the ports: a box then has no padding, and a
  // tree node with its box, places and child fills one cache line.
  typedef uint64_t AddressBound __attribute__((aligned(4)));

  AddressBound mAddresses[2][2];  // source, target: low and high end
  uint16_t mNumbers[kNumbers][2];
};

// The box tests of a search: the rules that may overlap the box, and those
// that may cover it.
inline auto Meeting(const MatchBox& box) {
  return [box](const MatchBox& b) { return b.Meets(box); };
}
inline auto Holding(const MatchBox& box) {
  return [box](const MatchBox& b) { return b.Holds(box); };
}

// A range of places in a list, both ends included; empty when low > high.
struct PlaceWindow {
  uint64_t low = 0;
  uint64_t high = UINT64_MAX;

  bool Holds(uint64_t place) const { return low <= place && place <= high; }
  bool Empty() const { return low > high; }
};

// Which of the rules in a window a search wants: the first in list order,
// the last, or any one (the search ends at the first it finds, looking
// from the last end first).
enum class Nearest { kFirst, kLast, kAny };

// The rules of one list as boxes with places. Value names a rule to the
// caller; a rule is filed again when its box or place changes.
template <typename Value>
class RuleBoxTree {
 public:
  // The place right after the box, with no padding between: a small value
  // then makes an item 56 bytes, and more of a leaf's items share a line.
  typedef uint64_t PackedPlace __attribute__((aligned(4)));
  struct Item {
    MatchBox box;
    PackedPlace place;
    Value value;
  };

  void Build(std::vector<Item> items) {
    mCount = mBuilt = items.size();
    mInserted = 0;
    mNodes.clear();
    mLeaves.clear();
    mSplits.clear();
    mNodes.reserve(4 * items.size() / kLeafItems + 1);
    mSplits.reserve(mNodes.capacity());
    mLeaves.reserve(2 * items.size() / kLeafItems + 1);
    mNodes.emplace_back();
    mSplits.emplace_back();
    MeasureSpread(items);
    FillAll(0, items);
  }

  void Insert(const Item& item) {
    Insert(0, item);
    ++mCount;
    ++mInserted;
    Changed();
  }
  // The item must be given as it was filed.
  void Erase(const Item& item) {
    if (Erase(0, item) == Erased::kMissing) return;
    --mCount;
    Changed();
  }

  // Every item, leaf by leaf: after a build, items that lie near each other
  // in the tree come one after another.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const std::vector<Item>& leaf : mLeaves) {
      for (const Item& item : leaf) visit(item);
    }
  }

  // The nearest item in the window whose box passes test (a test that a
  // box passes whenever a box it holds does) and whose value matches. The
  // window closes on the item found.
  template <typename Test, typename Match>
  const Item* Find(Nearest nearest, PlaceWindow& window, Test test, Match match) const {
    const Item* found = nullptr;
    if (!mNodes.empty() && May(mNodes[0], window, test)) Search(&mNodes[0], nearest, window, test, match, found);
    return found;
  }

 private:
  // A leaf splits when it holds more than twice this many items.
  static constexpr size_t kLeafItems = 16;
  // Nodes a search keeps waiting before it calls itself for the deeper
  // ones: more than a tree's depth after a build.
  static constexpr size_t kWaitingNodes = 48;
  // The keys a node may split on: each field's low and high end, and the place.
  static constexpr int kPlaceKey = 2 * MatchBox::kFields;
  static constexpr int kKeys = kPlaceKey + 1;
  static constexpr long double kAddressWeight = 4;
  // A run of at most this many items (about 128 kB) finds its median exactly;
  // a longer one from this many of its items.
  static constexpr size_t kSelectedItems = 2048;
  static constexpr size_t kSampledItems = 255;

  // What a search reads of a node, in one cache line: its bounds, and its
  // left child (the right one lies next to it) or its leaf's items. How a
  // node splits is kept apart (Split), for only filing reads it.
  struct alignas(64) Node {
    static constexpr uint32_t kLeaf = uint32_t{1} << 31;

    MatchBox box = MatchBox::Empty();
    uint32_t child = kLeaf;
    uint64_t firstPlace = UINT64_MAX;
    uint64_t lastPlace = 0;

    bool IsLeaf() const { return child & kLeaf; }
    uint32_t Leaf() const { return child & ~kLeaf; }

    void ClearBounds() {
      box = MatchBox::Empty();
      firstPlace = UINT64_MAX;
      lastPlace = 0;
    }
    bool SameBounds(const Node& o) const {
      return box == o.box && firstPlace == o.firstPlace && lastPlace == o.lastPlace;
    }
    void Add(const MatchBox& b, uint64_t first, uint64_t last) {
      box.Widen(b);
      firstPlace = std::min(firstPlace, first);
      lastPlace = std::max(lastPlace, last);
    }
  };

  static_assert(sizeof(Node) == 64, "a node fills one cache line");

  // An inner node's split: its items whose key is below value go left.
  struct Split {
    BoxBound value = 0;
    int key = -1;
  };

  static bool EarlierPlace(const Item& a, const Item& b) { return a.place < b.place; }

  static BoxBound Key(const Item& item, int key) {
    if (key == kPlaceKey) return item.place;
    return item.box.End(key / 2, key % 2);
  }

  // The least and the most value of every key over a run of items, found
  // in one pass: the run is read once, not once a key. The boxes' hull
  // holds the least low and the most high end of each field, their
  // overlap the most low and the least high end.
  struct Extents {
    BoxBound least[kKeys];
    BoxBound most[kKeys];

    Extents(const Item* first, const Item* last) {
      MatchBox hull = MatchBox::Empty(), overlap = MatchBox::Whole();
      BoxBound firstPlace = ~BoxBound{0}, lastPlace = 0;
      for (const Item* i = first; i != last; ++i) {
        hull.Widen(i->box);
        overlap.Narrow(i->box);
        firstPlace = std::min(firstPlace, i->place);
        lastPlace = std::max(lastPlace, i->place);
      }
      for (int field = 0; field < MatchBox::kFields; ++field) {
        least[2 * field] = hull.End(field, 0);
        most[2 * field] = overlap.End(field, 0);
        least[2 * field + 1] = overlap.End(field, 1);
        most[2 * field + 1] = hull.End(field, 1);
      }
      least[kPlaceKey] = firstPlace;
      most[kPlaceKey] = lastPlace;
    }
  };

  // How a run of items divides: by key (-1 when no key divides them) below
  // value. Arranged: the items from the run's middle on are at or above it.
  struct Choice {
    int key = -1;
    BoxBound value = 0;
    bool arranged = false;
  };

  // The key whose values spread widest, by the share of the whole list's
  // spread of that key (an address's counted four times), and its median
  // as the split.
  Choice ChooseSplit(const Extents& extents, Item* first, Item* last) const {
    int best = -1;
    long double bestShare = 0;
    for (int key = 0; key < kKeys; ++key) {
      const BoxBound least = extents.least[key], most = extents.most[key];
      if (most <= least) continue;
      // A key the whole list did not spread when it was built counts whole.
      long double spread = static_cast<long double>(most - least);
      long double share = mSpread[key] > 0 ? spread / mSpread[key] : 1;
      // Rules differ most often in their addresses, and a search passes one
      // side of an address split whenever its prefix lies on the other.
      if (key / 2 == MatchBox::kSource || key / 2 == MatchBox::kTarget) share *= kAddressWeight;
      if (best < 0 || share > bestShare) best = key, bestShare = share;
    }
    if (best < 0) return {};
    Choice choice{best, 0, last - first <= static_cast<std::ptrdiff_t>(kSelectedItems)};
    choice.value = choice.arranged ? SelectMedian(first, last, best) : SampleMedian(first, last, best);
    // All below the median equal to it: split above it instead.
    if (choice.value == extents.least[best]) {
      ++choice.value;
      choice.arranged = false;
    }
    return choice;
  }

  // The median key of a run, found by moving its items about it.
  static BoxBound SelectMedian(Item* first, Item* last, int key) {
    Item* middle = first + (last - first) / 2;
    std::nth_element(first, middle, last, [key](const Item& a, const Item& b) { return Key(a, key) < Key(b, key); });
    return Key(*middle, key);
  }

  // The median key of items taken at even steps through a long run. A
  // selection over the whole run would move its items to and fro across
  // more memory than the cache holds, at every level of the tree; one
  // partition pass reads them in order. A split off the median only shapes
  // the tree, never what a search finds.
  static BoxBound SampleMedian(const Item* first, const Item* last, int key) {
    BoxBound sample[kSampledItems];
    const std::ptrdiff_t step = (last - first) / static_cast<std::ptrdiff_t>(kSampledItems);
    for (size_t i = 0; i < kSampledItems; ++i) sample[i] = Key(first[i * step + step / 2], key);
    std::nth_element(sample, sample + kSampledItems / 2, sample + kSampledItems);
    return sample[kSampledItems / 2];
  }

  // Files the items under node n, moving them about: a node's items are
  // then a run of their own, read in order rather than all over the list.
  void FillAll(size_t n, std::vector<Item>& items) { Fill(n, items.data(), items.data() + items.size()); }

  void Fill(size_t n, Item* first, Item* last) {
    const Extents extents(first, last);
    Bound(mNodes[n], extents);
    const Choice split = static_cast<size_t>(last - first) > kLeafItems ? ChooseSplit(extents, first, last) : Choice();
    if (split.key < 0) {
      mNodes[n].child = static_cast<uint32_t>(mLeaves.size()) | Node::kLeaf;
      std::sort(first, last, EarlierPlace);
      mLeaves.emplace_back(first, last);
      return;
    }
    Item* unsorted = split.arranged ? first + (last - first) / 2 : last;
    Item* middle = std::partition(first, unsorted, [&](const Item& i) { return Key(i, split.key) < split.value; });
    auto l = static_cast<uint32_t>(mNodes.size());
    mNodes.resize(l + 2);
    mSplits.resize(l + 2);
    mSplits[n] = {split.value, split.key};
    mNodes[n].child = l;
    Fill(l, first, middle);
    Fill(l + 1, middle, last);
  }

  // A node's bounds are the least low end and the most high end of each
  // field, and the first and last place, of the items below it.
  static void Bound(Node& node, const Extents& extents) {
    for (int field = 0; field < MatchBox::kFields; ++field) {
      node.box.Set(field, extents.least[2 * field], extents.most[2 * field + 1]);
    }
    node.firstPlace = extents.least[kPlaceKey];
    node.lastPlace = extents.most[kPlaceKey];
  }

  void MeasureSpread(const std::vector<Item>& items) {
    const Extents extents(items.data(), items.data() + items.size());
    for (int key = 0; key < kKeys; ++key) {
      mSpread[key] = items.empty() ? 0 : static_cast<long double>(extents.most[key] - extents.least[key]);
    }
  }

  size_t Child(size_t n, const Item& item) const {
    return mNodes[n].child + (Key(item, mSplits[n].key) < mSplits[n].value ? 0 : 1);
  }

  void Insert(size_t n, const Item& item) {
    mNodes[n].Add(item.box, item.place, item.place);
    if (!mNodes[n].IsLeaf()) return Insert(Child(n, item), item);
    std::vector<Item>& leaf = mLeaves[mNodes[n].Leaf()];
    leaf.insert(std::upper_bound(leaf.begin(), leaf.end(), item, EarlierPlace), item);
    if (leaf.size() > 2 * kLeafItems) {
      std::vector<Item> items;
      items.swap(leaf);
      mNodes[n] = Node();
      FillAll(n, items);
    }
  }

  // What erasing an item did to a node's bounds.
  enum class Erased { kMissing, kBoundsKept, kBoundsChanged };

  // Most erasures leave their leaf's bounds as they were (other items reach
  // the same ends), and a node whose bounds are unchanged leaves those of
  // the nodes above it unchanged too.
  Erased Erase(size_t n, const Item& item) {
    Node& node = mNodes[n];
    const Node before = node;
    if (!node.IsLeaf()) {
      Erased below = Erase(Child(n, item), item);
      if (below != Erased::kBoundsChanged) return below;
      Bound(node, {&mNodes[node.child], &mNodes[node.child + 1]});
    } else {
      std::vector<Item>& leaf = mLeaves[node.Leaf()];
      auto it = std::find_if(leaf.begin(), leaf.end(),
                             [&item](const Item& i) { return i.value == item.value && i.place == item.place; });
      if (it == leaf.end()) return Erased::kMissing;
      leaf.erase(it);
      node.ClearBounds();
      for (const Item& i : leaf) node.Add(i.box, i.place, i.place);
    }
    return node.SameBounds(before) ? Erased::kBoundsKept : Erased::kBoundsChanged;
  }

  // A tree that lost half its items, or took as many new ones as it was
  // built with, is built again: its depth and bounds then fit the items it
  // holds, at a cost shared by the changes.
  void Changed() {
    if (2 * mCount + kLeafItems >= mBuilt && mInserted <= mBuilt + kLeafItems) return;
    std::vector<Item> items;
    items.reserve(mCount);
    for (const std::vector<Item>& leaf : mLeaves) items.insert(items.end(), leaf.begin(), leaf.end());
    Build(std::move(items));
  }

  static void Bound(Node& parent, std::initializer_list<const Node*> children) {
    parent.ClearBounds();
    for (const Node* child : children) parent.Add(child->box, child->firstPlace, child->lastPlace);
  }

  // Whether the items below a node may hold one the search wants.
  template <typename Test>
  static bool May(const Node& node, const PlaceWindow& window, Test& test) {
    return !window.Empty() && node.firstPlace <= window.high && node.lastPlace >= window.low && test(node.box);
  }

  // Below a node that may hold the item, depth first, the child that may
  // hold the nearer rule first: the other is then often passed on its
  // places alone. A child is tested before it is searched, for most are
  // passed; the second children wait on a stack of their own, so that a
  // node costs no call.
  template <typename Test, typename Match>
  void Search(const Node* node, Nearest nearest, PlaceWindow& window, Test& test, Match& match,
              const Item*& found) const {
    const Node* waiting[kWaitingNodes];
    size_t count = 0;
    for (;;) {
      if (node->IsLeaf()) {
        SearchLeaf(*node, nearest, window, test, match, found);
      } else {
        const Node* left = &mNodes[node->child];
        const Node* right = left + 1;
        bool leftFirst = nearest == Nearest::kFirst ? left->firstPlace <= right->firstPlace
                                                    : left->lastPlace >= right->lastPlace;
        const Node* first = leftFirst ? left : right;
        const Node* second = leftFirst ? right : left;
        if (May(*first, window, test)) {
          if (count < kWaitingNodes) {
            waiting[count++] = second;
            node = first;
            continue;
          }
          Search(first, nearest, window, test, match, found);
        }
        if (May(*second, window, test)) {
          node = second;
          continue;
        }
      }
      do {
        if (count == 0) return;
        node = waiting[--count];
      } while (!May(*node, window, test));
    }
  }

  // A leaf's items are in place order: the first that matches is the nearest.
  template <typename Test, typename Match>
  void SearchLeaf(const Node& node, Nearest nearest, PlaceWindow& window, Test& test, Match& match,
                  const Item*& found) const {
    const std::vector<Item>& leaf = mLeaves[node.Leaf()];
    // The items within the window, a run in place order; an end of the
    // window beyond the node's places needs no look at its items.
    auto first = window.low <= node.firstPlace ? leaf.begin()
                 : std::partition_point(leaf.begin(), leaf.end(), [&](const Item& i) { return i.place < window.low; });
    auto last = node.lastPlace <= window.high ? leaf.end()
                : std::partition_point(first, leaf.end(), [&](const Item& i) { return i.place <= window.high; });
    for (std::ptrdiff_t i = 0, count = last - first; i < count; ++i) {
      const Item& item = nearest == Nearest::kFirst ? first[i] : last[-1 - i];
      if (!test(item.box) || !match(item.value)) continue;
      found = &item;
      CloseOn(window, item.place, nearest);
      return;
    }
  }

  static void CloseOn(PlaceWindow& window, uint64_t place, Nearest nearest) {
    if (nearest == Nearest::kAny) {
      window = PlaceWindow{1, 0};
    } else if (nearest == Nearest::kFirst) {
      if (place == window.low) window = PlaceWindow{1, 0};
      else window.high = place - 1;
    } else {
      if (place == window.high) window = PlaceWindow{1, 0};
      else window.low = place + 1;
    }
  }

  std::vector<Node> mNodes;
  std::vector<Split> mSplits;  // one a node
  std::vector<std::vector<Item>> mLeaves;
  size_t mCount = 0;     // items filed
  size_t mBuilt = 0;     // items at the last build
  size_t mInserted = 0;  // items filed since
  long double mSpread[kKeys] = {};
};

#endif
