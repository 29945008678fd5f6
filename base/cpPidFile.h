#ifndef VANTREL_BASE_CPPIDFILE_H
#define VANTREL_BASE_CPPIDFILE_H

#include <string>

// PID files hold the process id as bare decimal digits: no sign, no line break.
// They are written straight over the path and read with atol.

// Writes our process id; remembers process-wide whether it worked.
bool WritePIDFile(const std::string& path);
// False when the file cannot be read; an empty or non-numeric file gives 0.
bool ReadPIDFile(const std::string& path, long& pid);
// Sends signal to the process a PID file names, but only when that process
// is alive and runs this same program, so a stale file never makes us signal
// whatever process has reused the id. True when the signal was sent.
bool SignalPIDFile(const std::string& path, int signal);
// True when the PID file can be read (whether its process lives is not asked).
bool WeAreAlreadyRunning(const std::string& path);
// Unlinks the file, only in a process that wrote a PID file.
bool RemovePIDFile(const std::string& path);

// One PID file; the destructor removes it quietly when this object wrote it.
class UnixPidFile {
 public:
  explicit UnixPidFile(const std::string& path) : mPath(path) {}
  virtual ~UnixPidFile();
  UnixPidFile(const UnixPidFile&) = delete;
  UnixPidFile& operator=(const UnixPidFile&) = delete;

  bool Write();
  bool Signal(int signal) const { return SignalPIDFile(mPath, signal); }
  bool Remove();
  const std::string& File() const { return mPath; }

 private:
  std::string mPath;
  bool mWritten = false;
};

// A single-instance lock on path (created 0644) that lasts until the process
// ends. False when another process holds it or the file cannot be opened
// (a link at path is not followed).
bool ProcessLock(const std::string& path);

#endif
