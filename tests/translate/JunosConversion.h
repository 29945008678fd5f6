#ifndef VANTREL_TESTS_TRANSLATE_JUNOSCONVERSION_H
#define VANTREL_TESTS_TRANSLATE_JUNOSCONVERSION_H

#include <string>

#include "acl/ACLList.h"
#include "base/cpStringArray.h"

// What a JUNOS filter conversion gave, in a form tests compare.
struct Converted {
  bool ok = false;
  std::string messages;
  std::string lines;  // the list's printed rules, one a line
  std::string name;

  // Takes the rules and the name of the converted list.
  void Take(const ACLList& list) {
    cpStringArray printed;
    list.PrintList(printed);
    for (uint32_t i = 0; i < printed.size(); ++i) lines += std::string(printed[i]) + "\n";
    name = list.GetComment();
  }
};

#endif
