#ifndef VANTREL_BASE_CPREGEX_H
#define VANTREL_BASE_CPREGEX_H

#include <regex.h>

#include <string>

class cpRegexMatch;
class cpStringArray;

// One POSIX extended regular expression. The device drivers build prompt and
// error patterns from device texts, escaping those texts with Escape first.
class cpRegex {
 public:
  cpRegex(const char* pattern, bool caseInsensitive);
  virtual ~cpRegex();
  cpRegex(const cpRegex&) = delete;
  cpRegex& operator=(const cpRegex&) = delete;

  const char* Source() { return mSource; }
  bool Valid() const { return mValid; }

  bool Matches(const char* text) const;
  // A new match (the caller deletes it), or null for no match or an invalid expression.
  cpRegexMatch* Match(const char* text) const;

  // Appends the pieces of text between matches (an empty text gives one empty
  // piece). Each search starts afresh on the rest, so ^ matches at every rest.
  // An invalid expression, or one that matches the empty string, cannot split:
  // false, as for a lack of memory; the array is then as it was.
  bool AddSplit(cpStringArray* array, const char* text) const;

  // The text with a backslash before every character that means something in
  // an extended expression, so the result matches the text literally.
  static std::string Escape(const std::string& text);

 private:
  char* mSource;
  regex_t mCompiled;
  bool mCaseInsensitive;
  bool mValid;
};

// The groups of one successful match; slot 0 is the whole match.
class cpRegexMatch {
 public:
  cpRegexMatch(const char* text, int count, const regmatch_t* groups);
  virtual ~cpRegexMatch();
  cpRegexMatch(const cpRegexMatch&) = delete;
  cpRegexMatch& operator=(const cpRegexMatch&) = delete;

  // New malloc'd text of group n: "" for a group that took no part, null for n
  // outside the slots.
  char* operator[](int n) const;
  int Begin(int n) const;
  int End(int n) const;
  int Length() const { return mCount; }
  char* Matched() const { return (*this)[0]; }

 private:
  bool InRange(int n) const { return n >= 0 && n < mCount && mGroups; }

  char* mText;
  int mCount;
  regmatch_t* mGroups;
};

// A person's name as "Family, Given Names Titles": the parts are split at commas
// and blanks, the last part that is not a title (Jr., PhD, III ...) is the
// family name. A new malloc'd text; a name of one part, or of titles only,
// comes back as it was.
char* cpsNormalizeName(const char* name);

#endif
