#ifndef VANTREL_TESTS_DEPLOY_DEPLOYTEST_H
#define VANTREL_TESTS_DEPLOY_DEPLOYTEST_H

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/cpLog.h"
#include "base/cpLogOutput.h"
#include "base/cpConfig.h"
#include "tests/records/RecordsDatabase.h"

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

// Every log line with its priority, while it lives.
class LogLines : public LogOutput {
 public:
  LogLines() : LogOutput(cpConfig()) { cpLogSetCaptureOutput(this); }
  ~LogLines() override { cpLogSetCaptureOutput(nullptr); }
  void OutputMsg(int priority, const std::string& message) override {
    mText += std::to_string(priority) + " " + message + "\n";
  }
  bool Has(const std::string& line) const { return mText.find(line + "\n") != std::string::npos; }
  std::string mText;
};

// The deploy suites on the records tables, schedules emptied too.
class DeployDatabase : public RecordsDatabase {
 protected:
  void SetUp() override {
    RecordsDatabase::SetUp();
    Query("TRUNCATE schedules");
  }
};

#endif
