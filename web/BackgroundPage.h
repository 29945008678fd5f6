#ifndef VANTREL_WEB_BACKGROUNDPAGE_H
#define VANTREL_WEB_BACKGROUNDPAGE_H

#include <string>

#include "base/cpFileLocker.h"
#include "base/cpTimer.h"
#include "web/Markup.h"

class CgiEnv;
class Pages;

// Work that outlasts one request. The first request of a page (no item
// "token") creates the run's data file and starts a detached process that
// runs Main; Main writes its output as chunks into the data file, and every
// later request of the page (a poll, carrying the token) answers what has
// gathered and empties the file. The page is answered only once the run's
// pid file is there. Chunks begin with "!##!", a type digit and
// "!##!": 2 a script, 3 an append and 4 a replace (length, element id, data).
//
// The files of a run, P being the data file (base path + token): P, P.lock
// (guards P and P.save), P.pid (the live process holds a write lock on it),
// P.save (plain data in save mode) and P.owner (whose session started the
// run: only that session may poll it, cancel it or read its saved data).
// All are created 0600 and opened without following links.
class BackgroundPage : public cpFileLocker {
 public:
  // base: the path prefix of the run's files, shorter than 250 characters.
  // Only repeat's comparison with 0 matters: 0 runs the work once, anything
  // else starts it again whenever a poll finds it ended with nothing pending.
  BackgroundPage(CgiEnv& env, const std::string& base, double interval, double repeat);
  ~BackgroundPage() override;

  // The work, run in the detached process; its answer is the exit status.
  virtual int Main() = 0;
  // Both answer true without show; save keeps the data in the save file
  // when the page is in save mode.
  virtual bool AppendData(const Markup& data, const std::string& id, bool show, bool save);
  virtual bool ReplaceData(const Markup& data, const std::string& id, bool show, bool save);
  // A save file of plain text (a download), shown nowhere: replaces what the
  // file held. Without save mode nothing happens.
  void SaveText(const std::string& text);
  virtual bool RunJavascript(const std::string& script);
  // Answers one poll on standard output.
  virtual void Dispatch();
  // Answers a poll that is refused (no right to the section, no such
  // section): a short answer that ends the polling and has the page's
  // script show the message in place of the sections still loading.
  static void SendRefusal(const std::string& message);

  bool Foreground() const { return mForeground; }
  std::string Token() const { return mToken; }
  // With a login or session the polls are posted (with the login and the
  // session's request token; the session code itself stays in its cookie).
  void SetSessionInfo(std::string login, std::string session);
  void SetSaveMode();
  std::string PidFilePath() const { return mDataFile + ".pid"; }
  std::string SavePath() const { return mDataFile + ".save"; }
  std::string FileLockPath() const { return mDataFile + ".lock"; }
  std::string OwnerPath() const { return mDataFile + ".owner"; }

  // The foreground request: creates the data file and starts the process.
  bool Start();
  // Start for a templated page: once the run has started, the page links the
  // polling script and polls from its load on. When the run cannot start the
  // page gets the error "Error starting background process" and false.
  bool StartOnPage(Pages& page);
  // What a run shows while it works: the progress box with the message,
  // details (markup), and a Cancel button that posts action "Cancel" with this
  // run's token (and the session's request token, since the run's output is
  // not a page the frame fills in) to the current page address.
  Markup ProgressWithCancel(const char* message, const Markup& details) const;
  std::string LoaderScript() const;
  std::string OnloadScript() const { return "bgpagerequest_" + mName + "()"; }
  // The element the run's output replaces, holding what shows until then.
  static Markup LoaderDiv(const std::string& id, const Markup& content = Markup()) {
    return Markup("<div class='loader' id='") + id + "'>" + content + "</div>";
  }

  // Seconds since the data file was last seen empty: how long the browser
  // has left output uncollected.
  double ClientIdleTime();
  // True once the run's pid file is gone while the run still works: its
  // folder was cleared, so nobody will ever collect its output.
  bool RunFilesRemoved() const;

  // True while a process holds the run's pid file locked. The file stays
  // after the run, unlocked, until a poll sees the run ended and clears it.
  bool BackgroundRunning() const;
  // Signals the run's live process, never whatever a stale pid file names.
  bool Cancel() const;
  bool GetSavedData(std::string& out);
  // The save file of a run that saved only its Markup chunks, as the page
  // showed them; empty when there is none.
  Markup SavedMarkup();
  // GetSavedData, then the save file goes: a copy that may hold a device's
  // secrets is handed out once and kept no longer.
  bool TakeSavedData(std::string& out);

 protected:
  static const char kAppendMark[];
  static const char kReplaceMark[];
  static const char kScriptMark[];
  static std::string DataChunk(const char* mark, const std::string& data, const std::string& id);
  // The HTTP header and the answer, on standard output.
  static void SendAnswer(const std::string& answer);
  // The request the page was started for.
  const CgiEnv& Env() const { return *mEnv; }

  bool mBackground = true;
  std::string mToken;
  std::string mName = "bg";
  // Kept with the page for its subclasses; the polling pace is the browser's.
  double mInterval;

 private:
  BackgroundPage(const BackgroundPage&) = delete;
  BackgroundPage& operator=(const BackgroundPage&) = delete;

  // A data file whose name no file of an earlier run still carries.
  bool CreateDataFile(std::string& path) const;
  static int Backgrounder(void* page);
  bool StartBackgrounder();
  bool WriteChunk(bool replace, const Markup& data, const std::string& id, bool show, bool save);
  void CollectData(std::string& data);
  void ResetTempFile();
  bool AppendToFile(const std::string& path, const std::string& data);
  static void CleanToken(std::string& token);
  void SetDataFile(const std::string& path);
  bool OwnedByThisSession() const;

  double mRepeat;
  std::string mScriptName;
  std::string mBasePath;
  std::string mDataFile;
  CgiEnv* mEnv;
  bool mForeground;
  bool mError = false;
  bool mSaveMode = false;
  std::string mLogin;
  std::string mSession;
  cpTimer mIdleTimer;
};

#endif
