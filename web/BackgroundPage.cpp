#include "web/BackgroundPage.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Result.h"
#include "base/cpBase64.h"
#include "base/cpDigest.h"
#include "base/cpFile.h"
#include "base/cpLog.h"
#include "base/cpPipeChild.h"
#include "base/cpTempName.h"
#include "db/DBSession.h"
#include "records/LoginState.h"
#include "web/CgiEnv.h"
#include "web/CgiPage.h"
#include "web/FormFields.h"
#include "web/PageTable.h"
#include "web/Pages.h"

namespace {

const char kMark[] = "!##!";

std::string QueryText(std::string text) {
  cpsEscapeQueryText(text);
  return text;
}

const char kNotFound[] = "File Not Found";
const mode_t kRunFileMode = 0600;
// The page answers only once the run's pid file is there: a poll that
// found none would take the run for ended and clear its files. A loaded
// machine may take seconds to get the detached process going.
const int kPidFileTests = 200;
// Enough for the creation to step past every name one process can be given
// first (52 letters before its id's digits).
const int kNameAttempts = 64;
const char* const kRunFileSuffixes[] = {".owner", ".save", ".pid", ".pid.new", ".lock"};
const useconds_t kPidFilePause = 50000;

// Every run file is opened without following links: the temporary directory
// is shared by all runs, and a planted link must not redirect a write.
int OpenRunFile(const std::string& path, int flags) {
  return open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, kRunFileMode);
}

bool ReadRunFile(const std::string& path, std::string& out) {
  int fd = OpenRunFile(path, O_RDONLY);
  if (fd < 0) return false;
  out.clear();
  char block[8192];
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0) out.append(block, static_cast<size_t>(got));
  close(fd);
  return got == 0;
}

// flags: O_APPEND to add, O_TRUNC to write anew, O_EXCL for a new file.
bool WriteRunFile(const std::string& path, const std::string& data, int flags) {
  int fd = OpenRunFile(path, O_WRONLY | O_CREAT | flags);
  if (fd < 0) return false;
  bool written = cpWriteAll(fd, data);
  return close(fd) == 0 && written;
}

// Files of an ended run stay until the periodic cleanup (a saved result may
// still be fetched), and run names repeat with process ids.
bool LeftByEarlierRun(const std::string& dataFile) {
  struct stat info;
  for (const char* suffix : kRunFileSuffixes)
    if (lstat((dataFile + suffix).c_str(), &info) == 0) return true;
  return false;
}

// Who the run belongs to: the login and a digest of the session code, so
// that the code itself never lies on disk.
std::string CurrentOwner() {
  cpSHA512 digest;
  digest.String(GetCurrentSession());
  return std::string(GetCurrentLoginName()) + "\n" + digest.ToHex();
}

// The process holding a write lock on the file, or 0.
pid_t LockHolder(int fd) {
  struct flock query = {};
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  if (fcntl(fd, F_GETLK, &query) != 0 || query.l_type == F_UNLCK) return 0;
  return query.l_pid;
}

// The pid file, created by the process itself and write-locked for as long
// as it lives, so that a left-behind file is told from a live run. It gets
// its name only once locked and written: a poll never sees it unlocked while
// the run starts. The descriptor, once written, stays open for the run.
Result WriteLockedPidFile(const std::string& path, int& fd) {
  std::string fresh = path + ".new";
  fd = OpenRunFile(fresh, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return Result::Failed("cannot create " + fresh + ": " + strerror(errno));
  struct flock request = {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &request) != 0 || !cpWriteAll(fd, std::to_string(getpid())) ||
      rename(fresh.c_str(), path.c_str()) != 0) {
    const std::string reason = strerror(errno);
    unlink(fresh.c_str());
    close(fd);
    fd = -1;
    return Result::Failed("cannot lock and name " + path + ": " + reason);
  }
  return Result::Ok();
}

// Holds the run's exclusive lock for a scope.
class RunLock {
 public:
  explicit RunLock(cpFileLocker& locker) : mLocker(locker), mHeld(locker.Lock(true)) {}
  ~RunLock() {
    if (mHeld) mLocker.Unlock();
  }
  bool Held() const { return mHeld; }

 private:
  cpFileLocker& mLocker;
  bool mHeld;
};

}  // namespace

const char BackgroundPage::kAppendMark[] = "!##!3!##!";
const char BackgroundPage::kReplaceMark[] = "!##!4!##!";
const char BackgroundPage::kScriptMark[] = "!##!2!##!";

BackgroundPage::BackgroundPage(CgiEnv& env, const std::string& base, double interval, double repeat)
    : mInterval(interval), mRepeat(repeat), mScriptName(env.ScriptName()), mBasePath(base), mEnv(&env) {
  SetCreateMode(kRunFileMode);
  mToken = env.GetGetItem("token", "");
  mForeground = mToken.empty();
  if (!mForeground) {
    CleanToken(mToken);
    SetDataFile(base + mToken);
  }
  mIdleTimer.SetMark();
}

BackgroundPage::~BackgroundPage() {}

void BackgroundPage::CleanToken(std::string& token) {
  for (char& c : token)
    if (!isascii(static_cast<unsigned char>(c)) || !isalnum(static_cast<unsigned char>(c))) c = '_';
}

void BackgroundPage::SetDataFile(const std::string& path) {
  mDataFile = path;
  SetLockFile(FileLockPath());
}

void BackgroundPage::SetSessionInfo(std::string login, std::string session) {
  mLogin = std::move(login);
  mSession = std::move(session);
}

void BackgroundPage::SetSaveMode() {
  if (mBackground) mSaveMode = true;
}

bool BackgroundPage::CreateDataFile(std::string& path) const {
  std::vector<std::string> refused;
  bool made = false;
  for (int attempt = 0; attempt < kNameAttempts && !made; ++attempt) {
    char name[256];
    snprintf(name, sizeof name, "%sXXXXXX", mBasePath.c_str());
    mode_t previous = umask(077);
    int fd = cp::mkstemp(name);
    umask(previous);
    if (fd < 0) {
      cpLogError("background page: cannot create %s: %s", name, strerror(errno));
      break;
    }
    close(fd);
    path = name;
    made = !LeftByEarlierRun(path);
    // Kept until a name is found, so that the next creation passes it by.
    if (!made) refused.push_back(path);
  }
  for (const std::string& name : refused) unlink(name.c_str());
  return made;
}

bool BackgroundPage::Start() {
  std::string path;
  if (!CreateDataFile(path)) return false;
  mToken = path.substr(std::min(mBasePath.size(), path.size()));
  SetDataFile(path);
  if (mBackground && !WriteRunFile(OwnerPath(), CurrentOwner(), O_EXCL)) {
    cpLogError("background page: cannot write %s", OwnerPath().c_str());
    unlink(mDataFile.c_str());
    return false;
  }
  return StartBackgrounder();
}

bool BackgroundPage::StartOnPage(Pages& page) {
  if (!Start()) {
    page.Err("Error starting background process");
    return false;
  }
  page.LinkScript("hxajax.js");
  page.AddJavascript(LoaderScript());
  page.AddButtonSetup(OnloadScript() + ";\n");
  return true;
}

Markup BackgroundPage::ProgressWithCancel(const char* message, const Markup& details) const {
  return BarberPole(message) + details + "<form action='" + Pages::SelfExcept(*mEnv, "token=" + mToken) +
         "' method='post' name='update'>\n" + HiddenField("csrf_token", GetCurrentCSRFToken()) +
         "<div id='pageactionsdiv'>\n<input id='cancel' name='action' type='submit' value='Cancel' /></div> "
         "<!--end page actions div-->\n</form>";
}

bool BackgroundPage::StartBackgrounder() {
  if (!mBackground) return true;
  if (forkfunc(Backgrounder, this) != 0) return false;
  for (int test = 0; test < kPidFileTests; ++test) {
    if (access(PidFilePath().c_str(), F_OK) == 0) return true;
    usleep(kPidFilePause);
  }
  cpWarning("background page: %s did not appear in time", PidFilePath().c_str());
  return true;
}

int BackgroundPage::Backgrounder(void* arg) {
  BackgroundPage* page = static_cast<BackgroundPage*>(arg);
  // The descriptors of the run lock and of the logs were closed with all
  // the others: forget them before a file of the run reuses their numbers.
  page->CloseDescriptor();
  cpLogCloseDescriptors();
  closelog();
  // So is the database connection's socket: its number must be given up now,
  // before the pid file can get it, or the run's later hand-over of the
  // connection would close the pid file and drop the lock that marks the run
  // alive. Main opens a connection of its own.
  DatabaseChildFinish();
  if (daemon(0, 0) != 0) return 1;
  int pidFd = -1;
  const Result pidFile = WriteLockedPidFile(page->PidFilePath(), pidFd);
  if (!pidFile.IsOk()) cpLogError("background page: %s", pidFile.Message().c_str());
  int result = page->Main();
  // The file stays, unlocked, until a poll sees the run ended: the page that
  // started a short run still finds it, as it finds a run killed by a signal.
  if (pidFd >= 0) close(pidFd);
  cpLog(7, "Backgrounder return %d", result);
  _exit(result);
}

std::string BackgroundPage::DataChunk(const char* mark, const std::string& data, const std::string& id) {
  return mark + std::to_string(data.size()) + kMark + id + kMark + data;
}

bool BackgroundPage::AppendData(const Markup& data, const std::string& id, bool show, bool save) {
  return WriteChunk(/*replace=*/false, data, id, show, save);
}

bool BackgroundPage::ReplaceData(const Markup& data, const std::string& id, bool show, bool save) {
  return WriteChunk(/*replace=*/true, data, id, show, save);
}

void BackgroundPage::SaveText(const std::string& text) {
  RunLock lock(*this);
  if (mSaveMode) WriteRunFile(SavePath(), text, O_TRUNC);
}

bool BackgroundPage::WriteChunk(bool replace, const Markup& data, const std::string& id, bool show, bool save) {
  RunLock lock(*this);
  ClientIdleTime();
  // The save file holds what the page would show: appends add to it, a
  // replace starts it anew. Its failure is not the chunk's.
  if (mSaveMode && save) WriteRunFile(SavePath(), data.Html(), replace ? O_TRUNC : O_APPEND);
  if (!show) return true;
  return lock.Held() && AppendToFile(mDataFile, DataChunk(replace ? kReplaceMark : kAppendMark, data.Html(), id));
}

bool BackgroundPage::RunJavascript(const std::string& script) {
  RunLock lock(*this);
  ClientIdleTime();
  return lock.Held() && AppendToFile(mDataFile, kScriptMark + script);
}

bool BackgroundPage::AppendToFile(const std::string& path, const std::string& data) {
  return WriteRunFile(path, data, O_APPEND);
}

double BackgroundPage::ClientIdleTime() {
  RunLock lock(*this);
  struct stat info;
  if (stat(mDataFile.c_str(), &info) != 0 || info.st_size == 0) mIdleTimer.SetMark();
  return mIdleTimer.Elapsed();
}

bool BackgroundPage::RunFilesRemoved() const {
  struct stat info;
  return lstat(PidFilePath().c_str(), &info) != 0 && errno == ENOENT;
}

void BackgroundPage::ResetTempFile() {
  RunLock lock(*this);
  int fd = OpenRunFile(mDataFile, O_RDWR | O_CREAT | O_TRUNC);
  if (fd < 0 || !lock.Held()) mError = true;
  if (fd >= 0) close(fd);
}

bool BackgroundPage::BackgroundRunning() const {
  if (!mBackground) return false;
  int fd = OpenRunFile(PidFilePath(), O_RDONLY);
  if (fd < 0) return false;
  bool held = LockHolder(fd) != 0;
  close(fd);
  return held;
}

bool BackgroundPage::OwnedByThisSession() const {
  std::string owner;
  return ReadRunFile(OwnerPath(), owner) && owner == CurrentOwner();
}

void BackgroundPage::CollectData(std::string& data) {
  RunLock lock(*this);
  // Reading and emptying under one lock delivers every chunk exactly once.
  if (!lock.Held() || !ReadRunFile(mDataFile, data)) mError = true;
  ResetTempFile();
}

void BackgroundPage::Dispatch() {
  std::string data;
  if (mDataFile.empty() || access(mDataFile.c_str(), F_OK) != 0 || !OwnedByThisSession()) {
    data = kNotFound;
    mError = true;
  } else {
    bool running = BackgroundRunning();
    CollectData(data);
    if (!running) unlink(PidFilePath().c_str());
    if (mRepeat == 0) {
      // The owner file stays with the save file, which a download may
      // still ask for.
      if (!running) {
        unlink(FileLockPath().c_str());
        unlink(mDataFile.c_str());
      }
    } else if (!running && data.empty()) {
      StartBackgrounder();
    }
  }
  std::string answer = mError ? "1" : "0";
  if (!mError) answer += kScriptMark + OnloadScript();
  if (!data.empty()) answer += kMark + data;
  SendAnswer(answer);
}

void BackgroundPage::SendRefusal(const std::string& message) {
  // The script chunk's argument runs to the answer's end: no mark inside.
  std::string text = message;
  for (size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark)) text.erase(at, strlen(kMark));
  SendAnswer(std::string("1") + kScriptMark + "bgpagerefused " + text);
}

void BackgroundPage::SendAnswer(const std::string& answer) {
  CgiPage::PrintHttpHeader(nullptr, nullptr);
  fwrite(answer.data(), 1, answer.size(), stdout);
  fflush(stdout);
}

std::string BackgroundPage::LoaderScript() const {
  cpStringArray except;
  except.PushCopy("token");
  std::string others = mEnv->GetItemsForLink(nullptr, &except);
  std::string address =
      mScriptName + "?token=" + QueryText(mToken) + (others.empty() ? "" : "&" + others);
  std::string call = "HxAjax('" + CgiPage::EscapeJSString(address) + "',";
  if (mLogin.empty() && mSession.empty()) {
    call += "'','bgpageresults', 'get','0');\n";
  } else {
    // The session code travels only in its HttpOnly cookie; a post needs the
    // session's request token.
    std::string post = "login=" + QueryText(mLogin) + "&csrf_token=" + QueryText(GetCurrentCSRFToken());
    call += "'" + CgiPage::EscapeJSString(post) + "','bgpageresults', 'post','0');\n";
  }
  return "function " + OnloadScript() + " {\n" + call + "}\n";
}

bool BackgroundPage::Cancel() const {
  if (!mBackground) return true;
  if (!OwnedByThisSession()) return false;
  int fd = OpenRunFile(PidFilePath(), O_RDONLY);
  if (fd < 0) return false;
  char text[32] = "";
  ssize_t got = read(fd, text, sizeof text - 1);
  text[got > 0 ? got : 0] = '\0';
  long pid = atol(text);
  pid_t holder = LockHolder(fd);
  close(fd);
  if (pid <= 0) return false;
  if (holder != pid) {
    cpWarning("background page: process %ld of %s is not this run's; not signalled", pid, PidFilePath().c_str());
    return false;
  }
  return kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

bool BackgroundPage::GetSavedData(std::string& out) {
  if (!mBackground || !OwnedByThisSession()) return false;
  RunLock lock(*this);
  if (!lock.Held() || !ReadRunFile(SavePath(), out)) mError = true;
  return !mError;
}

Markup BackgroundPage::SavedMarkup() {
  std::string saved;
  if (!GetSavedData(saved)) {
    cpDebug("background page: no saved data");
    saved.clear();
  }
  return Markup(std::move(saved));
}

bool BackgroundPage::TakeSavedData(std::string& out) {
  // One lock around both: no other request reads the copy in between.
  RunLock lock(*this);
  if (!GetSavedData(out)) return false;
  unlink(SavePath().c_str());
  return true;
}
