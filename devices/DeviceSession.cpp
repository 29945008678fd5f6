#include "devices/DeviceSession.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "base/InstallPaths.h"
#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpRegex.h"
#include "devices/DeviceLink.h"
#include "devices/DeviceRunner.h"
#include "devices/RunProgram.h"
#include "devices/SCPFile.h"

const char kPipelineFlag[] = "ACL-Change-Pipeline-Flag";
const char kListPipelineWidth[] = "100";
DeviceSession* gDeviceSession = nullptr;

namespace {

const char kMask[] = "******";
// The prompt text kept in the pattern, in bytes of its escaped form.
const size_t kPromptBytes = 10;
const double kSilenceWithoutPrompt = 90.0;
const double kSilenceAfterError = 120.0;

double MonotonicSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

DeviceSession::Clock sClock = MonotonicSeconds;

void Fatal(const char* what) {
  cpLogError("assertion failed: %s", what);
  abort();
}

// The escaped prompt text cut to kPromptBytes, never between a backslash and
// the character it escapes: a lone backslash at the end would make a pattern
// that no prompt ever matches.
std::string CutEscaped(const std::string& escaped) {
  size_t end = 0;
  while (end < escaped.size()) {
    size_t step = escaped[end] == '\\' && end + 1 < escaped.size() ? 2 : 1;
    if (end + step > kPromptBytes) break;
    end += step;
  }
  return escaped.substr(0, end);
}

// The prompt text of a line: what stands before its first prompt character,
// when only blanks follow that character.
bool PromptText(const char* line, std::string& text) {
  const char* mark = strpbrk(line, ">#%$");
  if (mark == nullptr) return false;
  for (const char* rest = mark + 1; *rest != '\0'; ++rest)
    if (!isspace(static_cast<unsigned char>(*rest))) return false;
  const char* start = line;
  while (start < mark && isspace(static_cast<unsigned char>(*start))) ++start;
  text.assign(start, mark - start);
  return true;
}

}  // namespace

void DeviceSession::SetClock(Clock clock) { sClock = clock != nullptr ? clock : MonotonicSeconds; }

DeviceSession::DeviceSession(DeviceRunner* runner) : mRunner(runner) {
  gDeviceSession = this;
  Device* device = &runner->Record();
  mResults.SetWidth(2);
  mDumpFile = DeviceDumpFile(device->ID());
  unlink(mDumpFile.c_str());
  mTimeoutSecs = device->TimeoutSecs();
  mIdleMark = sClock();
  AddSecret(device->Password());
  AddSecret(device->EnablePass());
  // The scp copies a device makes from this host carry the transfer password.
  AddSecret(SCPTransferPassword());
}

DeviceSession::~DeviceSession() {
  // What waited for the rest of a secret that never came goes out as it is.
  Transcript("FROM", "", 0, /*flush=*/true);
  Transcript("TO", "", 0, /*flush=*/true);
  delete mPromptExp;
  gDeviceSession = nullptr;
}

void DeviceSession::AddSecret(const std::string& secret) {
  if (!secret.empty()) mSecrets.push_back(secret);
}

std::string DeviceSession::Masked(const std::string& text) const {
  std::string masked = text;
  for (const std::string& secret : mSecrets)
    for (size_t at = masked.find(secret); at != std::string::npos; at = masked.find(secret, at + strlen(kMask)))
      masked.replace(at, secret.size(), kMask);
  return masked;
}

// How many bytes at the end of text could begin a secret that the next chunk
// completes; they wait for it, so a secret split between chunks is still
// masked whole.
size_t DeviceSession::SecretStartAtEnd(const std::string& text) const {
  size_t hold = 0;
  for (const std::string& secret : mSecrets)
    for (size_t k = std::min(secret.size() - 1, text.size()); k > hold; --k)
      if (text.compare(text.size() - k, k, secret, 0, k) == 0) {
        hold = k;
        break;
      }
  return hold;
}

// Appends one chunk; the file is made 0600 and a planted link is not followed.
// A chunk that cannot be written is dropped.
void DeviceSession::Transcript(const char* direction, const char* bytes, unsigned long length, bool flush) {
  if (length == 0 && !flush) return;
  std::string& pending = *direction == 'T' ? mPendingTo : mPendingFrom;
  std::string data = Masked(pending + std::string(bytes, length));
  size_t hold = flush ? 0 : SecretStartAtEnd(data);
  pending = data.substr(data.size() - hold);
  data.resize(data.size() - hold);
  if (data.empty()) return;
  char head[96];
  int headLength = snprintf(head, sizeof(head), "\n****DATA %s DEVICE: %zu BYTES****\n", direction, data.size());
  int fd = open(mDumpFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string chunk = std::string(head, headLength) + data;
  for (size_t done = 0; done < chunk.size();) {
    ssize_t written = write(fd, chunk.data() + done, chunk.size() - done);
    if (written <= 0) break;
    done += written;
  }
  close(fd);
}

void DeviceSession::InsertCommand(const char* command) {
  cpDebug("Insert command: %s", Masked(command).c_str());
  mCommands.insert(mNextCommand < mCommands.size() ? mNextCommand : mCommands.size(), command);
}

void DeviceSession::SkipNextCommand() {
  cpDebug("Skipping command: %s", Masked(NextCommand()).c_str());
  ++mNextCommand;
}

bool DeviceSession::RemoveQueuedCommand(const std::string& command) {
  for (uint32_t i = static_cast<uint32_t>(mNextCommand); i < mCommands.size(); ++i) {
    if (command != mCommands.Get(i)) continue;
    cpDebug("Removing queued command: %s", Masked(command).c_str());
    mCommands.DeleteIndex(i);
    return true;
  }
  return false;
}

const char* DeviceSession::NextCommand() const {
  return mNextCommand < mCommands.size() ? mCommands.Get(mNextCommand) : "";
}

void DeviceSession::ResetPrompt() {
  delete mPromptExp;
  mPromptExp = nullptr;
}

std::string DeviceSession::PromptPattern() const { return mPromptExp != nullptr ? mPromptExp->Source() : ""; }

bool DeviceSession::IsPromptLine(const char* line) const { return mPromptExp != nullptr && mPromptExp->Matches(line); }

// Every prompt line ends one command in flight; the commands in flight are
// the last rows of mResults.
std::string DeviceSession::AnsweringCommand(const char* text, size_t at) const {
  long rows = static_cast<long>(mResults.Height());
  if (rows == 0) return "";
  long prompts = 0;
  const char* end = text + at;
  for (const char* line = text; line < end;) {
    const char* next = static_cast<const char*>(memchr(line, '\n', end - line));
    if (next == nullptr) break;
    if (IsPromptLine(std::string(line, next - line).c_str())) ++prompts;
    line = next + 1;
  }
  long row = std::min(std::max(rows - mInFlight + prompts, 0L), rows - 1);
  std::string command = mResults.Get(0, static_cast<uint32_t>(row));
  return command.substr(0, command.find_first_of("\r\n"));
}

bool DeviceSession::LocatePrompt(const cpStringArray& lines) {
  std::string text;
  uint32_t i = 0;
  while (i < lines.size() && !PromptText(lines.Get(i), text)) ++i;
  if (i == lines.size()) return false;
  cpDebug("prompt is %s", text.c_str());
  std::string pattern = "^" + CutEscaped(cpRegex::Escape(text)) + ".*[\\>#%\\$]{1}[[:space:]]*";
  cpDebug("pexp is %s", pattern.c_str());
  auto* expression = new cpRegex(pattern.c_str(), false);
  // The session fails, and the deployment with it, instead of the process
  // ending with its log rows unfinished.
  if (!expression->Valid()) {
    delete expression;
    cpLogError("No prompt pattern can be made from %s", pattern.c_str());
    mErrors.Construct("The device's prompt \"%s\" could not be recognised: the session was ended", text.c_str());
    mErrorFlag = true;
    mPromptFailed = true;
    return false;
  }
  delete mPromptExp;
  mPromptExp = expression;
  return true;
}

bool DeviceSession::CheckForTimeout(unsigned long receivedLength) {
  if (receivedLength > 0) {
    mIdleMark = sClock();
    return false;
  }
  double silent = sClock() - mIdleMark;
  return (mErrorFlag && silent > kSilenceAfterError) || silent > mTimeoutSecs ||
         (mPromptExp == nullptr && silent > kSilenceWithoutPrompt);
}

// Adds the bytes to the unconsumed text and gives that text whole and as lines.
void DeviceSession::SplitReceived(std::string& text, cpStringArray& lines, const char* received,
                                  unsigned long length) {
  if (length > 0) mRecvBuffer.PushCopyN(received, length);
  char* merged = mRecvBuffer.Merge("");
  text = merged != nullptr ? merged : "";
  lines.AddSplitLines(text);
}

// Every earlier prompt line counts one command in flight as done; the last
// line decides whether the session stands at a prompt.
void DeviceSession::CountPrompts(const cpStringArray& lines, bool& atPrompt) const {
  if (mPromptExp == nullptr || lines.empty()) return;
  auto* self = const_cast<DeviceSession*>(this);
  for (uint32_t i = 0; i + 1 < lines.size(); ++i)
    if (self->mInFlight > 0 && mPromptExp->Matches(lines.Get(i))) --self->mInFlight;
  if (mPromptExp->Matches(lines.Get(lines.size() - 1))) atPrompt = true;
}

// The output of the command sent last loses its echo and prompt lines and
// goes to the output callback; once per command.
void DeviceSession::FinishLastCommand() {
  uint32_t rows = mResults.Height();
  if (rows == 0 || mFinishedRows == rows) return;
  mFinishedRows = rows;
  cpStringArray lines;
  lines.AddSplitLines(mResults.Get(1, rows - 1));
  if (!lines.empty()) {
    lines.pop_front();
    if (!lines.empty()) lines.pop_back();
  }
  std::string trimmed;
  lines.Join(trimmed, "\n");
  mResults.assign(1, rows - 1, trimmed.c_str());
  if (mOutputCallback != nullptr && !mOutputCallback(mResults.Get(0, rows - 1), trimmed.c_str(), mCallbackContext))
    mErrorFlag = true;
}

void DeviceSession::SendQueued() {
  while (mInFlight < mPipeline && mNextCommand < mCommands.size()) {
    std::string entry = mCommands.Get(mNextCommand++);
    if (entry == kPipelineFlag) {
      if (mNextCommand < mCommands.size()) {
        int width = atoi(mCommands.Get(mNextCommand++));
        mPipeline = width > 0 ? width : 1;
      }
      continue;
    }
    cpDebug("send: %s", Masked(entry).c_str());
    ++mInFlight;
    mSendBuffer.PushCopy(entry + "\n");
    mResults.PushCopy(entry);
    mResults.PushCopy("");
  }
  char* merged = mSendBuffer.Merge("");
  if (merged == nullptr && !mSendBuffer.empty()) Fatal("mSendBuffer.size() == 1");
}

int DeviceSession::AtPrompt() {
  if (mInFlight > 0) --mInFlight;
  // This prompt answers an earlier command of those in flight, not the one
  // sent last: that one is handed over with its own answer, never before.
  if (mInFlight > 0) {
    SendQueued();
    return 0;
  }
  if (mNextCommand >= mCommands.size()) {
    cpDebug("Signaled done from callback");
    return 2;
  }
  cpDebug("SENDING");
  FinishLastCommand();
  // An answer the link refused stops the queue before anything more is sent.
  DeviceLink* link = mRunner->GetLink();
  if (mErrorFlag && !mCleanupDone && link != nullptr) link->Cleanup(mCommands, mNextCommand, mCleanupDone);
  int result = mNextCommand + 1 == mCommands.size() ? 1 : 0;
  if (mSendingConfig && mErrorFlag && !mRollbackSent) {
    mRollbackSent = true;
    cpDebug("sending rollback");
    if (link != nullptr) link->Rollback(mCommands, mNextCommand);
  }
  SendQueued();
  return result;
}

void DeviceSession::DeliverInput(unsigned long inputSpace, char* input, unsigned long* inputLength) {
  if (mSendBuffer.empty()) return;
  if (mSendBuffer.size() != 1) Fatal("mSendBuffer.size() == 1");
  const char* pending = mSendBuffer.Get(0);
  unsigned long length = strlen(pending);
  unsigned long count = length < inputSpace ? length : inputSpace;
  memcpy(input, pending, count);
  *inputLength = count;
  if (count == length)
    mSendBuffer.clear();
  else
    mSendBuffer.assign(0, pending + count);
  Transcript("TO", input, count);
}

int DeviceSession::HandleCallback(void* context, char* received, unsigned long receivedLength,
                                  unsigned long inputSpace, char* input, unsigned long* inputLength) {
  Transcript("FROM", received, receivedLength);
  if (context == nullptr) Fatal("device");
  if (receivedLength > 0 && mNextCommand > 0 && mResults.Height() > 0) {
    std::string cell = mResults.Get(1, mResults.Height() - 1);
    mResults.assign(1, mResults.Height() - 1, (cell + std::string(received, receivedLength)).c_str());
  }
  *inputLength = 0;
  std::string text;
  cpStringArray lines;
  SplitReceived(text, lines, received, receivedLength);
  bool proceed = mPromptExp == nullptr && LocatePrompt(lines);
  if (mPromptFailed) return kRunAbort;
  DeviceLink* link = mRunner->GetLink();
  if (link != nullptr && receivedLength > 0) {
    OutputReading reading = link->CheckOutputForErrors(text.c_str(), mCommands, mNextCommand);
    for (const std::string& line : reading.lines) mErrors.push_back(line);
    if (reading.refused) mErrorFlag = true;
    if (reading.proceed) proceed = true;
  }
  if (mErrorFlag && !mCleanupDone && link != nullptr) link->Cleanup(mCommands, mNextCommand, mCleanupDone);
  bool atPrompt = proceed;
  CountPrompts(lines, atPrompt);
  int result = 0;
  if (!atPrompt) {
    size_t lastBreak = text.rfind('\n');
    if (lastBreak != std::string::npos) mRecvBuffer.assign(0, text.c_str() + lastBreak);
  } else {
    result = AtPrompt();
    mRecvBuffer.clear();
  }
  DeliverInput(inputSpace, input, inputLength);
  return result;
}

int DeviceSession::SshCallback(void* context, char* received, unsigned long receivedLength,
                               unsigned long inputSpace, char* input, unsigned long* inputLength) {
  DeviceSession* session = gDeviceSession;
  if (session == nullptr) return kRunAbort;
  if (session->CheckForTimeout(receivedLength)) {
    session->mErrors.Construct("The device sent nothing for too long: the session was ended after %.0f seconds",
                               sClock() - session->mIdleMark);
    session->mErrorFlag = true;
    return kRunAbort;
  }
  // The family's link reads the device's answers inside this call. What the
  // standard library throws there (std::bad_alloc, std::out_of_range) must
  // not unwind through the pump, which would leave ssh running on the device
  // with its pipes open and the run's signals blocked: it ends the session as
  // failed, with a line saying so.
  try {
    return session->HandleCallback(context, received, receivedLength, inputSpace, input, inputLength);
  } catch (const std::exception&) {
    cpLogError("Unhandled exception during device session");
    session->mErrors.push_back("The device's answer could not be read; the session was ended");
    return kRunAbort;
  }
}

int DeviceSession::ScpCallback(void*, char*, unsigned long, unsigned long, char*, unsigned long*) { return 0; }

// An answer trimmed of its prompt line lost its last line end with it: each
// answer starts a line of its own.
void DeviceSession::GetOutput(cpStringArray& output) {
  std::string all;
  for (uint32_t row = 0; row < mResults.Height(); ++row) {
    const char* answer = mResults.Get(1, row);
    cpDebug("%s -> %s", Masked(mResults.Get(0, row)).c_str(), Masked(answer).c_str());
    if (*answer == '\0') continue;
    if (!all.empty() && all.back() != '\n') all += '\n';
    all += answer;
  }
  output.clear();
  output.AddSplitLines(all);
}
