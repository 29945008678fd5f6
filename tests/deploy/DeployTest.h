#ifndef VANTREL_TESTS_DEPLOY_DEPLOYTEST_H
#define VANTREL_TESTS_DEPLOY_DEPLOYTEST_H

#include <string>

#include "base/cpLog.h"
#include "base/cpLogOutput.h"
#include "base/cpConfig.h"
#include "tests/base/LocalClock.h"
#include "tests/records/RecordsDatabase.h"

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
