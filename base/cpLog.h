#ifndef VANTREL_BASE_CPLOG_H
#define VANTREL_BASE_CPLOG_H

#include <cstdarg>
#include <cstdint>
#include <string>

#include "base/cpString.h"
#include "base/cpTimer.h"

class cpConfig;

// Logging with the syslog priorities 0 (emerg) to 7 (debug). A line goes to
// every output of the process-wide list whose mask admits its priority; a
// process that added no output writes nothing. Nothing here fails a caller.

void cpLog(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
void cpLogV(int priority, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
void cpLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void cpWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void cpInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void cpDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Whether a line of the priority would reach any output; lines that would
// not are dropped before formatting, so callers test this only to skip
// costly work of their own for the line.
bool cpLogWanted(int priority);

// Stream form: cpLog(3) << "text" << name; the line is written when the
// stream ends, and only when it collected some text.
class cpLogStream {
 public:
  explicit cpLogStream(int priority) : mPriority(priority), mWanted(cpLogWanted(priority)) {}
  cpLogStream(const cpLogStream&) = delete;
  cpLogStream& operator=(const cpLogStream&) = delete;
  virtual ~cpLogStream();
  cpLogStream& operator<<(const char* text);
  cpLogStream& operator<<(const std::string& text);
  cpLogStream& operator<<(const cpString& text);

 private:
  cpString mText;
  int mPriority;
  bool mWanted;
};
cpLogStream cpLog(int priority);

// Process-wide settings; the setters answer the previous value, and the
// defaults apply to outputs made afterwards.
void cpLogTimerReset();
const cpTimer& cpLogTimer();
void cpLogCloseDescriptors();
int cpSetLogMaskMaster(int mask);
int cpSetLogMaskDefault(int mask);
int cpSetLogFacilityDefault(int facility);
bool cpSetLogTimeDefault(bool on);
bool cpGetLogTimeDefault();

// One destination of log lines.
class LogOutput {
 public:
  explicit LogOutput(const cpConfig& options);
  virtual ~LogOutput() {}
  virtual void OutputMsg(int priority, const std::string& message) = 0;
  // Releases files and sockets; the next line opens them again.
  virtual void CloseDescriptors() {}

  bool CheckPriority(int priority) const { return (mMask >> (priority & 31)) & 1; }
  static const char* PriorityString(int priority);
  static const char* FacilityString(int facility);
  // A name (the most similar one when misspelt) or a number, kept within range.
  static int ConvertLevelString(const std::string& text);
  static int ConvertFacilityString(const std::string& text);
  const char* TimeString();
  // "<ctime> [pid]: <priority> [timer seconds] <message>", without a line end.
  void MakeFullString(std::string& line, int priority, const std::string& message);

 protected:
  bool mTime;
  bool mPid;
  bool mTimer;
  uint32_t mMask;
  int mFacility;
  char mTimeText[100];
};

// Owns one output of the process-wide list. Owners move, never copy, so an
// output is deleted exactly once.
class LogOutputHolder {
 public:
  explicit LogOutputHolder(LogOutput* output) : mOutput(output) {}
  LogOutputHolder(LogOutputHolder&& other) : mOutput(other.mOutput) { other.mOutput = nullptr; }
  LogOutputHolder(const LogOutputHolder&) = delete;
  LogOutputHolder& operator=(const LogOutputHolder&) = delete;
  virtual ~LogOutputHolder() { delete mOutput; }
  void ReleaseOwnership() { mOutput = nullptr; }
  LogOutput* Output() const { return mOutput; }

 private:
  LogOutput* mOutput;
};

// The list grows only; its outputs live until the process ends.
void cpLogAppendOutput(LogOutput* output);
// The capture output sees every line that passes the master mask; null for none.
void cpLogSetCaptureOutput(LogOutput* capture);

#endif
