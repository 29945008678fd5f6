#ifndef VANTREL_DEVICES_COPYPROMPTS_H
#define VANTREL_DEVICES_COPYPROMPTS_H

#include <deque>
#include <set>
#include <string>

// What a device's copy from or to this host may ask for; an empty answer is
// one the copy has none of (a TFTP copy has no account or password).
struct CopyAnswers {
  std::string host;
  std::string port;
  std::string user;
  std::string password;
  std::string source;       // the file copied from
  std::string destination;  // the file copied to
  std::string remote;       // the file on this host: the source or the destination
};

// The answers of the copies a session sends, in the order it sends them.
// Each question is answered by its text, never by its place in the device's
// sequence, and only once a copy; a password only where a question asks for
// one.
class CopyPrompts {
 public:
  enum class Reading { kNone, kAnswered, kUnknown };

  // A copy queued behind those before it, or (inserted while the session
  // runs) going next.
  void Add(const CopyAnswers& answers, bool next);
  void Clear() {
    mCopies.clear();
    mAsked.clear();
    mStarted = false;
  }
  // The copy sent first went out: its questions come until the device's
  // prompt is back.
  void Start() { mStarted = !mCopies.empty(); }
  bool Started() const { return mStarted; }
  // The question standing at the end of the text, if any (a last line
  // ending in "?" or ":" that is not the device's prompt, which isPrompt
  // tells): answered, or unknown (or asked again, or asking what the copy
  // has no answer to) with question holding its words. The device's prompt
  // there ends the copy: the next copy's answers come next.
  Reading Read(const std::string& text, bool (*isPrompt)(const std::string& line, void* context), void* context,
               std::string& answer, std::string& question);

 private:
  void Done();

  std::deque<CopyAnswers> mCopies;
  std::set<std::string> mAsked;
  bool mStarted = false;
};

#endif
