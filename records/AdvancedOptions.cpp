#include "records/AdvancedOptions.h"

#include <cstring>

#include "base/cpLog.h"

void AdvancedOptions::Set(const std::string& text, const std::string& owner) {
  mText.assign(text.c_str(), strnlen(text.c_str(), kMaxLength));
  mConfig.clear();
  if (!mConfig.ReadConfigFileString(mText)) {
    mConfig.clear();
    cpLog(7, "Error reading advanced config for device %s", owner.c_str());
  }
}
