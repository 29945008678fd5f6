#ifndef VANTREL_TRANSLATE_CISCOPARSER_H
#define VANTREL_TRANSLATE_CISCOPARSER_H

#include <cstdint>
#include <string>

class ACLList;
class CiscoLineIndex;
class cpBuffer;
class cpStringArray;

// Reads the access list of the given name out of a Cisco IOS, PIX or ASA
// configuration. Lines that cannot be converted are left out and described in
// the messages (each with its output and input line numbers, the line and the
// reason; CR LF line ends; at most 15000 characters). On success the list is
// replaced by the parsed one and *messages, when messages is not null, gets a
// malloc'd text the caller frees, or null when there was nothing to say. When
// no line of the list is found, nothing is touched and the answer is false.
// A deny line that cannot be read refuses the list: the answer is false, the
// list untouched, and the messages name every such line.
// With separateRemarks a remark is an entry of its own; without it, it becomes
// the notes of the rules that follow it.
bool ConvertCiscoToACL(ACLList& out, const cpStringArray& lines, const char* name, char** messages,
                       bool separateRemarks);
// The same for a configuration indexed once, for the reading of many of its lists.
bool ConvertCiscoToACL(ACLList& out, const CiscoLineIndex& lines, const char* name, char** messages,
                       bool separateRemarks);
bool ConvertCiscoToACL(ACLList& out, const cpBuffer& text, const char* name, char** messages, bool separateRemarks);
bool ConvertCiscoToACL(ACLList& out, const char* path, const char* name, char** messages, bool separateRemarks);

// The configuration's lines as the reader cuts them: "\r\r\n", which some
// devices write, ends one line, not two. Appends to lines; false for no text.
bool SplitCiscoLines(cpStringArray& lines, const char* text);

// Whether a line (trailing white space removed) keeps a named list's block
// open: an indented line other than "exit", a blank or "!" line, or an entry
// written flush left.
bool ContinuesBlock(const char* line);

// A configuration line without the white space at its end, as the readers
// compare it. Few lines end in white space: only those are copied.
class TrimmedLine {
 public:
  TrimmedLine() = default;
  TrimmedLine(const TrimmedLine&) = delete;  // it may point into its own copy
  TrimmedLine& operator=(const TrimmedLine&) = delete;
  const char* Set(const char* line);
  const char* c_str() const { return mText; }
  // Where the text ends, at its NUL.
  const char* end() const { return mText + mLength; }

 private:
  const char* mText = "";
  size_t mLength = 0;
  std::string mCopy;
};

// The value of a dotted quad of four decimal parts 0-255, first part most
// significant; -1 for any other text.
int64_t FourPartDecimal(const char* text);
// The position just behind prefix when text begins with it, without regard to
// case; null otherwise.
const char* TrimNotMatching(const char* text, const char* prefix);
// Removes every element equal to word, without regard to case.
void TrimMatching(cpStringArray* words, const char* word);

#endif
