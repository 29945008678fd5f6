/*
 * Formats log lines once and hands them to the outputs whose masks admit the priority. One
 * process-wide LogState holds the defaults, the output list, the capture output and wantedMask,
 * the union of what they accept. The printf forms and the stream form both end in cpLogV, which
 * tests wantedMask first, then each output's own mask. LogOutput reads its settings when
 * constructed, so defaults must be set before an output is made; an output receives lines once it
 * is appended.
 */
#include "base/cpLog.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/cpConfig.h"
#include "base/cpPairData.h"

namespace {

// The syslog convention's names; a printed name is the first row of its value.
const cpPairData_t kPriorityNames[] = {
    {"alert", 1}, {"crit", 2},  {"debug", 7}, {"emerg", 0},   {"err", 3},  {"error", 3},   {"info", 6},
    {"none", 16}, {"notice", 5}, {"panic", 0}, {"warn", 4}, {"warning", 4}, {nullptr, 0},
};

// The values are facility numbers already shifted left by three bits: local0 is 16 * 8 = 128,
// local7 is 23 * 8 = 184.
const cpPairData_t kFacilityNames[] = {
    {"auth", 32},     {"authpriv", 80}, {"cron", 120},    {"daemon", 24},   {"ftp", 88},      {"kern", 0},
    {"lpr", 48},      {"mail", 16},     {"news", 56},     {"security", 32}, {"syslog", 40},   {"user", 8},
    {"uucp", 64},     {"local0", 128},  {"local1", 136},  {"local2", 144},  {"local3", 152},  {"local4", 160},
    {"local5", 168},  {"local6", 176},  {"local7", 184},  {nullptr, 0},
};

constexpr int kHighestLevel = 7;
constexpr int kHighestFacility = 184;

struct LogState {
  uint32_t masterMask = 0xFFFFFFFFu;
  // Bits 0 to 4: emerg to warning pass, notice, info and debug do not.
  uint32_t defaultMask = 0x1F;
  int defaultFacility = 128;
  bool defaultTime = true;
  bool defaultPid = true;
  cpTimer timer;
  std::vector<LogOutputHolder> outputs;
  LogOutput* capture = nullptr;
  // The priorities some output would write, within the master mask: a line
  // outside it is dropped before any formatting.
  uint32_t wantedMask = 0;
};

// Made on first use and never destroyed, so lines logged while the process
// ends still find their outputs.
LogState& State() {
  static LogState* state = new LogState;
  return *state;
}

int ConvertName(const cpPairData_t* table, const std::string& text, int highest) {
  double value = cpValueOrNearestStringValueCase(table, text);
  // Written as a negation so that a NaN also ends up as 0, before the cast to int. Above the range
  // the highest value is taken: a level of 12 becomes 7.
  if (!(value > 0)) return 0;
  return value > highest ? highest : static_cast<int>(value);
}

// The process id of every line, asked once per process: a child of fork
// asks afresh.
pid_t gLogPid = 0;

pid_t LogPid() {
  // The first call registers the child handler that clears gLogPid; without it a forked child
  // would log its parent's id. If registering fails, the cached id is not used at all.
  static const bool forksForget = pthread_atfork(nullptr, nullptr, [] { gLogPid = 0; }) == 0;
  if (!forksForget) return getpid();
  if (gLogPid == 0) gLogPid = getpid();
  return gLogPid;
}

// Has to run after each change to the outputs, the capture output or the master mask, because
// cpLogV drops lines on this result alone. With one output of mask 0x1F, no capture and a full
// master mask it gives 0x1F, so debug (bit 7) is dropped unformatted. A capture output sets all
// bits, leaving only the master mask to limit them.
void UpdateWantedMask(LogState& state) {
  uint32_t wanted = state.capture ? 0xFFFFFFFFu : 0;
  for (const LogOutputHolder& holder : state.outputs) {
    for (int priority = 0; priority < 32; ++priority) {
      if (holder.Output()->CheckPriority(priority)) wanted |= 1u << priority;
    }
  }
  state.wantedMask = wanted & state.masterMask;
}

}  // namespace

bool cpLogWanted(int priority) { return (State().wantedMask >> (priority & 31)) & 1; }

void cpLogV(int priority, const char* format, va_list args) {
  LogState& state = State();
  if (!((state.wantedMask >> (priority & 31)) & 1)) return;
  char* text = cpsVConstruct(format, args);
  if (!text) return;
  std::string message(text);
  free(text);
  for (LogOutputHolder& holder : state.outputs) {
    // wantedMask only says that some output wants the line, so each is asked again; the capture
    // output is not.
    if (holder.Output()->CheckPriority(priority)) holder.Output()->OutputMsg(priority, message);
  }
  if (state.capture) state.capture->OutputMsg(priority, message);
}

// The body of every printf-form entry point.
#define CP_LOG_WITH(priority)      \
  va_list args;                    \
  va_start(args, format);          \
  cpLogV(priority, format, args);  \
  va_end(args)

// The fixed priorities below are rows of kPriorityNames: 3 err, 4 warning, 6 info, 7 debug.
void cpLog(int priority, const char* format, ...) { CP_LOG_WITH(priority); }
void cpLogError(const char* format, ...) { CP_LOG_WITH(3); }
void cpWarning(const char* format, ...) { CP_LOG_WITH(4); }
void cpInfo(const char* format, ...) { CP_LOG_WITH(6); }
void cpDebug(const char* format, ...) { CP_LOG_WITH(7); }

#undef CP_LOG_WITH

cpLogStream::~cpLogStream() {
  // The text goes in as an argument, since a percent sign in it would otherwise be read as a
  // format. An unwanted stream collected nothing and ends here silently.
  if (!mText.empty()) cpLog(mPriority, "%s", mText.c_str());
}

cpLogStream& cpLogStream::operator<<(const char* text) {
  if (text && mWanted) mText += text;
  return *this;
}

cpLogStream& cpLogStream::operator<<(const std::string& text) {
  if (mWanted) mText += text;
  return *this;
}

cpLogStream& cpLogStream::operator<<(const cpString& text) {
  if (mWanted) mText += text;
  return *this;
}

cpLogStream cpLog(int priority) { return cpLogStream(priority); }

void cpLogTimerReset() { State().timer.SetMark(); }

const cpTimer& cpLogTimer() { return State().timer; }

void cpLogCloseDescriptors() {
  for (LogOutputHolder& holder : State().outputs) holder.Output()->CloseDescriptors();
}

int cpSetLogMaskMaster(int mask) {
  LogState& state = State();
  int previous = static_cast<int>(state.masterMask);
  state.masterMask = static_cast<uint32_t>(mask);
  // Unlike the defaults, which only later outputs read, the master mask takes effect at once.
  UpdateWantedMask(state);
  return previous;
}

int cpSetLogMaskDefault(int mask) {
  int previous = static_cast<int>(State().defaultMask);
  State().defaultMask = static_cast<uint32_t>(mask);
  return previous;
}

int cpSetLogFacilityDefault(int facility) {
  int previous = State().defaultFacility;
  State().defaultFacility = facility;
  return previous;
}

bool cpSetLogTimeDefault(bool on) {
  bool previous = State().defaultTime;
  State().defaultTime = on;
  return previous;
}

bool cpGetLogTimeDefault() { return State().defaultTime; }

void cpLogAppendOutput(LogOutput* output) {
  if (!output) return;
  LogState& state = State();
  // When the vector grows, holders are moved and the old ones left null, so no output is deleted
  // by the move.
  state.outputs.emplace_back(output);
  UpdateWantedMask(state);
}

void cpLogSetCaptureOutput(LogOutput* capture) {
  LogState& state = State();
  // The capture output is not owned: the caller keeps it alive and sets null here before
  // destroying it.
  state.capture = capture;
  UpdateWantedMask(state);
}

LogOutput::LogOutput(const cpConfig& options) {
  const LogState& state = State();
  mTime = options.GetConfigBoolValue("time", state.defaultTime);
  mPid = options.GetConfigBoolValue("pid", state.defaultPid);
  mMask = static_cast<uint32_t>(options.GetConfigValue("mask", static_cast<int>(state.defaultMask)));
  // The default is passed as text so that it takes the same conversion and range limit as a
  // configured name.
  mFacility = ConvertFacilityString(options.GetConfigValue("facility", std::to_string(state.defaultFacility).c_str()));
  mTimer = options.GetConfigBoolValue("timer", false);
  if (options.HasKeyValue("level")) {
    // A level replaces any configured mask and admits itself and everything more urgent: "err" is
    // 3, so (1 << 4) - 1 = 0x0F, bits 0 to 3.
    mMask = (1u << (ConvertLevelString(options.GetConfigValue("level", "")) + 1)) - 1;
  }
  mTimeText[0] = 0;
}

const char* LogOutput::PriorityString(int priority) { return cpLookupString(kPriorityNames, priority, ""); }

const char* LogOutput::FacilityString(int facility) { return cpLookupString(kFacilityNames, facility, ""); }

int LogOutput::ConvertLevelString(const std::string& text) { return ConvertName(kPriorityNames, text, kHighestLevel); }

int LogOutput::ConvertFacilityString(const std::string& text) {
  return ConvertName(kFacilityNames, text, kHighestFacility);
}

const char* LogOutput::TimeString() {
  time_t now = time(nullptr);
  char text[64];
  if (!ctime_r(&now, text)) text[0] = 0;
  // ctime_r ends its text with a newline, which would break the log line in two.
  text[strcspn(text, "\n")] = 0;
  snprintf(mTimeText, sizeof mTimeText, "%s", text);
  return mTimeText;
}

void LogOutput::MakeFullString(std::string& line, int priority, const std::string& message) {
  line.clear();
  if (mTime) line += TimeString();
  if (mPid) {
    if (mTime) line += ' ';
    line += "[" + std::to_string(LogPid()) + "]";
  }
  // With the time off and the pid on, a line reads "[1234]: err disk full"; with both off, "err
  // disk full".
  if (mTime || mPid) line += ": ";
  line += PriorityString(priority);
  line += ' ';
  const cpTimer& timer = cpLogTimer();
  // Until cpLogTimerReset has set the mark there is no start to measure from, so the seconds are
  // left out.
  if (mTimer && timer.MarkSet()) {
    char seconds[40];
    snprintf(seconds, sizeof seconds, "%.4f ", timer.Elapsed());
    line += seconds;
  }
  line += message;
}
