#include "base/cpRegex.h"

#include <cstdlib>
#include <cstring>

#include "base/cpsStrings.h"

namespace {
const int kGroupSlots = 40;
}

cpRegex::cpRegex(const char* pattern, bool caseInsensitive)
    : mSource(strdup(pattern ? pattern : "")), mCaseInsensitive(caseInsensitive), mValid(false) {
  int flags = REG_EXTENDED | (caseInsensitive ? REG_ICASE : 0);
  mValid = mSource && regcomp(&mCompiled, mSource, flags) == 0;
}

cpRegex::~cpRegex() {
  if (mValid) regfree(&mCompiled);
  free(mSource);
}

// Answers other than a match (lack of memory among them) count as no match.
bool cpRegex::Matches(const char* text) const {
  return mValid && text && regexec(&mCompiled, text, 0, nullptr, 0) == 0;
}

cpRegexMatch* cpRegex::Match(const char* text) const {
  regmatch_t groups[kGroupSlots];
  if (!mValid || !text || regexec(&mCompiled, text, kGroupSlots, groups, 0) != 0) return nullptr;
  return new cpRegexMatch(text, kGroupSlots, groups);
}

std::string cpRegex::Escape(const std::string& text) {
  static const char kSpecial[] = "().$[]^=+*:\\?{}|";
  std::string escaped;
  escaped.reserve(text.size() * 2);
  for (char c : text) {
    if (c != '\0' && strchr(kSpecial, c)) escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

cpRegexMatch::cpRegexMatch(const char* text, int count, const regmatch_t* groups)
    : mText(strdup(text ? text : "")), mCount(count > 0 ? count : 0), mGroups(nullptr) {
  if (mCount == 0) return;
  mGroups = static_cast<regmatch_t*>(malloc(sizeof(regmatch_t) * mCount));
  if (mGroups) memcpy(mGroups, groups, sizeof(regmatch_t) * mCount);
}

cpRegexMatch::~cpRegexMatch() {
  free(mGroups);
  free(mText);
}

char* cpRegexMatch::operator[](int n) const {
  if (!InRange(n) || !mText) return nullptr;
  if (mGroups[n].rm_so < 0) return cpsCopyN("", 0);
  return cpsCopyN(mText + mGroups[n].rm_so, mGroups[n].rm_eo - mGroups[n].rm_so);
}

int cpRegexMatch::Begin(int n) const { return InRange(n) ? mGroups[n].rm_so : -1; }

int cpRegexMatch::End(int n) const { return InRange(n) ? mGroups[n].rm_eo : -1; }
