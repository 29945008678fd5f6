#ifndef VANTREL_WEB_FIELDREFUSALS_H
#define VANTREL_WEB_FIELDREFUSALS_H

#include <string>

#include "acl/acltext.h"
#include "base/cpStringArray.h"

// What a posted form's reader refused: one message per field that does not
// read. A reader notes every refusal instead of stopping at the first, so the
// user sees at once all that needs mending; the page shows them as its
// errors (WebPage::Err). Empty when the whole form read.
class FieldRefusals {
 public:
  void Refuse(const std::string& message) { mMessages.PushCopy(message); }
  // "Unable to process <label>: <text>", with why when the text names no
  // ports for a reason a reader can mend (a port past 65535, a range given
  // high to low).
  void RefusePorts(const std::string& label, const std::string& text) {
    Refuse("Unable to process " + label + ": " + text + PortRefusalNote(text.c_str()));
  }
  bool empty() const { return mMessages.size() == 0; }
  const cpStringArray& Messages() const { return mMessages; }

 private:
  cpStringArray mMessages;
};

#endif
