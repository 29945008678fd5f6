#ifndef VANTREL_TRANSLATE_CISCOBANNER_H
#define VANTREL_TRANSLATE_CISCOBANNER_H

#include <string>

#include "base/cpString.h"

// Follows the banners of an IOS configuration ("banner motd ^C" ... "^C") line
// by line, so that free banner text is never taken for commands. PIX and ASA
// print a banner as lines of free words ("banner motd Authorized access
// only"), each a banner of its own.
class CiscoBanner {
 public:
  // True when the line opens, continues or closes a banner. Every line of a
  // configuration is asked, and most are no banner command: outside a
  // banner their first letter tells, without a call.
  bool Inside(const char* line) { return (Open() || *FirstLetter(line) == 'b') && Follow(line); }
  // Whether a banner opened and has not closed yet.
  bool Open() const { return !mDelimiter.empty(); }

 private:
  static const char* FirstLetter(const char* line) {
    while (cpIsWhitespace(*line)) ++line;
    return line;
  }
  bool Follow(const char* line);

  std::string mDelimiter;  // empty outside a banner
};

#endif
