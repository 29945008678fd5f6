#include <cstddef>
#include <cstdint>
#include <string>

#include "base/cpsHumanTime.h"

// Dates, times and durations come from operators and imported files: any text
// must be refused or read into a sound calendar value, never crash or overflow.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const time_t now = 1710500000;
  long stamp = 0;
  cpsParseHumanTextToTimestamp(text.c_str(), stamp, 23, 59, true, now);
  cpsParseHumanTextToTimestamp(text.c_str(), stamp, -1, -1, false, now);
  long seconds = 0;
  cpsHumanTextToDuration(seconds, text.c_str(), now);
  int month = 0, day = 0, year = 0, hour = 0, minute = 0;
  if (cpStringToDate(text.c_str(), &month, &day, &year, &hour, &minute, false)) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1900 || year > 2100 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59) {
      __builtin_trap();
    }
  }
  return 0;
}
