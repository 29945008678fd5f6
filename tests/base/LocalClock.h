#ifndef VANTREL_TESTS_BASE_LOCALCLOCK_H
#define VANTREL_TESTS_BASE_LOCALCLOCK_H

#include <cstdlib>
#include <ctime>
#include <string>

// Runs the test under another time zone and puts the old one back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = getenv("TZ");
    mHad = old != nullptr;
    if (mHad) mOld = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (mHad) {
      setenv("TZ", mOld.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool mHad = false;
  std::string mOld;
};

// Seconds since the epoch of a local time "YYYY-MM-DD HH:MM:SS" in the
// current time zone.
inline double LocalTime(const char* text) {
  struct tm local = {};
  strptime(text, "%Y-%m-%d %H:%M:%S", &local);
  local.tm_isdst = -1;
  return static_cast<double>(mktime(&local));
}

#endif
