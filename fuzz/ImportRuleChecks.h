#ifndef VANTREL_FUZZ_IMPORTRULECHECKS_H
#define VANTREL_FUZZ_IMPORTRULECHECKS_H

#include <string>

#include "acl/ACLList.h"
#include "base/cpBuffer.h"
#include "translate/ACLImport.h"

// The rule every reader keeps, asserted on whatever a fuzz target's reader
// accepts: an imported list never holds a rule with ports on a protocol
// without ports (it would match every port), and an import through the
// front end passes on every message its family reader gave. A service
// object's members are ports alone: the rule naming it gives the protocol.

inline void CheckNoPortsWithoutProtocol(const ACLList& list) {
  if (list.GetListType() != ACLListACL) return;
  for (const ACLEntry* e = list.GetList(); e; e = e->Next()) {
    if (e->CommentOnly() || e->mAccess == ACLExcept || HasPorts(e->mProtocol)) continue;
    if (!IsAllPorts(e->mSourcePort1, e->mSourcePort2) || !IsAllPorts(e->mTargetPort1, e->mTargetPort2))
      __builtin_trap();
  }
}

inline std::string PrintedRules(const ACLList& list) {
  cpStringArray lines;
  list.PrintList(lines);
  std::string text;
  lines.Join(text, "\n");
  return text;
}

// When the front end imports the same list from the text as the family's
// reader did, its message is exactly the reader's: none is lost on success.
inline void CheckFrontEndPassesMessages(const cpBuffer& text, const std::string& name, const ACLList& direct,
                                        const std::string& messages) {
  if (!direct.GetList()) return;
  ACLImport importer;
  if (!importer.Scan(text)) return;
  ACLList list;
  std::string error;
  if (!importer.ImportList(list, error, text, name, true, false, nullptr)) return;
  if (PrintedRules(list) == PrintedRules(direct) && error != messages) __builtin_trap();
}

#endif
