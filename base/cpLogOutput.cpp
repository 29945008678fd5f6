#include "base/cpLogOutput.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/cpConfig.h"
#include "base/cpFile.h"
#include "base/cpSafeOpen.h"
#include "base/cpsStrings.h"

namespace {

constexpr int kDefaultRotateCount = 3;
constexpr int kMostRotatedCopies = 1000;
constexpr size_t kMostRemoteText = 1024;
constexpr size_t kRemoteCutLength = 1020;
constexpr size_t kMostIdentity = 32;
constexpr size_t kStreamTextLimit = 1 << 20;

constexpr mode_t kLogFileMode = 0666;
constexpr unsigned kLogLockWaitMilliseconds = 2000;
constexpr mode_t kReplacedLogMode = 0644;

LogOutput* MakeSyslog(const std::string&, const cpConfig& options) { return new SyslogOutput(options); }

LogOutput* MakeFile(const std::string& type, const cpConfig& options) {
  if (type == "stdout") return new FileOutput(stdout, options);
  if (type == "stderr") return new FileOutput(stderr, options);
  return new FileOutput(options);
}

LogOutput* MakeStream(const std::string&, const cpConfig& options) { return new StreamOutput(options); }

LogOutput* MakeRemoteSyslog(const std::string&, const cpConfig& options) { return new RemoteSyslogOutput(options); }

// Process-wide state of this file; never destroyed, like the output list.
struct OutputState {
  std::vector<LogOutputType> types;
  bool builtInsRegistered = false;
  CaptureOutput* capture = nullptr;
  std::string captureText;
  std::string streamText;
};

OutputState& State() {
  static OutputState* state = new OutputState;
  return *state;
}

void RegisterBuiltIns() {
  OutputState& state = State();
  if (state.builtInsRegistered) return;
  state.builtInsRegistered = true;
  static const struct {
    const char* name;
    LogOutputFactory factory;
  } kBuiltIns[] = {
      {"syslog", MakeSyslog}, {"file", MakeFile},     {"stdout", MakeFile},
      {"stderr", MakeFile},   {"stream", MakeStream}, {"syslogremote", MakeRemoteSyslog},
  };
  for (const auto& type : kBuiltIns) cpRegisterLogOutputType(type.name, type.factory);
}

// Whether a file exists under the name and is not one to be used as it stands.
bool IsRefused(int error) { return error == ELOOP || error == EINVAL || error == EPERM; }

}  // namespace

SyslogOutput::SyslogOutput(const cpConfig& options)
    : LogOutput(options), mIdentity(options.GetConfigValue("identity", "")) {
  openlog(mIdentity.c_str(), mPid ? LOG_PID : 0, mFacility);
}

void SyslogOutput::OutputMsg(int priority, const std::string& message) {
  const cpTimer& timer = cpLogTimer();
  if (mTimer && timer.MarkSet()) {
    syslog(priority, "%f %s", static_cast<double>(static_cast<float>(timer.Elapsed())), message.c_str());
  } else {
    syslog(priority, "%s", message.c_str());
  }
}

FileOutput::FileOutput(const cpConfig& options)
    : LogOutput(options), mFileName(options.GetConfigValue("name", "logtemp.txt")) {
  SetLockFile(mFileName + ".lock");
  SetDebugLogging(false);  // the locker's own lines would come back here
  SetWaitLimit(kLogLockWaitMilliseconds);
  PrepareLockFile();
  mStayOpen = options.GetConfigBoolValue("stayopen", false);
  mRotateSize = static_cast<uint32_t>(options.GetConfigValue("rotatesize", 0UL));
  mRotateCount = std::min(std::max(options.GetConfigValue("rotate", kDefaultRotateCount), 0), kMostRotatedCopies);
}

FileOutput::FileOutput(FILE* stream, const cpConfig& options) : LogOutput(options), mFile(stream) {
  SetDebugLogging(false);
}

FileOutput::~FileOutput() { CloseLogFile(); }

// A lock file that is there and usable stays, since other processes may hold
// locks on it; a missing one, or one put there by someone else, is made anew
// with the log's owner and mode, so every account writing the log can lock.
void FileOutput::PrepareLockFile() {
  cpFd lock(cpOpenChecked(GetLockFile(), O_RDONLY));
  if (lock.get() >= 0 || errno == EACCES) return;
  CopyAndTruncate(mFileName, GetLockFile(), /*createOnly=*/true);
}

// A log name that names something planted (a link, a FIFO, a second name of
// another file) gets a fresh log file in its place; what it named is left.
bool FileOutput::OpenLogFile() {
  mFileFd = cpOpenOrCreateChecked(mFileName, O_WRONLY | O_APPEND, kLogFileMode);
  if (mFileFd < 0 && IsRefused(errno)) {
    cpFreshFile how;
    how.mode = kReplacedLogMode;
    mFileFd = cpCreateFresh(mFileName, how);
  }
  return mFileFd >= 0;
}

void FileOutput::CloseLogFile() {
  if (mFileFd < 0) return;
  close(mFileFd);
  mFileFd = -1;
}

// A line costs, without stayopen, a lock, an open, one write, an unlock and
// a close: the lock file stays open between lines (closing it would drop
// the lock anyway) and only CloseDescriptors lets it go.
void FileOutput::OutputMsg(int priority, const std::string& message) {
  std::string line;
  MakeFullString(line, priority, message);
  line += '\n';
  if (IsStandardStream()) {
    fwrite(line.data(), 1, line.size(), mFile);
    fflush(mFile);
    return;
  }
  if (mFileFd < 0) {
    TakeLogLock();
    if (!OpenLogFile()) {
      Unlock();
      return;
    }
  }
  if (!mNote.empty()) {
    std::string note;
    MakeFullString(note, LOG_WARNING, mNote);
    cpWriteAll(mFileFd, note + "\n");
    mNote.clear();
  }
  cpWriteAll(mFileFd, line);
  struct stat info;
  // Only the lock's holder rotates: writers keep their lines whole without
  // it (the file is appended to), a copy and truncation would not be.
  if (mRotateSize != 0 && IsLocked() && fstat(mFileFd, &info) == 0 && static_cast<uint64_t>(info.st_size) > mRotateSize) {
    CloseLogFile();
    Rotate();
    Unlock();
  }
  if (!mStayOpen && mFileFd >= 0) {
    Unlock();
    CloseLogFile();
  }
}

// The lock keeps writers apart from a rotation only. Neither a lock file we
// cannot use nor a lock another account holds for ever may cost the line:
// past the bound the line goes out without the lock, and so do later ones
// when the lock is not free at once.
void FileOutput::TakeLogLock() {
  if (Lock(/*wait=*/!mLockGivenUp, false) || !HeldElsewhere() || mLockGivenUp) return;
  mLockGivenUp = true;
  mNote = cpLockHeldMessage(GetLockFile()) + "; log lines are written without it";
}

void FileOutput::CloseDescriptors() {
  Unlock();
  CloseDescriptor();
  CloseLogFile();
}

// Writers holding the log open keep writing into the emptied file, so the log
// is emptied in place rather than replaced.
void FileOutput::Rotate() {
  if (mRotateCount == 0) {
    cpFd log(cpOpenChecked(mFileName, O_WRONLY));
    if (log.get() >= 0) ftruncate(log.get(), 0);
    return;
  }
  for (int i = mRotateCount - 1; i >= 1; --i) {
    CopyAndTruncate(mFileName + "." + std::to_string(i), mFileName + "." + std::to_string(i + 1), false);
  }
  CopyAndTruncate(mFileName, mFileName + ".1", false);
}

bool FileOutput::CopyAndTruncate(const std::string& from, const std::string& to, bool createOnly) {
  cpFd in(cpOpenChecked(from, createOnly ? O_RDONLY : O_RDWR));
  struct stat info;
  if (in.get() < 0 || fstat(in.get(), &info) != 0) return false;
  // Someone else's sparse file is not worth a copy, however few bytes it holds.
  if (!createOnly && cpIsMostlyHoles(info)) {
    if (!mHolesNoted) {
      mNote = "Log file " + from + " claims " + std::to_string(info.st_size) + " bytes in " +
              std::to_string(info.st_blocks) + " blocks; it is not rotated";
    }
    mHolesNoted = true;
    return false;
  }
  cpFreshFile how;
  how.like = &info;
  cpFd out(cpCreateFresh(to, how));
  if (out.get() < 0) return false;
  if (createOnly) return true;
  return cpCopyFileData(in.get(), out.get()) && ftruncate(in.get(), 0) == 0;
}

void StreamOutput::OutputMsg(int priority, const std::string& message) {
  std::string line;
  MakeFullString(line, priority, message);
  std::string& text = State().streamText;
  text += line + "\n";
  // Nothing reads this text to its end, so only its newest part is kept.
  if (text.size() > kStreamTextLimit) {
    size_t cut = text.find('\n', text.size() - kStreamTextLimit);
    text.erase(0, cut == std::string::npos ? text.size() : cut + 1);
  }
}

const std::string& cpLogStreamText() { return State().streamText; }

CaptureOutput::CaptureOutput(unsigned int limit, const cpConfig& options) : LogOutput(options), mLimit(limit) {}

void CaptureOutput::OutputMsg(int priority, const std::string& message) {
  std::string line;
  MakeFullString(line, priority, message);
  mLines.PushCopy(line);
  while (!mLines.empty() && mLines.StrLen() > mLimit) mLines.pop_front();
}

void CaptureOutput::GetCaptured(std::string& text) const { mLines.Join(text, "\n"); }

RemoteSyslogOutput::RemoteSyslogOutput(const cpConfig& options)
    : LogOutput(options), mHost(options.GetConfigValue("host", "127.0.0.1")) {
  EnableSyslog(options.GetConfigValue("identity", ""), false);
}

RemoteSyslogOutput::~RemoteSyslogOutput() { CloseDescriptors(); }

void RemoteSyslogOutput::EnableSyslog(const char* identity, bool includePid) {
  mIdentity = std::string(identity ? identity : "").substr(0, kMostIdentity);
  mIncludePid = includePid;
  mEnabled = false;
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* found = nullptr;
  if (getaddrinfo(mHost.c_str(), "514", &hints, &found) != 0 || !found) return;
  mAddress.assign(found->ai_addr, static_cast<uint32_t>(found->ai_addrlen));
  mEnabled = true;
  freeaddrinfo(found);
}

void RemoteSyslogOutput::OutputMsg(int priority, const std::string& message) {
  SendToSyslog(mFacility, priority, message.c_str());
}

void RemoteSyslogOutput::SendToSyslog(int facility, int priority, const char* message) {
  SendToSyslog(facility, priority, message, time(nullptr));
}

void RemoteSyslogOutput::SendToSyslog(int facility, int priority, const char* message, time_t when) {
  if (!message || !*message || !mEnabled) return;
  struct tm parts;
  char stamp[32] = "";
  if (localtime_r(&when, &parts)) strftime(stamp, sizeof stamp, "%b %d %H:%M:%S", &parts);
  if (stamp[4] == '0') stamp[4] = ' ';  // "Dec  5", as RFC 3164 writes the day
  std::string text = "<" + std::to_string(facility | priority) + ">" + stamp + " " + mIdentity + " ";
  if (mIncludePid) text += "[" + std::to_string(getpid()) + "]";
  text += ": ";
  text += message;
  if (text.size() > kMostRemoteText) text = text.substr(0, kRemoteCutLength) + "...";
  if (mUdpSocket < 0) mUdpSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (mUdpSocket < 0) return;
  sendto(mUdpSocket, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(mAddress.data()),
         static_cast<socklen_t>(mAddress.length()));
}

void RemoteSyslogOutput::CloseDescriptors() {
  if (mUdpSocket < 0) return;
  close(mUdpSocket);
  mUdpSocket = -1;
}

void cpRegisterLogOutputType(const char* name, LogOutputFactory factory) {
  State().types.emplace_back(name, factory);
}

void cpLogAddLogOutput(const cpConfig& options) {
  RegisterBuiltIns();
  std::string type = options.GetConfigValue("type", "");
  cpsLower(type);
  for (const LogOutputType& entry : State().types) {
    if (entry.TypeString() == type) cpLogAppendOutput(entry.Create(type, options));
  }
}

cpConfig cpLogOptions(const std::string& spec) {
  std::string lines = spec;
  std::replace(lines.begin(), lines.end(), ',', '\n');
  cpConfig options;
  options.ReadConfigFileString(lines);
  return options;
}

void cpLogAddLogOutput(const std::string& spec) { cpLogAddLogOutput(cpLogOptions(spec)); }

void cpLogProcessConfig(const cpConfig& config) {
  RegisterBuiltIns();
  int lastFound = 0;
  for (int n = 1;; ++n) {
    const char* spec = config.GetConfigValueWithPrefix("log", n, false, nullptr);
    if (spec && *spec) {
      cpLogAddLogOutput(std::string(spec));
      lastFound = n;
    }
    if (n >= 3 && n >= lastFound + 2) return;
  }
}

void cpLogQuickTrace(std::string path) {
  if (path.empty()) return;
  if (cpFileExists(path)) unlink(path.c_str());
  cpLogAddLogOutput("type=file, name=" + path + ", level=debug, timer=1, rotate=1, rotateSize=10M");
  cpLogTimerReset();
}

void cpLogCaptureStart(unsigned int limit) {
  OutputState& state = State();
  if (state.capture) return;
  state.capture = new CaptureOutput(limit, cpConfig());
  cpLogSetCaptureOutput(state.capture);
}

const std::string& cpLogCaptureString() {
  OutputState& state = State();
  state.captureText.clear();
  if (state.capture) state.capture->GetCaptured(state.captureText);
  return state.captureText;
}

void cpLogCaptureReset() {
  if (State().capture) State().capture->Reset();
}

void cpLogCaptureStop() {
  OutputState& state = State();
  cpLogSetCaptureOutput(nullptr);
  delete state.capture;
  state.capture = nullptr;
}
