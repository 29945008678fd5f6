#ifndef VANTREL_RECORDS_ADVANCEDOPTIONS_H
#define VANTREL_RECORDS_ADVANCEDOPTIONS_H

#include <string>

#include "base/cpConfig.h"

// The key=value options text of a device or interface and its parsed form,
// which the drivers read single keys from. Lines starting with "#" hold keys
// no lookup asks for, so the default texts show every option commented out.
class AdvancedOptions {
 public:
  // The column holds at most this many characters; longer texts are cut.
  static const size_t kMaxLength = 2048;

  // Keeps the first kMaxLength characters (whole UTF-8 characters, up to an
  // embedded NUL) and parses them; a text that cannot be read leaves the
  // parsed options empty, which only the debug log tells, naming the owner.
  void Set(const std::string& text, const std::string& owner);
  const std::string& Text() const { return mText; }
  const cpConfig& Config() const { return mConfig; }
  // Replaces the text without parsing it again (a default text, whose
  // options are all commented out).
  void SetTextOnly(const std::string& text) { mText = text; }

 private:
  std::string mText;
  cpConfig mConfig;
};

#endif
