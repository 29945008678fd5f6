#ifndef VANTREL_BASE_CPLOGOUTPUT_H
#define VANTREL_BASE_CPLOGOUTPUT_H

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "base/cpBuffer.h"
#include "base/cpConfig.h"
#include "base/cpFileLocker.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"

// The concrete log outputs. Each is made from option lines (see
// cpLogAddLogOutput) and delivers lines without ever reporting a failure.

// Local syslog. openlog is process-wide: the last syslog output made decides
// identity, options and facility for all of them.
class SyslogOutput : public LogOutput {
 public:
  explicit SyslogOutput(const cpConfig& options);
  void OutputMsg(int priority, const std::string& message) override;

 private:
  std::string mIdentity;
};

// A log file N shared by many processes: every line is written under an
// exclusive lock on N.lock, and the file is rotated by size into N.1 (newest)
// to N.k by copying and truncating, so writers that hold N open keep writing
// into the emptied N. The log's folder may be one another account writes:
// log, lock and rotated files are opened only as base/cpSafeOpen.h allows,
// lock files and rotated copies are made fresh, and only a file just made is
// given an owner or mode. On standard output or error: no lock, no rotation.
class FileOutput : public LogOutput, public cpFileLocker {
 public:
  explicit FileOutput(const cpConfig& options);
  FileOutput(FILE* stream, const cpConfig& options);
  ~FileOutput() override;
  void OutputMsg(int priority, const std::string& message) override;
  void CloseDescriptors() override;
  void Rotate();
  // Makes "to" afresh with from's owner, group and mode; unless createOnly,
  // moves from's contents into it and empties from.
  bool CopyAndTruncate(const std::string& from, const std::string& to, bool createOnly);

 private:
  bool IsStandardStream() const { return mFileName.empty(); }
  void PrepareLockFile();
  bool OpenLogFile();
  void CloseLogFile();
  void TakeLogLock();

  std::string mFileName;
  bool mStayOpen = true;
  uint32_t mRotateSize = 0;
  int mRotateCount = 0;
  // The standard stream; a named file is written through its descriptor
  // instead, each line in one write.
  FILE* mFile = nullptr;
  int mFileFd = -1;
  // Set once the lock was held elsewhere past its bound: lines go out
  // without waiting for it from then on.
  bool mLockGivenUp = false;
  bool mHolesNoted = false;
  // What the log should say about itself before its next line.
  std::string mNote;
};

// Lines kept in a process-wide text (its newest part only), for tools that
// want to show what was logged.
class StreamOutput : public LogOutput {
 public:
  explicit StreamOutput(const cpConfig& options) : LogOutput(options) {}
  void OutputMsg(int priority, const std::string& message) override;
};
const std::string& cpLogStreamText();

// The newest lines, at most mLimit characters in all.
class CaptureOutput : public LogOutput {
 public:
  CaptureOutput(unsigned int limit, const cpConfig& options);
  void OutputMsg(int priority, const std::string& message) override;
  void GetCaptured(std::string& text) const;
  void Reset() { mLines.clear(); }

 private:
  cpStringArray mLines;
  uint32_t mLimit;
};

// Remote syslog: one UDP datagram per line to port 514, in the form of RFC
// 3164: "<facility|priority>Mmm dd hh:mm:ss identity [pid]: message", cut to
// 1023 characters. A host that does not resolve silences the output.
class RemoteSyslogOutput : public LogOutput {
 public:
  explicit RemoteSyslogOutput(const cpConfig& options);
  ~RemoteSyslogOutput() override;
  void OutputMsg(int priority, const std::string& message) override;
  void CloseDescriptors() override;
  void EnableSyslog(const char* identity, bool includePid);
  void DisableSyslog() {}
  void SendToSyslog(int facility, int priority, const char* message);
  // The same with the time stamp of the given moment.
  void SendToSyslog(int facility, int priority, const char* message, time_t when);

 private:
  std::string mHost;
  std::string mIdentity;
  bool mIncludePid = false;
  bool mEnabled = false;
  cpBuffer mAddress;
  int mUdpSocket = -1;
};

// A type name and the factory that makes its outputs (owned by the caller).
typedef LogOutput* (*LogOutputFactory)(const std::string& type, const cpConfig& options);

class LogOutputType {
 public:
  LogOutputType(const std::string& name, LogOutputFactory factory) : mName(name), mFactory(factory) {}
  virtual ~LogOutputType() {}
  const std::string& TypeString() const { return mName; }
  LogOutput* Create(const std::string& type, const cpConfig& options) const { return mFactory(type, options); }

 private:
  std::string mName;
  LogOutputFactory mFactory;
};

// Adds one output per key log1, log2, ...: log1 to log3 are always looked at,
// and the scan goes on until two numbers in a row past the last one found
// have no value.
void cpLogProcessConfig(const cpConfig& config);
// "type=file, name=/var/log/x, level=info": comma-separated key=value options.
void cpLogAddLogOutput(const std::string& spec);
// The option lines of such a string.
cpConfig cpLogOptions(const std::string& spec);
void cpLogAddLogOutput(const cpConfig& options);
void cpRegisterLogOutputType(const char* name, LogOutputFactory factory);
// Starts a fresh debug trace file with timer seconds on every line.
void cpLogQuickTrace(std::string path);

void cpLogCaptureStart(unsigned int limit);
const std::string& cpLogCaptureString();
void cpLogCaptureReset();
void cpLogCaptureStop();

#endif
