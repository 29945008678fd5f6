#ifndef VANTREL_TESTS_TRANSLATE_IPTABLESTESTUTIL_H
#define VANTREL_TESTS_TRANSLATE_IPTABLESTESTUTIL_H

#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "base/cpBuffer.h"
#include "translate/IptablesParser.h"

// Reads one chain of an iptables text from a buffer, as the import does.
inline bool ParseIptables(const std::string& text, ACLList& list, std::string& error, bool input = true) {
  cpBuffer buffer;
  buffer = text;
  return ConvertIptablesToACL(list, error, buffer, input, false);
}

// The list's entries in their one-line printed form.
inline std::vector<std::string> Printed(const ACLList& list) {
  std::vector<std::string> lines;
  for (const ACLEntry* e = list.GetList(); e; e = e->Next()) {
    std::string line;
    list.PrintEntry(line, *e);
    lines.push_back(line);
  }
  return lines;
}

#endif
