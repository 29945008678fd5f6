#include "records/AdvancedOptions.h"

#include "base/cpLog.h"
#include "records/FieldText.h"

void AdvancedOptions::Set(const std::string& text, const std::string& owner) {
  // Characters, as the column counts them: a cut through one would leave
  // a text that is no longer UTF-8 and could not be stored at all.
  mText = CutToCharacters(std::string(text.c_str()), kMaxLength);
  mConfig.clear();
  if (!mConfig.ReadConfigFileString(mText)) {
    mConfig.clear();
    cpLog(7, "Error reading advanced config for device %s", owner.c_str());
  }
}
