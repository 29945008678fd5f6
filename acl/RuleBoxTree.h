#ifndef VANTREL_ACL_RULEBOXTREE_H
#define VANTREL_ACL_RULEBOXTREE_H

// Rules as boxes (what each matches, field by field) with their places in a
// list, in a tree that finds the nearest rule in list order whose box meets
// or holds a given box, and proves quickly that there is none: every node
// keeps the bounds of the boxes and of the places below it, so a search
// passes a subtree that misses the box or cannot beat the nearest rule
// found so far.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "acl/ACLEntry.h"
#include "acl/NetworkSet.h"

typedef unsigned __int128 BoxBound;

// What a rule matches as closed ranges: protocol (any is 0-255), source and
// target address, source and target ports. Two rules overlap only when their
// boxes meet, and one covers the other only when its box holds the other's.
struct MatchBox {
  enum Field { kProtocol, kSource, kTarget, kSourcePorts, kTargetPorts, kFields };
  BoxBound low[kFields];
  BoxBound high[kFields];

  static MatchBox Of(const ACLEntry& e) {
    MatchBox box;
    box.SetProtocol(e.mProtocol);
    box.SetPrefix(kSource, e.mSource, e.mSourceCIDR);
    box.SetPrefix(kTarget, e.mTarget, e.mTargetCIDR);
    box.Set(kSourcePorts, e.mSourcePort1, e.mSourcePort2);
    box.Set(kTargetPorts, e.mTargetPort1, e.mTargetPort2);
    return box;
  }
  // Holds nothing and meets nothing: the start of a union.
  static MatchBox Empty() {
    MatchBox box;
    for (int f = 0; f < kFields; ++f) box.Set(f, ~BoxBound{0}, 0);
    return box;
  }

  void Set(int field, BoxBound from, BoxBound to) {
    low[field] = from;
    high[field] = to;
  }
  void SetProtocol(unsigned int protocol) { protocol ? Set(kProtocol, protocol, protocol) : Set(kProtocol, 0, 255); }
  void SetPrefix(int field, cpAddr_t address, unsigned int len) {
    ACLEntry::MaskAddress(&address, static_cast<int>(len));
    BoxBound first = BoxBound{AddressWord(address, 0)} << 64 | AddressWord(address, 1);
    BoxBound hostBits = len == 0 ? ~BoxBound{0} : len >= CP_MAX_CIDR ? 0 : (BoxBound{1} << (CP_MAX_CIDR - len)) - 1;
    Set(field, first, first | hostBits);
  }
  // One more port on either side, for the rules whose ports only touch.
  void WidenPorts() {
    for (int f : {kSourcePorts, kTargetPorts}) Set(f, low[f] > 0 ? low[f] - 1 : 0, std::min<BoxBound>(high[f] + 1, 65535));
  }

  bool Meets(const MatchBox& o) const {
    for (int f = 0; f < kFields; ++f) {
      if (low[f] > o.high[f] || high[f] < o.low[f]) return false;
    }
    return true;
  }
  bool Holds(const MatchBox& o) const {
    for (int f = 0; f < kFields; ++f) {
      if (low[f] > o.low[f] || high[f] < o.high[f]) return false;
    }
    return true;
  }
  void Widen(const MatchBox& o) {
    for (int f = 0; f < kFields; ++f) {
      low[f] = std::min(low[f], o.low[f]);
      high[f] = std::max(high[f], o.high[f]);
    }
  }
};

// A range of places in a list, both ends included; empty when low > high.
struct PlaceWindow {
  uint64_t low = 0;
  uint64_t high = UINT64_MAX;

  bool Holds(uint64_t place) const { return low <= place && place <= high; }
  bool Empty() const { return low > high; }
};

// Which of the rules in a window a search wants: the first in list order or
// the last.
enum class Nearest { kFirst, kLast };

// The rules of one list as boxes with places. Value names a rule to the
// caller; a rule is filed again when its box or place changes.
template <typename Value>
class RuleBoxTree {
 public:
  struct Item {
    MatchBox box;
    uint64_t place;
    Value value;
  };

  void Build(std::vector<Item> items) {
    mNodes.clear();
    mNodes.emplace_back();
    Fill(0, std::move(items));
  }

  void Insert(const Item& item) { Insert(0, item); }
  // The item must be given as it was filed.
  void Erase(const Item& item) { Erase(0, item); }

  // The nearest item in the window whose box passes test (a test that a
  // box passes whenever a box it holds does) and whose value matches. The
  // window closes on the item found.
  template <typename Test, typename Match>
  const Item* Find(Nearest nearest, PlaceWindow& window, Test test, Match match) const {
    const Item* found = nullptr;
    Search(0, nearest, window, test, match, found);
    return found;
  }

 private:
  // A leaf splits when it holds more than twice this many items.
  static constexpr size_t kLeafItems = 8;
  // The keys a node may split on: each field's low and high end, and the place.
  static constexpr int kPlaceKey = 2 * MatchBox::kFields;
  static constexpr int kKeys = kPlaceKey + 1;

  struct Node {
    MatchBox box = MatchBox::Empty();
    uint64_t firstPlace = UINT64_MAX;
    uint64_t lastPlace = 0;
    int key = -1;  // -1 for a leaf
    BoxBound split = 0;
    size_t left = 0, right = 0;
    std::vector<Item> items;

    void Add(const MatchBox& b, uint64_t first, uint64_t last) {
      box.Widen(b);
      firstPlace = std::min(firstPlace, first);
      lastPlace = std::max(lastPlace, last);
    }
  };

  static bool EarlierPlace(const Item& a, const Item& b) { return a.place < b.place; }

  static BoxBound Key(const Item& item, int key) {
    if (key == kPlaceKey) return item.place;
    return key % 2 ? item.box.high[key / 2] : item.box.low[key / 2];
  }

  // The key whose values spread widest, by the share of the whole list's
  // spread of that key, with the median as the split; -1 when no key
  // divides the items.
  std::pair<int, BoxBound> ChooseSplit(std::vector<Item>& items) const {
    int best = -1;
    long double bestShare = 0;
    for (int key = 0; key < kKeys; ++key) {
      auto [least, most] = std::minmax_element(items.begin(), items.end(), [key](const Item& a, const Item& b) {
        return Key(a, key) < Key(b, key);
      });
      long double spread = static_cast<long double>(Key(*most, key) - Key(*least, key));
      if (spread <= 0) continue;
      // A key the whole list did not spread when it was built counts whole.
      long double share = mSpread[key] > 0 ? spread / mSpread[key] : 1;
      if (share > bestShare) best = key, bestShare = share;
    }
    if (best < 0) return {best, 0};
    auto middle = items.begin() + static_cast<std::ptrdiff_t>(items.size() / 2);
    std::nth_element(items.begin(), middle, items.end(),
                     [best](const Item& a, const Item& b) { return Key(a, best) < Key(b, best); });
    BoxBound split = Key(*middle, best);
    // All below the median equal to it: split above it instead.
    if (split == Key(*std::min_element(items.begin(), items.end(), [best](const Item& a, const Item& b) {
          return Key(a, best) < Key(b, best);
        }), best)) {
      ++split;
    }
    return {best, split};
  }

  void Fill(size_t n, std::vector<Item> items) {
    if (n == 0) MeasureSpread(items);
    for (const Item& item : items) mNodes[n].Add(item.box, item.place, item.place);
    std::pair<int, BoxBound> split = items.size() > kLeafItems ? ChooseSplit(items) : std::make_pair(-1, BoxBound{0});
    if (split.first < 0) {
      std::sort(items.begin(), items.end(), EarlierPlace);
      mNodes[n].items = std::move(items);
      return;
    }
    std::vector<Item> left, right;
    for (Item& item : items) (Key(item, split.first) < split.second ? left : right).push_back(item);
    size_t l = mNodes.size();
    mNodes.emplace_back();
    mNodes.emplace_back();
    Node& node = mNodes[n];
    node.key = split.first;
    node.split = split.second;
    node.left = l;
    node.right = l + 1;
    Fill(l, std::move(left));
    Fill(l + 1, std::move(right));
  }

  void MeasureSpread(const std::vector<Item>& items) {
    for (int key = 0; key < kKeys; ++key) {
      BoxBound least = ~BoxBound{0}, most = 0;
      for (const Item& item : items) least = std::min(least, Key(item, key)), most = std::max(most, Key(item, key));
      mSpread[key] = items.empty() ? 0 : static_cast<long double>(most - least);
    }
  }

  size_t Child(const Node& node, const Item& item) const {
    return Key(item, node.key) < node.split ? node.left : node.right;
  }

  void Insert(size_t n, const Item& item) {
    mNodes[n].Add(item.box, item.place, item.place);
    if (mNodes[n].key >= 0) return Insert(Child(mNodes[n], item), item);
    std::vector<Item>& leaf = mNodes[n].items;
    leaf.insert(std::upper_bound(leaf.begin(), leaf.end(), item, EarlierPlace), item);
    if (leaf.size() > 2 * kLeafItems) {
      std::vector<Item> items = std::move(leaf);
      mNodes[n] = Node();
      Fill(n, std::move(items));
    }
  }

  void Erase(size_t n, const Item& item) {
    Node& node = mNodes[n];
    if (node.key >= 0) {
      Erase(Child(node, item), item);
      Node& parent = mNodes[n];
      Bound(parent, {&mNodes[parent.left], &mNodes[parent.right]});
      return;
    }
    auto it = std::find_if(node.items.begin(), node.items.end(),
                           [&item](const Item& i) { return i.value == item.value && i.place == item.place; });
    if (it == node.items.end()) return;
    node.items.erase(it);
    node.box = MatchBox::Empty();
    node.firstPlace = UINT64_MAX;
    node.lastPlace = 0;
    for (const Item& i : node.items) node.Add(i.box, i.place, i.place);
  }

  static void Bound(Node& parent, std::initializer_list<const Node*> children) {
    parent.box = MatchBox::Empty();
    parent.firstPlace = UINT64_MAX;
    parent.lastPlace = 0;
    for (const Node* child : children) parent.Add(child->box, child->firstPlace, child->lastPlace);
  }

  template <typename Test, typename Match>
  void Search(size_t n, Nearest nearest, PlaceWindow& window, Test& test, Match& match, const Item*& found) const {
    const Node& node = mNodes[n];
    if (window.Empty() || node.firstPlace > window.high || node.lastPlace < window.low || !test(node.box)) return;
    if (node.key < 0) return SearchLeaf(node, nearest, window, test, match, found);
    const Node* left = &mNodes[node.left];
    const Node* right = &mNodes[node.right];
    // The child that may hold the nearer rule first: the other is then
    // often passed on its places alone.
    bool leftFirst = nearest == Nearest::kFirst ? left->firstPlace <= right->firstPlace
                                                : left->lastPlace >= right->lastPlace;
    Search(leftFirst ? node.left : node.right, nearest, window, test, match, found);
    Search(leftFirst ? node.right : node.left, nearest, window, test, match, found);
  }

  // A leaf's items are in place order: the first that matches is the nearest.
  template <typename Test, typename Match>
  void SearchLeaf(const Node& node, Nearest nearest, PlaceWindow& window, Test& test, Match& match,
                  const Item*& found) const {
    size_t count = node.items.size();
    for (size_t i = 0; i < count; ++i) {
      const Item& item = node.items[nearest == Nearest::kFirst ? i : count - 1 - i];
      if (!window.Holds(item.place) || !test(item.box) || !match(item.value)) continue;
      found = &item;
      CloseOn(window, item.place, nearest);
      return;
    }
  }

  static void CloseOn(PlaceWindow& window, uint64_t place, Nearest nearest) {
    if (nearest == Nearest::kFirst) {
      if (place == window.low) window = PlaceWindow{1, 0};
      else window.high = place - 1;
    } else {
      if (place == window.high) window = PlaceWindow{1, 0};
      else window.low = place + 1;
    }
  }

  std::vector<Node> mNodes;
  long double mSpread[kKeys] = {};
};

#endif
