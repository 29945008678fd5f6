/*
 * Splits the answer into lines and tests each against the caller's prefixes, so the earliest line
 * wins, not the earliest prefix.
 */
#include "devices/DeviceText.h"

#include <cstring>

#include "base/cpStringArray.h"
#include "base/cpsStrings.h"

std::string RefusalIn(const char* output, std::initializer_list<const char*> starts) {
  cpStringArray lines;
  lines.AddSplitLines(output != nullptr ? output : "");
  for (uint32_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    cpsStripLeadingSpace(line);
    cpsStripTrailingSpace(line);
    // The comparison is case-sensitive, and an empty prefix would match every line.
    for (const char* start : starts)
      if (line.compare(0, strlen(start), start) == 0) return line;
  }
  return "";
}
