#include "translate/ACLImport.h"

#include <strings.h>

#include <cstring>

#include "base/cpStringArray.h"

bool ACLImport::StartsWith(const cpStringArray& words, const cpStringArray& prefix, const char* caseMask,
                           const char* compareMask) {
  if (words.size() < prefix.size()) return false;
  for (uint32_t i = 0; i < prefix.size(); ++i) {
    if (compareMask && compareMask[i] != '1') continue;
    bool ignoreCase = caseMask && caseMask[i] == '1';
    int difference = ignoreCase ? strcasecmp(words[i], prefix[i]) : strcmp(words[i], prefix[i]);
    if (difference != 0) return false;
  }
  return true;
}
