#ifndef VANTREL_TRANSLATE_ACLIMPORT_H
#define VANTREL_TRANSLATE_ACLIMPORT_H

class cpStringArray;

// The door through which foreign configuration text becomes a list. For now it
// carries the word matcher that the family parsers share.
class ACLImport {
 public:
  virtual ~ACLImport() {}

  // Whether the words of a line begin with the prefix words. Position i is
  // compared only when compareMask is null or has '1' there, and without
  // regard to case when caseMask has '1' there. A line shorter than the
  // prefix never matches; an empty prefix always does.
  static bool StartsWith(const cpStringArray& words, const cpStringArray& prefix, const char* caseMask,
                         const char* compareMask);
};

#endif
