/*
 * Turns Junos configuration text into an ordered list of filter terms and compares two such lists.
 * The text is cut into tokens, then a collector walks them with a stack of the open blocks'
 * headings and records statements while that stack begins with the wanted path. Each term's
 * statements are sorted before they are returned, and the comparison depends on this. The order of
 * the terms is kept as read, because the first matching term of a filter decides.
 */
#include "devices/JunosFilterTerms.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

struct Token {
  std::string text;
  bool mark;  // one of { } ; [ ]
};

const char kMarks[] = "{};[]";

bool IsTag(const std::string& word) { return word == "replace:" || word == "protect:" || word == "inactive:"; }

// Words, quoted texts (without their quotes) and the marks; comments go.
std::vector<Token> Tokens(const std::string& text) {
  std::vector<Token> tokens;
  size_t at = 0, size = text.size();
  while (at < size) {
    char c = text[at];
    if (isspace(static_cast<unsigned char>(c))) {
      ++at;
    } else if (text.compare(at, 2, "/*") == 0) {
      size_t end = text.find("*/", at + 2);
      at = end == std::string::npos ? size : end + 2;
    } else if (c == '#') {
      size_t end = text.find('\n', at);
      at = end == std::string::npos ? size : end;
    } else if (strchr(kMarks, c) != nullptr) {
      tokens.push_back({std::string(1, c), true});
      ++at;
    } else if (c == '"') {
      // Quoted text is never a mark, so a ";" or "{" inside it cannot end a statement or open a
      // block. A quote left open runs to the end of the text.
      size_t end = text.find('"', at + 1);
      if (end == std::string::npos) end = size;
      tokens.push_back({text.substr(at + 1, end - at - 1), false});
      at = end + 1;
    } else {
      size_t start = at;
      // A "#" within a word does not end it; a comment starts only where a new token would.
      while (at < size && !isspace(static_cast<unsigned char>(text[at])) && strchr(kMarks, text[at]) == nullptr &&
             text[at] != '"' && text.compare(at, 2, "/*") != 0)
        ++at;
      tokens.push_back({text.substr(start, at - start), false});
    }
  }
  return tokens;
}

std::string JoinWords(const std::vector<std::string>& words, size_t from = 0) {
  std::string joined;
  for (size_t i = from; i < words.size(); ++i) joined += (joined.empty() ? "" : " ") + words[i];
  return joined;
}

bool IsTermStatement(const std::string& statement) { return statement.compare(0, 5, "term ") == 0; }

// Walks the statements, keeping the blocks it is in, and collects the terms
// of the block at the path.
class TermCollector {
 public:
  explicit TermCollector(const std::vector<std::string>& path) : mPath(path) {}

  void Run(const std::vector<Token>& tokens) {
    std::vector<std::string> words, list;
    bool inList = false, inactive = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
      const Token& token = tokens[i];
      if (!token.mark) {
        // A tag counts only ahead of a statement's first word. "inactive:" then holds until the
        // next ";" or "{".
        if (IsTag(token.text) && words.empty() && !inList) {
          inactive = inactive || token.text == "inactive:";
        } else {
          (inList ? list : words).push_back(token.text);
        }
        continue;
      }
      char mark = token.text[0];
      if (mark == '[') {
        inList = true;
      } else if (mark == ']') {
        inList = false;
      } else if (mark == ';') {
        if (!inactive) Leaf(words, list);
        words.clear();
        list.clear();
        inactive = false;
      } else if (mark == '{') {
        // The loop steps past the index returned: Open gives the "{" itself, so the block's
        // contents come next, while SkipBlock gives the matching "}", so nothing inside reaches
        // the stack.
        i = inactive ? SkipBlock(tokens, i) : Open(words, i);
        words.clear();
        list.clear();
        inactive = false;
      } else {
        if (!mStack.empty()) mStack.pop_back();
        words.clear();
        list.clear();
      }
    }
  }

  std::vector<JunosTerm>& Terms() { return mTerms; }

 private:
  size_t Open(const std::vector<std::string>& words, size_t at) {
    mStack.push_back(JoinWords(words));
    // Recorded as the block opens, so a term with an empty body still takes its place in the
    // order.
    if (mStack.size() == mPath.size() + 1 && InPath() && IsTermStatement(mStack.back())) Term(mStack.back());
    return at;
  }

  // The index of the "}" that closes the block opened at index open.
  static size_t SkipBlock(const std::vector<Token>& tokens, size_t open) {
    int depth = 0;
    for (size_t i = open; i < tokens.size(); ++i) {
      if (!tokens[i].mark) continue;
      if (tokens[i].text == "{") ++depth;
      if (tokens[i].text == "}" && --depth == 0) return i;
    }
    // An inactive block that is never closed swallows the rest of the text and ends the walk.
    return tokens.size();
  }

  bool InPath() const {
    // The size test must come first, since std::equal reads as many stack entries as the path has.
    return mStack.size() >= mPath.size() && std::equal(mPath.begin(), mPath.end(), mStack.begin());
  }

  // A term met again gathers its statements where it first stood. The reference lasts only until
  // another term is added, which may move the vector's contents.
  JunosTerm& Term(const std::string& statement) {
    std::string name = statement.substr(5);
    for (JunosTerm& term : mTerms)
      if (term.name == name) return term;
    mTerms.push_back({name, {}});
    return mTerms.back();
  }

  void Leaf(const std::vector<std::string>& words, const std::vector<std::string>& list) {
    if (words.empty() || !InPath()) return;
    std::string statement = JoinWords(words);
    if (mStack.size() == mPath.size()) {
      if (IsTermStatement(statement)) Term(statement);
      return;
    }
    if (!IsTermStatement(mStack[mPath.size()])) return;
    // The path and the term's heading are left out: inside "from", the leaf "protocol [ tcp udp
    // ];" gives "from protocol tcp" and "from protocol udp".
    std::string inside = JoinWords(mStack, mPath.size() + 1);
    std::string prefix = inside.empty() ? statement : inside + " " + statement;
    JunosTerm& term = Term(mStack[mPath.size()]);
    if (list.empty()) term.statements.push_back(prefix);
    for (const std::string& value : list) term.statements.push_back(prefix + " " + value);
  }

  // A reference, so the caller's path must outlive the collector.
  const std::vector<std::string>& mPath;
  std::vector<std::string> mStack;
  std::vector<JunosTerm> mTerms;
};

// Differences are shown a few at a time: a term may hold thousands of
// addresses, and the deployment log keeps one short message.
const size_t kShownStatements = 3;

// The statements of one side that the other lacks, "; " between them.
std::string Missing(const std::vector<std::string>& from, const std::vector<std::string>& in) {
  std::string missing;
  size_t count = 0;
  for (const std::string& statement : from) {
    if (std::binary_search(in.begin(), in.end(), statement)) continue;
    // Counting continues past the limit for the closing note: five missing statements show three,
    // then "and 2 more".
    if (++count <= kShownStatements) missing += (missing.empty() ? "" : "; ") + statement;
  }
  if (count > kShownStatements) missing += " and " + std::to_string(count - kShownStatements) + " more";
  return missing;
}

std::string NameAt(const std::vector<JunosTerm>& terms, size_t index) {
  return index < terms.size() ? terms[index].name : "none";
}

}  // namespace

std::vector<JunosTerm> JunosFilterTerms(const std::string& text, const std::vector<std::string>& path) {
  TermCollector collector(path);
  collector.Run(Tokens(text));
  std::vector<JunosTerm>& terms = collector.Terms();
  for (JunosTerm& term : terms) std::sort(term.statements.begin(), term.statements.end());
  return terms;
}

std::string JunosTermDifference(const std::vector<JunosTerm>& sent, const std::vector<JunosTerm>& inEffect) {
  size_t at = 0;
  while (at < sent.size() && at < inEffect.size() && sent[at].name == inEffect[at].name) ++at;
  // With a, b, c sent and a, c in effect, the walk stops at index 1 and reports term 2 as c
  // instead of b.
  if (at < sent.size() || at < inEffect.size())
    return "term " + std::to_string(at + 1) + " in effect is " + NameAt(inEffect, at) + ", the list's is " +
           NameAt(sent, at) + " (" + std::to_string(inEffect.size()) + " terms in effect, " +
           std::to_string(sent.size()) + " in the list)";
  // Both lists now have the same names in the same order, so one index serves both.
  for (size_t i = 0; i < sent.size(); ++i) {
    if (sent[i] == inEffect[i]) continue;
    std::string lacks = Missing(sent[i].statements, inEffect[i].statements);
    std::string adds = Missing(inEffect[i].statements, sent[i].statements);
    std::string text = "term " + sent[i].name;
    if (!lacks.empty()) text += " lacks " + lacks;
    if (!adds.empty()) text += std::string(lacks.empty() ? "" : " and") + " has " + adds;
    return text;
  }
  return "";
}
