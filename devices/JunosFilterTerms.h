#ifndef VANTREL_DEVICES_JUNOSFILTERTERMS_H
#define VANTREL_DEVICES_JUNOSFILTERTERMS_H

#include <string>
#include <vector>

// One term of a Junos firewall filter: its name and what it says. Each
// statement is the words of its path below the term ("from protocol tcp",
// "then accept"), one value of a [ ] list each, sorted: a term's conditions
// and actions hold together in any order, and a router shows "then
// accept;" for "then { accept; }" and "protocol tcp;" for "protocol [tcp ];".
struct JunosTerm {
  std::string name;
  std::vector<std::string> statements;

  bool operator==(const JunosTerm& other) const { return name == other.name && statements == other.statements; }
};

// The terms of the block at path in a Junos configuration text, in their
// order. Each path element is one statement's words ("family inet"); an
// empty path is the text's top level, as "show configuration" prints the
// inside of the block it was asked for. Comments, "##" notes and the tags
// "replace:" and "protect:" are not statements; an "inactive:" statement is
// not in effect and is left out.
std::vector<JunosTerm> JunosFilterTerms(const std::string& text, const std::vector<std::string>& path);

// "" when both filters hold the same terms in the same order; otherwise the
// first difference, in words.
std::string JunosTermDifference(const std::vector<JunosTerm>& sent, const std::vector<JunosTerm>& inEffect);

#endif
