#ifndef VANTREL_TESTS_PAGES_LISTS_LETTERLISTS_H
#define VANTREL_TESTS_PAGES_LISTS_LETTERLISTS_H

#include <string>

#include "acl/ACLList.h"
#include "tests/acl/ACLTestUtil.h"

// Rules told apart by a letter (the letter picks the target host), so that a
// list is written as a word: "abc" is three distinct rules.
inline ACLEntry LetterRule(char c) {
  std::string host = "10.0.0." + std::to_string(c);
  return Rule(ACLPermit, 6, "0.0.0.0", 0, host.c_str(), 32, 80, 80);
}

inline void FillLetters(ACLList& list, const char* letters) {
  for (const char* c = letters; *c; ++c) Add(list, LetterRule(*c));
}

// The list's rules back as its word.
inline std::string LettersOf(ACLList& list) {
  std::string word;
  for (ACLEntry* entry = list.GetList(); entry != nullptr; entry = entry->Next()) {
    for (char c = 'a'; c <= 'z'; ++c) {
      ACLEntry rule = LetterRule(c);
      std::string mine, theirs;
      list.PrintEntry(mine, *entry);
      list.PrintEntry(theirs, rule);
      if (mine == theirs) word += c;
    }
  }
  return word;
}

#endif
