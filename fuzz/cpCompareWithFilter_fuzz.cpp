#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/cpCompareWithFilter.h"

namespace {

char Fold(bool ignoreCase, char c) { return ignoreCase && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The plain way: a table of which pattern prefixes match which text
// prefixes, so the fast matcher's answer can be checked on any input.
bool TableMatch(bool ignoreCase, const std::string& text, const std::string& filter) {
  const size_t n = text.size(), m = filter.size();
  std::vector<std::vector<char>> match(m + 1, std::vector<char>(n + 1, 0));
  match[0][0] = 1;
  for (size_t f = 1; f <= m; ++f) {
    const char p = filter[f - 1];
    for (size_t t = 0; t <= n; ++t) {
      if (p == '*') {
        match[f][t] = match[f - 1][t] || (t > 0 && match[f][t - 1]);
      } else if (t > 0) {
        bool same = p == '?' || Fold(ignoreCase, text[t - 1]) == Fold(ignoreCase, p);
        match[f][t] = same && match[f - 1][t - 1];
      }
    }
  }
  return match[m][n];
}

}  // namespace

// Search boxes pass what users type, and the editor keeps it in their
// settings: the first byte chooses case folding and where the pattern ends;
// the rest, up to the first NUL, is the pattern and then the text.
// Entries and patterns are short; longer inputs would only make the
// reference table large.
constexpr size_t kMostInput = 8192;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMostInput) return 0;
  const bool ignoreCase = data[0] & 1;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  rest = rest.substr(0, rest.find('\0'));
  const size_t split = rest.empty() ? 0 : (data[0] >> 1) % (rest.size() + 1);
  const std::string filter = rest.substr(0, split), text = rest.substr(split);
  const bool answer = cpCompareWithFilter(ignoreCase, text.c_str(), filter.c_str());
  // An empty filter matches everything; one past the bound, nothing.
  const bool expected = filter.empty() || (filter.size() <= kMostFilterLength && TableMatch(ignoreCase, text, filter));
  if (answer != expected) __builtin_trap();
  return 0;
}
