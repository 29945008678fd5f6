#include "translate/LineWords.h"

#include "base/cpString.h"

void LineWords::Assign(const char* text) {
  mText.assign(text ? text : "");
  mStarts.clear();
  mFirst = 0;
  for (size_t at = 0; at < mText.size();) {
    while (at < mText.size() && cpIsWhitespace(mText[at])) ++at;
    if (at == mText.size()) break;
    mStarts.push_back(static_cast<uint32_t>(at));
    while (at < mText.size() && !cpIsWhitespace(mText[at])) ++at;
    if (at < mText.size()) mText[at++] = '\0';
  }
}

const char* LineWords::SafeGet(uint32_t i) const {
  const char* word = (*this)[static_cast<int>(i)];
  return word ? word : "";
}

void LineWords::DeleteIndex(uint32_t i) {
  if (i >= size()) return;
  if (i == 0) {
    ++mFirst;
  } else {
    mStarts.erase(mStarts.begin() + mFirst + i);
  }
}

void LineWords::Join(std::string& out, const char* sep) const {
  out.clear();
  for (uint32_t i = 0; i < size(); ++i) {
    if (i) out += sep;
    out += (*this)[static_cast<int>(i)];
  }
}
