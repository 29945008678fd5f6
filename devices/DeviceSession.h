#ifndef VANTREL_DEVICES_DEVICESESSION_H
#define VANTREL_DEVICES_DEVICESESSION_H

#include <string>
#include <vector>

#include "base/cpStringArray.h"
#include "base/cpStringTable.h"

class DeviceRunner;
class cpRegex;

// The queue entry that, with the decimal number after it, sets how many
// commands a session keeps in flight. Consumed by the session, never sent.
extern const char kPipelineFlag[];
// The width of the pipeline a list's lines go out in. Answers still name the
// line a device refused, and nothing after a list is sent before every line
// of it was answered; a narrow pipeline made the wait for answers, not the
// device's work, the cost of a long list.
extern const char kListPipelineWidth[];

// One interactive command-line session with a device over ssh. It learns the
// prompt from the output, sends the queued commands a prompt at a time (or
// several when the family asks for a pipeline), records each command with
// its output, and lets the device's link judge errors, clean up and roll
// back. All traffic goes to the device's transcript file, with the session's
// secrets masked.
class DeviceSession {
 public:
  typedef bool (*OutputCallback)(const char* command, const char* output, void* context);
  typedef double (*Clock)();

  explicit DeviceSession(DeviceRunner* runner);
  virtual ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  void QueueCommands(const cpStringArray& commands) { mCommands = commands; }
  void SetSendingConfig(bool on) { mSendingConfig = on; }
  void SetOutputCallback(OutputCallback callback, void* context) {
    mOutputCallback = callback;
    mCallbackContext = context;
  }
  // A text never to appear in logs or the transcript (a transfer password);
  // the device's passwords are secrets from the start.
  void AddSecret(const std::string& secret);

  void InsertCommand(const char* command);
  void SkipNextCommand();
  // Takes the first entry equal to command out of those not sent yet; false
  // where none is queued.
  bool RemoveQueuedCommand(const std::string& command);
  const char* NextCommand() const;
  void ResetPrompt();
  bool LocatePrompt(const cpStringArray& lines);
  // The idle test: true when the session must end.
  bool CheckForTimeout(unsigned long receivedLength);
  int HandleCallback(void* context, char* received, unsigned long receivedLength, unsigned long inputSpace,
                     char* input, unsigned long* inputLength);
  static int SshCallback(void* context, char* received, unsigned long receivedLength, unsigned long inputSpace,
                         char* input, unsigned long* inputLength);
  static int ScpCallback(void* context, char* received, unsigned long receivedLength, unsigned long inputSpace,
                         char* input, unsigned long* inputLength);
  void GetOutput(cpStringArray& output);
  // The lines the link and the session left for the log.
  const cpStringArray& Said() const { return mErrors; }
  bool ErrorFlag() const { return mErrorFlag; }
  // The learned prompt pattern, empty while none is known.
  std::string PromptPattern() const;
  // Whether the line is a prompt line (the prompt, maybe with an echo).
  bool IsPromptLine(const char* line) const;
  // The first line of the sent command whose answer stands at offset at of
  // the unconsumed text: the oldest command in flight, moved on by the prompt
  // lines before that offset. "" before the first command.
  std::string AnsweringCommand(const char* text, size_t at) const;
  // The text with the session's secrets masked.
  std::string Masked(const std::string& text) const;
  // The clock of the idle test, seconds; tests set their own.
  static void SetClock(Clock clock);

 private:
  void Transcript(const char* direction, const char* bytes, unsigned long length, bool flush = false);
  size_t SecretStartAtEnd(const std::string& text) const;
  void SplitReceived(std::string& text, cpStringArray& lines, const char* received, unsigned long length);
  void CountPrompts(const cpStringArray& lines, bool& atPrompt) const;
  void FinishLastCommand();
  void SendQueued();
  int AtPrompt();
  void DeliverInput(unsigned long inputSpace, char* input, unsigned long* inputLength);

  bool mSendingConfig = false;
  cpStringArray mCommands;
  unsigned long mNextCommand = 0;
  OutputCallback mOutputCallback = nullptr;
  void* mCallbackContext = nullptr;
  cpRegex* mPromptExp = nullptr;
  cpStringTable mResults;
  cpStringArray mRecvBuffer;
  cpStringArray mSendBuffer;
  cpStringArray mErrors;
  bool mErrorFlag = false;
  bool mCleanupDone = false;
  bool mRollbackSent = false;
  bool mPromptFailed = false;
  int mInFlight = 0;
  int mPipeline = 1;
  std::string mDumpFile;
  double mIdleMark = 0.0;
  long mTimeoutSecs = 0;
  // Rows of mResults whose output was trimmed and handed on already.
  uint32_t mFinishedRows = 0;
  DeviceRunner* mRunner;
  std::vector<std::string> mSecrets;
  // Transcript bytes held back while they may be the start of a secret.
  std::string mPendingFrom;
  std::string mPendingTo;
};

extern DeviceSession* gDeviceSession;

#endif
