#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pages/admin/TestReport.h"

// A test report's member texts come from the report form: whatever they
// hold, the ids read from them are exactly the pieces between commas that
// are whole numbers of a list id's range (blanks around them aside), in
// order, so that no text runs a report against a list it does not name.
namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The ids as the member text names them, read another way.
cpNumberArray Expected(const std::string& text) {
  cpNumberArray ids;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    size_t end = comma == std::string::npos ? text.size() : comma;
    size_t first = start, last = end;
    while (first < last && Blank(text[first])) ++first;
    while (last > first && Blank(text[last - 1])) --last;
    std::string piece = text.substr(first, last - first);
    size_t digits = !piece.empty() && piece[0] == '-' ? 1 : 0;
    bool whole = piece.size() > digits && piece.find_first_not_of("0123456789", digits) == std::string::npos;
    if (whole) {
      errno = 0;
      long long id = strtoll(piece.c_str(), nullptr, 10);
      if (errno == 0 && id >= INT_MIN && id <= INT_MAX) ids.Push(static_cast<int>(id));
    }
    if (comma == std::string::npos) return ids;
    start = comma + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  // Member texts are stored as database text, which ends at a NUL.
  const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  TestReport report;
  report.SetTests(text);
  report.SetLists(text);
  cpNumberArray tests, lists;
  report.GetTests(tests);
  report.GetLists(lists);
  const cpNumberArray expected = Expected(text);
  if (tests.size() != expected.size() || lists.size() != expected.size()) __builtin_trap();
  for (uint32_t i = 0; i < expected.size(); ++i)
    if (tests.Get(i) != expected.Get(i) || lists.Get(i) != expected.Get(i)) __builtin_trap();
  return 0;
}
