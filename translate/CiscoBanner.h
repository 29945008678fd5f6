#ifndef VANTREL_TRANSLATE_CISCOBANNER_H
#define VANTREL_TRANSLATE_CISCOBANNER_H

#include <string>

// Follows the banners of an IOS configuration ("banner motd ^C" ... "^C") line
// by line, so that free banner text is never taken for commands.
class CiscoBanner {
 public:
  // True when the line opens, continues or closes a banner.
  bool Inside(const char* line);
  // Whether a banner opened and has not closed yet.
  bool Open() const { return !mDelimiter.empty(); }

 private:
  std::string mDelimiter;  // empty outside a banner
};

#endif
