#include "translate/JunosSetForm.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace junos {

namespace {

// Where in the hierarchy a statement stands, which says how the words after
// it read.
enum Context {
  kRoot,           // the configuration or a configuration group
  kGroups,         // "groups": each word a group
  kFirewall,       // "firewall"
  kFirewallFamily, // "firewall family inet"
  kFilter,         // "filter NAME"
  kTerm,           // "term NAME"
  kLeafBlock,      // "from", "then", "prefix-list NAME", an interface's "filter": the rest is one statement
  kInterfaces,     // "interfaces": each word an interface
  kInterface,      // "interfaces NAME"
  kUnit,           // "unit N"
  kUnitFamily,     // "unit N family inet"
  kPolicyOptions,  // "policy-options"
  kIgnored,        // a part no reader uses
};

// A block statement of a context: its keyword, the words its header takes
// (keyword included; 1 for a keyword alone, 2 for a keyword and a name, 0
// for any one word as the header), and the context of its body.
struct BlockRule {
  Context context;
  const char* keyword;  // null: any word
  unsigned words;
  Context body;
};

const BlockRule kBlocks[] = {
    {kRoot, "firewall", 1, kFirewall},
    {kRoot, "policy-options", 1, kPolicyOptions},
    {kRoot, "interfaces", 1, kInterfaces},
    {kRoot, "groups", 1, kGroups},
    {kGroups, nullptr, 1, kRoot},
    {kFirewall, "family", 2, kFirewallFamily},
    {kFirewall, "filter", 2, kFilter},
    {kFirewallFamily, "filter", 2, kFilter},
    {kFilter, "term", 2, kTerm},
    {kTerm, "from", 1, kLeafBlock},
    {kTerm, "then", 1, kLeafBlock},
    {kInterfaces, nullptr, 1, kInterface},
    {kInterface, "unit", 2, kUnit},
    {kUnit, "family", 2, kUnitFamily},
    {kUnitFamily, "filter", 1, kLeafBlock},
    {kPolicyOptions, "prefix-list", 2, kLeafBlock},
};

// Contexts whose other statements are one-line statements the readers see;
// elsewhere only the group application is kept.
bool KeepsStatements(Context context) { return context == kFilter || context == kTerm || context == kLeafBlock; }

bool IsGroupApplication(const char* word) {
  return strcmp(word, "apply-groups") == 0 || strcmp(word, "apply-groups-except") == 0;
}

struct Node {
  std::string header;
  bool leaf = false;
  bool inactive = false;
  std::vector<std::unique_ptr<Node>> children;
  // Children by header, a leaf's marked with a leading ";" (no header
  // begins with one): a filter of many terms is filled in one pass.
  std::unordered_map<std::string, Node*> byHeader;

  static std::string Key(const std::string& name, bool isLeaf) { return isLeaf ? ";" + name : name; }

  Node* Child(const std::string& name, bool isLeaf) {
    Node*& child = byHeader[Key(name, isLeaf)];
    if (child) return child;
    children.emplace_back(new Node);
    child = children.back().get();
    child->header = name;
    child->leaf = isLeaf;
    return child;
  }

  Node* Find(const std::string& name, bool isLeaf) const {
    auto found = byHeader.find(Key(name, isLeaf));
    return found == byHeader.end() ? nullptr : found->second;
  }

  size_t IndexOf(const Node* child) const {
    for (size_t i = 0; i < children.size(); ++i) {
      if (children[i].get() == child) return i;
    }
    return children.size();
  }

  std::unique_ptr<Node> Take(Node* child) {
    size_t at = IndexOf(child);
    std::unique_ptr<Node> taken = std::move(children[at]);
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(at));
    byHeader.erase(Key(child->header, child->leaf));
    return taken;
  }
};

const BlockRule* FindBlock(Context context, const char* word) {
  for (const BlockRule& rule : kBlocks) {
    if (rule.context == context && (!rule.keyword || strcmp(rule.keyword, word) == 0)) return &rule;
  }
  return nullptr;
}

std::string Joined(const cpStringArray& words, uint32_t from, uint32_t to) {
  std::string text;
  for (uint32_t i = from; i < to; ++i) text += (text.empty() ? "" : " ") + std::string(words[i]);
  return text;
}

// Where a statement path leads: the block that holds the statement, the
// statement itself (null when it is not there and was not to be made), and
// for a one-line statement its text.
struct Spot {
  Node* parent = nullptr;
  Node* node = nullptr;
  std::string leaf;
};

// The statement the words from..to name (the path of a command), made when
// missing and make is set; a spot without parent for a part no reader uses.
Spot Walk(Node& root, const cpStringArray& words, uint32_t from, uint32_t to, bool make) {
  Spot spot;
  Node* parent = nullptr;
  Node* node = &root;
  Context context = kRoot;
  for (uint32_t at = from; at < to;) {
    const char* word = words[at];
    const BlockRule* block = context == kLeafBlock ? nullptr : FindBlock(context, word);
    if (block && at + block->words <= to) {
      const std::string header = Joined(words, at, at + block->words);
      Node* child = make ? node->Child(header, false) : node->Find(header, false);
      if (!child) return Spot{node, nullptr, std::string()};
      parent = node;
      node = child;
      at += block->words;
      context = block->body;
      continue;
    }
    if (!KeepsStatements(context) && !IsGroupApplication(word)) return Spot();
    spot.parent = node;
    spot.leaf = Joined(words, at, to);
    spot.node = make ? node->Child(spot.leaf, true) : node->Find(spot.leaf, true);
    return spot;
  }
  return Spot{parent, node, std::string()};
}

// The statements a command that changes statements already set names: the
// one its path leads to, or, for a one-line statement written without its
// value ("delete ... from source-address"), every one-line statement of
// that block that begins with the words given.
std::vector<Node*> Named(const Spot& spot) {
  if (spot.node) return {spot.node};
  std::vector<Node*> named;
  if (!spot.parent || spot.leaf.empty()) return named;
  for (const auto& child : spot.parent->children) {
    if (child->leaf && child->header.compare(0, spot.leaf.size() + 1, spot.leaf + " ") == 0) named.push_back(child.get());
  }
  return named;
}

// The actions of which a term holds one: a later one set replaces it.
bool IsTerminatingAction(const std::string& action) {
  const std::string word = action.substr(0, action.find(' '));
  for (const char* terminating : {"accept", "discard", "reject", "next", "routing-instance"}) {
    if (word == terminating) return true;
  }
  return false;
}

void SetStatement(Node& root, const cpStringArray& words) {
  Spot spot = Walk(root, words, 1, words.size(), true);
  if (!spot.node || !spot.node->leaf || spot.parent->header != "then" || !IsTerminatingAction(spot.leaf)) return;
  std::vector<Node*> replaced;
  for (const auto& child : spot.parent->children) {
    if (child.get() != spot.node && child->leaf && IsTerminatingAction(child->header)) replaced.push_back(child.get());
  }
  for (Node* action : replaced) spot.parent->Take(action);
}

// "insert PATH before|after STATEMENT": the statement moves next to its
// sibling, as the device orders terms.
void InsertStatement(Node& root, const cpStringArray& words) {
  for (uint32_t at = 2; at + 1 < words.size(); ++at) {
    const bool before = strcmp(words[at], "before") == 0;
    if (!before && strcmp(words[at], "after") != 0) continue;
    Spot spot = Walk(root, words, 1, at, false);
    if (!spot.node || !spot.parent) continue;
    const std::string sibling = Joined(words, at + 1, words.size());
    Node* next = spot.parent->Find(sibling, spot.node->leaf);
    if (!next || next == spot.node) continue;
    std::unique_ptr<Node> moved = spot.parent->Take(spot.node);
    size_t place = spot.parent->IndexOf(next) + (before ? 0 : 1);
    Node* kept = moved.get();
    spot.parent->children.insert(spot.parent->children.begin() + static_cast<std::ptrdiff_t>(place), std::move(moved));
    spot.parent->byHeader[Node::Key(kept->header, kept->leaf)] = kept;
    return;
  }
}

void Write(std::string& out, const Node& node, int depth) {
  std::string indent(static_cast<size_t>(depth) * 4, ' ');
  std::string header = (node.inactive ? "inactive: " : "") + node.header;
  if (node.leaf) {
    out += indent + header + ";\n";
    return;
  }
  out += indent + header + " {\n";
  for (const auto& child : node.children) Write(out, *child, depth + 1);
  out += indent + "}\n";
}

bool IsCommand(const cpStringArray& words, const char* verb) {
  return words.size() >= 2 && strcmp(words[0], verb) == 0;
}

}  // namespace

namespace {

// One line of a text that may be in set form, its line end cut off: false
// when it opens a block, which no text in set form does; commands becomes
// true at a "set" command of a part the readers use.
bool MayBeSetForm(std::string_view line, bool& commands) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
  if (!line.empty() && line.back() == '{') return false;
  if (commands || line.compare(0, 4, "set ") != 0) return true;
  // The second word is looked at where it lies: other families' "set"
  // commands are many and long.
  line.remove_prefix(4);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  const std::string word(line.substr(0, line.find_first_of(" \t\r")));
  commands = FindBlock(kRoot, word.c_str()) != nullptr || IsGroupApplication(word.c_str());
  return true;
}

}  // namespace

// The lines are read where they lie, ended as the import cuts them ("\r\n",
// a lone "\r" or "\n"): a hierarchical configuration answers at its first
// block, before any line is copied.
bool IsSetForm(std::string_view text) {
  bool commands = false;
  const char* end = text.data() + text.size();
  for (const char *start = text.data(), *at = start;; ++at) {
    if (at < end && *at != '\r' && *at != '\n') continue;
    if (!MayBeSetForm(std::string_view(start, static_cast<size_t>(at - start)), commands)) return false;
    if (at == end) return commands;
    if (*at == '\r' && at + 1 < end && at[1] == '\n') ++at;
    start = at + 1;
  }
}

std::string SetFormToBlocks(const cpStringArray& lines) {
  Node root;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    cpStringArray words;
    words.AddSplitWords(lines[i]);
    if (IsCommand(words, "set")) {
      SetStatement(root, words);
    } else if (IsCommand(words, "insert")) {
      InsertStatement(root, words);
    } else if (IsCommand(words, "deactivate") || IsCommand(words, "activate")) {
      // A deactivation names a statement already set; it makes none.
      Spot spot = Walk(root, words, 1, words.size(), false);
      for (Node* node : Named(spot)) node->inactive = IsCommand(words, "deactivate");
    } else if (IsCommand(words, "delete")) {
      Spot spot = Walk(root, words, 1, words.size(), false);
      if (spot.parent) {
        for (Node* node : Named(spot)) spot.parent->Take(node);
      }
    }
  }
  std::string out;
  for (const auto& child : root.children) Write(out, *child, 0);
  return out;
}

}  // namespace junos
