/*
 * Parses brace-structured configuration text into trees of statements and keeps two of them: the
 * committed one, read from its file at the first line, and the candidate, which load, delete and
 * rollback change. Text goes through a lexer, then a parser with a stack of open blocks, and a
 * loaded tree is merged into the candidate statement by statement. Commit copies the candidate
 * over the committed tree and writes it twice, as it stands and with its groups expanded. Groups
 * are expanded on a copy, so neither tree ever holds inherited statements.
 */
#include "tests/devices/emu/JunosConfig.h"

#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

// This file is read back at the start of the next session; the effective one is only written here.
const char kCommittedFile[] = "junos.conf";
const char kEffectiveFile[] = "junos.effective";

// Statements that hold one value: a new one takes the old one's place.
const std::set<std::string> kSingleValued = {"input", "output", "input-list", "output-list", "protocol",
                                             "count", "policer", "description"};

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string Key(const JunosNode& node) {
  std::string first = node.statement.substr(0, node.statement.find(' '));
  return node.leaf && kSingleValued.count(first) != 0 ? first : node.statement;
}

// A leaf and a block never stand for each other, even with the same text. The pointer holds only
// until the node's children are added to or removed.
JunosNode* Child(JunosNode& node, const JunosNode& like) {
  for (JunosNode& child : node.children)
    if (child.leaf == like.leaf && Key(child) == Key(like)) return &child;
  return nullptr;
}

// Splits text into statement words and the marks { } ; [ ]; comments go.
std::vector<std::string> Lex(const std::string& text) {
  std::vector<std::string> tokens;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) tokens.push_back(word);
    word.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      flush();
      size_t end = text.find("*/", i + 2);
      // Leaves i on the comment's last character, since the loop steps past it; a comment that is
      // never closed swallows the rest.
      i = end == std::string::npos ? text.size() : end + 1;
    } else if (c == '#' && word.empty()) {
      size_t end = text.find('\n', i);
      i = end == std::string::npos ? text.size() : end;
    } else if (c == '"') {
      size_t end = text.find('"', i + 1);
      // The quotes stay part of the word, and blanks, braces or comment marks between them do not
      // split it. Without a closing quote the rest of the text belongs to the word.
      word += text.substr(i, end == std::string::npos ? std::string::npos : end - i + 1);
      i = end == std::string::npos ? text.size() : end;
    } else if (std::string("{};[]").find(c) != std::string::npos) {
      flush();
      tokens.push_back(std::string(1, c));
    } else if (isspace(static_cast<unsigned char>(c))) {
      flush();
    } else {
      word += c;
    }
  }
  flush();
  return tokens;
}

std::string LeafText(const std::vector<std::string>& words, const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  // A list of one value is written without brackets, so "input-list [ A ]" and "input-list A"
  // become the same statement; two values give "input-list [ A B ]".
  if (list.size() == 1) text += " " + list[0];
  if (list.size() > 1) {
    text += " [";
    for (const std::string& value : list) text += " " + value;
    text += " ]";
  }
  return text;
}

void MarkGroup(JunosNode& node, const std::string& group) {
  node.group = group;
  for (JunosNode& child : node.children) MarkGroup(child, group);
}

void Merge(JunosNode& into, const JunosNode& node) {
  // What is missing is added whole, a leaf or a block marked "replace:" takes the old one's place,
  // and any other block is merged child by child. Loading "protocol udp;" over "protocol tcp;"
  // thus leaves only udp.
  JunosNode* existing = Child(into, node);
  if (existing == nullptr) {
    into.children.push_back(node);
  } else if (node.leaf || node.replace) {
    *existing = node;
  } else {
    for (const JunosNode& child : node.children) Merge(*existing, child);
  }
}

// The router's own statements stay first; what the group adds follows.
void Inherit(JunosNode& into, const JunosNode& from, const std::string& group) {
  for (const JunosNode& child : from.children) {
    // A leaf that is already there wins over the group's, while a block that is there is entered
    // to add what it lacks. The two trees must be separate, as adding to one may move its nodes.
    JunosNode* existing = Child(into, child);
    if (existing == nullptr) {
      into.children.push_back(child);
      MarkGroup(into.children.back(), group);
    } else if (!existing->leaf) {
      Inherit(*existing, child, group);
    }
  }
}

// The block named by the words, each step one statement of one or more words.
JunosNode* Resolve(JunosNode& top, const std::vector<std::string>& words, size_t end) {
  // Walks down one block at a time, using up as many words as the block's statement has:
  // "interfaces ge-0/0/0 unit 0" takes one, one and two. An empty path gives the top itself, and
  // null means that some step had no block; leaves are never entered.
  JunosNode* node = &top;
  for (size_t at = 0; at < end && node != nullptr;) {
    JunosNode* found = nullptr;
    for (JunosNode& child : node->children) {
      std::vector<std::string> step = Words(child.statement);
      if (!child.leaf && at + step.size() <= end && std::equal(step.begin(), step.end(), words.begin() + at)) {
        found = &child;
        at += step.size();
        break;
      }
    }
    node = found;
  }
  return node;
}

void WriteLines(const char* name, const std::vector<std::string>& lines) {
  // The new content is written beside the old file and renamed over it, so a reader finds either
  // the old file or the new one, not a half-written one.
  std::string temporary = std::string(name) + ".new";
  {
    // The inner scope closes the stream, which flushes it before the rename.
    std::ofstream out(temporary, std::ios::trunc);
    for (const std::string& line : lines) out << line << "\n";
  }
  rename(temporary.c_str(), name);
}

}  // namespace

bool ParseJunos(const std::string& text, JunosNode& top, std::string& error) {
  // The stack of open blocks, innermost last. New nodes go only into the innermost block's
  // children, none of which is open at that moment, so the pointers on the stack stay good when
  // that vector grows.
  std::vector<JunosNode*> open = {&top};
  std::vector<std::string> words, list;
  bool inList = false, replace = false;
  for (const std::string& token : Lex(text)) {
    if (token == "replace:" && words.empty()) {
      replace = true;
    } else if (token == "[" || token == "]") {
      inList = token == "[";
    } else if (token == ";" || token == "{") {
      JunosNode node;
      node.statement = LeafText(words, list);
      node.leaf = token == ";";
      node.replace = replace;
      // A block written twice is one block, as the router reads it.
      JunosNode* same = node.leaf ? nullptr : Child(*open.back(), node);
      if (same == nullptr) {
        open.back()->children.push_back(node);
        same = &open.back()->children.back();
      }
      if (!node.leaf) open.push_back(same);
      words.clear();
      list.clear();
      replace = false;
    } else if (token == "}") {
      // The top is never closed, so a "}" with nothing else open is one too many. On failure the
      // tree keeps what was read so far, and the caller must discard it.
      if (open.size() == 1) {
        error = "syntax error: unexpected '}'";
        return false;
      }
      open.pop_back();
    } else {
      (inList ? list : words).push_back(token);
    }
  }
  if (open.size() != 1) error = "syntax error: missing '}'";
  return open.size() == 1;
}

JunosNode JunosInherited(const JunosNode& top) {
  JunosNode result = top;
  JunosNode* groups = nullptr;
  for (JunosNode& child : result.children)
    if (!child.leaf && child.statement == "groups") groups = &child;
  // Copied because the loop below adds children to result, which may move them and leave the
  // pointer dangling.
  JunosNode groupsCopy = groups != nullptr ? *groups : JunosNode();
  // Goes over the original's children, as those of result grow meanwhile; an "apply-groups" that a
  // group brings in is therefore not followed.
  for (const JunosNode& child : top.children) {
    std::vector<std::string> words = Words(child.statement);
    if (!child.leaf || words.empty() || words[0] != "apply-groups") continue;
    // For "apply-groups [ A B ]" the words include the brackets, which simply name no group. A is
    // taken in before B, so where both set the same single value, A's stays.
    for (size_t i = 1; i < words.size(); ++i)
      for (const JunosNode& group : groupsCopy.children)
        if (group.statement == words[i]) Inherit(result, group, words[i]);
  }
  return result;
}

// Prints what the node holds but not its own statement, so showing a path gives the contents of
// that block.
void PrintJunos(const JunosNode& node, bool notes, std::vector<std::string>& lines, int depth) {
  std::string indent(static_cast<size_t>(depth) * 4, ' ');
  for (const JunosNode& child : node.children) {
    if (notes && !child.group.empty()) {
      // The note names the last word, LAN for "filter LAN". With no blank in the statement rfind
      // gives npos, which plus one is 0, so the whole statement is used.
      std::string name = child.statement.substr(child.statement.rfind(' ') + 1);
      lines.push_back(indent + "##");
      lines.push_back(indent + "## '" + name + "' was inherited from group '" + child.group + "'");
      lines.push_back(indent + "##");
    }
    if (child.leaf) {
      lines.push_back(indent + child.statement + ";");
      continue;
    }
    lines.push_back(indent + child.statement + " {");
    PrintJunos(child, notes, lines, depth + 1);
    lines.push_back(indent + "}");
  }
}

std::vector<std::string> JunosConfig::Run(const std::string& operation, const std::string& line) {
  Start();
  std::vector<std::string> words = Words(line);
  if (operation == "load" && !words.empty()) return Load(words.back());
  if (operation == "show") return Show(line);
  if (operation == "delete") return Delete(line.substr(line.find(' ') + 1));
  if (operation == "commit") Commit();
  // Drops every change since the last commit; no older state is kept to go back to.
  if (operation == "rollback") mCandidate = mCommitted;
  return {};
}

void JunosConfig::Start() {
  if (mStarted) return;
  mStarted = true;
  std::ifstream in(kCommittedFile);
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  // A failed parse may leave half a tree, so the session starts from an empty one instead. A
  // missing file reads as empty text and ends up the same.
  if (!ParseJunos(text.str(), mCommitted, error)) mCommitted = JunosNode();
  mCandidate = mCommitted;
}

std::vector<std::string> JunosConfig::Load(const std::string& file) {
  std::ifstream in(file);
  if (!in) return {"error: could not open configuration file: " + file};
  std::stringstream text;
  text << in.rdbuf();
  // Parsed into a tree of its own, so a syntax error leaves the candidate as it was.
  JunosNode loaded;
  std::string error;
  if (!ParseJunos(text.str(), loaded, error)) return {file + ": " + error, "error: configuration load failed"};
  for (const JunosNode& child : loaded.children) Merge(mCandidate, child);
  return {};
}

// "show configuration PATH" reads the committed configuration, "show PATH"
// (configuration mode) the candidate.
std::vector<std::string> JunosConfig::Show(const std::string& line) {
  std::string request = line.substr(0, line.find(" | "));
  bool notes = line.find("| display inheritance") != std::string::npos;
  std::vector<std::string> words = Words(request);
  bool committed = words.size() > 1 && words[1] == "configuration";
  size_t skip = committed ? 2 : 1;
  // The bound keeps the start within the words when the request is shorter than what is to be
  // skipped. With nothing after "show" the path is empty and the whole configuration is printed.
  std::vector<std::string> path(words.begin() + static_cast<long>(std::min(skip, words.size())), words.end());
  JunosNode shown = notes ? JunosInherited(committed ? mCommitted : mCandidate) : (committed ? mCommitted : mCandidate);
  std::vector<std::string> lines;
  if (JunosNode* node = Resolve(shown, path, path.size())) PrintJunos(*node, notes, lines);
  return lines;
}

std::vector<std::string> JunosConfig::Delete(const std::string& path) {
  std::vector<std::string> words = Words(path);
  // How many words the last statement has is not known, so ever longer endings are tried. For
  // "firewall filter LAN term 1" the ending "1" fails, as no block "term" exists, and then "term
  // 1" is found inside "filter LAN".
  for (size_t end = words.size(); end > 0; --end) {
    JunosNode* parent = Resolve(mCandidate, words, end - 1);
    if (parent == nullptr) continue;
    std::string rest;
    for (size_t i = end - 1; i < words.size(); ++i) rest += (rest.empty() ? "" : " ") + words[i];
    for (auto child = parent->children.begin(); child != parent->children.end(); ++child)
      if (child->statement == rest) {
        // Erasing makes the loop's iterator invalid, so the method returns at once, having removed
        // one statement.
        parent->children.erase(child);
        return {};
      }
  }
  return {"warning: statement not found"};
}

void JunosConfig::Commit() {
  mCommitted = mCandidate;
  std::vector<std::string> own, effective;
  PrintJunos(mCommitted, false, own);
  // Expansion only adds, so the effective text still holds the groups and the "apply-groups"
  // statement beside what they bring in.
  PrintJunos(JunosInherited(mCommitted), false, effective);
  WriteLines(kCommittedFile, own);
  WriteLines(kEffectiveFile, effective);
}
