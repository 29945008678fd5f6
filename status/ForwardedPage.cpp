#include "status/ForwardedPage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "records/LoginState.h"
#include "web/CgiEnv.h"
#include "web/CgiPage.h"
#include "web/CgiPost.h"
#include "web/Pages.h"

namespace {

PageDispatcher gDispatcher = nullptr;

const char kDaemonLogin[] = "status";

// A memory file a process keeps for its pages' output from one page to the
// next: creating one per page, filling fresh memory and freeing it all again
// cost a page reader a fifth of its time. A page is written over the last
// one from the start, and only what it wrote is read. A child of the
// process shares the open file, and with it the file's offset, so it makes
// its own; so does a capture while another one runs.
class PageFile {
 public:
  // The file to write a page into, at its start; -1 when none can be made.
  static int Take() {
    if (sOwner != getpid()) {
      if (sFile >= 0) close(sFile);
      sFile = -1;
      sBusy = false;
      sOwner = getpid();
    }
    if (sBusy) return memfd_create("status-page", MFD_CLOEXEC);
    if (sFile < 0) sFile = KeptFile();
    if (sFile < 0 || lseek(sFile, 0, SEEK_SET) != 0) return -1;
    sBusy = true;
    return sFile;
  }
  // The page is read: a file kept far above a page's size (after a
  // download) gives its memory back.
  static void Give(int file, off_t written) {
    if (file != sFile) {
      if (file >= 0) close(file);
      return;
    }
    if (written > kKeptSize && ftruncate(sFile, 0) != 0) {
      close(sFile);
      sFile = -1;
    }
    sBusy = false;
  }

 private:
  static constexpr off_t kKeptSize = 4 * 1024 * 1024;

  // Never on a standard descriptor: a daemon whose standard output is
  // closed would get it as its standard output for good.
  static int KeptFile() {
    const int file = memfd_create("status-page", MFD_CLOEXEC);
    if (file < 0 || file > STDERR_FILENO) return file;
    const int moved = fcntl(file, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(file);
    return moved;
  }
  static int sFile;
  static pid_t sOwner;
  static bool sBusy;
};

int PageFile::sFile = -1;
pid_t PageFile::sOwner = 0;
bool PageFile::sBusy = false;

// Standard output led into a memory file while a page runs, so that
// templated pages, direct header writes and downloads all land in the answer
// in the order the page wrote them. A daemon may run with standard output
// closed; it is closed again afterwards.
class StdoutCapture {
 public:
  bool Begin() {
    Flush();
    mSaved = dup(STDOUT_FILENO);
    mFile = PageFile::Take();
    if (mFile >= 0 && (mFile == STDOUT_FILENO || dup2(mFile, STDOUT_FILENO) >= 0)) return true;
    Restore(0);
    return false;
  }
  // Gives standard output back and answers what was written meanwhile (up
  // to the shared offset, where the page stopped writing), read straight
  // into a text of its size: a page is tens of kilobytes, and every copy of
  // it counts.
  std::string End() {
    Flush();
    std::string text;
    const off_t written = lseek(mFile, 0, SEEK_CUR);
    if (written > 0) text.resize(static_cast<size_t>(written));
    size_t filled = 0;
    ssize_t got;
    while (filled < text.size() &&
           (got = pread(mFile, &text[filled], text.size() - filled, static_cast<off_t>(filled))) > 0)
      filled += static_cast<size_t>(got);
    text.resize(filled);
    Restore(written);
    return text;
  }

 private:
  static void Flush() {
    std::cout.flush();
    fflush(stdout);
  }
  void Restore(off_t written) {
    if (mSaved >= 0) {
      dup2(mSaved, STDOUT_FILENO);
      close(mSaved);
    } else if (mFile != STDOUT_FILENO) {
      close(STDOUT_FILENO);
    }
    PageFile::Give(mFile, written);
    mSaved = mFile = -1;
  }

  int mFile = -1;
  int mSaved = -1;
};

// The process's time zone as it was before a page set the user's.
class TimezoneKeeper {
 public:
  TimezoneKeeper() {
    const char* tz = getenv("TZ");
    mSet = tz != nullptr;
    if (mSet) mValue = tz;
  }
  ~TimezoneKeeper() {
    if (mSet)
      setenv("TZ", mValue.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool mSet;
  std::string mValue;
};

// Between pages the daemon is "status", with no user, token or settings.
void ActAsDaemon() {
  OverrideLoginForCacheProcess(kDaemonLogin, "");
  OverrideLogin(kDaemonLogin);
  gUserSettings = Settings();
  gUserSettingsChanged = false;
  CgiPage::ResetProcessHeader();
  Pages::SetDefaultOutputStream(nullptr);
}

void Install(ForwardedRequest& request) {
  gCgiEnv.Parse(*request.environment);
  // The body is read as its own request's type says, never the previous one's.
  gCgiPost.SetContentType(gCgiEnv.GetEnvItem("CONTENT_TYPE", ""));
  gCgiPost.Parse(*request.post);
  OverrideLoginForCacheProcess(request.login.c_str(), request.session.c_str());
  SetCurrentCSRFToken(request.csrfToken.c_str());
  gUserSettings = Settings();
  gUserSettingsChanged = false;
  CgiPage::ResetProcessHeader();
  Pages::SetDefaultOutputStream(nullptr);
}

}  // namespace

void SetPageDispatcher(PageDispatcher dispatcher) { gDispatcher = dispatcher; }

bool RunForwardedPage(ForwardedRequest& request, std::string& output) {
  StdoutCapture capture;
  if (!capture.Begin()) {
    cpLogError("forwarded page not run: its output cannot be captured: %s", strerror(errno));
    return false;
  }
  {
    TimezoneKeeper timezone;
    Install(request);
    std::string page = gCgiEnv.GetGetItem("page", "");
    if (gDispatcher != nullptr)
      gDispatcher(page);
    else
      cpLogError("forwarded page %s not run: no page dispatcher", page.c_str());
    output = capture.End();
  }
  ActAsDaemon();
  return true;
}

std::string StoppedPage() {
  return UnavailablePage("The page took longer than the status daemon allows and was stopped.\n");
}

namespace {

std::string PlainErrorPage(const char* status, const char* line) {
  StdoutCapture capture;
  if (!capture.Begin()) return "";
  CgiPage::PrintHttpHeader("text/plain", status);
  fputs(line, stdout);
  const std::string page = capture.End();
  CgiPage::ResetProcessHeader();
  return page;
}

}  // namespace

std::string UnavailablePage(const char* line) { return PlainErrorPage("Status: 503 Service Unavailable\n", line); }

std::string ConflictPage(const std::string& line) { return PlainErrorPage("Status: 409 Conflict\n", line.c_str()); }
