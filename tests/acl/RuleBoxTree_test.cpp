#include "acl/RuleBoxTree.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tests/acl/ACLTestUtil.h"

namespace {

typedef RuleBoxTree<int> Tree;

// A random rule's box: prefixes of every length (IPv4 and IPv6, any among
// them), ports from small ranges to the whole span, any protocol or one.
MatchBox RandomBox(std::mt19937& random) {
  const char* const addresses[] = {"10.1.2.3", "10.200.0.0", "192.168.1.5", "2001:db8::1", "ffff:ffff::2", "::ffff:10.1.2.3"};
  ACLEntry rule;
  rule.mProtocol = static_cast<unsigned char>(random() % 3 == 0 ? 0 : 6 + random() % 2 * 11);
  rule.mSource = Addr(addresses[random() % 6]);
  rule.mSourceCIDR = static_cast<uint8_t>(random() % 129);
  rule.mTarget = Addr(addresses[random() % 6]);
  rule.mTargetCIDR = static_cast<uint8_t>(random() % 129);
  unsigned int low = random() % 4 == 0 ? 0 : random() % 65536;
  unsigned int high = random() % 4 == 0 ? 65535 : std::min(65535u, low + static_cast<unsigned int>(random() % 3000));
  rule.mTargetPort1 = static_cast<uint16_t>(low);
  rule.mTargetPort2 = static_cast<uint16_t>(high);
  return MatchBox::Of(rule);
}

// The answer the tree must give, by looking at every item.
const Tree::Item* BruteFind(const std::map<int, Tree::Item>& items, Nearest nearest, const PlaceWindow& window,
                            const MatchBox& box, bool hold, int skipEvery) {
  const Tree::Item* best = nullptr;
  for (const auto& entry : items) {
    const Tree::Item& item = entry.second;
    if (!window.Holds(item.place) || item.value % skipEvery == 0) continue;
    if (!(hold ? item.box.Holds(box) : item.box.Meets(box))) continue;
    if (!best || (nearest == Nearest::kFirst ? item.place < best->place : item.place > best->place)) best = &item;
  }
  return best;
}

// Distinct places, as a list gives them: a random slot and the value.
constexpr uint64_t kSlot = 16384;
uint64_t Place(std::mt19937& random, int value) { return (random() % 2000) * kSlot + static_cast<uint64_t>(value); }

// One random search, its answer checked against a look at every item.
// Windows reach slots of kSlot places up to slots.
void FindAsALookAtEveryItem(const Tree& tree, const std::map<int, Tree::Item>& items, uint64_t slots,
                            std::mt19937& random) {
  Nearest nearest = random() % 2 ? Nearest::kFirst : Nearest::kLast;
  bool hold = random() % 3 == 0;
  MatchBox box = RandomBox(random);
  uint64_t a = random() % slots * kSlot, b = random() % slots * kSlot;
  PlaceWindow window{std::min(a, b), random() % 8 == 0 ? UINT64_MAX : std::max(a, b)};
  int skipEvery = 2 + static_cast<int>(random() % 5);
  const Tree::Item* expected = BruteFind(items, nearest, window, box, hold, skipEvery);
  auto test = [&](const MatchBox& b) { return hold ? b.Holds(box) : b.Meets(box); };
  const Tree::Item* got = tree.Find(nearest, window, test, [&](int v) { return v % skipEvery != 0; });
  ASSERT_EQ(expected == nullptr, got == nullptr);
  if (expected) {
    ASSERT_EQ(expected->value, got->value);
    // The window closes on the item found.
    ASSERT_FALSE(window.Holds(got->place));
  }
}

}  // namespace

// Insertions, removals and moves, with the rebuilds and leaf splits they
// cause, keep every search's answer that of a look at every item: the
// nearest item either way, boxes meeting or holding, windows reaching the
// first and last place, and a match that refuses some items. A tree of
// thousands of items splits its larger nodes at a sampled median.
TEST(RuleBoxTree, FindsWhatALookAtEveryItemFinds) {
  const struct {
    unsigned int seed;
    int size;
  } cases[] = {{1, 300}, {2, 300}, {3, 300}, {4, 300}, {5, 6000}};
  for (const auto& c : cases) {
    const unsigned int seed = c.seed;
    std::mt19937 random(seed);
    std::map<int, Tree::Item> items;
    std::vector<Tree::Item> initial;
    for (int v = 0; v < c.size; ++v) {
      Tree::Item item{RandomBox(random), Place(random, v), v};
      items[v] = item;
      initial.push_back(item);
    }
    Tree tree;
    tree.Build(initial);
    int next = c.size;
    for (int step = 0; step < 3000; ++step) {
      unsigned int op = random() % 10;
      if (op < 3 && !items.empty()) {
        auto it = std::next(items.begin(), static_cast<long>(random() % items.size()));
        tree.Erase(it->second);
        Tree::Item moved = it->second;
        items.erase(it);
        if (op == 0) {  // a move: the same rule at another place
          moved.place = Place(random, moved.value);
          tree.Insert(moved);
          items[moved.value] = moved;
        }
      } else if (op < 5) {
        Tree::Item item{RandomBox(random), Place(random, next), next};
        ++next;
        tree.Insert(item);
        items[item.value] = item;
      }
      ASSERT_NO_FATAL_FAILURE(FindAsALookAtEveryItem(tree, items, 2100, random))
          << "seed " << seed << " step " << step;
    }
  }
}

// Rules filed one after another at the top of the list split the same
// leaf again and again, until the tree is far deeper than after a build;
// their boxes hold every other, so that searches go down to the deepest.
TEST(RuleBoxTree, FindsWhatALookAtEveryItemFindsInADeepTree) {
  std::mt19937 random(7);
  std::map<int, Tree::Item> items;
  std::vector<Tree::Item> initial;
  for (int v = 0; v < 1000; ++v) {
    Tree::Item item{RandomBox(random), Place(random, v) + 2000 * kSlot, v};
    items[v] = item;
    initial.push_back(item);
  }
  Tree tree;
  tree.Build(initial);
  for (int v = 1000; v < 2000; ++v) {
    Tree::Item item{MatchBox::Whole(), static_cast<uint64_t>(3000 - v) * kSlot, v};
    tree.Insert(item);
    items[v] = item;
  }
  for (int step = 0; step < 500; ++step) {
    ASSERT_NO_FATAL_FAILURE(FindAsALookAtEveryItem(tree, items, 4100, random)) << "step " << step;
  }
}
