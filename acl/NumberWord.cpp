#include "acl/NumberWord.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/cpString.h"

const char* SplitNumberWord(const char* text, size_t maxCopy, std::string& number) {
  while (cpIsWhitespace(*text) || *text == '=') ++text;
  number.assign(text, strnlen(text, maxCopy));
  number.erase(std::min(number.find('('), number.size()));
  while (!number.empty() && cpIsWhitespace(number.back())) number.pop_back();
  return text;
}

unsigned long ClampedDecimal(const std::string& digits, unsigned long max) {
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  // Past nine significant digits the value is above every limit we use.
  if (digits.size() - first > 9) return max;
  return std::min(strtoul(digits.c_str() + first, nullptr, 10), max);
}
