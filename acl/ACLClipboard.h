#ifndef VANTREL_ACL_ACLCLIPBOARD_H
#define VANTREL_ACL_ACLCLIPBOARD_H

#include "acl/ACLList.h"

class cpNumberArray;

// The rules a user cut or copied in the list editor. It is a list, so the
// pages keep it between requests in the list store. Entry numbers are 0-based
// positions, ascending and without repeats. An Except rule belongs to the rule
// in front of it, so cutting a rule takes its Except rules along.
class ACLClipboard : public ACLList {
 public:
  ACLClipboard() {}

  void Cut(ACLList& list, const cpNumberArray& selection);
  void Copy(ACLList& list, const cpNumberArray& selection);
  // Copies of the held rules in front of the rule at position (appended past
  // the end); at position 0 leading Except rules are left out, since a list
  // cannot begin with an exception. Returns the number inserted.
  int Paste(ACLList& list, int position);
  // Removes and deletes the selected rules with their Except rules; the
  // clipboard is not touched.
  static void Delete(ACLList& list, const cpNumberArray& selection);
};

#endif
