#include "translate/CiscoBanner.h"

#include <cctype>
#include <cstring>

#include "base/cpString.h"
#include "base/cpStringArray.h"

namespace {

// "^C" as configurations print Ctrl-C, otherwise the word's first character.
std::string DelimiterOf(const char* word) { return strncmp(word, "^C", 2) == 0 ? "^C" : std::string(word, 1); }

}  // namespace

bool CiscoBanner::Follow(const char* line) {
  if (!mDelimiter.empty()) {
    if (strstr(line, mDelimiter.c_str())) mDelimiter.clear();
    return true;
  }
  // A line that begins with a "b": its first word tells without a split.
  const char* first = FirstLetter(line);
  if (strncmp(first, "banner", 6) != 0 || !cpIsWhitespace(first[6])) return false;
  cpStringArray words;
  words.AddSplitWords(line);
  if (words.size() < 2 || strcmp(words[0], "banner") != 0) return false;
  // "banner motd ^C" names the banner; "banner ^C" is the default one.
  const char* opening = isalpha(static_cast<unsigned char>(*words[1])) ? words.SafeGet(2) : words[1];
  if (!*opening) return true;
  // PIX and ASA print a banner line as free words, without a delimiter:
  // a word that begins with a letter or digit is such text, and the banner
  // ends with its line.
  if (strncmp(opening, "^C", 2) != 0 && isalnum(static_cast<unsigned char>(*opening))) return true;
  std::string delimiter = DelimiterOf(opening);
  const char* text = strstr(line, opening) + delimiter.size();
  if (!strstr(text, delimiter.c_str())) mDelimiter = delimiter;
  return true;
}
